// Keychain items: generic-password items found by (service, account),
// holding bytes, kept in one per-user store file (mode 0600, in a folder of
// mode 0700; Folders::keychainsFolder()/keychain.plist by default).
//
// Every operation reads the file, and every change rewrites it atomically
// (temporary file, fsync, rename) while holding an exclusive flock on a
// lock file beside it, so that threads and processes sharing the store
// never lose each other's changes. Item values are never logged.
//
// Status codes are those of the platform's keychain (KeychainStatus). An
// empty service or account answers kKeychainEmptyArgument (-1301), which
// is also the code the web services client reports for missing
// arguments. A store file that cannot be parsed is left untouched and
// answers kKeychainDecodeError to every call, so that no item is lost by
// overwriting it.
//
// Thread-safe: any thread may use any instance.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Foundation/Data.h"

namespace plat {

enum KeychainStatus : int32_t {
  kKeychainSuccess = 0,
  kKeychainParam = -50,
  kKeychainIOError = -36,
  kKeychainEmptyArgument = -1301,
  kKeychainDuplicateItem = -25299,
  kKeychainItemNotFound = -25300,
  kKeychainDecodeError = -26275,
};

// When an item may be read (kept with the item; every state reads on Linux).
inline constexpr const char* kKeychainAccessibleWhenUnlocked = "WhenUnlocked";
inline constexpr const char* kKeychainAccessibleAfterFirstUnlock = "AfterFirstUnlock";
inline constexpr const char* kKeychainAccessibleAlways = "Always";
inline constexpr const char* kKeychainAccessibleWhenUnlockedThisDeviceOnly = "WhenUnlockedThisDeviceOnly";
inline constexpr const char* kKeychainAccessibleAfterFirstUnlockThisDeviceOnly = "AfterFirstUnlockThisDeviceOnly";
inline constexpr const char* kKeychainAccessibleAlwaysThisDeviceOnly = "AlwaysThisDeviceOnly";

struct KeychainItem {
  std::string service;
  std::string account;
  Data data;
  std::string generic;        // the item's generic attribute, e.g. "OAuth"
  std::string accessibility;  // one of kKeychainAccessible*, or ""
};

class Keychain {
 public:
  // The store in Folders::keychainsFolder(), made on first use. The path is
  // taken at that moment.
  static std::shared_ptr<Keychain> defaultKeychain();
  // A store in the file at `path` (its folder is created with mode 0700).
  static std::shared_ptr<Keychain> keychainWithPath(std::string path);

  Keychain(const Keychain&) = delete;
  Keychain& operator=(const Keychain&) = delete;

  const std::string& path() const { return path_; }

  // Adds a new item; kKeychainDuplicateItem when (service, account) exists.
  int32_t addItem(const KeychainItem& item);
  // Adds the item, or replaces the whole item stored under its (service,
  // account), in one write: a failure leaves the old item as it was.
  int32_t replaceItem(const KeychainItem& item);
  // Replaces the data of an existing item (its other attributes stay);
  // kKeychainItemNotFound when there is none.
  int32_t updateItem(const std::string& service, const std::string& account, const Data& data);
  // The item, or kKeychainItemNotFound.
  int32_t copyItem(const std::string& service, const std::string& account, KeychainItem* out) const;
  int32_t copyData(const std::string& service, const std::string& account, Data* out) const;
  // Removes the item, or kKeychainItemNotFound.
  int32_t deleteItem(const std::string& service, const std::string& account);

  // Items in the store (for tests and diagnostics; counts only).
  size_t itemCount() const;

 private:
  explicit Keychain(std::string path);

  mutable std::mutex mutex_;
  const std::string path_;
};

}  // namespace plat
