// The sign-in page's class side: the keychain store of authorizations and
// the process-wide sign-in class. An account's authorization is a
// generic-password item (service: the account's item name, account "OAuth",
// generic attribute "OAuth") holding the authorizer's persistence string,
// which carries the refresh token and never the access token.
//
// The page itself (a view controller over a Platform/Web web view) is the
// screens' KTMOAuth2ViewControllerTouchPage; this class has no instances.
//
// Any thread for the keychain calls (synchronous); the sign-in class is set
// at start-up.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Security/Keychain.h"
#include "Toolbox/KTMOAuth2Authentication.h"
#include "Toolbox/KTMOAuth2SignIn.h"

inline constexpr const char* kKTMOAuth2KeychainAccountName = "OAuth";

class KTMOAuth2ViewControllerTouch {
 public:
  KTMOAuth2ViewControllerTouch() = delete;

  // A new authorizer for the maker's provider with the sign-in class's token
  // URL and native redirect URI, filled from the item when there is one.
  static std::shared_ptr<KTMOAuth2Authentication> authForKavoraFromKeychainForName_clientID_clientSecret(
      const std::string& keychainItemName, const std::string& clientID, const std::string& clientSecret);
  // Clears the access token and merges the item's persistence string; false
  // when there is no item.
  static bool authorizeFromKeychainForName_authentication(const std::string& keychainItemName,
                                                          const std::shared_ptr<KTMOAuth2Authentication>& auth);
  // Removes the item, then stores the persistence string when the
  // authorizer can authorize.
  static bool saveParamsToKeychainForName_authentication(const std::string& keychainItemName,
                                                         const std::shared_ptr<KTMOAuth2Authentication>& auth);
  static bool saveParamsToKeychainForName_accessibility_authentication(
      const std::string& keychainItemName, std::string_view accessibility,
      const std::shared_ptr<KTMOAuth2Authentication>& auth);
  static bool removeAuthFromKeychainForName(const std::string& keychainItemName);

  static const KTMOAuth2SignInClass& signInClass();
  static void setSignInClass(const KTMOAuth2SignInClass& cls);
  static void revokeTokenForKavoraAuthentication(const std::shared_ptr<KTMOAuth2Authentication>& auth);
  static std::string authNibName() { return "KTMOAuth2ViewTouch"; }
};
