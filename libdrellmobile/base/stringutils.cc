/*
 * Compares C strings by wildcard pattern, ignoring case, or by exact suffix.
 */
#include "libdrellmobile/base/stringutils.h"

#include <cctype>
#include <cstring>

namespace drell_base {

bool string_match(const char* target, const char* pattern) {
  while (*pattern) {
    if (*pattern == '*') {
      if (!*++pattern) return true;
      while (*target) {
        // Tries each place where the text after '*' could start: for "a.b.com" against "*.com" the
        // first dot fails and the second matches.
        if (std::toupper(static_cast<unsigned char>(*pattern)) == std::toupper(static_cast<unsigned char>(*target)) &&
            string_match(target + 1, pattern + 1)) {
          return true;
        }
        ++target;
      }
      return false;
    }
    if (std::toupper(static_cast<unsigned char>(*pattern)) != std::toupper(static_cast<unsigned char>(*target))) {
      return false;
    }
    ++target;
    ++pattern;
  }
  return !*target;
}

bool ends_with(const char* s1, const char* s2) {
  size_t s1_length = std::strlen(s1);
  size_t s2_length = std::strlen(s2);
  // Keeps the subtraction below from wrapping; an empty suffix matches every string.
  if (s2_length > s1_length) return false;
  return std::memcmp(s1 + s1_length - s2_length, s2, s2_length) == 0;
}

}  // namespace drell_base
