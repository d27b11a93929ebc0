#include "Toolbox/KTMOAuth2ViewControllerTouch.h"

#include <atomic>

#include "Toolbox/KTMOAuth2Keychain.h"

namespace {
std::atomic<const KTMOAuth2SignInClass*> currentSignInClass{nullptr};
}

const KTMOAuth2SignInClass& KTMOAuth2ViewControllerTouch::signInClass() {
  const KTMOAuth2SignInClass* cls = currentSignInClass.load();
  return cls ? *cls : KTMOAuth2SignIn::signInClass();
}

void KTMOAuth2ViewControllerTouch::setSignInClass(const KTMOAuth2SignInClass& cls) { currentSignInClass = &cls; }

std::shared_ptr<KTMOAuth2Authentication> KTMOAuth2ViewControllerTouch::authForKavoraFromKeychainForName_clientID_clientSecret(
    const std::string& keychainItemName, const std::string& clientID, const std::string& clientSecret) {
  const KTMOAuth2SignInClass& cls = signInClass();
  auto auth = KTMOAuth2Authentication::authenticationWithServiceProvider_tokenURL_redirectURI_clientID_clientSecret(
      kKTMOAuth2ServiceProviderKavora, cls.kavoraTokenURL(), cls.nativeClientRedirectURI().value_or(""), clientID,
      clientSecret);
  authorizeFromKeychainForName_authentication(keychainItemName, auth);
  return auth;
}

bool KTMOAuth2ViewControllerTouch::authorizeFromKeychainForName_authentication(
    const std::string& keychainItemName, const std::shared_ptr<KTMOAuth2Authentication>& auth) {
  if (!auth) return false;
  auth->setAccessToken(std::nullopt);
  auto password = KTMOAuth2Keychain::defaultKeychain()->passwordForService_account_error(
      keychainItemName, kKTMOAuth2KeychainAccountName, nullptr);
  if (!password) return false;
  auth->setKeysForPersistenceResponseString(*password);
  return true;
}

bool KTMOAuth2ViewControllerTouch::saveParamsToKeychainForName_authentication(
    const std::string& keychainItemName, const std::shared_ptr<KTMOAuth2Authentication>& auth) {
  return saveParamsToKeychainForName_accessibility_authentication(
      keychainItemName, plat::kKeychainAccessibleAfterFirstUnlockThisDeviceOnly, auth);
}

bool KTMOAuth2ViewControllerTouch::saveParamsToKeychainForName_accessibility_authentication(
    const std::string& keychainItemName, std::string_view accessibility,
    const std::shared_ptr<KTMOAuth2Authentication>& auth) {
  removeAuthFromKeychainForName(keychainItemName);
  if (!auth || !auth->canAuthorize()) return false;
  return KTMOAuth2Keychain::defaultKeychain()->setPassword_forService_accessibility_account_error(
      auth->persistenceResponseString(), keychainItemName,
      accessibility.empty() ? std::string_view(plat::kKeychainAccessibleAfterFirstUnlockThisDeviceOnly) : accessibility,
      kKTMOAuth2KeychainAccountName, nullptr);
}

bool KTMOAuth2ViewControllerTouch::removeAuthFromKeychainForName(const std::string& keychainItemName) {
  return KTMOAuth2Keychain::defaultKeychain()->removePasswordForService_account_error(
      keychainItemName, kKTMOAuth2KeychainAccountName, nullptr);
}

void KTMOAuth2ViewControllerTouch::revokeTokenForKavoraAuthentication(const std::shared_ptr<KTMOAuth2Authentication>& auth) {
  KTMOAuth2SignIn::revokeTokenForKavoraAuthentication(signInClass(), auth);
}
