// Case folding, trimming and splitting of protocol text (header and cookie names,
// schemes, hosts, log lines): byte by byte and ASCII only, so no locale can
// change how a name compares and UTF-8 bytes pass through untouched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat {

// What C's isspace() counts as blank in the "C" locale.
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
// The blanks around an HTTP field value or a cookie attribute.
inline constexpr std::string_view kSpaceAndTab = " \t";

constexpr char lowercaseChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lowercase(std::string s) {
  for (char& c : s) c = lowercaseChar(c);
  return s;
}

// `s` without the leading bytes found in `leading` and the trailing ones found
// in `trailing`; a view into `s`.
constexpr std::string_view trimmedView(std::string_view s, std::string_view leading, std::string_view trailing) {
  size_t b = 0, e = s.size();
  while (b < e && leading.find(s[b]) != std::string_view::npos) ++b;
  while (e > b && trailing.find(s[e - 1]) != std::string_view::npos) --e;
  return s.substr(b, e - b);
}

// The blanks are always named: which ones count differs from one protocol to
// the next, and a file may keep a one-argument trim of its own.
constexpr std::string_view trimmedView(std::string_view s, std::string_view blanks) {
  return trimmedView(s, blanks, blanks);
}

inline std::string trim(std::string_view s, std::string_view blanks) {
  return std::string(trimmedView(s, blanks));
}

// The parts of `text` between the `separator` bytes, empty ones kept: "a..b"
// gives {"a", "", "b"} and "" gives {""}, so that the n-th part of a list is
// always its n-th field.
inline std::vector<std::string> splitAt(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace plat
