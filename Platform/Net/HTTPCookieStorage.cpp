#include "Platform/Net/HTTPCookieStorage.h"

#include <algorithm>

#include "Platform/Foundation/AsciiText.h"

namespace plat {

namespace {

bool pathMatches(const std::string& cookiePath, const std::string& requestPath) {
  if (cookiePath == requestPath || cookiePath == "/") return true;
  if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  return cookiePath.back() == '/' || requestPath.size() == cookiePath.size() || requestPath[cookiePath.size()] == '/';
}
}  // namespace

std::shared_ptr<HTTPCookieStorage> HTTPCookieStorage::sharedHTTPCookieStorage() {
  static auto* storage = new std::shared_ptr<HTTPCookieStorage>(std::make_shared<HTTPCookieStorage>());
  return *storage;
}

void HTTPCookieStorage::setCookies(const std::vector<HTTPCookie>& cookies) {
  const Date now = Date::now();
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& cookie : cookies) {
    std::erase_if(cookies_, [&](const HTTPCookie& c) { return c.isSameCookieAs(cookie); });
    if (!cookie.isExpiredAt(now)) cookies_.push_back(cookie);
  }
}

std::vector<HTTPCookie> HTTPCookieStorage::cookiesForURL(const URL& url) const {
  const Date now = Date::now();
  const std::string host = lowercase(url.host());
  const std::string urlPath = url.path();
  const std::string path = urlPath.empty() ? std::string(1, '/') : urlPath;
  const bool https = lowercase(url.scheme()) == "https";
  std::vector<HTTPCookie> result;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& cookie : cookies_) {
    if (cookie.isExpiredAt(now)) continue;
    const std::string domain = lowercase(cookie.domain());
    bool domainOK;
    if (!domain.empty() && domain[0] == '.') {
      const std::string bare(domain.begin() + 1, domain.end());
      domainOK = host == bare || (host.size() > domain.size() &&
                                  host.compare(host.size() - domain.size(), domain.size(), domain) == 0);
    } else {
      domainOK = host == domain;
    }
    if (!domainOK || !pathMatches(cookie.path(), path)) continue;
    if (cookie.isSecure() && !https) continue;
    result.push_back(cookie);
  }
  return result;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cookies_;
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(cookies_, [&](const HTTPCookie& c) { return c.isSameCookieAs(cookie); });
}

void HTTPCookieStorage::removeAllCookies() {
  std::lock_guard<std::mutex> lock(mutex_);
  cookies_.clear();
}

}  // namespace plat
