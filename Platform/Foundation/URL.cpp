/*
 * Parsing checks the whole text character by character, then cuts scheme, authority, path, query
 * and fragment off the front in that order, each step starting where the one before stopped. The
 * result is one set of parts that copies of the URL share. Operations that derive a URL, such as
 * resolving or appending a segment, copy the parts into an editable Reference, change it, write it
 * as text and parse that text again, so their results pass the same checks as a URL given as text.
 * Percent-decoding happens in the getters, on each call.
 */
#include "Platform/Foundation/URL.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "Platform/Foundation/KeptBlocks.h"
#include "Platform/Foundation/PercentEncoding.h"

namespace plat {

namespace {

// Parsed URLs kept per thread for reuse: enough for the requests a
// service runs at once and the responses that answer them.
constexpr size_t kKeptParts = 32;

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// What each character may be, looked up once per character: every request
// parses its URL, and a set search per character cost more than the rest
// of the parse.
enum : uint8_t {
  kUnreserved = 1,  // letters, digits, "-._~"
  kSubDelim = 2,    // "!$&'()*+,;="
  kRefused = 4,     // blanks, controls, non-ASCII and "\"<>\\^`{|}"
  kEndsAuthority = 8,   // "/?#"
  kEndsScheme = 16,     // ":/?#"
  kEndsPath = 32,       // "?#"
  kPercent = 64,        // "%"
  kBracketOrHash = 128,  // "[]#"
};
// One byte of class bits per character, filled at compile time. A character may carry several
// bits: "#" ends a scheme, an authority and a path, and is in kBracketOrHash too. The eight
// classes use up the uint8_t, so a ninth needs a wider type here and wherever a class mask is
// passed.
struct CharClasses {
  uint8_t of[256] = {};
  constexpr CharClasses() {
    for (int c = 0; c < 256; ++c) {
      if (c <= 0x20 || c >= 0x7f) of[c] |= kRefused;
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) of[c] |= kUnreserved;
    }
    for (char c : std::string_view("-._~")) of[static_cast<uint8_t>(c)] |= kUnreserved;
    for (char c : std::string_view("!$&'()*+,;=")) of[static_cast<uint8_t>(c)] |= kSubDelim;
    for (char c : std::string_view("\"<>\\^`{|}")) of[static_cast<uint8_t>(c)] |= kRefused;
    for (char c : std::string_view("/?#")) of[static_cast<uint8_t>(c)] |= kEndsAuthority | kEndsScheme;
    of[static_cast<uint8_t>(':')] |= kEndsScheme;
    of[static_cast<uint8_t>('?')] |= kEndsPath;
    of[static_cast<uint8_t>('#')] |= kEndsPath;
    of[static_cast<uint8_t>('%')] |= kPercent;
    for (char c : std::string_view("[]#")) of[static_cast<uint8_t>(c)] |= kBracketOrHash;
  }
};
constexpr CharClasses kChars;
// True when the character has at least one of the classes, not necessarily all. The cast matters:
// where char is signed, a byte from 0x80 up would otherwise index before the table.
bool is(char c, uint8_t classes) { return (kChars.of[static_cast<uint8_t>(c)] & classes) != 0; }
bool isUnreserved(char c) { return is(c, kUnreserved); }

// The first character of one of `classes` at or after `from`, or npos.
size_t findClass(std::string_view s, uint8_t classes, size_t from = 0) {
  for (size_t i = from; i < s.size(); ++i)
    if (is(s[i], classes)) return i;
  return std::string_view::npos;
}

// Characters that may appear anywhere in a URL text at all.
bool textIsAcceptable(std::string_view text) {
  // One look-up a character; only a refused one or "%" looks further.
  for (size_t i = 0; i < text.size(); ++i) {
    if (!is(text[i], kRefused | kPercent)) [[likely]] continue;
    if (is(text[i], kRefused)) return false;
    // An escape needs two more characters, so a text ending in "%4" is refused. Later checks let
    // "%" through without looking further because this one has already run over the whole text.
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
  }
  return true;
}

// Path, query and fragment may not hold brackets (only a host may) or, in
// the query and path, a "#" (it starts the fragment; a second one is bad).
bool componentIsAcceptable(std::string_view part, bool allowQuestionMark) {
  const uint8_t refused = allowQuestionMark ? kBracketOrHash : kBracketOrHash | kEndsPath;  // "?" ends a path
  for (char c : part)
    if (is(c, refused)) return false;
  return true;
}

bool regNameIsAcceptable(std::string_view host) {
  for (char c : host)
    if (!is(c, kUnreserved | kSubDelim) && c != '%') return false;
  return true;
}

bool ipv6IsAcceptable(std::string_view literal) {
  // A zone ("fe80::1%25eth0") is written with an escaped "%".
  std::string address(literal);
  // The zone is checked by hand and cut off, so that inet_pton sees the address alone:
  // "fe80::1%25eth0" is tested as "fe80::1" with the zone "eth0".
  size_t zone = address.find("%25");
  if (zone != std::string::npos) {
    std::string_view zoneId = literal.substr(zone + 3);
    if (zoneId.empty()) return false;
    for (char c : zoneId)
      if (!isUnreserved(c) && c != '%') return false;
    address.resize(zone);
  }
  in6_addr out;
  return ::inet_pton(AF_INET6, address.c_str(), &out) == 1;
}

// Works on one piece at a time: queryItems() calls it for each name and value, so a piece that
// does not decode falls back alone.
std::string decodedOr(const std::string& raw) {
  auto decoded = percentDecode(raw);
  return decoded ? *decoded : raw;
}

// Removes "." and ".." segments (RFC 3986 section 5.2.4).
std::string removeDotSegments(std::string_view input) {
  // Segments move from input to output one by one, so that ".." can drop the one written last. For
  // "/a/b/../c" the output grows to "/a/b"; "/../c" then cuts it back to "/a" and leaves "/c" as
  // input, giving "/a/c".
  std::string output;
  while (!input.empty()) {
    if (input.substr(0, 3) == "../") {
      input.remove_prefix(3);
    } else if (input.substr(0, 2) == "./") {
      input.remove_prefix(2);
    } else if (input.substr(0, 3) == "/./") {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.substr(0, 4) == "/../" || input == "/..") {
      // The slash after the dots stays in the input as the start of the next segment. With nothing
      // left to drop the output stays empty, so ".." cannot climb above the root: "/../x" gives
      // "/x".
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      size_t slash = output.rfind('/');
      output.resize(slash == std::string::npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // A leading "/" moves together with its segment, hence the search from 1. Searching from 0
      // would find that same slash, move nothing and loop forever.
      size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      if (next == std::string_view::npos) next = input.size();
      output.append(input.substr(0, next));
      input.remove_prefix(next);
    }
  }
  return output;
}

}  // namespace

URL URL::URLWithString(std::string_view text) {
  if (text.empty() || !textIsAcceptable(text)) return URL();
  // Every request parses one and most are let go on the thread that made
  // them: the thread's kept blocks serve them, not the arena.
  auto parts = std::allocate_shared<Parts>(KeptBlockAllocator<Parts, kKeptParts>());
  // Filled in through this reference while nothing else holds the parts. Each refusal below
  // returns an invalid URL and drops the half-filled set.
  Parts& url = *parts;
  std::string_view rest = text;

  // Scheme: a letter, then letters, digits, "+", "-", "." up to ":".
  size_t delimiter = findClass(rest, kEndsScheme);
  // Only a ":" ahead of any "/", "?" or "#" makes a scheme: "a/b:c" stays relative, while
  // "localhost:8080" has the scheme "localhost" and the path "8080". Once that ":" is found, a bad
  // scheme such as "1a" refuses the text instead of making it relative.
  if (delimiter != std::string_view::npos && rest[delimiter] == ':') {
    std::string_view scheme = rest.substr(0, delimiter);
    if (scheme.empty() || !isAlpha(scheme[0])) return URL();
    for (char c : scheme)
      if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return URL();
    url.scheme.assign(scheme);
    rest.remove_prefix(delimiter + 1);
  }

  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    url.hasAuthority = true;
    size_t end = findClass(rest, kEndsAuthority);
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);

    // Split at the last "@". An earlier one lands in the user info, where the loop below refuses
    // it, so "a@b@c" is invalid.
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view userInfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      url.hasUser = true;
      // The first ":" ends the user name and later ones belong to the password: "u:a:b" is user
      // "u" with password "a:b".
      size_t colon = userInfo.find(':');
      std::string_view user = userInfo.substr(0, colon);
      for (char c : userInfo)
        if (!is(c, kUnreserved | kSubDelim) && c != '%' && c != ':') return URL();
      url.user.assign(user);
      if (colon != std::string_view::npos) {
        url.hasPassword = true;
        url.password.assign(userInfo.substr(colon + 1));
      }
    }

    std::string_view portText;
    bool hasPortColon = false;
    if (!authority.empty() && authority[0] == '[') {
      size_t close = authority.find(']');
      if (close == std::string_view::npos) return URL();
      std::string_view literal = authority.substr(1, close - 1);
      if (!ipv6IsAcceptable(literal)) return URL();
      url.host.assign(literal);
      url.ipv6 = true;
      std::string_view after = authority.substr(close + 1);
      // Only a port may follow the "]"; "[::1]x" is refused.
      if (!after.empty()) {
        if (after[0] != ':') return URL();
        hasPortColon = true;
        portText = after.substr(1);
      }
    } else {
      // An IPv6 address without brackets fails here: "::1" splits into an empty host and the port
      // text ":1", whose ":" is no digit.
      size_t colon = authority.find(':');
      std::string_view host = authority.substr(0, colon);
      if (!regNameIsAcceptable(host)) return URL();
      url.host.assign(host);
      if (colon != std::string_view::npos) {
        hasPortColon = true;
        portText = authority.substr(colon + 1);
      }
    }
    // "host:" with nothing after the colon is accepted and leaves the port at -1.
    if (hasPortColon && !portText.empty()) {
      // At most five digits keep the sum within 99999, so the int cannot overflow. Leading zeros
      // count: "00080" is port 80, "000080" is refused.
      if (portText.size() > 5) return URL();
      int port = 0;
      for (char c : portText) {
        if (!isDigit(c)) return URL();
        port = port * 10 + (c - '0');
      }
      if (port > 65535) return URL();
      url.port = port;
    }
  }

  size_t pathEnd = findClass(rest, kEndsPath);
  std::string_view path = rest.substr(0, pathEnd);
  if (!componentIsAcceptable(path, false)) return URL();
  // Without a scheme or authority, a ":" in the first segment would read
  // as a scheme; such a reference is malformed.
  if (url.scheme.empty() && !url.hasAuthority) {
    size_t firstSlash = path.find('/');
    if (path.substr(0, firstSlash).find(':') != std::string_view::npos) return URL();
  }
  url.path.assign(path);
  rest.remove_prefix(pathEnd == std::string_view::npos ? rest.size() : pathEnd);

  // A lone "?" still sets hasQuery, with an empty query. In "?a=b#f" the "#" is at 4, so the query
  // is the 3 characters from 1.
  if (!rest.empty() && rest[0] == '?') {
    size_t end = rest.find('#');
    std::string_view query = rest.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    if (!componentIsAcceptable(query, true)) return URL();
    url.hasQuery = true;
    url.query.assign(query);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  if (!rest.empty() && rest[0] == '#') {
    std::string_view fragment = rest.substr(1);
    if (!componentIsAcceptable(fragment, true)) return URL();
    url.hasFragment = true;
    url.fragment.assign(fragment);
  }

  url.text.assign(text);
  URL result;
  // From here on the parts are reached as const and may be shared, so nothing may write to them
  // any more.
  result.parts_ = std::move(parts);
  return result;
}

namespace {

// A URL's pieces in editable form, with the authority as one string because resolution takes it
// over whole. The flags tell an empty piece from an absent one; the scheme needs none, since a
// parsed scheme is never empty.
struct Reference {
  std::string scheme;
  bool hasAuthority = false;
  std::string authority;
  std::string path;
  bool hasQuery = false;
  std::string query;
  bool hasFragment = false;
  std::string fragment;

  std::string text() const {
    std::string out;
    if (!scheme.empty()) out += scheme + ":";
    if (hasAuthority) out += "//" + authority;
    // Without an authority a path starting with "//" would read back as
    // one ("foo:" + "//evil/x" names the host evil); "/." keeps it a path.
    if (!hasAuthority && path.size() > 1 && path[0] == '/' && path[1] == '/') out += "/.";
    out += path;
    if (hasQuery) out += "?" + query;
    if (hasFragment) out += "#" + fragment;
    return out;
  }
};

// Rebuilt from the parsed parts, so it can differ from the text it came from: "h:00080" becomes
// "h:80" and "h:" becomes "h". URLs compare by their text, so this can decide whether a derived
// URL equals a parsed one.
std::string authorityOf(const URL& url) {
  std::string out;
  if (url.hasUser()) {
    out += url.percentEncodedUser();
    if (url.hasPassword()) out += ":" + url.percentEncodedPassword();
    out += "@";
  }
  out += url.isIPv6Host() ? "[" + url.percentEncodedHost() + "]" : url.percentEncodedHost();
  if (url.port() >= 0) {
    out += ':';
    out += std::to_string(url.port());
  }
  return out;
}

Reference referenceOf(const URL& url) {
  Reference r;
  r.scheme = url.scheme();
  r.hasAuthority = url.hasAuthority();
  if (r.hasAuthority) r.authority = authorityOf(url);
  r.path = url.percentEncodedPath();
  r.hasQuery = url.hasQuery();
  r.query = url.query();
  r.hasFragment = url.hasFragment();
  r.fragment = url.fragment();
  return r;
}

}  // namespace

URL URL::URLWithString_relativeToURL(std::string_view text, const URL& base) {
  URL relative = URLWithString(text);
  // Empty text is invalid to URLWithString but a usable reference here: it goes on as an empty
  // Reference and gives the base without its fragment.
  if (!relative.isValid() && !text.empty()) return URL();
  // An absolute reference needs no base.
  if (relative.isValid() && !relative.scheme().empty()) {
    Reference t = referenceOf(relative);
    t.path = removeDotSegments(t.path);
    return URLWithString(t.text());
  }
  if (!base.isValid() || base.scheme().empty()) return URL();
  Reference b = referenceOf(base);
  Reference r = relative.isValid() ? referenceOf(relative) : Reference();
  Reference t;
  t.scheme = b.scheme;
  if (r.hasAuthority) {
    t.hasAuthority = true;
    t.authority = r.authority;
    t.path = removeDotSegments(r.path);
    t.hasQuery = r.hasQuery;
    t.query = r.query;
  } else {
    t.hasAuthority = b.hasAuthority;
    t.authority = b.authority;
    if (r.path.empty()) {
      // The base path is taken as it stands, without removing dot segments.
      t.path = b.path;
      t.hasQuery = r.hasQuery || b.hasQuery;
      t.query = r.hasQuery ? r.query : b.query;
    } else {
      if (r.path[0] == '/') {
        t.path = removeDotSegments(r.path);
      } else {
        std::string merged;
        if (b.hasAuthority && b.path.empty()) {
          merged = "/" + r.path;
        } else {
          size_t slash = b.path.rfind('/');
          // Replaces what follows the base's last "/": "/a/b" with "../x" merges to "/a/../x",
          // which then shrinks to "/x".
          merged = (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r.path;
        }
        t.path = removeDotSegments(merged);
      }
      t.hasQuery = r.hasQuery;
      t.query = r.query;
    }
  }
  // The base's fragment is not inherited, even when its path and query are.
  t.hasFragment = r.hasFragment;
  t.fragment = r.fragment;
  return URLWithString(t.text());
}

URL URL::fileURLWithPath(std::string_view path) {
  std::string absolute(path);
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    // When the working directory cannot be read, the path is taken from the root.
    std::string prefix = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string("/");
    if (prefix.back() != '/') prefix += '/';
    absolute = prefix + absolute;
  }
  // The path starts with "/" by now, so the authority after "//" is empty; otherwise its first
  // segment would read as the host.
  return URLWithString("file://" + percentEncode(absolute, URLCharacterClass::Path));
}

// Lets the getters of an invalid URL answer without a null check of their own: empty strings,
// false flags and port -1.
const URL::Parts& URL::noParts() {
  static const auto* const parts = new Parts;  // immortal: URLs may outlive statics
  return *parts;
}

std::string URL::user() const { return decodedOr(parts().user); }
std::string URL::password() const { return decodedOr(parts().password); }
std::string URL::path() const { return decodedOr(parts().path); }

bool URL::isFileURL() const {
  const std::string& scheme = parts().scheme;
  if (scheme.size() != 4) return false;
  // Setting bit 0x20 makes capitals small and leaves the other characters a scheme may hold
  // (digits, "+", "-", ".") unchanged.
  for (size_t i = 0; i < 4; ++i)
    if ((scheme[i] | 0x20) != "file"[i]) return false;
  return true;
}

int URL::portOrDefault() const {
  const Parts& p = parts();
  if (p.port >= 0) return p.port;
  auto schemeIs = [&p](std::string_view name) {
    if (p.scheme.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
      if ((p.scheme[i] | 0x20) != name[i]) return false;
    return true;
  };
  if (schemeIs("http") || schemeIs("ws")) return 80;
  if (schemeIs("https") || schemeIs("wss")) return 443;
  return -1;
}

std::string URL::hostAndPort() const {
  const Parts& p = parts();
  std::string out = p.ipv6 ? "[" + p.host + "]" : p.host;
  if (p.port >= 0) {
    out += ':';
    out += std::to_string(p.port);
  }
  return out;
}

std::vector<URLQueryItem> URL::queryItems() const {
  std::vector<URLQueryItem> items;
  if (!hasQuery()) return items;
  std::string_view q = query();
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view piece = q.substr(0, amp);
    q.remove_prefix(amp == std::string_view::npos ? q.size() : amp + 1);
    if (piece.empty()) continue;
    // Only the first "=" splits: "a=b=c" has the value "b=c". "a=" has an empty value, and "=c" an
    // empty name.
    size_t eq = piece.find('=');
    URLQueryItem item;
    item.name = decodedOr(std::string(piece.substr(0, eq)));
    if (eq != std::string_view::npos) item.value = decodedOr(std::string(piece.substr(eq + 1)));
    items.push_back(std::move(item));
  }
  return items;
}

URL URL::URLByAppendingPathComponent(std::string_view component) const {
  if (!isValid()) return URL();
  Reference r = referenceOf(*this);
  // A URL that is only a query or fragment, such as "?q", has no path to extend; a "/" put in
  // front would make the new path start at the root.
  bool bareRelative = r.path.empty() && !r.hasAuthority && r.scheme.empty();
  if (!bareRelative && (r.path.empty() || r.path.back() != '/')) r.path += '/';
  r.path += percentEncode(component, URLCharacterClass::PathSegment);
  return URLWithString(r.text());
}

}  // namespace plat
