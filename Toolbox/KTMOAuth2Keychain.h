// Short secrets of the application in the keychain, as generic-password
// items found by a service name and an account name: each signed-in
// account's saved authorization and the install-wide unique id. Every
// operation is one synchronous keychain call; secrets are never logged.
//
// A failed call answers nil or false; if the caller asked for an error it
// gets one in "com.kavora.KTMOAuthKeychain" carrying the store's status,
// with -1301 reserved for missing names (service, account, or the password
// being saved). Success leaves the caller's error alone.
//
// Any thread; the shared instance is made on first use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Security/Keychain.h"

inline constexpr const char* kKTMOAuth2KeychainErrorDomain = "com.kavora.KTMOAuthKeychain";
// The generic attribute of every item this class writes.
inline constexpr const char* kKTMOAuth2KeychainGenericAttribute = "OAuth";

class KTMOAuth2Keychain {
 public:
  // Over the platform's default keychain store.
  static std::shared_ptr<KTMOAuth2Keychain> defaultKeychain();
  static void setDefaultKeychain(std::shared_ptr<KTMOAuth2Keychain> keychain);
  // Over the keychain store `store` (a store of its own, e.g. for tests).
  static std::shared_ptr<KTMOAuth2Keychain> keychainWithStore(std::shared_ptr<plat::Keychain> store);

  std::optional<std::string> passwordForService_account_error(const std::string& service, const std::string& account,
                                                              plat::Error* error) const;
  bool removePasswordForService_account_error(const std::string& service, const std::string& account,
                                              plat::Error* error) const;
  // Replaces the item; `accessibility` is one of plat::kKeychainAccessible*,
  // or empty for none. An empty password leaves the item removed and fails.
  bool setPassword_forService_accessibility_account_error(const std::string& password, const std::string& service,
                                                          std::string_view accessibility, const std::string& account,
                                                          plat::Error* error) const;

  // The query that finds an item: class generic password, service,
  // account and the generic attribute "OAuth".
  static plat::Dictionary keychainQueryForService_account(const std::string& service, const std::string& account);
  // "com.kavora.KTMOAuth.<service><account>"
  std::string keyForService_account(const std::string& service, const std::string& account) const;

 private:
  explicit KTMOAuth2Keychain(std::shared_ptr<plat::Keychain> store);
  plat::Keychain& store() const;

  // The platform store it queries (the default one when null).
  std::shared_ptr<plat::Keychain> store_;
};
