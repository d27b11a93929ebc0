// User defaults: a persistent dictionary of property-list values per
// domain, one XML property-list file per domain,
// Folders::preferencesFolder()/<domain>.plist, plus registration defaults
// (kept in memory, answered when the domain has no value for a key).
//
// Every change is written through at once (atomic: temporary file, fsync,
// rename), so nothing set is lost when the process ends; synchronize()
// retries a write that failed and reloads the file when another process or
// instance has replaced it since. Instances are shared per domain within
// the process (standardUserDefaults() is the domain
// standardDomainName()). Thread-safe: any thread may use an instance.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>

#include "Platform/Foundation/Value.h"

namespace plat {

class UserDefaults {
 public:
  static std::shared_ptr<UserDefaults> standardUserDefaults();
  // Forgets the shared instances: the next call makes new ones that read
  // the files again, as a new process would. Instances still held elsewhere
  // keep working but are no longer shared (tests only).
  static void resetStandardUserDefaults();
  // The shared instance of a named domain; null for a name that is empty,
  // ".", "..", or holds "/" or a NUL.
  static std::shared_ptr<UserDefaults> userDefaultsWithSuiteName(const std::string& domain);
  // The standard domain's name; set it before first use (default
  // "com.kavora.Rellix").
  static void setStandardDomainName(const std::string& name);
  static std::string standardDomainName();

  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::string& domain() const { return domain_; }
  std::string filePath() const;

  // Null when absent from both the domain and the registration defaults.
  Value objectForKey(const std::string& key) const;
  // The string, or the text of a number; nullopt for other types or absent.
  std::optional<std::string> stringForKey(const std::string& key) const;
  std::optional<Array> arrayForKey(const std::string& key) const;
  std::optional<Dictionary> dictionaryForKey(const std::string& key) const;
  std::optional<Data> dataForKey(const std::string& key) const;
  // Numbers and number strings converted (Value's rules); 0/false when absent.
  int64_t integerForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  float floatForKey(const std::string& key) const;

  // A null value removes the key. A value (or key) that a property-list
  // file cannot carry - a null inside, text that is not UTF-8 or holds
  // control characters, a date out of range - is refused (false) and not
  // kept. False also when the write failed; the
  // value is kept in memory and written by the next change or synchronize().
  bool setObject_forKey(const Value& value, const std::string& key);
  bool setString_forKey(const std::string& value, const std::string& key) { return setObject_forKey(Value(value), key); }
  bool setInteger_forKey(int64_t value, const std::string& key) { return setObject_forKey(Value(value), key); }
  bool setBool_forKey(bool value, const std::string& key) { return setObject_forKey(Value(value), key); }
  bool setDouble_forKey(double value, const std::string& key) { return setObject_forKey(Value(value), key); }
  bool setFloat_forKey(float value, const std::string& key) { return setObject_forKey(Value(value), key); }
  bool setData_forKey(const Data& value, const std::string& key) { return setObject_forKey(Value(value), key); }
  bool setArray_forKey(const Array& value, const std::string& key) { return setObject_forKey(Value(value), key); }
  bool setDictionary_forKey(const Dictionary& value, const std::string& key) { return setObject_forKey(Value(value), key); }
  bool removeObjectForKey(const std::string& key);

  // Registration defaults are merged over earlier ones; never written.
  void registerDefaults(const Dictionary& defaults);

  // True when everything is on disk and the file has been re-read if it
  // was replaced from outside.
  bool synchronize();

  // The domain's values over the registration defaults.
  Dictionary dictionaryRepresentation() const;
  // The stored values of a domain (this instance's own, or read from the
  // other domain's file); nullopt when the domain has none.
  std::optional<Dictionary> persistentDomainForName(const std::string& domain) const;
  // Removes every value of the domain and its file.
  void removePersistentDomainForName(const std::string& domain);

 private:
  explicit UserDefaults(std::string domain);
  static bool isValidDomainName(const std::string& domain);
  static std::string filePathForDomain(const std::string& domain);

  void loadLocked();
  bool writeLocked();
  const Value* lookupLocked(const std::string& key) const;

  struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t mtimeNanos = 0;
    off_t size = -1;
    bool operator==(const FileStamp&) const = default;
  };
  static std::optional<FileStamp> stampOf(const std::string& path);

  const std::string domain_;
  mutable std::mutex mutex_;
  Dictionary values_;
  Dictionary registered_;
  bool dirty_ = false;
  // The file exists but could not be read (an I/O error, too many open
  // files): it is kept, and nothing is written over it until it has been
  // read, so that values not yet loaded are not lost. Changes made meanwhile
  // wait in values_ and removedWhileUnread_ and are applied over the file.
  bool unreadable_ = false;
  std::set<std::string> removedWhileUnread_;
  std::optional<FileStamp> stamp_;  // of the file as we last read or wrote it
  // A write failure was said: the next ones fail the same way and are not
  // said again until a write succeeds.
  bool writeFailureSaid_ = false;
};

}  // namespace plat
