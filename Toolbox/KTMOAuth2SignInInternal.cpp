#include "Toolbox/KTMOAuth2SignInInternal.h"

#include <cctype>

#include "Common/Source/KRCBundleUtilities.h"
#include "Platform/Foundation/AsciiText.h"
#include "RellixBuildSettings.h"

namespace {

struct Hosts {
  std::mutex mutex;
  std::optional<std::string> accounts, authorization, userInfo;
};
Hosts& hosts() {
  static auto* h = new Hosts;
  return *h;
}

std::shared_ptr<KTMOAuth2SignIn> createInternal(std::shared_ptr<KTMOAuth2Authentication> auth, const plat::URL& url,
                                                std::shared_ptr<void> delegate, KTMOAuth2SignIn::WebRequestSelector web,
                                                KTMOAuth2SignIn::FinishedSelector finished) {
  return KTMOAuth2SignInInternal::initWithAuthentication_authorizationURL_delegate_webRequestSelector_finishedSelector(
      std::move(auth), url, std::move(delegate), std::move(web), std::move(finished));
}

std::string encoded(const std::string& value) { return *KTMOAuth2Authentication::encodedOAuthValueForString(value); }

std::string trimmed(const std::string& s) { return plat::trim(s, plat::kWhiteSpace); }

void fetchBody(plat::URLRequest request, const std::shared_ptr<KTMOAuth2Authentication>& auth, const char* comment,
               std::function<void(const std::optional<plat::Data>&, const std::optional<plat::Error>&)> done) {
  auto fetcher = KTMHTTPFetcher::fetcherWithRequest(request);
  fetcher->setComment(comment);
  if (auth) fetcher->setAuthorizer(auth);
  fetcher->beginFetchWithCompletionHandler(std::move(done));
}

}  // namespace

const KTMOAuth2SignInClass& KTMOAuth2SignInInternal::signInClass() {
  static const KTMOAuth2SignInClass cls{"KTMOAuth2SignInInternal", &kavoraAuthorizationURL, &kavoraTokenURL,
                                        &kavoraRevocationURL,      &kavoraUserInfoURL,      &nativeClientRedirectURI,
                                        &createInternal};
  return cls;
}

std::shared_ptr<KTMOAuth2SignIn>
KTMOAuth2SignInInternal::initWithAuthentication_authorizationURL_delegate_webRequestSelector_finishedSelector(
    std::shared_ptr<KTMOAuth2Authentication> auth, const plat::URL& authorizationURL, std::shared_ptr<void> delegate,
    WebRequestSelector webRequestSelector, FinishedSelector finishedSelector) {
  return std::shared_ptr<KTMOAuth2SignIn>(new KTMOAuth2SignInInternal(std::move(auth), authorizationURL,
                                                                      std::move(delegate), std::move(webRequestSelector),
                                                                      std::move(finishedSelector)));
}

std::string KTMOAuth2SignInInternal::accountsHost() {
  std::lock_guard<std::mutex> lock(hosts().mutex);
  return hosts().accounts.value_or(kRellixAccountsHost);
}
void KTMOAuth2SignInInternal::setAccountsHost(std::optional<std::string> host) {
  std::lock_guard<std::mutex> lock(hosts().mutex);
  hosts().accounts = std::move(host);
}
std::string KTMOAuth2SignInInternal::authorizationHost() {
  std::lock_guard<std::mutex> lock(hosts().mutex);
  return hosts().authorization.value_or(kRellixAccountsHost);
}
void KTMOAuth2SignInInternal::setAuthorizationHost(std::optional<std::string> host) {
  std::lock_guard<std::mutex> lock(hosts().mutex);
  hosts().authorization = std::move(host);
}
std::string KTMOAuth2SignInInternal::userInfoHost() {
  std::lock_guard<std::mutex> lock(hosts().mutex);
  return hosts().userInfo.value_or(kRellixAPIFrontEndHost);
}
void KTMOAuth2SignInInternal::setUserInfoHost(std::optional<std::string> host) {
  std::lock_guard<std::mutex> lock(hosts().mutex);
  hosts().userInfo = std::move(host);
}
std::string KTMOAuth2SignInInternal::accountLoginScope() {
  return std::string("https://") + kRellixWebHost + "/accounts/OAuthLogin";
}

plat::URL KTMOAuth2SignInInternal::kavoraAuthorizationURL() {
  return plat::URL::URLWithString("https://" + authorizationHost() + "/o/oauth2/programmatic_auth");
}
plat::URL KTMOAuth2SignInInternal::kavoraTokenURL() {
  return plat::URL::URLWithString("https://" + authorizationHost() + "/o/oauth2/token");
}
plat::URL KTMOAuth2SignInInternal::kavoraRevocationURL() {
  return plat::URL::URLWithString("https://" + authorizationHost() + "/o/oauth2/revoke");
}
plat::URL KTMOAuth2SignInInternal::kavoraUserInfoURL() {
  return plat::URL::URLWithString("https://" + userInfoHost() + "/oauth2/v1/userinfo");
}

bool KTMOAuth2SignInInternal::startSigningIn() {
  if (shouldUseLoginScope_) {
    auto scope = auth_->scope();
    const std::string login = accountLoginScope();
    if (scope && scope->find(login) == std::string::npos) auth_->setScope(scope->empty() ? login : *scope + " " + login);
  }
  return KTMOAuth2SignIn::startSigningIn();
}

std::optional<std::map<std::string, std::string>> KTMOAuth2SignInInternal::parametersForWebRequest() {
  auto params = KTMOAuth2SignIn::parametersForWebRequest();
  if (!params) return params;
  params->erase("response_type");
  params->erase("redirect_uri");
  if (authorizationEmail_) (*params)["email"] = *authorizationEmail_;
  if (authorizationTemplate_) (*params)["tmpl"] = *authorizationTemplate_;
  return params;
}

bool KTMOAuth2SignInInternal::cookiesChanged(plat::HTTPCookieStorage& storage) {
  for (const auto& cookie : storage.cookiesForURL(authorizationURL_)) {
    if (cookie.name() != "oauth_code") continue;
    // Only the provider's own secure, script-proof cookie carries the code.
    if (!cookie.isSecure() || !cookie.isHTTPOnly()) return false;
    if (hasHandledCallback_) return true;
    auth_->setCode(cookie.value());
    storage.deleteCookie(cookie);
    authCodeObtained();
    return true;
  }
  return false;
}

// -- account-service requests --

std::string KTMOAuth2SignInInternal::defaultSourceString() {
  auto id = KRCBundleUtilities::bundleId();
  return id && !id->empty() ? *id : std::string("ktm-oauth2i");
}

std::string KTMOAuth2SignInInternal::clientLoginURLString(const std::optional<std::string>& service,
                                                          const std::optional<std::string>& source,
                                                          bool doUberAuthFetch) {
  std::string url = "https://" + accountsHost() + "/accounts/OAuthLogin?source=" + encoded(source.value_or(defaultSourceString()));
  if (service) url += "&service=" + encoded(*service);
  if (doUberAuthFetch) url += "&issueuberauth=1";
  return url;
}

void KTMOAuth2SignInInternal::fetchClientLoginValuesWithAuth_service_source_doUberAuthFetch_parseBlock_completionHandler(
    const std::shared_ptr<KTMOAuth2Authentication>& auth, const std::optional<std::string>& service,
    const std::optional<std::string>& source, bool doUberAuthFetch, ParseBlock parse, ValueHandler handler) {
  plat::URLRequest request(plat::URL::URLWithString(clientLoginURLString(service, source, doUberAuthFetch)));
  fetchBody(request, auth, "OAuthLogin",
            [parse, handler](const std::optional<plat::Data>& data, const std::optional<plat::Error>& error) {
              if (!handler) return;
              if (error) return handler(std::nullopt, error);
              handler(parse(data ? plat::stringFromData(*data) : std::string()), std::nullopt);
            });
}

void KTMOAuth2SignInInternal::fetchClientLoginValuesWithAuth_service_source_completionHandler(
    const std::shared_ptr<KTMOAuth2Authentication>& auth, const std::optional<std::string>& service,
    const std::optional<std::string>& source, ValueHandler handler) {
  fetchClientLoginValuesWithAuth_service_source_doUberAuthFetch_parseBlock_completionHandler(
      auth, service, source, false,
      [](const std::string& body) -> std::optional<plat::Value> {
        auto dict = dictionaryWithClientLoginResponseString(body);
        if (!dict) return std::nullopt;
        plat::Dictionary values;
        for (const auto& [k, v] : *dict) values[k] = plat::Value(v);
        // Built in place: a temporary value moved into the optional left g++
        // unsure that the moved-from variant was set when destroyed.
        return std::optional<plat::Value>(std::in_place, std::move(values));
      },
      std::move(handler));
}

void KTMOAuth2SignInInternal::fetchUberAuthTokenWithAuth_service_source_completionHandler(
    const std::shared_ptr<KTMOAuth2Authentication>& auth, const std::optional<std::string>& service,
    const std::optional<std::string>& source, StringHandler handler) {
  fetchClientLoginValuesWithAuth_service_source_doUberAuthFetch_parseBlock_completionHandler(
      auth, service, source, true, [](const std::string& body) { return std::optional<plat::Value>(trimmed(body)); },
      [handler](const std::optional<plat::Value>& value, const std::optional<plat::Error>& error) {
        if (handler) handler(value ? std::optional<std::string>(value->stringValue()) : std::nullopt, error);
      });
}

std::string KTMOAuth2SignInInternal::issueAuthTokenURLString(const std::map<std::string, std::string>& values,
                                                             const std::optional<std::string>& service) {
  auto get = [&](const char* key) {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };
  return "https://" + accountsHost() + "/accounts/IssueAuthToken?service=" + encoded(service.value_or("terrel")) +
         "&SID=" + encoded(get("SID")) + "&LSID=" + encoded(get("LSID"));
}

void KTMOAuth2SignInInternal::fetchAuthTokenWithValues_service_isSessionOnly_completionHandler(
    const std::map<std::string, std::string>& values, const std::optional<std::string>& service, bool,
    StringHandler handler) {
  plat::URLRequest request(plat::URL::URLWithString(issueAuthTokenURLString(values, service)));
  fetchBody(request, nullptr, "IssueAuthToken",
            [handler](const std::optional<plat::Data>& data, const std::optional<plat::Error>& error) {
              if (!handler) return;
              if (error) return handler(std::nullopt, error);
              std::string token = trimmed(data ? plat::stringFromData(*data) : std::string());
              if (token.empty()) return handler(std::nullopt, plat::Error(kKTMOAuth2ErrorDomain, -1));
              handler(token, std::nullopt);
            });
}

std::string KTMOAuth2SignInInternal::tokenAuthURLWithAuthToken_service_source_URLString(
    const std::string& token, const std::optional<std::string>& service, const std::optional<std::string>& source,
    const std::string& urlString) {
  std::string url = "https://" + accountsHost() + "/accounts/TokenAuth?sarp=1&source=" +
                    encoded(source.value_or(defaultSourceString())) + "&auth=" + encoded(token) +
                    "&continue=" + encoded(urlString);
  if (service && !service->empty()) url += "&service=" + encoded(*service);
  return url;
}

void KTMOAuth2SignInInternal::fetchTokenAuthURLWithAuth_service_source_URLString_completionHandler(
    const std::shared_ptr<KTMOAuth2Authentication>& auth, const std::optional<std::string>& service,
    const std::optional<std::string>& source, const std::string& urlString, StringHandler handler) {
  fetchUberAuthTokenWithAuth_service_source_completionHandler(
      auth, service, source,
      [service, source, urlString, handler](const std::optional<std::string>& token, const std::optional<plat::Error>& e) {
        if (!handler) return;
        if (e || !token) return handler(std::nullopt, e);
        handler(tokenAuthURLWithAuthToken_service_source_URLString(*token, service, source, urlString), std::nullopt);
      });
}

void KTMOAuth2SignInInternal::fetchTokenAuthURLWithValues_service_source_URLString_completionHandler(
    const std::map<std::string, std::string>& values, const std::optional<std::string>& service,
    const std::optional<std::string>& source, const std::string& urlString, StringHandler handler) {
  fetchAuthTokenWithValues_service_isSessionOnly_completionHandler(
      values, std::nullopt, false,
      [service, source, urlString, handler](const std::optional<std::string>& token, const std::optional<plat::Error>& e) {
        if (!handler) return;
        if (e || !token) return handler(std::nullopt, e);
        handler(tokenAuthURLWithAuthToken_service_source_URLString(*token, service, source, urlString), std::nullopt);
      });
}

std::optional<std::map<std::string, std::string>> KTMOAuth2SignInInternal::dictionaryWithClientLoginResponseString(
    const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start < text->size()) {
    size_t nl = text->find('\n', start);
    std::string line = text->substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq != std::string::npos && eq > 0 && eq + 1 < line.size()) out[line.substr(0, eq)] = line.substr(eq + 1);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}
