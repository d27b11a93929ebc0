// Holds one account's OAuth 2.0 tokens and signs requests with them. An
// access token is obtained from the token endpoint with whatever grant we
// hold (code, refresh token or JWT assertion); HTTPS requests get it as a
// bearer header; a token about to run out is renewed first, and requests
// arriving during the renewal queue behind that single fetch. The state it
// saves to the keychain leaves the short-lived access token out.
//
// Threads: any thread may ask for authorization; each request's callback
// runs on the run loop of the thread that asked (or on the fetcher service's
// delegate queue). The wait queue and the running token fetch have one
// lock, the token store another (a finishing token fetch writes it while
// other threads sign); no callback, fetcher or notification is reached
// while either is held.
//
// Notifications (default center, object: the authorizer): FetchStarted and
// FetchStopped around token fetches (user info "FetchType", "fetcher": the
// fetcher's comment), RefreshTokenChanged, AccessTokenRefreshed and
// AccessTokenRefreshFailed (user info kKTMOAuth2ErrorObjectKey: the error as
// a dictionary, "error": the server's error string).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"
#include "Toolbox/KTMFetcherAuthorizationProtocol.h"
#include "Toolbox/KTMHTTPFetcher.h"

namespace plat {
class RunLoop;
}

inline constexpr const char* kKTMOAuth2ErrorDomain = "com.kavora.KTMOAuth2";
inline constexpr const char* kKTMOAuth2HTTPStatusDomain = "com.kavora.HTTPStatus";
inline constexpr const char* kKTMOAuth2UserAgentProduct = "ktm-oauth2";

inline constexpr const char* kKTMOAuth2FetchStarted = "kKTMOAuth2FetchStarted";
inline constexpr const char* kKTMOAuth2FetchStopped = "kKTMOAuth2FetchStopped";
inline constexpr const char* kKTMOAuth2RefreshTokenChanged = "kKTMOAuth2RefreshTokenChanged";
inline constexpr const char* kKTMOAuth2AccessTokenRefreshed = "kKTMOAuth2AccessTokenRefreshed";
inline constexpr const char* kKTMOAuth2AccessTokenRefreshFailed = "kKTMOAuth2AccessTokenRefreshFailed";

inline constexpr const char* kKTMOAuth2FetcherKey = "fetcher";
inline constexpr const char* kKTMOAuth2FetchTypeKey = "FetchType";
inline constexpr const char* kKTMOAuth2ErrorObjectKey = "kKTMOAuth2ErrorObjectKey";
inline constexpr const char* kKTMOAuth2ErrorMessageKey = "error";
inline constexpr const char* kKTMOAuth2ErrorJSONKey = "json";
inline constexpr const char* kKTMOAuth2ErrorRequestKey = "request";

inline constexpr const char* kKTMOAuth2FetchTypeRefresh = "refresh";
inline constexpr const char* kKTMOAuth2FetchTypeToken = "token";
inline constexpr const char* kKTMOAuth2FetchTypeAssertion = "assertion";
inline constexpr const char* kKTMOAuth2FetchTypeUserInfo = "userInfo";

enum : int32_t {
  kKTMOAuth2ErrorWindowClosed = -1000,
  kKTMOAuth2ErrorAuthorizationFailed = -1001,
  kKTMOAuth2ErrorUnauthorizableRequest = -1004,
  // The token endpoint refused the grant ("invalid_grant": the refresh token
  // was revoked or expired). The same number as the HTTP status it came with.
  kKTMOAuth2ErrorTokenGrantRefused = 400,
};

class KTMOAuth2Authentication;

// One request waiting for authorization. Properties are atomic.
class KTMOAuth2AuthorizationArgs {
 public:
  using CompletionHandler = std::function<void(const std::optional<plat::Error>& error)>;
  static std::shared_ptr<KTMOAuth2AuthorizationArgs> argsWithRequest_delegate_selector_completionHandler_thread(
      std::shared_ptr<plat::URLRequest> request, std::shared_ptr<void> delegate,
      KTMFetcherAuthorizationProtocol::FinishedSelector selector, CompletionHandler handler,
      std::shared_ptr<plat::RunLoop> thread);

  std::shared_ptr<plat::URLRequest> request() const;
  std::shared_ptr<void> delegate() const;
  KTMFetcherAuthorizationProtocol::FinishedSelector selector() const;
  CompletionHandler completionHandler() const;
  std::shared_ptr<plat::RunLoop> thread() const;
  std::optional<plat::Error> error() const;
  void setError(std::optional<plat::Error> error);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<plat::URLRequest> request_;
  std::shared_ptr<void> delegate_;
  KTMFetcherAuthorizationProtocol::FinishedSelector selector_;
  CompletionHandler completionHandler_;
  std::shared_ptr<plat::RunLoop> thread_;
  std::optional<plat::Error> error_;
};

class KTMOAuth2Authentication : public KTMFetcherAuthorizationProtocol,
                                public std::enable_shared_from_this<KTMOAuth2Authentication> {
 public:
  // The finish message of a token fetch: (authorizer, fetcher or none, error).
  using TokenFetchSelector = std::function<void(KTMOAuth2Authentication& auth, const KTMHTTPFetcher::Ptr& fetcher,
                                                const std::optional<plat::Error>& error)>;

  static std::shared_ptr<KTMOAuth2Authentication> authenticationWithServiceProvider_tokenURL_redirectURI_clientID_clientSecret(
      const std::string& serviceProvider, const plat::URL& tokenURL, const std::string& redirectURI,
      const std::string& clientID, const std::string& clientSecret);
  static std::shared_ptr<KTMOAuth2Authentication> init() { return std::make_shared<KTMOAuth2Authentication>(); }
  KTMOAuth2Authentication() = default;
  ~KTMOAuth2Authentication() override;

  // KTMFetcherAuthorizationProtocol.
  void authorizeRequest_delegate_didFinishSelector(const std::shared_ptr<plat::URLRequest>& request,
                                                   std::shared_ptr<void> delegate, FinishedSelector selector) override;
  bool respondsToAuthorizeRequestCompletionHandler() const override { return true; }
  void authorizeRequest_completionHandler(const std::shared_ptr<plat::URLRequest>& request,
                                          std::function<void(const std::optional<plat::Error>&)> handler) override;
  void stopAuthorization() override;
  void stopAuthorizationForRequest(const std::shared_ptr<plat::URLRequest>& request) override;
  bool isAuthorizingRequest(const std::shared_ptr<plat::URLRequest>& request) override;
  bool isAuthorizedRequest(const plat::URLRequest& request) override;
  std::string userEmail() override { return stringParameter("email").value_or(""); }
  bool respondsToPrimeForRefresh() const override { return true; }
  bool primeForRefresh() override;
  bool respondsToCanAuthorize() const override { return true; }
  bool canAuthorize() override;
  bool respondsToShouldAuthorizeAllRequests() const override { return true; }
  bool shouldAuthorizeAllRequests() override { return shouldAuthorizeAllRequests_; }
  void setShouldAuthorizeAllRequests(bool all) override { shouldAuthorizeAllRequests_ = all; }
  bool respondsToFetcherService() const override { return true; }
  std::shared_ptr<KTMHTTPFetcherServiceProtocol> fetcherService() override { return fetcherService_.lock(); }
  void setFetcherService(const std::shared_ptr<KTMHTTPFetcherServiceProtocol>& service) override {
    fetcherService_ = service;
  }

  // Signs at once, without refreshing and without a callback.
  bool authorizeRequest(const std::shared_ptr<plat::URLRequest>& request);
  void reset();
  bool shouldRefreshAccessToken();
  // The started token fetch, or none when there is nothing to exchange or
  // it could not begin (the selector has then already been sent).
  KTMHTTPFetcher::Ptr beginTokenFetchWithDelegate_didFinishSelector(std::shared_ptr<void> delegate,
                                                                    TokenFetchSelector selector);
  void waitForCompletionWithTimeout(double seconds);

  void setKeysForResponseDictionary(const plat::Dictionary& dict);
  void setKeysForResponseString(const std::string& text);
  void setKeysForResponseJSONData(const plat::Data& data);
  std::string persistenceResponseString();
  void setKeysForPersistenceResponseString(const std::string& text);

  std::string userAgent() const;
  std::optional<std::string> authorizationToken();
  std::string description();

  // The token store's values.
  std::optional<std::string> accessToken() { return stringParameter("access_token"); }
  void setAccessToken(std::optional<std::string> v) { setStringParameter("access_token", v); }
  std::optional<std::string> refreshToken() { return stringParameter("refresh_token"); }
  void setRefreshToken(std::optional<std::string> v) { setStringParameter("refresh_token", v); }
  std::optional<std::string> code() { return stringParameter("code"); }
  void setCode(std::optional<std::string> v) { setStringParameter("code", v); }
  std::optional<std::string> assertion() { return stringParameter("assertion"); }
  void setAssertion(std::optional<std::string> v) { setStringParameter("assertion", v); }
  std::optional<std::string> refreshScope() { return stringParameter("refreshScope"); }
  void setRefreshScope(std::optional<std::string> v) { setStringParameter("refreshScope", v); }
  std::optional<std::string> errorString() { return stringParameter("error"); }
  void setErrorString(std::optional<std::string> v) { setStringParameter("error", v); }
  std::optional<std::string> tokenType() { return stringParameter("token_type"); }
  void setTokenType(std::optional<std::string> v) { setStringParameter("token_type", v); }
  std::optional<std::string> scope() { return stringParameter("scope"); }
  void setScope(std::optional<std::string> v) { setStringParameter("scope", v); }
  std::optional<int64_t> expiresIn();
  void setExpiresIn(std::optional<int64_t> seconds);
  std::optional<std::string> serviceProvider() { return stringParameter("serviceProvider"); }
  void setServiceProvider(std::optional<std::string> v) { setStringParameter("serviceProvider", v); }
  std::optional<std::string> userID() { return stringParameter("userID"); }
  void setUserID(std::optional<std::string> v) { setStringParameter("userID", v); }
  void setUserEmail(std::optional<std::string> v) { setStringParameter("email", v); }
  std::optional<std::string> userEmailIsVerified() { return stringParameter("isVerified"); }
  void setUserEmailIsVerified(std::optional<std::string> v) { setStringParameter("isVerified", v); }

  std::optional<plat::Date> expirationDate();
  void setExpirationDate(std::optional<plat::Date> date);
  // A copy of the token store.
  plat::Dictionary parameters();
  std::optional<std::string> parameterForKey(const std::string& key) { return stringParameter(key); }

  const std::string& clientID() const { return clientID_; }
  void setClientID(std::string v) { clientID_ = std::move(v); }
  const std::string& clientSecret() const { return clientSecret_; }
  void setClientSecret(std::string v) { clientSecret_ = std::move(v); }
  const std::string& redirectURI() const { return redirectURI_; }
  void setRedirectURI(std::string v) { redirectURI_ = std::move(v); }
  const plat::URL& tokenURL() const { return tokenURL_; }
  void setTokenURL(plat::URL url) { tokenURL_ = std::move(url); }
  std::optional<std::string> authorizationTokenKey();
  void setAuthorizationTokenKey(std::optional<std::string> key);
  const std::map<std::string, std::string>& additionalTokenRequestParameters() const {
    return additionalTokenRequestParameters_;
  }
  void setAdditionalTokenRequestParameters(std::map<std::string, std::string> p) {
    additionalTokenRequestParameters_ = std::move(p);
  }
  void setAdditionalGrantTypeRequestParameters(std::map<std::string, std::map<std::string, std::string>> p) {
    additionalGrantTypeRequestParameters_ = std::move(p);
  }
  // The "grant_type" sent with a JWT assertion (an identity-provider setting).
  const std::string& assertionGrantType() const { return assertionGrantType_; }
  void setAssertionGrantType(std::string v) { assertionGrantType_ = std::move(v); }
  KTMHTTPFetcher::Ptr refreshFetcher();
  size_t numberOfWaitingRequests();

  std::shared_ptr<void> userData() const { return userData_; }
  void setUserData(std::shared_ptr<void> d) { userData_ = std::move(d); }
  void setProperty_forKey(std::optional<plat::Value> value, const std::string& key);
  std::optional<plat::Value> propertyForKey(const std::string& key) const;

  // Class helpers.
  static std::optional<plat::Dictionary> dictionaryWithJSONData(const plat::Data& data);
  static std::optional<std::string> encodedOAuthValueForString(const std::optional<std::string>& text);
  static std::optional<std::string> unencodedOAuthParameterForString(const std::optional<std::string>& text);
  static std::string encodedQueryParametersForDictionary(const std::map<std::string, std::string>& dict);
  static std::optional<std::map<std::string, std::string>> dictionaryWithResponseString(
      const std::optional<std::string>& text);
  static std::optional<std::map<std::string, std::string>> dictionaryWithResponseData(const plat::Data& data);
  static std::string scopeWithStrings(const std::vector<std::string>& scopes);

 private:
  std::optional<std::string> stringParameter(const std::string& key);
  void setStringParameter(const std::string& key, const std::optional<std::string>& value);
  void updateExpirationDate();
  bool authorizeRequestArgs(const std::shared_ptr<KTMOAuth2AuthorizationArgs>& args);
  bool authorizeRequestImmediateArgs(const std::shared_ptr<KTMOAuth2AuthorizationArgs>& args);
  void invokeCallbackArgs(const std::shared_ptr<KTMOAuth2AuthorizationArgs>& args);
  void auth_finishedRefreshWithFetcher_error(const KTMHTTPFetcher::Ptr& fetcher, const std::optional<plat::Error>& error);
  void tokenFetcher_finishedWithData_error(const KTMHTTPFetcher::Ptr& fetcher, const std::optional<plat::Data>& data,
                                           std::optional<plat::Error> error, const std::shared_ptr<void>& delegate,
                                           const TokenFetchSelector& selector);
  void notifyFetchIsRunning_fetcher_type(bool isStarting, const KTMHTTPFetcher::Ptr& fetcher, const char* type);
  void postNotification(const char* name, plat::Dictionary userInfo = {});

  std::string clientID_, clientSecret_, redirectURI_;
  plat::URL tokenURL_;
  std::string assertionGrantType_ = "urn:ietf:params:oauth:grant-type:jwt-bearer";

  // The token store and the expiry, under tokenLock_. Recursive: the
  // compound reads and writes (authorizationToken, canAuthorize,
  // primeForRefresh, setExpiresIn, setKeysForResponseDictionary) call the
  // single-parameter accessors, which take it again.
  std::recursive_mutex tokenLock_;
  plat::Dictionary parameters_;
  std::optional<plat::Date> expirationDate_;
  std::optional<std::string> authorizationTokenKey_;

  std::map<std::string, std::string> additionalTokenRequestParameters_;
  std::map<std::string, std::map<std::string, std::string>> additionalGrantTypeRequestParameters_;

  // The waiting requests and the running token fetch, under queueLock_. It
  // is a leaf lock: nothing outside this object (fetchers, callbacks,
  // notifications) is called while it is held, since a fetcher calls in
  // here from its own steps.
  std::mutex queueLock_;
  KTMHTTPFetcher::Ptr refreshFetcher_;
  std::vector<std::shared_ptr<KTMOAuth2AuthorizationArgs>> authorizationQueue_;
  // A refresh is being begun (its fetcher is not stored yet), and it already
  // ended meanwhile (on a delegate queue it may).
  bool isStartingRefresh_ = false;
  bool refreshEndedWhileStarting_ = false;

  std::weak_ptr<KTMHTTPFetcherServiceProtocol> fetcherService_;
  bool shouldAuthorizeAllRequests_ = false;
  std::shared_ptr<void> userData_;
  plat::Dictionary properties_;
};
