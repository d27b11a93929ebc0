// Builds a URL from parts, and takes one apart for changing. Parts are
// optional (absent ≠ empty); the plain setters take decoded text and escape
// it with the part's character class, the percentEncoded setters take text
// that is already escaped. Value type.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/URL.h"

namespace plat {

class URLComponents {
 public:
  URLComponents() = default;
  explicit URLComponents(const URL& url);
  // nullopt when the text is not a valid URL.
  static std::optional<URLComponents> componentsWithString(std::string_view text);

  std::optional<std::string> scheme;
  std::optional<std::string> percentEncodedUser;
  std::optional<std::string> percentEncodedPassword;
  // A bare IPv6 address (with ":") is bracketed when the URL is built.
  std::optional<std::string> percentEncodedHost;
  std::optional<int> port;
  std::string percentEncodedPath;
  std::optional<std::string> percentEncodedQuery;
  std::optional<std::string> percentEncodedFragment;

  void setUser(const std::string& user);
  void setPassword(const std::string& password);
  void setHost(const std::string& host);
  void setPath(const std::string& path);
  void setQuery(const std::string& query);
  void setFragment(const std::string& fragment);
  // Replaces the query with the items, each name and value escaped as a
  // query item (so "&", "=", "+" and "#" in them are escaped).
  void setQueryItems(const std::vector<URLQueryItem>& items);
  std::vector<URLQueryItem> queryItems() const;

  // The URL text; a host (or user) implies "//". A path that does not start
  // with "/" after a host gets one; without a host, a path starting with
  // "//" gets "/." and, without a scheme, one whose first segment holds a
  // ":" gets "./", so that the path never reads back as a host or scheme.
  std::string string() const;
  // The parsed string(); invalid when the parts do not make a valid URL.
  URL url() const { return URL::URLWithString(string()); }
};

}  // namespace plat
