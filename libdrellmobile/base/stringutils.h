// Small text helpers of the base library.
#pragma once

#include <string>

namespace drell_base {

// Case-insensitive match where "*" in the pattern matches any run of
// characters (certificate host-name checks).
bool string_match(const char* target, const char* pattern);
// Byte-wise suffix test.
bool ends_with(const char* s1, const char* s2);

}  // namespace drell_base
