// Typed get and set over one property-list dictionary. The owner (the
// model root, or an account) reads the dictionary in when the store is made
// and is handed all of it again after each change, so nothing set is lost;
// the screens use it for their small settings.
//
// Main queue in the app; no lock (Debug builds check the context).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Dispatch/Affinity.h"
#include "Platform/Foundation/Value.h"

class KRMAssociatedStoreOwner {
 public:
  virtual ~KRMAssociatedStoreOwner() = default;
  // The saved dictionary, or nil when there is none.
  virtual std::optional<plat::Dictionary> loadAssociatedStoreDictionary() = 0;
  virtual void saveAssociatedStoreDictionary(const plat::Dictionary& dictionary) = 0;
};

class KRMAssociatedStore {
 public:
  // Keeps the owner weakly and loads its dictionary at once (empty when it
  // has none).
  static std::shared_ptr<KRMAssociatedStore> initWithOwner(const std::shared_ptr<KRMAssociatedStoreOwner>& owner);

  // Null when absent.
  plat::Value objectForKey(const std::string& key) const;
  // The stored value when it has that type, else nil.
  std::optional<std::string> stringForKey(const std::string& key) const;
  std::optional<plat::Array> arrayForKey(const std::string& key) const;
  std::optional<plat::Data> dataForKey(const std::string& key) const;
  // The stored number as that type; 0 or false when absent.
  int32_t intForKey(const std::string& key) const;
  int64_t int64ForKey(const std::string& key) const;
  float floatForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;

  // Each setter stores the value (nil or null removes the key) and hands
  // the whole dictionary to the owner to save.
  void setObject_forKey(const plat::Value& value, const std::string& key);
  void setString_forKey(const std::optional<std::string>& value, const std::string& key);
  void setArray_forKey(const std::optional<plat::Array>& value, const std::string& key);
  void setData_forKey(const std::optional<plat::Data>& value, const std::string& key);
  void setInt_forKey(int32_t value, const std::string& key);
  void setInt64_forKey(int64_t value, const std::string& key);
  void setFloat_forKey(float value, const std::string& key);
  void setBool_forKey(bool value, const std::string& key);
  void removeObjectForKey(const std::string& key);

 private:
  explicit KRMAssociatedStore(const std::shared_ptr<KRMAssociatedStoreOwner>& owner);
  void save();

  std::weak_ptr<KRMAssociatedStoreOwner> owner_;
  plat::Dictionary storageDictionary_;
  // The main queue in the app; whichever context first reads or writes
  // (Debug checks).
  plat::AffinityChecker affinityChecker_;
};
