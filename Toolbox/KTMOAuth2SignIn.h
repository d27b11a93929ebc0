// Drives one interactive sign-in: makes the request for the provider's
// page and gives it to whoever shows it, spots the code the page ends with
// (in a redirect, in its title, or in a cookie), trades that code for
// tokens through the authorizer, asks the user-info endpoint who signed in,
// gives up if the network goes away mid-sign-in, and tells its delegate the
// outcome exactly once.
//
// KTMOAuth2SignInInternal is the flow for the maker's identity provider: it
// takes the code from the secure, HTTP-only cookie of the provider's
// programmatic authorization page; its three hosts are process settings.
//
// Everything happens on the run loop that owns the flow (for the sign-in
// page, the main one): its fetchers and its timer answer there.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/HTTPCookieStorage.h"
#include "Toolbox/KTMOAuth2Authentication.h"

namespace plat {
class Timer;
}

inline constexpr const char* kKTMOAuth2UserSignedIn = "kKTMOAuth2UserSignedIn";
inline constexpr const char* kKTMOAuthNetworkLost = "kKTMOAuthNetworkLost";
inline constexpr const char* kKTMOAuthNetworkFound = "kKTMOAuthNetworkFound";
inline constexpr const char* kKTMOAuth2NativeClientRedirectURI = "urn:ietf:wg:oauth:2.0:oob";
inline constexpr const char* kKTMOAuth2ServiceProviderKavora = "Kavora";

class KTMOAuth2SignIn;

// The class-side operations of a sign-in class (the base class or the
// internal one): its endpoints and how to make a flow of it.
struct KTMOAuth2SignInClass {
  using WebRequestSelector = std::function<void(KTMOAuth2SignIn& signIn, const std::optional<plat::URLRequest>& request)>;
  using FinishedSelector = std::function<void(KTMOAuth2SignIn& signIn, const std::shared_ptr<KTMOAuth2Authentication>& auth,
                                              const std::optional<plat::Error>& error)>;
  std::string name;
  plat::URL (*kavoraAuthorizationURL)();
  plat::URL (*kavoraTokenURL)();
  plat::URL (*kavoraRevocationURL)();
  plat::URL (*kavoraUserInfoURL)();
  std::optional<std::string> (*nativeClientRedirectURI)();
  std::shared_ptr<KTMOAuth2SignIn> (*create)(std::shared_ptr<KTMOAuth2Authentication> auth,
                                             const plat::URL& authorizationURL, std::shared_ptr<void> delegate,
                                             WebRequestSelector webRequestSelector, FinishedSelector finishedSelector);
};

class KTMOAuth2SignIn : public std::enable_shared_from_this<KTMOAuth2SignIn> {
 public:
  using WebRequestSelector = KTMOAuth2SignInClass::WebRequestSelector;
  using FinishedSelector = KTMOAuth2SignInClass::FinishedSelector;

  static const KTMOAuth2SignInClass& signInClass();
  virtual const KTMOAuth2SignInClass& objectClass() const { return signInClass(); }

  // Class side.
  static std::shared_ptr<KTMOAuth2SignIn> initWithAuthentication_authorizationURL_delegate_webRequestSelector_finishedSelector(
      std::shared_ptr<KTMOAuth2Authentication> auth, const plat::URL& authorizationURL, std::shared_ptr<void> delegate,
      WebRequestSelector webRequestSelector, FinishedSelector finishedSelector);
  static std::shared_ptr<KTMOAuth2Authentication> standardKavoraAuthenticationForScope_clientID_clientSecret(
      const KTMOAuth2SignInClass& cls, const std::string& scope, const std::string& clientID,
      const std::string& clientSecret);
  static plat::URLRequest mutableURLRequestWithURL_paramString(const plat::URL& url, const std::string& paramString);
  static KTMHTTPFetcher::Ptr userInfoFetcherWithAuth(const KTMOAuth2SignInClass& cls,
                                                     const std::shared_ptr<KTMOAuth2Authentication>& auth);
  // Revokes the refresh token at the class's revocation endpoint (result
  // ignored), then resets the authorizer.
  static void revokeTokenForKavoraAuthentication(const KTMOAuth2SignInClass& cls,
                                                 const std::shared_ptr<KTMOAuth2Authentication>& auth);
  static std::optional<plat::Data> decodeWebSafeBase64(const std::optional<std::string>& text);
  static plat::URL baseKavoraAuthorizationURL();
  static plat::URL baseKavoraTokenURL();
  static plat::URL baseKavoraRevocationURL();
  static plat::URL baseKavoraUserInfoURL();
  static std::optional<std::string> baseNativeClientRedirectURI() { return std::string(kKTMOAuth2NativeClientRedirectURI); }
  static std::string userInfoEmailScope();
  static std::string userInfoProfileScope();

  virtual ~KTMOAuth2SignIn();

  virtual bool startSigningIn();
  void cancelSigningIn();
  // The window owner's reports.
  bool requestRedirectedToRequest(const plat::URLRequest& request);
  virtual bool titleChanged(const std::string& title);
  virtual bool cookiesChanged(plat::HTTPCookieStorage& storage);
  bool loadFailedWithError(const plat::Error& error);
  void windowWasClosed();

  std::shared_ptr<KTMOAuth2Authentication> authentication() const { return auth_; }
  const plat::URL& authorizationURL() const { return authorizationURL_; }
  const std::map<std::string, std::string>& additionalAuthorizationParameters() const {
    return additionalAuthorizationParameters_;
  }
  void setAdditionalAuthorizationParameters(std::map<std::string, std::string> p) {
    additionalAuthorizationParameters_ = std::move(p);
  }
  bool hasHandledCallback() const { return hasHandledCallback_; }
  KTMHTTPFetcher::Ptr pendingFetcher() const { return pendingFetcher_; }
  bool shouldFetchKavoraUserEmail() const { return shouldFetchKavoraUserEmail_; }
  void setShouldFetchKavoraUserEmail(bool b) { shouldFetchKavoraUserEmail_ = b; }
  bool shouldFetchKavoraUserProfile() const { return shouldFetchKavoraUserProfile_; }
  void setShouldFetchKavoraUserProfile(bool b) { shouldFetchKavoraUserProfile_ = b; }
  const std::optional<plat::Dictionary>& userProfile() const { return userProfile_; }
  double networkLossTimeoutInterval() const { return networkLossTimeoutInterval_; }
  void setNetworkLossTimeoutInterval(double s) { networkLossTimeoutInterval_ = s; }
  std::shared_ptr<void> userData() const { return userData_; }
  void setUserData(std::shared_ptr<void> d) { userData_ = std::move(d); }

  // Network watch: the page host's reachability. The platform's watcher
  // reports through reachabilityTarget_changedFlags.
  enum ReachabilityFlags : uint32_t { kReachable = 1u << 1, kConnectionRequired = 1u << 2 };
  void startReachabilityCheck();
  void stopReachabilityCheck();
  void reachabilityTarget_changedFlags(uint32_t flags);
  bool isWatchingReachability() const { return isWatchingReachability_; }

 protected:
  KTMOAuth2SignIn(std::shared_ptr<KTMOAuth2Authentication> auth, const plat::URL& authorizationURL,
                  std::shared_ptr<void> delegate, WebRequestSelector webRequestSelector,
                  FinishedSelector finishedSelector);
  virtual std::optional<std::map<std::string, std::string>> parametersForWebRequest();
  bool startWebRequest();
  void closeTheWindow();
  void addScopeForKavoraUserInfo();
  void authCodeObtained();
  void finishSignInWithError(const std::optional<plat::Error>& error);

  std::shared_ptr<KTMOAuth2Authentication> auth_;
  plat::URL authorizationURL_;
  bool hasHandledCallback_ = false;

 private:
  void auth_finishedWithFetcher_error(const KTMHTTPFetcher::Ptr& fetcher, const std::optional<plat::Error>& error);
  void fetchKavoraUserInfo();
  void infoFetcher_finishedWithData_error(const std::optional<plat::Data>& data, const std::optional<plat::Error>& error);
  void updateKavoraUserInfoWithData(const std::optional<plat::Data>& data);
  void invokeFinalCallbackWithError(const std::optional<plat::Error>& error);
  void reachabilityTimerFired();
  void destroyUnreachabilityTimer();
  void post(const char* name);

  std::map<std::string, std::string> additionalAuthorizationParameters_;
  std::shared_ptr<void> delegate_;
  WebRequestSelector webRequestSelector_;
  FinishedSelector finishedSelector_;
  KTMHTTPFetcher::Ptr pendingFetcher_;
  bool shouldFetchKavoraUserEmail_ = false;
  bool shouldFetchKavoraUserProfile_ = false;
  std::optional<plat::Dictionary> userProfile_;
  bool isWatchingReachability_ = false;
  std::shared_ptr<plat::Timer> networkLossTimer_;
  double networkLossTimeoutInterval_ = 30.0;
  bool hasNotifiedNetworkLoss_ = false;
  std::shared_ptr<void> userData_;
};
