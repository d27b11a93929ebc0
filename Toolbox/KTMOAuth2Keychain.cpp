/*
 * Turns each password call into one store call and the store's status into a result plus an
 * optional error. The read, remove and save calls first refuse an empty service or account, then
 * go to the store handed in at construction or, without one, to the platform's default. The shared
 * instance sits behind a mutex that guards only the pointer, so the password calls themselves run
 * without it.
 */
#include "Toolbox/KTMOAuth2Keychain.h"

#include <mutex>

#include "Platform/Foundation/UTF16.h"

namespace {

// Attribute names of the platform's keychain queries.
constexpr const char* kClassKey = "class";
constexpr const char* kClassGenericPassword = "genp";
constexpr const char* kServiceKey = "svce";
constexpr const char* kAccountKey = "acct";
constexpr const char* kGenericKey = "gena";

// Function-local statics are built on first use, so the mutex and the instance are ready even when
// another static initializer asks for the keychain.
std::mutex& defaultMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<KTMOAuth2Keychain>& defaultInstance() {
  static std::shared_ptr<KTMOAuth2Keychain> instance;
  return instance;
}

// Returns false in every case, so callers can write `return fail(...)` or `ok || fail(...)` and
// leave `error` alone on success.
bool fail(plat::Error* error, int32_t status) {
  if (error) *error = plat::Error(kKTMOAuth2KeychainErrorDomain, status);
  return false;
}

}  // namespace

std::shared_ptr<KTMOAuth2Keychain> KTMOAuth2Keychain::defaultKeychain() {
  std::lock_guard<std::mutex> lock(defaultMutex());
  auto& instance = defaultInstance();
  // The null store makes store() look up the platform default at each call.
  if (!instance) instance.reset(new KTMOAuth2Keychain(nullptr));
  return instance;
}

// Passing null clears the shared instance, and the next defaultKeychain() builds a new one.
// Callers already holding the old instance keep using it.
void KTMOAuth2Keychain::setDefaultKeychain(std::shared_ptr<KTMOAuth2Keychain> keychain) {
  std::lock_guard<std::mutex> lock(defaultMutex());
  defaultInstance() = std::move(keychain);
}

std::shared_ptr<KTMOAuth2Keychain> KTMOAuth2Keychain::keychainWithStore(std::shared_ptr<plat::Keychain> store) {
  return std::shared_ptr<KTMOAuth2Keychain>(new KTMOAuth2Keychain(std::move(store)));
}

KTMOAuth2Keychain::KTMOAuth2Keychain(std::shared_ptr<plat::Keychain> store) : store_(std::move(store)) {}

plat::Keychain& KTMOAuth2Keychain::store() const { return store_ ? *store_ : *plat::Keychain::defaultKeychain(); }

plat::Dictionary KTMOAuth2Keychain::keychainQueryForService_account(const std::string& service,
                                                                    const std::string& account) {
  return plat::Dictionary{{kClassKey, plat::Value(kClassGenericPassword)},
                          {kServiceKey, plat::Value(service)},
                          {kAccountKey, plat::Value(account)},
                          {kGenericKey, plat::Value(kKTMOAuth2KeychainGenericAttribute)}};
}

std::string KTMOAuth2Keychain::keyForService_account(const std::string& service, const std::string& account) const {
  return "com.kavora.KTMOAuth." + service + account;
}

std::optional<std::string> KTMOAuth2Keychain::passwordForService_account_error(const std::string& service,
                                                                               const std::string& account,
                                                                               plat::Error* error) const {
  if (service.empty() || account.empty()) {
    fail(error, plat::kKeychainEmptyArgument);
    return std::nullopt;
  }
  plat::Data data;
  const int32_t status = store().copyData(service, account, &data);
  if (status != plat::kKeychainSuccess) {
    fail(error, status);
    return std::nullopt;
  }
  std::string text = plat::stringFromData(data);
  // Empty data or bytes that are not valid UTF-8 give nullopt with `error` untouched, so test the
  // returned optional, not the error, to learn whether there is a password.
  if (text.empty() || !plat::utf16::isValidUTF8(text)) return std::nullopt;
  return text;
}

bool KTMOAuth2Keychain::removePasswordForService_account_error(const std::string& service,
                                                               const std::string& account, plat::Error* error) const {
  if (service.empty() || account.empty()) return fail(error, plat::kKeychainEmptyArgument);
  const int32_t status = store().deleteItem(service, account);
  return status == plat::kKeychainSuccess || fail(error, status);
}

bool KTMOAuth2Keychain::setPassword_forService_accessibility_account_error(const std::string& password,
                                                                           const std::string& service,
                                                                           std::string_view accessibility,
                                                                           const std::string& account,
                                                                           plat::Error* error) const {
  // The names are checked before the password, so the removal below runs only with a full service
  // and account.
  if (service.empty() || account.empty()) return fail(error, plat::kKeychainEmptyArgument);
  if (password.empty()) {
    // An empty password leaves no item behind.
    store().deleteItem(service, account);
    return fail(error, plat::kKeychainEmptyArgument);
  }
  // Replaced in one write rather than removed and added: a failed write must
  // not lose the saved authorization it was meant to update.
  plat::KeychainItem item;
  item.service = service;
  item.account = account;
  item.data = plat::dataFromString(password);
  // The same generic attribute that keychainQueryForService_account puts in its query; change the
  // two together or that query stops matching saved items.
  item.generic = kKTMOAuth2KeychainGenericAttribute;
  item.accessibility = std::string(accessibility);
  const int32_t status = store().replaceItem(item);
  return status == plat::kKeychainSuccess || fail(error, status);
}
