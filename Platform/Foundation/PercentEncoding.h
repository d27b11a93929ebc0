// Percent-encoding (RFC 3986) of UTF-8 text, with the character classes the
// callers build URLs from, and form-url-encoding (the query-value form that
// also writes a space as "+"). Bytes outside the allowed class are written
// as "%XX" with upper-case hex digits; "%" itself is always escaped.
// Thread-safe (pure functions).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat {

enum class URLCharacterClass {
  Unreserved,    // A-Z a-z 0-9 - . _ ~
  User,          // unreserved, sub-delims  (no ":" "@")
  Password,      // unreserved, sub-delims  (no ":" "@")
  Host,          // unreserved, sub-delims
  PathSegment,   // unreserved, sub-delims, ":" "@"  ("/" escaped)
  Path,          // PathSegment and "/"
  Query,         // PathSegment, "/" "?"  (a whole query)
  QueryItem,     // Query without "&" "=" "+" "#": one name or value of a query
  Fragment,      // PathSegment, "/" "?"
};

std::string percentEncode(std::string_view text, URLCharacterClass allowed);

// Query values as forms and the web services client write them: everything
// but the unreserved characters escaped, a space written as "+".
std::string formURLEncode(std::string_view text);

enum class PercentDecoding {
  UTF8,   // the decoded bytes must be valid UTF-8
  ASCII,  // the decoded bytes must all be below 0x80
};
// Replaces every "%XX" by its byte. A "%" not followed by two hex digits, or
// a result that is not valid in `decoding`, gives nullopt.
std::optional<std::string> percentDecode(std::string_view text, PercentDecoding decoding = PercentDecoding::UTF8);
// As percentDecode, after turning every "+" into a space.
std::optional<std::string> formURLDecode(std::string_view text);

}  // namespace plat
