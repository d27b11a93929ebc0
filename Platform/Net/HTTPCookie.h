// HTTP cookies (RFC 6265): parsed from a response's Set-Cookie fields for
// the URL that sent them, and written into a request's Cookie field.
//
// A cookie whose Domain attribute does not cover the sending host is
// dropped (a server may not set cookies for another site). A cookie with a
// Domain attribute keeps it with a leading "."; one without keeps the
// sending host as its domain. Value type.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"

namespace plat {

class URLResponse;

class HTTPCookie {
 public:
  HTTPCookie() = default;
  HTTPCookie(std::string name, std::string value, std::string domain, std::string path,
             std::optional<Date> expiresDate = std::nullopt, bool secure = false, bool httpOnly = false)
      : name_(std::move(name)),
        value_(std::move(value)),
        domain_(std::move(domain)),
        path_(std::move(path)),
        expires_(expiresDate),
        secure_(secure),
        httpOnly_(httpOnly) {}

  // The cookies of the response's Set-Cookie fields, for its URL.
  static std::vector<HTTPCookie> cookiesWithResponse(const URLResponse& response);
  // The same for Set-Cookie values sent by `url`.
  static std::vector<HTTPCookie> cookiesWithSetCookieValues_forURL(const std::vector<std::string>& values,
                                                                   const URL& url);
  // "name=value; name2=value2" for a Cookie field; empty for no cookies.
  static std::string cookieHeaderValueForCookies(const std::vector<HTTPCookie>& cookies);

  const std::string& name() const { return name_; }
  const std::string& value() const { return value_; }
  const std::string& domain() const { return domain_; }
  const std::string& path() const { return path_; }
  // Absent for a session cookie.
  const std::optional<Date>& expiresDate() const { return expires_; }
  bool isSessionOnly() const { return !expires_; }
  bool isSecure() const { return secure_; }
  bool isHTTPOnly() const { return httpOnly_; }
  bool isExpiredAt(const Date& now) const { return expires_ && expires_->timeIntervalSince1970() < now.timeIntervalSince1970(); }

  // The same name, domain and path.
  bool isSameCookieAs(const HTTPCookie& other) const {
    return name_ == other.name_ && domain_ == other.domain_ && path_ == other.path_;
  }
  bool operator==(const HTTPCookie& other) const = default;
  std::string description() const;

 private:
  std::string name_;
  std::string value_;
  std::string domain_;
  std::string path_;
  std::optional<Date> expires_;
  bool secure_ = false;
  bool httpOnly_ = false;
};

}  // namespace plat
