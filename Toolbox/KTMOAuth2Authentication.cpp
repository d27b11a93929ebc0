#include "Toolbox/KTMOAuth2Authentication.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

#include "Common/Source/KRCBundleUtilities.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/Foundation/RunLoop.h"

// ---- KTMOAuth2AuthorizationArgs ----

std::shared_ptr<KTMOAuth2AuthorizationArgs>
KTMOAuth2AuthorizationArgs::argsWithRequest_delegate_selector_completionHandler_thread(
    std::shared_ptr<plat::URLRequest> request, std::shared_ptr<void> delegate,
    KTMFetcherAuthorizationProtocol::FinishedSelector selector, CompletionHandler handler,
    std::shared_ptr<plat::RunLoop> thread) {
  auto args = std::make_shared<KTMOAuth2AuthorizationArgs>();
  args->request_ = std::move(request);
  args->delegate_ = std::move(delegate);
  args->selector_ = std::move(selector);
  args->completionHandler_ = std::move(handler);
  args->thread_ = std::move(thread);
  return args;
}

std::shared_ptr<plat::URLRequest> KTMOAuth2AuthorizationArgs::request() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return request_;
}
std::shared_ptr<void> KTMOAuth2AuthorizationArgs::delegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_;
}
KTMFetcherAuthorizationProtocol::FinishedSelector KTMOAuth2AuthorizationArgs::selector() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return selector_;
}
KTMOAuth2AuthorizationArgs::CompletionHandler KTMOAuth2AuthorizationArgs::completionHandler() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return completionHandler_;
}
std::shared_ptr<plat::RunLoop> KTMOAuth2AuthorizationArgs::thread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return thread_;
}
std::optional<plat::Error> KTMOAuth2AuthorizationArgs::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}
void KTMOAuth2AuthorizationArgs::setError(std::optional<plat::Error> error) {
  std::lock_guard<std::mutex> lock(mutex_);
  error_ = std::move(error);
}

// ---- KTMOAuth2Authentication ----

namespace {

bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

bool lessIgnoringCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

plat::Dictionary requestInfo(const std::shared_ptr<plat::URLRequest>& request) {
  plat::Dictionary info;
  // Error values carry property-list values; the request is named by its URL.
  if (request) info[kKTMOAuth2ErrorRequestKey] = plat::Value(request->url().absoluteString());
  return info;
}

}  // namespace

std::shared_ptr<KTMOAuth2Authentication>
KTMOAuth2Authentication::authenticationWithServiceProvider_tokenURL_redirectURI_clientID_clientSecret(
    const std::string& serviceProvider, const plat::URL& tokenURL, const std::string& redirectURI,
    const std::string& clientID, const std::string& clientSecret) {
  auto auth = init();
  auth->setServiceProvider(serviceProvider);
  auth->tokenURL_ = tokenURL;
  auth->redirectURI_ = redirectURI;
  auth->clientID_ = clientID;
  auth->clientSecret_ = clientSecret;
  return auth;
}

KTMOAuth2Authentication::~KTMOAuth2Authentication() = default;

// -- token store --

std::optional<std::string> KTMOAuth2Authentication::stringParameter(const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(tokenLock_);
  auto it = parameters_.find(key);
  if (it == parameters_.end() || it->second.isNull()) return std::nullopt;
  return it->second.stringValue();
}

void KTMOAuth2Authentication::setStringParameter(const std::string& key, const std::optional<std::string>& value) {
  std::lock_guard<std::recursive_mutex> lock(tokenLock_);
  if (value) {
    parameters_[key] = plat::Value(*value);
  } else {
    parameters_.erase(key);
  }
}

std::optional<int64_t> KTMOAuth2Authentication::expiresIn() {
  std::lock_guard<std::recursive_mutex> lock(tokenLock_);
  auto it = parameters_.find("expires_in");
  if (it == parameters_.end() || it->second.isNull()) return std::nullopt;
  return it->second.int64Value();
}

void KTMOAuth2Authentication::setExpiresIn(std::optional<int64_t> seconds) {
  std::lock_guard<std::recursive_mutex> lock(tokenLock_);
  if (seconds) {
    parameters_["expires_in"] = plat::Value(*seconds);
  } else {
    parameters_.erase("expires_in");
  }
  updateExpirationDate();
}

void KTMOAuth2Authentication::updateExpirationDate() {
  std::lock_guard<std::recursive_mutex> lock(tokenLock_);
  auto it = parameters_.find("expires_in");
  if (it != parameters_.end() && !it->second.isNull()) {
    int64_t seconds = it->second.int64Value();
    if (seconds > 0) {
      expirationDate_ = plat::Date::dateWithTimeIntervalSinceNow(static_cast<double>(seconds));
      return;
    }
  }
  expirationDate_.reset();
}

std::optional<plat::Date> KTMOAuth2Authentication::expirationDate() {
  std::lock_guard<std::recursive_mutex> lock(tokenLock_);
  return expirationDate_;
}

void KTMOAuth2Authentication::setExpirationDate(std::optional<plat::Date> date) {
  std::lock_guard<std::recursive_mutex> lock(tokenLock_);
  expirationDate_ = date;
}

plat::Dictionary KTMOAuth2Authentication::parameters() {
  std::lock_guard<std::recursive_mutex> lock(tokenLock_);
  return parameters_;
}

std::optional<std::string> KTMOAuth2Authentication::authorizationTokenKey() {
  std::lock_guard<std::recursive_mutex> lock(tokenLock_);
  return authorizationTokenKey_;
}

void KTMOAuth2Authentication::setAuthorizationTokenKey(std::optional<std::string> key) {
  std::lock_guard<std::recursive_mutex> lock(tokenLock_);
  authorizationTokenKey_ = std::move(key);
}

std::optional<std::string> KTMOAuth2Authentication::authorizationToken() {
  std::lock_guard<std::recursive_mutex> lock(tokenLock_);
  if (authorizationTokenKey_) return stringParameter(*authorizationTokenKey_);
  return accessToken();
}

bool KTMOAuth2Authentication::canAuthorize() {
  std::lock_guard<std::recursive_mutex> lock(tokenLock_);
  if (auto refresh = refreshToken()) return !refresh->empty();
  return nonEmpty(authorizationToken());
}

bool KTMOAuth2Authentication::shouldRefreshAccessToken() {
  std::lock_guard<std::recursive_mutex> lock(tokenLock_);
  const bool canRefresh = nonEmpty(refreshToken()) || nonEmpty(assertion()) || nonEmpty(code());
  const bool hasAccess = nonEmpty(accessToken());
  if (!hasAccess || !canRefresh) return canRefresh;
  // A token whose lifetime the server did not give stays in use until the
  // server refuses it (a 401 primes a refresh), rather than costing a
  // token fetch before every request.
  if (!expirationDate_) return false;
  return expirationDate_->timeIntervalSinceNow() < 60.0;
}

bool KTMOAuth2Authentication::primeForRefresh() {
  std::lock_guard<std::recursive_mutex> lock(tokenLock_);
  if (!refreshToken()) return false;
  setAccessToken(std::nullopt);
  setExpiresIn(std::nullopt);
  expirationDate_.reset();
  setErrorString(std::nullopt);
  return true;
}

void KTMOAuth2Authentication::reset() {
  std::lock_guard<std::recursive_mutex> lock(tokenLock_);
  for (const char* key : {"code", "access_token", "refresh_token", "assertion", "expires_in", "error", "email",
                          "isVerified"})
    parameters_.erase(key);
  expirationDate_.reset();
  authorizationTokenKey_.reset();
}

void KTMOAuth2Authentication::setKeysForResponseDictionary(const plat::Dictionary& dict) {
  bool refreshTokenChanged = false;
  {
    std::lock_guard<std::recursive_mutex> lock(tokenLock_);
    if (dict.count("code") || dict.count("access_token")) setExpiresIn(std::nullopt);
    auto newRefresh = dict.find("refresh_token");
    if (newRefresh != dict.end()) {
      auto old = refreshToken();
      refreshTokenChanged = !old || *old != newRefresh->second.stringValue();
    }
    for (const auto& [key, value] : dict) parameters_[key] = value;
    updateExpirationDate();
  }
  if (refreshTokenChanged) postNotification(kKTMOAuth2RefreshTokenChanged);
}

void KTMOAuth2Authentication::setKeysForResponseString(const std::string& text) {
  auto dict = dictionaryWithResponseString(text);
  if (!dict) return;
  plat::Dictionary values;
  for (const auto& [k, v] : *dict) values[k] = plat::Value(v);
  setKeysForResponseDictionary(values);
}

void KTMOAuth2Authentication::setKeysForResponseJSONData(const plat::Data& data) {
  if (auto dict = dictionaryWithJSONData(data)) setKeysForResponseDictionary(*dict);
}

std::string KTMOAuth2Authentication::persistenceResponseString() {
  // The access token is never persisted: it is short-lived and the refresh
  // token gets a new one, so the keychain keeps one secret, not two.
  std::map<std::string, std::string> dict;
  for (const char* key : {"refresh_token", "serviceProvider", "userID", "email", "isVerified", "scope"}) {
    if (auto v = stringParameter(key)) dict[key] = *v;
  }
  return encodedQueryParametersForDictionary(dict);
}

void KTMOAuth2Authentication::setKeysForPersistenceResponseString(const std::string& text) {
  setKeysForResponseString(text);
}

// -- authorization --

void KTMOAuth2Authentication::authorizeRequest_delegate_didFinishSelector(
    const std::shared_ptr<plat::URLRequest>& request, std::shared_ptr<void> delegate, FinishedSelector selector) {
  authorizeRequestArgs(KTMOAuth2AuthorizationArgs::argsWithRequest_delegate_selector_completionHandler_thread(
      request, std::move(delegate), std::move(selector), nullptr, plat::RunLoop::currentRunLoop()));
}

void KTMOAuth2Authentication::authorizeRequest_completionHandler(
    const std::shared_ptr<plat::URLRequest>& request, std::function<void(const std::optional<plat::Error>&)> handler) {
  authorizeRequestArgs(KTMOAuth2AuthorizationArgs::argsWithRequest_delegate_selector_completionHandler_thread(
      request, nullptr, nullptr, std::move(handler), plat::RunLoop::currentRunLoop()));
}

bool KTMOAuth2Authentication::authorizeRequest(const std::shared_ptr<plat::URLRequest>& request) {
  return authorizeRequestImmediateArgs(KTMOAuth2AuthorizationArgs::argsWithRequest_delegate_selector_completionHandler_thread(
      request, nullptr, nullptr, nullptr, plat::RunLoop::currentRunLoop()));
}

bool KTMOAuth2Authentication::authorizeRequestArgs(const std::shared_ptr<KTMOAuth2AuthorizationArgs>& args) {
  bool startRefresh = false;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    if (refreshFetcher_ || isStartingRefresh_) {
      authorizationQueue_.push_back(args);
      return true;
    }
    startRefresh = shouldRefreshAccessToken();
    if (startRefresh) {
      // Later requests wait behind this refresh; this one joins them once it runs.
      isStartingRefresh_ = true;
      refreshEndedWhileStarting_ = false;
    }
  }
  if (!startRefresh) return authorizeRequestImmediateArgs(args);

  // Begun without the lock: the fetcher's begin may call back in here.
  auto fetcher = beginTokenFetchWithDelegate_didFinishSelector(
      shared_from_this(), [](KTMOAuth2Authentication& auth, const KTMHTTPFetcher::Ptr& fetcher,
                             const std::optional<plat::Error>& error) {
        auth.auth_finishedRefreshWithFetcher_error(fetcher, error);
      });
  std::vector<std::shared_ptr<KTMOAuth2AuthorizationArgs>> unanswered;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    isStartingRefresh_ = false;
    if (fetcher && !refreshEndedWhileStarting_) {
      refreshFetcher_ = fetcher;
      authorizationQueue_.insert(authorizationQueue_.begin(), args);
      return true;
    }
    // The refresh could not begin (or already ended): sign with what there is.
    unanswered = std::move(authorizationQueue_);
    authorizationQueue_.clear();
  }
  const bool signedNow = authorizeRequestImmediateArgs(args);
  for (const auto& waiting : unanswered) authorizeRequestImmediateArgs(waiting);
  return signedNow;
}

bool KTMOAuth2Authentication::authorizeRequestImmediateArgs(const std::shared_ptr<KTMOAuth2AuthorizationArgs>& args) {
  auto request = args->request();
  std::optional<plat::Error> failure;
  bool refused = false;
  if (!shouldAuthorizeAllRequests_ && request) {
    const std::string& scheme = request->url().scheme();
    if (!scheme.empty() && strcasecmp(scheme.c_str(), "https") != 0) {
      refused = true;
      failure = plat::Error(kKTMOAuth2ErrorDomain, kKTMOAuth2ErrorUnauthorizableRequest, requestInfo(request));
    }
  }
  if (!refused) {
    auto token = authorizationToken();
    if (nonEmpty(token)) {
      if (request) request->setValue_forHTTPHeaderField("Bearer " + *token, "Authorization");
      args->setError(std::nullopt);
    } else {
      failure = plat::Error(kKTMOAuth2ErrorDomain, kKTMOAuth2ErrorAuthorizationFailed, requestInfo(request));
    }
  }
  // A refresh error set earlier stays.
  if (failure && !args->error()) args->setError(failure);

  if (args->completionHandler() || (args->delegate() && args->selector())) {
    auto thread = args->thread();
    auto self = shared_from_this();
    auto service = fetcherService();
    auto queue = service ? service->delegateQueue() : nullptr;
    if (!thread || thread == plat::RunLoop::currentRunLoop()) {
      invokeCallbackArgs(args);
    } else if (queue) {
      queue->addOperationWithBlock([self, args] { self->invokeCallbackArgs(args); });
    } else {
      thread->performBlock([self, args] { self->invokeCallbackArgs(args); });
    }
  }
  return !args->error();
}

void KTMOAuth2Authentication::invokeCallbackArgs(const std::shared_ptr<KTMOAuth2AuthorizationArgs>& args) {
  auto error = args->error();
  auto delegate = args->delegate();
  auto selector = args->selector();
  if (delegate && selector) selector(*this, args->request(), error);
  if (auto handler = args->completionHandler()) handler(error);
}

void KTMOAuth2Authentication::auth_finishedRefreshWithFetcher_error(const KTMHTTPFetcher::Ptr&,
                                                                    const std::optional<plat::Error>& error) {
  std::vector<std::shared_ptr<KTMOAuth2AuthorizationArgs>> pending;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    refreshFetcher_.reset();
    if (isStartingRefresh_) refreshEndedWhileStarting_ = true;
    pending = std::move(authorizationQueue_);
    authorizationQueue_.clear();
  }
  // The notification and the waiting requests' callbacks (which begin their
  // fetchers) run with no lock held.

  const bool hasAccessToken = nonEmpty(accessToken());
  if (!hasAccessToken || error) {
    plat::Dictionary info;
    if (error) {
      info[kKTMOAuth2ErrorObjectKey] = error->asValue();
      if (error->code() == 400) {
        auto json = error->userInfo().find(kKTMOAuth2ErrorJSONKey);
        if (json != error->userInfo().end()) {
          if (const plat::Value* message = json->second.find("error")) info[kKTMOAuth2ErrorMessageKey] = *message;
        }
      }
    }
    postNotification(kKTMOAuth2AccessTokenRefreshFailed, std::move(info));
  } else {
    postNotification(kKTMOAuth2AccessTokenRefreshed);
  }
  for (const auto& args : pending) {
    if (!hasAccessToken && !args->error() && error) args->setError(error);
    authorizeRequestImmediateArgs(args);
  }
}

bool KTMOAuth2Authentication::isAuthorizedRequest(const plat::URLRequest& request) {
  auto value = request.valueForHTTPHeaderField("Authorization");
  return value && !value->empty();
}

bool KTMOAuth2Authentication::isAuthorizingRequest(const std::shared_ptr<plat::URLRequest>& request) {
  std::lock_guard<std::mutex> lock(queueLock_);
  for (const auto& args : authorizationQueue_)
    if (args->request() == request) return true;
  return false;
}

void KTMOAuth2Authentication::stopAuthorization() {
  KTMHTTPFetcher::Ptr fetcher;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    authorizationQueue_.clear();
    fetcher = std::move(refreshFetcher_);
    refreshFetcher_.reset();
  }
  if (fetcher) fetcher->stopFetching();
}

void KTMOAuth2Authentication::stopAuthorizationForRequest(const std::shared_ptr<plat::URLRequest>& request) {
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    auto it = std::find_if(authorizationQueue_.begin(), authorizationQueue_.end(),
                           [&](const auto& args) { return args->request() == request; });
    if (it == authorizationQueue_.end()) return;
    authorizationQueue_.erase(it);
    if (!authorizationQueue_.empty()) return;
  }
  stopAuthorization();
}

KTMHTTPFetcher::Ptr KTMOAuth2Authentication::refreshFetcher() {
  std::lock_guard<std::mutex> lock(queueLock_);
  return refreshFetcher_;
}

size_t KTMOAuth2Authentication::numberOfWaitingRequests() {
  std::lock_guard<std::mutex> lock(queueLock_);
  return authorizationQueue_.size();
}

// -- token fetch --

KTMHTTPFetcher::Ptr KTMOAuth2Authentication::beginTokenFetchWithDelegate_didFinishSelector(
    std::shared_ptr<void> delegate, TokenFetchSelector selector) {
  std::map<std::string, std::string> fields;
  const char* fetchType = nullptr;
  std::string grantType;
  if (auto refresh = refreshToken(); nonEmpty(refresh)) {
    fields["refresh_token"] = *refresh;
    if (auto s = refreshScope(); nonEmpty(s)) fields["scope"] = *s;
    grantType = "refresh_token";
    fetchType = kKTMOAuth2FetchTypeRefresh;
  } else if (auto c = code(); nonEmpty(c)) {
    fields["code"] = *c;
    if (!redirectURI_.empty()) fields["redirect_uri"] = redirectURI_;
    if (auto s = scope(); nonEmpty(s)) fields["scope"] = *s;
    grantType = "authorization_code";
    fetchType = kKTMOAuth2FetchTypeToken;
  } else if (auto a = assertion(); nonEmpty(a)) {
    fields["assertion"] = *a;
    grantType = assertionGrantType_;
    fetchType = kKTMOAuth2FetchTypeAssertion;
  } else {
    return nullptr;
  }
  fields["grant_type"] = grantType;
  if (!clientID_.empty()) fields["client_id"] = clientID_;
  if (!clientSecret_.empty()) fields["client_secret"] = clientSecret_;
  for (const auto& [k, v] : additionalTokenRequestParameters_) fields[k] = v;
  auto perGrant = additionalGrantTypeRequestParameters_.find(grantType);
  if (perGrant != additionalGrantTypeRequestParameters_.end())
    for (const auto& [k, v] : perGrant->second) fields[k] = v;

  plat::URLRequest request(tokenURL_);
  request.setHTTPMethod("POST");
  request.setValue_forHTTPHeaderField(std::string("application/x-www-form-urlencoded"), "Content-Type");
  request.setValue_forHTTPHeaderField(userAgent(), "User-Agent");

  KTMHTTPFetcher::Ptr fetcher;
  if (auto service = fetcherService()) {
    fetcher = service->fetcherWithRequest(request);
    if (fetcher) fetcher->setAuthorizer(nullptr);
  }
  if (!fetcher) fetcher = KTMHTTPFetcher::fetcherWithRequest(request);
  const std::string host = tokenURL_.host();
  if (fetchType == kKTMOAuth2FetchTypeRefresh) {
    fetcher->setComment("refresh token for " + host);
  } else {
    fetcher->setComment("fetch tokens for " + host);
  }
  fetcher->setRetryEnabled(true);
  fetcher->setMaxRetryInterval(15.0);
  fetcher->setPostData(plat::dataFromString(encodedQueryParametersForDictionary(fields)));

  // The fetcher keeps its delegate (this authorizer) alive while it fetches
  // and keeps the selector afterwards, so the selector holds nothing strongly
  // but the caller's own selector.
  std::weak_ptr<KTMOAuth2Authentication> weakSelf = weak_from_this();
  std::weak_ptr<void> weakDelegate = delegate;
  // A fetch that cannot begin is answered here at once; the fetcher's own
  // later failure callback is then not passed on a second time.
  auto answeredAtOnce = std::make_shared<bool>(false);
  bool began = fetcher->beginFetchWithDelegate_didFinishSelector(
      shared_from_this(), [weakSelf, weakDelegate, selector, answeredAtOnce](const KTMHTTPFetcher::Ptr& f,
                                                                             const std::optional<plat::Data>& data,
                                                                             const std::optional<plat::Error>& error) {
        if (*answeredAtOnce) return;
        if (auto self = weakSelf.lock()) self->tokenFetcher_finishedWithData_error(f, data, error, weakDelegate.lock(), selector);
      });
  if (began) {
    notifyFetchIsRunning_fetcher_type(true, fetcher, fetchType);
    return fetcher;
  }
  *answeredAtOnce = true;
  if (selector) selector(*this, nullptr, plat::Error(kKTMOAuth2HTTPStatusDomain, -1));
  return nullptr;
}

void KTMOAuth2Authentication::tokenFetcher_finishedWithData_error(const KTMHTTPFetcher::Ptr& fetcher,
                                                                  const std::optional<plat::Data>& data,
                                                                  std::optional<plat::Error> error,
                                                                  const std::shared_ptr<void>&,
                                                                  const TokenFetchSelector& selector) {
  notifyFetchIsRunning_fetcher_type(false, fetcher, nullptr);
  std::optional<plat::Data> body = data;
  if ((!body || body->empty()) && fetcher) body = fetcher->downloadedData();
  bool isJSON = false;
  if (fetcher) {
    if (auto headers = fetcher->responseHeaders()) {
      auto type = headers->find("Content-Type");
      isJSON = type != headers->end() && strncasecmp(type->second.c_str(), "application/json", 16) == 0;
    }
  }
  if (error && body && !body->empty() && isJSON) {
    auto parsed = dictionaryWithJSONData(*body);
    if (parsed && !parsed->empty()) {
      plat::Dictionary info = error->userInfo();
      info[kKTMOAuth2ErrorJSONKey] = plat::Value(*parsed);
      auto message = parsed->find("error");
      // A refused grant means the saved authorization is dead: report it in
      // the authorizer's domain so that callers treat it as an
      // authentication failure rather than a rejected request.
      if (message != parsed->end() && message->second.stringValue() == "invalid_grant") {
        error = plat::Error(kKTMOAuth2ErrorDomain, kKTMOAuth2ErrorTokenGrantRefused, std::move(info));
      } else {
        error = plat::Error(error->domain(), error->code(), std::move(info));
      }
    }
  }
  if (!error && body && !body->empty()) {
    if (isJSON) {
      setKeysForResponseJSONData(*body);
    } else {
      setKeysForResponseString(plat::stringFromData(*body));
    }
  }
  if (selector) selector(*this, fetcher, error);
}

void KTMOAuth2Authentication::notifyFetchIsRunning_fetcher_type(bool isStarting, const KTMHTTPFetcher::Ptr& fetcher,
                                                                const char* type) {
  plat::Dictionary info;
  if (fetcher) info[kKTMOAuth2FetcherKey] = plat::Value(fetcher->comment());
  if (type) info[kKTMOAuth2FetchTypeKey] = plat::Value(type);
  postNotification(isStarting ? kKTMOAuth2FetchStarted : kKTMOAuth2FetchStopped, std::move(info));
}

void KTMOAuth2Authentication::postNotification(const char* name, plat::Dictionary userInfo) {
  plat::NotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
      name, std::static_pointer_cast<void>(shared_from_this()), std::move(userInfo));
}

void KTMOAuth2Authentication::waitForCompletionWithTimeout(double seconds) {
  if (auto fetcher = refreshFetcher()) fetcher->waitForCompletionWithTimeout(seconds);
}

std::string KTMOAuth2Authentication::userAgent() const {
  std::string agent = kKTMOAuth2UserAgentProduct;
  auto bundleID = KRCBundleUtilities::bundleId();
  if (!nonEmpty(bundleID)) return agent;
  agent += " " + *bundleID;
  plat::Dictionary info = KRCBundleUtilities::mainBundleInfoDictionary();
  std::string version;
  auto shortVersion = info.find("CFBundleShortVersionString");
  if (shortVersion != info.end()) version = shortVersion->second.stringValue();
  if (version.empty()) {
    auto bundleVersion = info.find("CFBundleVersion");
    if (bundleVersion != info.end()) version = bundleVersion->second.stringValue();
  }
  if (!version.empty()) agent += "/" + version;
  return agent;
}

std::string KTMOAuth2Authentication::description() {
  std::string set;
  auto note = [&](const char* name, bool present) {
    if (present) set += std::string(set.empty() ? "" : ", ") + name;
  };
  note("accessToken", nonEmpty(accessToken()));
  note("refreshToken", nonEmpty(refreshToken()));
  note("code", nonEmpty(code()));
  note("assertion", nonEmpty(assertion()));
  note("expirationDate", expirationDate().has_value());
  note("errorString", nonEmpty(errorString()));
  char head[96];
  std::snprintf(head, sizeof head, "KTMOAuth2Authentication %p: {", static_cast<const void*>(this));
  return head + set + "}";
}

void KTMOAuth2Authentication::setProperty_forKey(std::optional<plat::Value> value, const std::string& key) {
  if (value) {
    properties_[key] = std::move(*value);
  } else {
    properties_.erase(key);
  }
}

std::optional<plat::Value> KTMOAuth2Authentication::propertyForKey(const std::string& key) const {
  auto it = properties_.find(key);
  if (it == properties_.end()) return std::nullopt;
  return it->second;
}

// -- class helpers --

std::optional<plat::Dictionary> KTMOAuth2Authentication::dictionaryWithJSONData(const plat::Data& data) {
  auto value = plat::JSON::parseData(data);
  if (!value || !value->isDictionary()) return std::nullopt;
  return value->dictionaryValue();
}

std::optional<std::string> KTMOAuth2Authentication::encodedOAuthValueForString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return plat::percentEncode(*text, plat::URLCharacterClass::Unreserved);
}

std::optional<std::string> KTMOAuth2Authentication::unencodedOAuthParameterForString(
    const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto decoded = plat::percentDecode(*text);
  return decoded ? decoded : text;
}

std::string KTMOAuth2Authentication::encodedQueryParametersForDictionary(const std::map<std::string, std::string>& dict) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : dict) keys.push_back(k);
  std::stable_sort(keys.begin(), keys.end(), lessIgnoringCase);
  std::string out;
  for (const auto& key : keys) {
    if (!out.empty()) out += "&";
    out += *encodedOAuthValueForString(key) + "=" + *encodedOAuthValueForString(dict.at(key));
  }
  return out;
}

std::optional<std::map<std::string, std::string>> KTMOAuth2Authentication::dictionaryWithResponseString(
    const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start <= text->size()) {
    size_t amp = text->find('&', start);
    std::string piece = text->substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      std::string key = piece.substr(0, eq);
      std::string value = eq == std::string::npos ? "" : piece.substr(eq + 1);
      out[*unencodedOAuthParameterForString(key)] = *unencodedOAuthParameterForString(value);
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

std::optional<std::map<std::string, std::string>> KTMOAuth2Authentication::dictionaryWithResponseData(
    const plat::Data& data) {
  return dictionaryWithResponseString(plat::stringFromData(data));
}

std::string KTMOAuth2Authentication::scopeWithStrings(const std::vector<std::string>& scopes) {
  std::string out;
  for (const auto& s : scopes) out += (out.empty() ? "" : " ") + s;
  return out;
}
