// The sign-in flow for the maker's identity provider: the programmatic
// authorization page (no redirect URI; the code comes in a secure, HTTP-only
// cookie "oauth_code"), an optional account-login scope, an e-mail address
// to prefill and a page template. Its three hosts are process-wide settings
// (the model root sets them at start-up; unset, they are the build's).
//
// Also the account-service requests of the provider (client-login values,
// uber-auth and auth tokens, token-auth URLs). Their query values are
// percent-encoded.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "Toolbox/KTMOAuth2SignIn.h"

class KTMOAuth2SignInInternal : public KTMOAuth2SignIn {
 public:
  static const KTMOAuth2SignInClass& signInClass();
  const KTMOAuth2SignInClass& objectClass() const override { return signInClass(); }

  static std::shared_ptr<KTMOAuth2SignIn> initWithAuthentication_authorizationURL_delegate_webRequestSelector_finishedSelector(
      std::shared_ptr<KTMOAuth2Authentication> auth, const plat::URL& authorizationURL, std::shared_ptr<void> delegate,
      WebRequestSelector webRequestSelector, FinishedSelector finishedSelector);

  // Process-wide hosts; none (or unset) falls back to the build's.
  static std::string accountsHost();
  static void setAccountsHost(std::optional<std::string> host);
  static std::string authorizationHost();
  static void setAuthorizationHost(std::optional<std::string> host);
  static std::string userInfoHost();
  static void setUserInfoHost(std::optional<std::string> host);
  static std::string accountLoginScope();

  static plat::URL kavoraAuthorizationURL();
  static plat::URL kavoraTokenURL();
  static plat::URL kavoraRevocationURL();
  static plat::URL kavoraUserInfoURL();
  static std::optional<std::string> nativeClientRedirectURI() { return std::nullopt; }

  bool startSigningIn() override;
  bool titleChanged(const std::string&) override { return false; }
  bool cookiesChanged(plat::HTTPCookieStorage& storage) override;

  const std::optional<std::string>& authorizationEmail() const { return authorizationEmail_; }
  void setAuthorizationEmail(std::optional<std::string> e) { authorizationEmail_ = std::move(e); }
  const std::optional<std::string>& authorizationTemplate() const { return authorizationTemplate_; }
  void setAuthorizationTemplate(std::optional<std::string> t) { authorizationTemplate_ = std::move(t); }
  bool shouldUseLoginScope() const { return shouldUseLoginScope_; }
  void setShouldUseLoginScope(bool b) { shouldUseLoginScope_ = b; }

  // Account-service requests.
  using ParseBlock = std::function<std::optional<plat::Value>(const std::string& body)>;
  using ValueHandler = std::function<void(const std::optional<plat::Value>& value, const std::optional<plat::Error>& error)>;
  using StringHandler = std::function<void(const std::optional<std::string>& value, const std::optional<plat::Error>& error)>;
  static void fetchClientLoginValuesWithAuth_service_source_doUberAuthFetch_parseBlock_completionHandler(
      const std::shared_ptr<KTMOAuth2Authentication>& auth, const std::optional<std::string>& service,
      const std::optional<std::string>& source, bool doUberAuthFetch, ParseBlock parse, ValueHandler handler);
  static void fetchClientLoginValuesWithAuth_service_source_completionHandler(
      const std::shared_ptr<KTMOAuth2Authentication>& auth, const std::optional<std::string>& service,
      const std::optional<std::string>& source, ValueHandler handler);
  static void fetchUberAuthTokenWithAuth_service_source_completionHandler(
      const std::shared_ptr<KTMOAuth2Authentication>& auth, const std::optional<std::string>& service,
      const std::optional<std::string>& source, StringHandler handler);
  static void fetchAuthTokenWithValues_service_isSessionOnly_completionHandler(
      const std::map<std::string, std::string>& values, const std::optional<std::string>& service, bool isSessionOnly,
      StringHandler handler);
  static std::string tokenAuthURLWithAuthToken_service_source_URLString(const std::string& token,
                                                                        const std::optional<std::string>& service,
                                                                        const std::optional<std::string>& source,
                                                                        const std::string& urlString);
  static void fetchTokenAuthURLWithAuth_service_source_URLString_completionHandler(
      const std::shared_ptr<KTMOAuth2Authentication>& auth, const std::optional<std::string>& service,
      const std::optional<std::string>& source, const std::string& urlString, StringHandler handler);
  static void fetchTokenAuthURLWithValues_service_source_URLString_completionHandler(
      const std::map<std::string, std::string>& values, const std::optional<std::string>& service,
      const std::optional<std::string>& source, const std::string& urlString, StringHandler handler);
  static std::optional<std::map<std::string, std::string>> dictionaryWithClientLoginResponseString(
      const std::optional<std::string>& text);
  static std::string defaultSourceString();
  // The URLs the requests use (for tests and logs).
  static std::string clientLoginURLString(const std::optional<std::string>& service,
                                          const std::optional<std::string>& source, bool doUberAuthFetch);
  static std::string issueAuthTokenURLString(const std::map<std::string, std::string>& values,
                                             const std::optional<std::string>& service);

 protected:
  using KTMOAuth2SignIn::KTMOAuth2SignIn;
  std::optional<std::map<std::string, std::string>> parametersForWebRequest() override;

 private:
  std::optional<std::string> authorizationEmail_;
  std::optional<std::string> authorizationTemplate_;
  bool shouldUseLoginScope_ = false;
};
