/*
 * Hashes text to hexadecimal through OpenSSL and filters digits out of UTF-8 with ICU, keeping no
 * state.
 */
#include "Common/Source/KRCStringUtilities.h"

#include <openssl/evp.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>

std::string KRCStringUtilities::md5Hash(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed digest yields an empty string, not a partial hash.
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return "";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // Two digits plus the terminator; byte 10 becomes "0a".
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

std::string KRCStringUtilities::digitsOnly(const std::string& text) {
  std::string digits;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t offset = 0;
  while (offset < length) {
    const int32_t start = offset;
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    // Ill-formed bytes give a negative c and are skipped; a multi-byte digit is copied whole, from
    // start to offset.
    if (c >= 0 && u_isdigit(c)) digits.append(text, static_cast<size_t>(start), static_cast<size_t>(offset - start));
  }
  return digits;
}
