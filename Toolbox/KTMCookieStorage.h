// Cookies kept by fetchers that do not leave them to the platform: the
// process-wide static store and the store of each fetch history. A cookie
// is identified by its name, domain and path.
//
// Thread-safe: fetchers on several threads may share one store.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Dispatch/ShortLock.h"
#include "Platform/Net/HTTPCookie.h"

// What a fetcher needs of a cookie store.
class KTMCookieStorageProtocol {
 public:
  virtual ~KTMCookieStorageProtocol() = default;
  // The cookies to send to `url`, in stored order; empty when none match.
  virtual std::vector<plat::HTTPCookie> cookiesForURL(const plat::URL& url) = 0;
  virtual void setCookies(const std::vector<plat::HTTPCookie>& cookies) = 0;
};

class KTMCookieStorage : public KTMCookieStorageProtocol {
 public:
  KTMCookieStorage() = default;
  KTMCookieStorage(const KTMCookieStorage&) = delete;
  KTMCookieStorage& operator=(const KTMCookieStorage&) = delete;

  // Drops expired cookies first; a cookie without name, domain or path is
  // skipped; one that arrives expired only removes its namesake.
  void setCookies(const std::vector<plat::HTTPCookie>& cookies) override;
  // For "localhost" the domains "localhost" and "localhost.local"; for any
  // other host a domain (leading "." ignored) equal to the host or a
  // parent of it. The path must be "/" or lead the URL's path; a secure
  // cookie goes only over "https".
  std::vector<plat::HTTPCookie> cookiesForURL(const plat::URL& url) override;
  void deleteCookie(const plat::HTTPCookie& cookie);
  void removeExpiredCookies();
  void removeAllCookies();
  std::optional<plat::HTTPCookie> cookieMatchingCookie(const plat::HTTPCookie& cookie);
  std::vector<plat::HTTPCookie> cookies() const;

 private:
  void removeExpiredCookiesLocked();

  mutable plat::ShortLock mutex_;
  std::vector<plat::HTTPCookie> cookies_;
};
