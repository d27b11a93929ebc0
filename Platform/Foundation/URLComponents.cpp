/*
 * Holds a URL's pieces as separate escaped strings that can be changed one by one, then joins them
 * into text. Setting a piece validates nothing: url() hands the joined text to the URL parser, and
 * a bad piece shows up there as an invalid URL.
 */
#include "Platform/Foundation/URLComponents.h"

#include "Platform/Foundation/PercentEncoding.h"

namespace plat {

URLComponents::URLComponents(const URL& url) {
  if (!url.isValid()) return;
  if (!url.scheme().empty()) scheme = url.scheme();
  if (url.hasUser()) percentEncodedUser = url.percentEncodedUser();
  if (url.hasPassword()) percentEncodedPassword = url.percentEncodedPassword();
  if (url.hasAuthority()) percentEncodedHost = url.percentEncodedHost();
  if (url.port() >= 0) port = url.port();
  percentEncodedPath = url.percentEncodedPath();
  if (url.hasQuery()) percentEncodedQuery = url.query();
  if (url.hasFragment()) percentEncodedFragment = url.fragment();
}

std::optional<URLComponents> URLComponents::componentsWithString(std::string_view text) {
  URL url = URL::URLWithString(text);
  if (!url.isValid()) return std::nullopt;
  return URLComponents(url);
}

void URLComponents::setUser(const std::string& user) { percentEncodedUser = percentEncode(user, URLCharacterClass::User); }
void URLComponents::setPassword(const std::string& password) {
  percentEncodedPassword = percentEncode(password, URLCharacterClass::Password);
}
// Since the address is not escaped, a zone has to be given with its "%" already escaped, as in
// "fe80::1%25eth0".
void URLComponents::setHost(const std::string& host) {
  // An IPv6 address is kept as it is; the brackets come when building.
  percentEncodedHost = host.find(':') != std::string::npos ? host : percentEncode(host, URLCharacterClass::Host);
}
void URLComponents::setPath(const std::string& path) { percentEncodedPath = percentEncode(path, URLCharacterClass::Path); }
void URLComponents::setQuery(const std::string& query) {
  percentEncodedQuery = percentEncode(query, URLCharacterClass::Query);
}
void URLComponents::setFragment(const std::string& fragment) {
  percentEncodedFragment = percentEncode(fragment, URLCharacterClass::Fragment);
}

// An item without a value gives "a", one with an empty value "a=". An empty list leaves the query
// present but empty, so the URL still gets a "?"; reset percentEncodedQuery to remove it.
void URLComponents::setQueryItems(const std::vector<URLQueryItem>& items) {
  std::string query;
  for (const URLQueryItem& item : items) {
    if (!query.empty()) query += '&';
    query += percentEncode(item.name, URLCharacterClass::QueryItem);
    if (item.value) {
      query += '=';
      query += percentEncode(*item.value, URLCharacterClass::QueryItem);
    }
  }
  percentEncodedQuery = query;
}

std::vector<URLQueryItem> URLComponents::queryItems() const {
  if (!percentEncodedQuery) return {};
  // The prefix makes the query a whole URL, so that URL's splitting and decoding are reused. A
  // query the parser refuses, such as one with a blank, gives an empty list.
  URL url = URL::URLWithString("x:?" + *percentEncodedQuery);
  return url.queryItems();
}

std::string URLComponents::string() const {
  std::string out;
  if (scheme) out += *scheme + ":";
  // Tests presence, not content: an empty host or port 0 still brings the "//".
  bool authority = percentEncodedHost || percentEncodedUser || percentEncodedPassword || port;
  if (authority) {
    out += "//";
    if (percentEncodedUser || percentEncodedPassword) {
      out += percentEncodedUser.value_or("");
      if (percentEncodedPassword) out += ":" + *percentEncodedPassword;
      out += "@";
    }
    const std::string host = percentEncodedHost.value_or("");
    out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
    // Otherwise the host "h" and the path "a" would read back as the host "ha".
    if (!percentEncodedPath.empty() && percentEncodedPath[0] != '/') out += '/';
  } else {
    // A path must not read back as something else: "//x" as a host,
    // "a:b" (with no scheme) as the scheme "a".
    const std::string& p = percentEncodedPath;
    if (p.size() > 1 && p[0] == '/' && p[1] == '/') {
      out += "/.";
    } else if (!scheme && p.substr(0, p.find('/')).find(':') != std::string::npos) {
      out += "./";
    }
  }
  out += percentEncodedPath;
  if (percentEncodedQuery) out += "?" + *percentEncodedQuery;
  if (percentEncodedFragment) out += "#" + *percentEncodedFragment;
  return out;
}

}  // namespace plat
