// A parsed URL (RFC 3986): scheme, user, password, host (IPv6 literals in
// brackets), port, path, query and fragment, plus relative resolution and
// query items. Value type; thread-safe for concurrent const use.
//
// parse() refuses what the platform's URL parser refuses: blanks, control
// and non-ASCII characters, the characters "\"<>\\^`{|}", a "%" that is not
// followed by two hex digits, a malformed scheme, host, IPv6 literal or
// port (above 65535). Refused input gives an invalid URL (isValid() false,
// every part empty) and never anything worse. A reference without a scheme
// ("a/b?c") is a valid relative URL; resolve it against a base with
// URLWithString_relativeToURL.
//
// Parts are kept as written (scheme and host keep their case). The
// "percentEncoded" getters give the text as in the URL; the plain getters
// give it percent-decoded (falling back to the written text when the
// escapes do not decode to UTF-8).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct URLQueryItem {
  std::string name;
  std::optional<std::string> value;  // absent for "name" without "="
  bool operator==(const URLQueryItem&) const = default;
};

class URL {
 public:
  URL() = default;  // invalid

  static URL URLWithString(std::string_view text);
  // `text` resolved against `base` (RFC 3986 section 5.2, with dot segments
  // removed). An absolute `text` ignores the base (which may then be
  // invalid). Otherwise invalid when either is invalid or the base has no
  // scheme.
  static URL URLWithString_relativeToURL(std::string_view text, const URL& base);
  // "file://" URL of an absolute path, escaping what a path may not hold.
  static URL fileURLWithPath(std::string_view path);

  bool isValid() const { return valid_; }
  // The whole URL as text ("" when invalid).
  const std::string& absoluteString() const { return text_; }

  const std::string& scheme() const { return scheme_; }
  bool hasAuthority() const { return hasAuthority_; }
  std::string user() const;
  std::string password() const;
  const std::string& percentEncodedUser() const { return user_; }
  const std::string& percentEncodedPassword() const { return password_; }
  bool hasUser() const { return hasUser_; }
  bool hasPassword() const { return hasPassword_; }
  // As written, without brackets for an IPv6 literal. Not percent-decoded:
  // a decoded host could name a different host than the one connected to
  // ("a%2Fb"), which matters where hosts are compared (cookies, sign-in).
  std::string host() const;
  const std::string& percentEncodedHost() const { return host_; }
  bool isIPv6Host() const { return ipv6_; }
  // -1 when the URL gives no port.
  int port() const { return port_; }
  std::string path() const;
  const std::string& percentEncodedPath() const { return path_; }
  // Without the "?" / "#"; hasQuery/hasFragment tell "" from absent.
  const std::string& query() const { return query_; }
  bool hasQuery() const { return hasQuery_; }
  const std::string& fragment() const { return fragment_; }
  bool hasFragment() const { return hasFragment_; }

  bool isFileURL() const;
  // The explicit port, else 80 for http and ws, 443 for https and wss, else -1.
  int portOrDefault() const;
  // "host" or "host:port" (brackets kept for IPv6), for a Host header.
  std::string hostAndPort() const;
  // The query split at "&" into items, names and values percent-decoded
  // ("+" stays "+"); empty pieces are skipped.
  std::vector<URLQueryItem> queryItems() const;
  // The path with one more segment (escaped as a path segment), keeping the
  // query and fragment away.
  URL URLByAppendingPathComponent(std::string_view component) const;

  bool operator==(const URL& other) const { return valid_ == other.valid_ && text_ == other.text_; }
  bool operator!=(const URL& other) const { return !(*this == other); }

  std::string description() const { return valid_ ? text_ : std::string("(invalid URL)"); }

 private:
  bool valid_ = false;
  std::string text_;
  std::string scheme_;
  bool hasAuthority_ = false;
  std::string user_;
  bool hasUser_ = false;
  std::string password_;
  bool hasPassword_ = false;
  std::string host_;  // as written, brackets removed
  bool ipv6_ = false;
  int port_ = -1;
  std::string path_;
  std::string query_;
  bool hasQuery_ = false;
  std::string fragment_;
  bool hasFragment_ = false;
};

}  // namespace plat
