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

#include <memory>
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

  bool isValid() const { return parts_ != nullptr; }
  // The whole URL as text ("" when invalid).
  const std::string& absoluteString() const { return parts().text; }

  const std::string& scheme() const { return parts().scheme; }
  bool hasAuthority() const { return parts().hasAuthority; }
  std::string user() const;
  std::string password() const;
  const std::string& percentEncodedUser() const { return parts().user; }
  const std::string& percentEncodedPassword() const { return parts().password; }
  bool hasUser() const { return parts().hasUser; }
  bool hasPassword() const { return parts().hasPassword; }
  // As written, without brackets for an IPv6 literal. Not percent-decoded:
  // a decoded host could name a different host than the one connected to
  // ("a%2Fb"), which matters where hosts are compared (cookies, sign-in).
  std::string host() const { return parts().host; }
  const std::string& percentEncodedHost() const { return parts().host; }
  bool isIPv6Host() const { return parts().ipv6; }
  // -1 when the URL gives no port.
  int port() const { return parts().port; }
  std::string path() const;
  const std::string& percentEncodedPath() const { return parts().path; }
  // Without the "?" / "#"; hasQuery/hasFragment tell "" from absent.
  const std::string& query() const { return parts().query; }
  bool hasQuery() const { return parts().hasQuery; }
  const std::string& fragment() const { return parts().fragment; }
  bool hasFragment() const { return parts().hasFragment; }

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

  bool operator==(const URL& other) const {
    return parts_ == other.parts_ || (isValid() == other.isValid() && absoluteString() == other.absoluteString());
  }
  bool operator!=(const URL& other) const { return !(*this == other); }

  std::string description() const { return isValid() ? parts().text : std::string("(invalid URL)"); }

 private:
  struct Parts {
    std::string text;
    std::string scheme;
    bool hasAuthority = false;
    std::string user;
    bool hasUser = false;
    std::string password;
    bool hasPassword = false;
    std::string host;  // as written, brackets removed
    bool ipv6 = false;
    int port = -1;
    std::string path;
    std::string query;
    bool hasQuery = false;
    std::string fragment;
    bool hasFragment = false;
  };
  static const Parts& noParts();
  const Parts& parts() const { return parts_ ? *parts_ : noParts(); }

  // A parsed URL never changes, and requests, responses and fetchers each
  // keep copies of theirs: the copies share the parts. Null: invalid.
  std::shared_ptr<const Parts> parts_;
};

}  // namespace plat
