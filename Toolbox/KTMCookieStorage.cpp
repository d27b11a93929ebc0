/*
 * Keeps cookies in one vector guarded by one lock and hands out copies, so callers never hold
 * references into the store. Expired entries are purged when cookies are set, when a lookup finds
 * the store non-empty, or on request; there is no timer. Storing a cookie replaces the one with
 * the same identity, and lookups filter by domain, path and scheme.
 */
#include "Toolbox/KTMCookieStorage.h"

#include <algorithm>

#include "Platform/Foundation/AsciiText.h"

namespace {
using plat::lowercase;
}  // namespace

// The caller must already hold mutex_. Walking from the back means an erase shifts only entries
// that were already checked, so none is skipped.
void KTMCookieStorage::removeExpiredCookiesLocked() {
  const plat::Date now = plat::Date::now();
  for (size_t i = cookies_.size(); i-- > 0;) {
    if (cookies_[i].isExpiredAt(now)) cookies_.erase(cookies_.begin() + static_cast<ptrdiff_t>(i));
  }
}

void KTMCookieStorage::setCookies(const std::vector<plat::HTTPCookie>& cookies) {
  std::lock_guard<plat::ShortLock> lock(mutex_);
  removeExpiredCookiesLocked();
  const plat::Date now = plat::Date::now();
  for (const auto& cookie : cookies) {
    if (cookie.name().empty() || cookie.domain().empty() || cookie.path().empty()) continue;
    // Erasing before appending keeps one entry per identity: a replacement moves to the end, and
    // of duplicates within one call the last wins.
    std::erase_if(cookies_, [&](const plat::HTTPCookie& c) { return c.isSameCookieAs(cookie); });
    if (!cookie.isExpiredAt(now)) cookies_.push_back(cookie);
  }
}

std::vector<plat::HTTPCookie> KTMCookieStorage::cookiesForURL(const plat::URL& url) {
  std::lock_guard<plat::ShortLock> lock(mutex_);
  // Most hosts have none: no clock read, no decoded path, no host copy.
  if (cookies_.empty()) return {};
  removeExpiredCookiesLocked();
  const std::string host = lowercase(url.host());
  const std::string path = url.path();
  const std::string scheme = url.scheme();
  std::vector<plat::HTTPCookie> result;
  for (const auto& cookie : cookies_) {
    std::string domain = lowercase(cookie.domain());
    bool domainOK;
    if (host == "localhost") {
      domainOK = domain == "localhost" || domain == "localhost.local";
    } else {
      if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
      // A parent domain must end at a label boundary. With domain "example.com" (11), host
      // "a.example.com" (13) passes because host[1] is '.', while "badexample.com" (14) fails
      // because host[2] is 'd'. The size test comes first to keep the unsigned subtractions from
      // wrapping.
      domainOK = host == domain || (host.size() > domain.size() + 1 &&
                                    host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                                    host[host.size() - domain.size() - 1] == '.');
    }
    if (!domainOK) continue;
    if (cookie.path() != "/" && path.compare(0, cookie.path().size(), cookie.path()) != 0) continue;
    if (cookie.isSecure() && scheme != "https") continue;
    result.push_back(cookie);
  }
  return result;
}

void KTMCookieStorage::deleteCookie(const plat::HTTPCookie& cookie) {
  std::lock_guard<plat::ShortLock> lock(mutex_);
  std::erase_if(cookies_, [&](const plat::HTTPCookie& c) { return c.isSameCookieAs(cookie); });
}

void KTMCookieStorage::removeExpiredCookies() {
  std::lock_guard<plat::ShortLock> lock(mutex_);
  removeExpiredCookiesLocked();
}

void KTMCookieStorage::removeAllCookies() {
  std::lock_guard<plat::ShortLock> lock(mutex_);
  cookies_.clear();
}

// Does not purge first, so the match may be a cookie that has already expired.
std::optional<plat::HTTPCookie> KTMCookieStorage::cookieMatchingCookie(const plat::HTTPCookie& cookie) {
  std::lock_guard<plat::ShortLock> lock(mutex_);
  for (const auto& c : cookies_) {
    if (c.isSameCookieAs(cookie)) return c;
  }
  return std::nullopt;
}

std::vector<plat::HTTPCookie> KTMCookieStorage::cookies() const {
  std::lock_guard<plat::ShortLock> lock(mutex_);
  return cookies_;
}
