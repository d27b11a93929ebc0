/*
 * Turns Set-Cookie header values into cookies and cookies back into a Cookie header value. Each
 * value goes through parseOne, which splits it at semicolons, reads the attributes, and checks the
 * domain against the host that answered. A value that fails is dropped without affecting the
 * others.
 */
#include "Platform/Net/HTTPCookie.h"

#include <curl/curl.h>

#include <cstdlib>

#include "Platform/Foundation/AsciiText.h"
#include "Platform/Net/URLResponse.h"

namespace plat {

namespace {

std::string trim(std::string_view s) { return plat::trim(s, kSpaceAndTab); }

// A test of form only: a colon means IPv6, and a host of nothing but digits and dots counts as
// IPv4.
bool isIPAddress(const std::string& host) {
  if (host.find(':') != std::string::npos) return true;
  return !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
}

// RFC 6265 5.1.4: the directory of the request path.
std::string defaultPath(const URL& url) {
  // "/a/b/c" gives "/a/b", and "/a" gives "/".
  const std::string path = url.path();
  if (path.empty() || path[0] != '/') return "/";
  const size_t slash = path.rfind('/');
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::optional<HTTPCookie> parseOne(const std::string& line, const URL& url, const Date& now) {
  const std::string host = lowercase(url.host());
  if (host.empty()) return std::nullopt;
  size_t semi = line.find(';');
  const std::string pair = line.substr(0, semi);
  const size_t eq = pair.find('=');
  // A value without "=" is refused, while "name=" is kept with an empty value.
  if (eq == std::string::npos) return std::nullopt;
  const std::string name = trim(pair.substr(0, eq));
  const std::string value = trim(pair.substr(eq + 1));
  if (name.empty()) return std::nullopt;

  std::string domain;
  std::string path;
  std::optional<Date> expires;
  std::optional<Date> maxAgeExpiry;
  bool secure = false, httpOnly = false;
  while (semi != std::string::npos) {
    const size_t next = line.find(';', semi + 1);
    const std::string attribute = line.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1);
    semi = next;
    const size_t aeq = attribute.find('=');
    const std::string key = lowercase(trim(attribute.substr(0, aeq)));
    const std::string val = aeq == std::string::npos ? std::string() : trim(attribute.substr(aeq + 1));
    if (key == "domain") {
      domain = lowercase(val);
      while (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
    } else if (key == "path") {
      // A path that does not start with a slash is ignored; if none is accepted, defaultPath fills
      // in at the end.
      if (!val.empty() && val[0] == '/') path = val;
    } else if (key == "expires") {
      const time_t t = curl_getdate(val.c_str(), nullptr);
      if (t != -1) expires = Date(static_cast<double>(t));
    } else if (key == "max-age") {
      char* end = nullptr;
      const long long seconds = std::strtoll(val.c_str(), &end, 10);
      // The whole value must be a number: "3600" passes, "3600s" and an empty value are ignored.
      // Zero or less sets the expiry to 1970, so the cookie is already expired.
      if (!val.empty() && end && *end == '\0') {
        maxAgeExpiry = seconds <= 0 ? Date(0) : Date(now.timeIntervalSince1970() + static_cast<double>(seconds));
      }
    } else if (key == "secure") {
      secure = true;
    } else if (key == "httponly") {
      httpOnly = true;
    }
  }
  // Max-Age wins over Expires in whichever order they came.
  if (maxAgeExpiry) expires = maxAgeExpiry;

  std::string storedDomain;
  if (domain.empty() || isIPAddress(host)) {
    // An address has no parent domains, so a Domain attribute may only repeat the host exactly.
    if (!domain.empty() && domain != host) return std::nullopt;
    storedDomain = host;
  } else {
    // The character before the match must be a dot: "example.com" covers "shop.example.com" but
    // not "myexample.com".
    const bool covers = host == domain ||
                        (host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                         host[host.size() - domain.size() - 1] == '.');
    // A bare top-level name ("com") would cover every site under it.
    if (!covers || (domain.find('.') == std::string::npos && domain != host)) return std::nullopt;
    // The leading dot tells a cookie given for a domain from one stored under the bare host name.
    storedDomain = "." + domain;
  }
  if (path.empty()) path = defaultPath(url);
  return HTTPCookie(name, value, storedDomain, path, expires, secure, httpOnly);
}

}  // namespace

std::vector<HTTPCookie> HTTPCookie::cookiesWithResponse(const URLResponse& response) {
  return cookiesWithSetCookieValues_forURL(response.valuesForHeaderField("Set-Cookie"), response.url());
}

std::vector<HTTPCookie> HTTPCookie::cookiesWithSetCookieValues_forURL(const std::vector<std::string>& values,
                                                                      const URL& url) {
  std::vector<HTTPCookie> cookies;
  // Read once, so Max-Age values in one response count from the same moment.
  const Date now = Date::now();
  for (const auto& line : values) {
    if (auto cookie = parseOne(line, url, now)) cookies.push_back(std::move(*cookie));
  }
  return cookies;
}

// Joins the cookies in the order given, as in "a=1; b=2", without checking domain, path or expiry;
// the caller chooses which ones to pass. No cookies give an empty string.
std::string HTTPCookie::cookieHeaderValueForCookies(const std::vector<HTTPCookie>& cookies) {
  std::string text;
  for (const auto& cookie : cookies) {
    if (!text.empty()) text += "; ";
    text += cookie.name() + "=" + cookie.value();
  }
  return text;
}

// The cookie's value is left out, so printing the description does not reveal it.
std::string HTTPCookie::description() const {
  return "<HTTPCookie " + name_ + " domain: " + domain_ + " path: " + path_ + (secure_ ? " secure" : "") + ">";
}

}  // namespace plat
