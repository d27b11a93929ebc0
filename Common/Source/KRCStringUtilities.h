// Text helpers of identifiers and phone numbers. Any thread.
#pragma once

#include <string>

class KRCStringUtilities {
 public:
  // MD5 of the UTF-8 bytes as 32 lower-case hexadecimal characters.
  static std::string md5Hash(const std::string& text);
  // The text's decimal digits (every Unicode decimal digit, as written),
  // in order; everything else dropped.
  static std::string digitsOnly(const std::string& text);
};
