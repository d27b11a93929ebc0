// An API object wraps its JSON dictionary untouched (what the server sent,
// or what we are about to send) and exposes the entries as properties
// through KTLRuntimeCommon. Generated classes derive from it, declare
// their properties and maps in their KTLClass and add typed accessors.
//
// Also here: choosing the class an answer becomes (kinds, default class,
// surrogates), change-only (patch) dictionaries, field lists, descriptions,
// and the merged class maps.
//
// An object belongs to one thread at a time; the merged-map caches and the
// kind registry are shared (the caches are locked; kinds are registered at
// start-up).
#pragma once

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApiClient/KTLClass.h"
#include "ApiClient/KTLRuntimeCommon.h"
#include "ApiClient/KTLValue.h"

using KTLBatchClassMap = std::map<std::string, const KTLClass*>;

class KTLObject : public KTLRuntimeCommon, public std::enable_shared_from_this<KTLObject> {
 public:
  KTLObject() = default;
  ~KTLObject() override = default;

  static const KTLClass& staticClass();
  const KTLClass& objectClass() const override { return staticClass(); }

  // Class side.
  static std::shared_ptr<KTLObject> object() { return std::make_shared<KTLObject>(); }
  // An empty object of the class, then the JSON itself (not a copy).
  static std::shared_ptr<KTLObject> objectOfClass_withJSON(const KTLClass& cls, KTLValue json);
  static std::shared_ptr<KTLObject> objectWithJSON(KTLDictionaryRef json) {
    return objectOfClass_withJSON(staticClass(), KTLValue(std::move(json)));
  }
  static std::shared_ptr<const KTLKeyMap> propertyToJSONKeyMapForClass(const KTLClass& cls);
  static std::shared_ptr<const KTLClassMap> arrayPropertyToClassMapForClass(const KTLClass& cls);
  static void registerObjectClass_forKind(const KTLClass& cls, const std::string& kind);
  static const KTLClass* registeredObjectClassForKind(const std::string& kind);
  // None for empty JSON, none or null; else an object of the registered
  // kind's class, the default class or KTLObject, after surrogates.
  static std::shared_ptr<KTLObject> objectForJSON_defaultClass_surrogates_batchClassMap(
      const KTLValue& json, const KTLClass* defaultClass, const KTLSurrogatesRef& surrogates,
      const KTLBatchClassMap* batchClassMap);
  static KTLValue nullValue() { return KTLValue::null(); }
  static std::vector<std::string> allDeclaredPropertiesForClass(const KTLClass& cls);
  static std::vector<std::string> allKnownKeysForClass(const KTLClass& cls);
  static std::string fieldsDescriptionForJSON(const KTLDictionaryRef& json);
  static std::vector<std::string> fieldsElementsForJSON(const KTLDictionaryRef& json);
  static KTLDictionaryRef patchDictionaryForJSON_fromOriginalJSON(const KTLDictionaryRef& newJSON,
                                                                 const KTLDictionaryRef& originalJSON);

  // Instance side.
  // The JSON: a dictionary, an array for result arrays, or none.
  const KTLValue& JSON() const { return json_; }
  KTLDictionaryRef JSONDictionary() const { return json_.dictionary(); }
  void setJSON(KTLValue json) { json_ = std::move(json); }
  KTLSurrogatesRef surrogates() const override { return surrogates_; }
  void setSurrogates(KTLSurrogatesRef surrogates) { surrogates_ = std::move(surrogates); }

  void setJSONValue_forKey(KTLValue value, const std::string& key) override;
  KTLValue JSONValueForKey(const std::string& key) const override;
  void setCacheChild_forKey(KTLValue value, const std::string& key) const override;
  KTLValue cacheChildForKey(const std::string& key) const override;

  std::vector<std::string> additionalJSONKeys() const;
  KTLValue additionalPropertyForName(const std::string& key) const;
  void setAdditionalProperty_forName(const KTLValue& value, const std::string& key);
  std::map<std::string, KTLValue> additionalProperties() const;

  // The caller's own values, never part of the JSON.
  void setProperty_forKey(std::any value, const std::string& key);
  std::any propertyForKey(const std::string& key) const;
  void setUserData(std::any value) { setProperty_forKey(std::move(value), "_userData"); }
  std::any userData() const { return propertyForKey("_userData"); }

  std::string JSONString() const;
  std::string fieldsDescription() const { return fieldsDescriptionForJSON(JSONDictionary()); }
  // None when nothing changed against the original; else an object of this
  // class holding the change dictionary.
  std::shared_ptr<KTLObject> patchObjectFromOriginal(const std::shared_ptr<KTLObject>& original) const;

  // Equal when one's class is the other's or a subclass of it and the JSON
  // is equal. Objects change, so every object hashes alike.
  bool isEqual(const std::shared_ptr<const KTLObject>& other) const;
  size_t hash() const;
  // An object of the same class with a deep copy of the JSON and the same
  // surrogates (no cache, no user properties).
  std::shared_ptr<KTLObject> copy() const;
  std::string description() const;

  // Batch results build their items after the JSON is set.
  virtual bool adoptsBatchItemCreation() const { return false; }
  virtual void createItemsWithClassMap(const KTLBatchClassMap*) {}

 private:
  KTLValue json_;
  KTLSurrogatesRef surrogates_;
  mutable std::shared_ptr<KTLDictionary> childCache_;
  std::map<std::string, std::any> userProperties_;
};

// The library's version, "2.0".
std::string KTLVersionString();
