// The process's shared cookie storage: what the URL loading layer uses for
// requests that leave cookies to it (URLRequest::HTTPShouldHandleCookies),
// and what a sign-in web page shares. Kept in memory for the process.
//
// Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Net/HTTPCookie.h"

namespace plat {

class HTTPCookieStorage {
 public:
  static std::shared_ptr<HTTPCookieStorage> sharedHTTPCookieStorage();
  HTTPCookieStorage() = default;
  HTTPCookieStorage(const HTTPCookieStorage&) = delete;
  HTTPCookieStorage& operator=(const HTTPCookieStorage&) = delete;

  // Replaces stored cookies of the same name, domain and path; an expired
  // cookie only removes its namesake.
  void setCookies(const std::vector<HTTPCookie>& cookies);
  void setCookie(const HTTPCookie& cookie) { setCookies({cookie}); }
  // The unexpired cookies to send to `url`: a cookie with a "." domain goes
  // to that domain and below it, one without only to that host; its path
  // must lead to the URL's path; a secure one goes only over https.
  std::vector<HTTPCookie> cookiesForURL(const URL& url) const;
  std::vector<HTTPCookie> cookies() const;
  void deleteCookie(const HTTPCookie& cookie);
  void removeAllCookies();

 private:
  mutable std::mutex mutex_;
  std::vector<HTTPCookie> cookies_;
};

}  // namespace plat
