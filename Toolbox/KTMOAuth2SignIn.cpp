/*
 * Runs one sign-in from the authorization page to stored tokens and identity. The page request
 * goes out through the web request selector; redirects, titles and load failures come back in, and
 * the first answer found fills auth_ and starts the token fetch. If email or profile is wanted, a
 * user-info fetch follows under the new token. Outcomes reach the delegate through
 * finishSignInWithError, which also releases it, so the page has to be closed before that call.
 * The flag hasHandledCallback_ keeps a repeated answer from starting a second exchange.
 */
#include "Toolbox/KTMOAuth2SignIn.h"

#include <algorithm>
#include <array>

#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"
#include "RellixBuildSettings.h"

namespace {

bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

// The leading dot forces a match on a label boundary and the strict size test excludes the bare
// domain. For domain "b.c" the suffix is ".b.c": host "a.b.c" matches, while "b.c" and "xab.c" do
// not.
bool endsWithDomain(const std::string& host, const std::string& domain) {
  const std::string suffix = "." + domain;
  return host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Compares whole space-separated items, so a scope that is merely a prefix of another does not
// count as present. With "a b" and item "b", the first pass compares "a", the second starts at
// index 2 and matches.
bool scopeContains(const std::string& scope, const std::string& item) {
  size_t start = 0;
  while (start <= scope.size()) {
    size_t space = scope.find(' ', start);
    if (scope.compare(start, space == std::string::npos ? std::string::npos : space - start, item) == 0) return true;
    if (space == std::string::npos) break;
    start = space + 1;
  }
  return false;
}

void appendScope(const std::shared_ptr<KTMOAuth2Authentication>& auth, const std::string& item) {
  auto scope = auth->scope();
  if (!scope || scopeContains(*scope, item)) return;  // a scope that was never set stays unset
  // An empty scope takes the item alone, which avoids a leading space.
  auth->setScope(scope->empty() ? item : *scope + " " + item);
}

std::shared_ptr<KTMOAuth2SignIn> createBase(std::shared_ptr<KTMOAuth2Authentication> auth, const plat::URL& url,
                                            std::shared_ptr<void> delegate, KTMOAuth2SignIn::WebRequestSelector web,
                                            KTMOAuth2SignIn::FinishedSelector finished) {
  return KTMOAuth2SignIn::initWithAuthentication_authorizationURL_delegate_webRequestSelector_finishedSelector(
      std::move(auth), url, std::move(delegate), std::move(web), std::move(finished));
}

}  // namespace

const KTMOAuth2SignInClass& KTMOAuth2SignIn::signInClass() {
  // Static methods cannot be virtual, so this table of function pointers stands in for overriding:
  // a flow with other endpoints supplies its own table, and code that takes a `cls` or asks
  // objectClass() follows it.
  static const KTMOAuth2SignInClass cls{"KTMOAuth2SignIn",     &baseKavoraAuthorizationURL, &baseKavoraTokenURL,
                                        &baseKavoraRevocationURL, &baseKavoraUserInfoURL,   &baseNativeClientRedirectURI,
                                        &createBase};
  return cls;
}

plat::URL KTMOAuth2SignIn::baseKavoraAuthorizationURL() {
  return plat::URL::URLWithString(std::string("https://") + kRellixAccountsHost + "/o/oauth2/auth");
}
plat::URL KTMOAuth2SignIn::baseKavoraTokenURL() {
  return plat::URL::URLWithString(std::string("https://") + kRellixAccountsHost + "/o/oauth2/token");
}
plat::URL KTMOAuth2SignIn::baseKavoraRevocationURL() {
  return plat::URL::URLWithString(std::string("https://") + kRellixAccountsHost + "/o/oauth2/revoke");
}
// Lives on the API front-end host, unlike the three endpoints above, which share the accounts
// host.
plat::URL KTMOAuth2SignIn::baseKavoraUserInfoURL() {
  return plat::URL::URLWithString(std::string("https://") + kRellixAPIFrontEndHost + "/oauth2/v1/userinfo");
}
std::string KTMOAuth2SignIn::userInfoEmailScope() {
  return std::string("https://") + kRellixAPIFrontEndHost + "/auth/userinfo.email";
}
std::string KTMOAuth2SignIn::userInfoProfileScope() {
  return std::string("https://") + kRellixAPIFrontEndHost + "/auth/userinfo.profile";
}

KTMOAuth2SignIn::KTMOAuth2SignIn(std::shared_ptr<KTMOAuth2Authentication> auth, const plat::URL& authorizationURL,
                                 std::shared_ptr<void> delegate, WebRequestSelector webRequestSelector,
                                 FinishedSelector finishedSelector)
    : auth_(std::move(auth)),
      authorizationURL_(authorizationURL),
      delegate_(std::move(delegate)),
      webRequestSelector_(std::move(webRequestSelector)),
      finishedSelector_(std::move(finishedSelector)) {
  // The email is wanted by default only when the authorization page is on a subdomain of the web
  // domain; this decides both the extra scope and the later user-info fetch.
  shouldFetchKavoraUserEmail_ = endsWithDomain(authorizationURL_.host(), kRellixWebDomain);
}

KTMOAuth2SignIn::~KTMOAuth2SignIn() { destroyUnreachabilityTimer(); }

std::shared_ptr<KTMOAuth2SignIn>
KTMOAuth2SignIn::initWithAuthentication_authorizationURL_delegate_webRequestSelector_finishedSelector(
    std::shared_ptr<KTMOAuth2Authentication> auth, const plat::URL& authorizationURL, std::shared_ptr<void> delegate,
    WebRequestSelector webRequestSelector, FinishedSelector finishedSelector) {
  // Owned by a shared_ptr from the start, because the callbacks and notifications below rely on
  // weak_from_this and shared_from_this.
  return std::shared_ptr<KTMOAuth2SignIn>(new KTMOAuth2SignIn(std::move(auth), authorizationURL, std::move(delegate),
                                                              std::move(webRequestSelector),
                                                              std::move(finishedSelector)));
}

// Takes the token URL and redirect from `cls`. A class without a native redirect gives an empty
// redirect URI, which parametersForWebRequest accepts for such a class only.
std::shared_ptr<KTMOAuth2Authentication> KTMOAuth2SignIn::standardKavoraAuthenticationForScope_clientID_clientSecret(
    const KTMOAuth2SignInClass& cls, const std::string& scope, const std::string& clientID,
    const std::string& clientSecret) {
  auto auth = KTMOAuth2Authentication::authenticationWithServiceProvider_tokenURL_redirectURI_clientID_clientSecret(
      kKTMOAuth2ServiceProviderKavora, cls.kavoraTokenURL(), cls.nativeClientRedirectURI().value_or(""), clientID,
      clientSecret);
  auth->setScope(scope);
  return auth;
}

// Rebuilds the URL from its parts so that a query already on it is kept and comes first: "a=1" on
// the URL and "b=2" as parameters give "?a=1&b=2". A negative port means none was given, and with
// no parameters at all the question mark is left out.
plat::URLRequest KTMOAuth2SignIn::mutableURLRequestWithURL_paramString(const plat::URL& url,
                                                                      const std::string& paramString) {
  std::string params = paramString;
  if (url.hasQuery() && !url.query().empty()) params = url.query() + (params.empty() ? "" : "&" + params);
  std::string text = url.scheme() + "://" + url.percentEncodedHost();
  if (url.port() >= 0) text += ":" + std::to_string(url.port());
  text += url.percentEncodedPath();
  if (!params.empty()) text += "?" + params;
  return plat::URLRequest(plat::URL::URLWithString(text));
}

// -- starting --

bool KTMOAuth2SignIn::startSigningIn() {
  // The scopes have to be added before the request is built, since parametersForWebRequest reads
  // the scope from auth_.
  addScopeForKavoraUserInfo();
  return startWebRequest();
}

void KTMOAuth2SignIn::addScopeForKavoraUserInfo() {
  if (shouldFetchKavoraUserEmail_) appendScope(auth_, userInfoEmailScope());
  if (shouldFetchKavoraUserProfile_) appendScope(auth_, userInfoProfileScope());
}

// Gives nullopt without a client ID, or when the redirect is empty although the class has a native
// one. A class with no native redirect may go without, and "redirect_uri" is then omitted.
std::optional<std::map<std::string, std::string>> KTMOAuth2SignIn::parametersForWebRequest() {
  const std::string& redirect = auth_->redirectURI();
  auto native = objectClass().nativeClientRedirectURI();
  if (auth_->clientID().empty()) return std::nullopt;
  if (redirect.empty() && native) return std::nullopt;  // no usable redirect URI
  std::map<std::string, std::string> params{{"response_type", "code"}, {"client_id", auth_->clientID()}};
  if (auto scope = auth_->scope(); nonEmpty(scope)) params["scope"] = *scope;
  if (!redirect.empty()) params["redirect_uri"] = redirect;
  return params;
}

bool KTMOAuth2SignIn::startWebRequest() {
  auto params = parametersForWebRequest().value_or(std::map<std::string, std::string>());
  // Applied last, so an additional parameter replaces a standard one of the same name.
  for (const auto& [k, v] : additionalAuthorizationParameters_) params[k] = v;
  auto request = mutableURLRequestWithURL_paramString(
      authorizationURL_, KTMOAuth2Authentication::encodedQueryParametersForDictionary(params));
  // The delegate gets the request to load here; the same selector called with nullopt, in
  // closeTheWindow, means the page should go away.
  if (webRequestSelector_ && delegate_) webRequestSelector_(*this, request);
  startReachabilityCheck();
  return true;
}

// -- recognising the answer --

bool KTMOAuth2SignIn::requestRedirectedToRequest(const plat::URLRequest& request) {
  const std::string& redirect = auth_->redirectURI();
  auto native = objectClass().nativeClientRedirectURI();
  // The native redirect is not matched here; with it, the answer is read from the page title by
  // titleChanged.
  if (redirect.empty() || (native && redirect == *native)) return false;
  plat::URL redirectURL = plat::URL::URLWithString(redirect);
  const plat::URL& url = request.url();
  bool matches;
  if (!url.host().empty() && !url.percentEncodedPath().empty()) {
    // Only host and path are compared, because the query differs from the registered redirect: it
    // carries the code or the error. URLs lacking a host or a path are compared as whole strings
    // instead.
    matches = url.host() == redirectURL.host() && url.percentEncodedPath() == redirectURL.percentEncodedPath();
  } else {
    matches = url.absoluteString() == redirect;
  }
  if (!matches) return false;
  if (!hasHandledCallback_) {
    auth_->setKeysForResponseString(url.query());
    authCodeObtained();
  }
  return true;
}

bool KTMOAuth2SignIn::titleChanged(const std::string& title) {
  // The answer is the last word of the title: "Success code=abc" yields "code=abc", which parses
  // to a code. A title without spaces is tried whole, and one without a non-empty code or error is
  // ignored.
  size_t space = title.rfind(' ');
  std::string last = space == std::string::npos ? title : title.substr(space + 1);
  auto dict = KTMOAuth2Authentication::dictionaryWithResponseString(last);
  if (!dict) return false;
  auto code = dict->find("code");
  auto error = dict->find("error");
  const bool hasAnswer = (code != dict->end() && !code->second.empty()) || (error != dict->end() && !error->second.empty());
  if (!hasAnswer) return false;
  if (!hasHandledCallback_) {
    auth_->setKeysForResponseString(last);
    authCodeObtained();
  }
  return true;
}

// This flow takes its answer from redirects and titles, so a cookie change never ends it.
bool KTMOAuth2SignIn::cookiesChanged(plat::HTTPCookieStorage&) { return false; }

bool KTMOAuth2SignIn::loadFailedWithError(const plat::Error& error) {
  auto failing = error.userInfo().find(plat::kErrorFailingURLKey);
  if (failing == error.userInfo().end()) return false;
  plat::URL url = plat::URL::URLWithString(failing->second.stringValue());
  // Only a failure of the authorization page itself ends the sign-in. Any other failing URL
  // returns false and the flow goes on.
  if (url.host() != authorizationURL_.host() || url.percentEncodedPath() != authorizationURL_.percentEncodedPath())
    return false;
  // Closing comes first: it needs delegate_, which finishing releases.
  closeTheWindow();
  finishSignInWithError(error);
  return true;
}

void KTMOAuth2SignIn::windowWasClosed() {
  stopReachabilityCheck();
  finishSignInWithError(plat::Error(kKTMOAuth2ErrorDomain, kKTMOAuth2ErrorWindowClosed));
}

void KTMOAuth2SignIn::authCodeObtained() {
  // Set before anything calls out, so a redirect or title that arrives while the page is closing
  // does not start a second exchange.
  hasHandledCallback_ = true;
  if (webRequestSelector_) {
    closeTheWindow();
  } else {
    // Without a web request selector there is no page to close. Scopes already present are
    // skipped, so adding them here after startSigningIn did changes nothing.
    addScopeForKavoraUserInfo();
  }
  std::optional<plat::Error> error;
  if (auto code = auth_->code(); nonEmpty(code)) {
    std::weak_ptr<KTMOAuth2SignIn> weak = weak_from_this();
    // The selector holds this object weakly, so an answer that arrives after its release is
    // dropped.
    pendingFetcher_ = auth_->beginTokenFetchWithDelegate_didFinishSelector(
        shared_from_this(), [weak](KTMOAuth2Authentication&, const KTMHTTPFetcher::Ptr& fetcher,
                                   const std::optional<plat::Error>& e) {
          if (auto self = weak.lock()) self->auth_finishedWithFetcher_error(fetcher, e);
        });
    // If the fetch could not begin and the selector was already sent, the delegate has been told
    // and released by now, and the finish below does nothing more.
    if (!pendingFetcher_) error = plat::Error(kKTMOAuth2HTTPStatusDomain, -1);
    post(kKTMOAuth2UserSignedIn);
  } else {
    // No code means the server refused or the user declined; the server's own error string, if
    // any, travels in the user info under "error".
    plat::Dictionary info;
    if (auto message = auth_->errorString(); nonEmpty(message)) info["error"] = plat::Value(*message);
    error = plat::Error(kKTMOAuth2ErrorDomain, kKTMOAuth2ErrorAuthorizationFailed, std::move(info));
  }
  if (error) finishSignInWithError(error);
}

// -- after the exchange --

void KTMOAuth2SignIn::auth_finishedWithFetcher_error(const KTMHTTPFetcher::Ptr&, const std::optional<plat::Error>& error) {
  pendingFetcher_.reset();
  // The user-info fetch needs a successful token fetch, a wanted email or profile, and this
  // provider's name on auth_. Otherwise the token result is the result of the sign-in.
  if (!error && (shouldFetchKavoraUserEmail_ || shouldFetchKavoraUserProfile_) &&
      auth_->serviceProvider().value_or("") == kKTMOAuth2ServiceProviderKavora) {
    fetchKavoraUserInfo();
    return;
  }
  finishSignInWithError(error);
}

KTMHTTPFetcher::Ptr KTMOAuth2SignIn::userInfoFetcherWithAuth(const KTMOAuth2SignInClass& cls,
                                                             const std::shared_ptr<KTMOAuth2Authentication>& auth) {
  plat::URLRequest request(cls.kavoraUserInfoURL());
  request.setValue_forHTTPHeaderField(auth->userAgent(), "User-Agent");
  request.setValue_forHTTPHeaderField(std::string("no-cache"), "Cache-Control");
  KTMHTTPFetcher::Ptr fetcher;
  // A fetcher from the authorizer's service is preferred; a standalone one is made when there is
  // no service or it returns none.
  if (auto service = auth->fetcherService()) fetcher = service->fetcherWithRequest(request);
  if (!fetcher) fetcher = KTMHTTPFetcher::fetcherWithRequest(request);
  // Setting the authorizer is what gets the bearer token onto the request; no header is added by
  // hand.
  fetcher->setAuthorizer(auth);
  fetcher->setRetryEnabled(true);
  fetcher->setMaxRetryInterval(15.0);
  fetcher->setComment("user info");
  return fetcher;
}

void KTMOAuth2SignIn::fetchKavoraUserInfo() {
  // The identity comes from the user-info service over the new bearer token,
  // never from the token answer's id_token: its signature is not checked
  // here, so its claims are not evidence of who signed in.
  auto fetcher = userInfoFetcherWithAuth(objectClass(), auth_);
  std::weak_ptr<KTMOAuth2SignIn> weak = weak_from_this();
  bool began = fetcher->beginFetchWithCompletionHandler(
      [weak](const std::optional<plat::Data>& data, const std::optional<plat::Error>& error) {
        if (auto self = weak.lock()) self->infoFetcher_finishedWithData_error(data, error);
      });
  pendingFetcher_ = fetcher;
  plat::NotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
      kKTMOAuth2FetchStarted, std::static_pointer_cast<void>(auth_),
      {{kKTMOAuth2FetcherKey, plat::Value(fetcher->comment())}, {kKTMOAuth2FetchTypeKey, plat::Value(kKTMOAuth2FetchTypeUserInfo)}});
  (void)began;  // a fetch that cannot begin answers through its completion with the error
}

void KTMOAuth2SignIn::infoFetcher_finishedWithData_error(const std::optional<plat::Data>& data,
                                                         const std::optional<plat::Error>& error) {
  plat::NotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
      kKTMOAuth2FetchStopped, std::static_pointer_cast<void>(auth_),
      {{kKTMOAuth2FetcherKey, plat::Value(std::string("user info"))}});
  pendingFetcher_.reset();
  // The identity is stored before the finish, so the delegate finds the user ID and email already
  // on auth_. A failed user-info fetch is reported as the sign-in's error although the tokens are
  // stored.
  if (!error) updateKavoraUserInfoWithData(data);
  finishSignInWithError(error);
}

// Data that is missing or not a JSON dictionary changes nothing, and a key absent from the answer
// leaves the stored value as it was. The verified flag becomes "1" or "0" because the token store
// keeps it as a string.
void KTMOAuth2SignIn::updateKavoraUserInfoWithData(const std::optional<plat::Data>& data) {
  if (!data) return;
  auto parsed = plat::JSON::parseData(*data);
  if (!parsed || !parsed->isDictionary()) return;
  userProfile_ = parsed->dictionaryValue();
  if (const plat::Value* id = parsed->find("id")) auth_->setUserID(id->stringValue());
  if (const plat::Value* email = parsed->find("email")) auth_->setUserEmail(email->stringValue());
  if (const plat::Value* verified = parsed->find("verified_email"))
    auth_->setUserEmailIsVerified(std::string(verified->boolValue() ? "1" : "0"));
}

// -- ending --

void KTMOAuth2SignIn::finishSignInWithError(const std::optional<plat::Error>& error) {
  stopReachabilityCheck();
  invokeFinalCallbackWithError(error);
}

void KTMOAuth2SignIn::invokeFinalCallbackWithError(const std::optional<plat::Error>& error) {
  // Moving into locals keeps the delegate alive during the call and leaves nothing for a nested
  // finish to call. A moved-from std::function has an unspecified value, hence the explicit null
  // below.
  auto delegate = std::move(delegate_);
  auto selector = std::move(finishedSelector_);
  delegate_.reset();
  finishedSelector_ = nullptr;
  // Released first, so the owner is told at most once.
  if (delegate && selector) selector(*this, auth_, error);
}

void KTMOAuth2SignIn::closeTheWindow() {
  stopReachabilityCheck();
  if (webRequestSelector_ && delegate_) webRequestSelector_(*this, std::nullopt);
}

// Ends the flow without calling the finished selector. The page is closed while delegate_ is still
// held, since closeTheWindow does nothing without it.
void KTMOAuth2SignIn::cancelSigningIn() {
  if (pendingFetcher_) pendingFetcher_->stopFetching();
  pendingFetcher_.reset();
  auth_->stopAuthorization();
  closeTheWindow();
  delegate_.reset();
  finishedSelector_ = nullptr;
}

// The sender is this sign-in object, whereas the fetch started and stopped notifications carry
// auth_.
void KTMOAuth2SignIn::post(const char* name) {
  plat::NotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
      name, std::static_pointer_cast<void>(shared_from_this()));
}

// -- network watch --

void KTMOAuth2SignIn::startReachabilityCheck() {
  // An interval of zero or less turns the watch off; a second start while watching is ignored.
  // This only opens the gate, and the work is done as flag changes arrive.
  if (networkLossTimeoutInterval_ <= 0 || isWatchingReachability_) return;
  isWatchingReachability_ = true;
}

void KTMOAuth2SignIn::stopReachabilityCheck() {
  destroyUnreachabilityTimer();
  isWatchingReachability_ = false;
}

void KTMOAuth2SignIn::reachabilityTarget_changedFlags(uint32_t flags) {
  if (!isWatchingReachability_) return;
  // Reachable means the reachable bit is set and the connection-required bit is not. With both set
  // the masked value differs from kReachable, so a link that must first be brought up counts as
  // lost.
  const bool reachable = (flags & (kReachable | kConnectionRequired)) == kReachable;
  if (reachable) {
    destroyUnreachabilityTimer();
    // Found is posted only after Lost was, so a dropout shorter than the interval posts neither.
    if (hasNotifiedNetworkLoss_) {
      post(kKTMOAuthNetworkFound);
      hasNotifiedNetworkLoss_ = false;
    }
  } else if (!networkLossTimer_ && networkLossTimeoutInterval_ > 0 && !hasNotifiedNetworkLoss_) {
    std::weak_ptr<KTMOAuth2SignIn> weak = weak_from_this();
    networkLossTimer_ = plat::Timer::scheduledTimerWithTimeInterval_repeats_block(
        networkLossTimeoutInterval_, false, [weak](const std::shared_ptr<plat::Timer>&) {
          if (auto self = weak.lock()) self->reachabilityTimerFired();
        });
  }
}

void KTMOAuth2SignIn::reachabilityTimerFired() {
  if (!hasNotifiedNetworkLoss_) {
    post(kKTMOAuthNetworkLost);
    hasNotifiedNetworkLoss_ = true;
  }
  networkLossTimer_.reset();
}

void KTMOAuth2SignIn::destroyUnreachabilityTimer() {
  // Invalidated before it is released, so that ending the watch or destroying this object also
  // cancels a pending loss notice.
  if (networkLossTimer_) networkLossTimer_->invalidate();
  networkLossTimer_.reset();
}

// -- class helpers --

void KTMOAuth2SignIn::revokeTokenForKavoraAuthentication(const KTMOAuth2SignInClass& cls,
                                                         const std::shared_ptr<KTMOAuth2Authentication>& auth) {
  if (!auth) return;
  auto refresh = auth->refreshToken();
  if (nonEmpty(refresh) && auth->canAuthorize() &&
      auth->serviceProvider().value_or("") == kKTMOAuth2ServiceProviderKavora) {
    plat::URLRequest request(cls.kavoraRevocationURL());
    request.setHTTPMethod("POST");
    request.setValue_forHTTPHeaderField(std::string("application/x-www-form-urlencoded"), "Content-Type");
    request.setValue_forHTTPHeaderField(auth->userAgent(), "User-Agent");
    KTMHTTPFetcher::Ptr fetcher;
    if (auto service = auth->fetcherService()) {
      fetcher = service->fetcherWithRequest(request);
      // A service may hand out fetchers that already have an authorizer. Revocation carries its
      // token in the body and needs no signing, and auth is about to be reset.
      if (fetcher) fetcher->setAuthorizer(nullptr);
    }
    if (!fetcher) fetcher = KTMHTTPFetcher::fetcherWithRequest(request);
    fetcher->setComment("revoke token");
    fetcher->setPostData(plat::dataFromString("token=" + *KTMOAuth2Authentication::encodedOAuthValueForString(*refresh)));
    fetcher->beginFetchWithCompletionHandler([](const std::optional<plat::Data>&, const std::optional<plat::Error>&) {});
  }
  // Runs last because the checks and the request body above read the refresh token from auth.
  auth->reset();
}

std::optional<plat::Data> KTMOAuth2SignIn::decodeWebSafeBase64(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // Maps each character of the URL-safe alphabet, with '-' as 62 and '_' as 63, to its six-bit
  // value; built once and shared by later calls.
  static const auto table = [] {
    std::array<int8_t, 256> t{};
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  for (unsigned char c : *text)
    if (c >= 0x80) return std::nullopt;  // no ASCII form
  size_t length = text->size();
  while (length > 0 && (*text)[length - 1] == '=') --length;
  plat::Data out;
  out.reserve(length * 3 / 4);
  uint32_t accumulator = 0;
  int bits = 0;
  for (size_t i = 0; i < length; ++i) {
    // Each character adds six bits, and a byte is taken whenever eight are waiting. For "TWFu"
    // (19, 22, 5, 46), the first two give 1238 with 12 bits; shifting by 4 yields 77, 'M', and the
    // next two yield 'a' and 'n'. At most 12 bits matter at once, so older ones may overflow out
    // of the accumulator.
    accumulator = (accumulator << 6) | static_cast<uint32_t>(table[static_cast<unsigned char>((*text)[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((accumulator >> bits) & 0xFF));
    }
  }
  // Leftover bits that do not fill a byte are dropped: "TQ" holds 12 bits and gives the single
  // byte 77.
  return out;
}
