// Standard base64 ("+/" alphabet, "=" padding) with a decoder whose
// strictness is chosen by flags: SASL payloads, inline SRTP keys, ICE
// credentials.
//
// Plain functions; no thread affinity.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace drell_base {

class Base64 {
 public:
  typedef int DecodeFlags;
  enum {
    DO_PARSE_STRICT = 1,  // stop at white space or illegal characters
    DO_PARSE_WHITE = 2,   // skip white space, stop at illegal characters
    DO_PARSE_ANY = 3,     // skip white space and illegal characters
    DO_PARSE_MASK = 3,

    DO_PAD_YES = 4,  // padding required on a final partial quantum
    DO_PAD_ANY = 8,
    DO_PAD_NO = 12,  // "=" counts as an illegal character
    DO_PAD_MASK = 12,

    DO_TERM_BUFFER = 16,  // the whole input must be consumed
    DO_TERM_CHAR = 32,    // a final partial quantum leaves no stray bits
    DO_TERM_ANY = 48,
    DO_TERM_MASK = 48,

    DO_STRICT = DO_PARSE_STRICT | DO_PAD_YES | DO_TERM_BUFFER,
    DO_LAX = DO_PARSE_ANY | DO_PAD_ANY | DO_TERM_CHAR,
  };

  static bool IsBase64Char(char ch);
  // Every character is in the alphabet (no padding, no white space).
  static bool IsBase64Encoded(const std::string& str);
  // The next character of the alphabet, "A" after "/".
  static bool GetNextBase64Char(char ch, char* next_ch);

  static void EncodeFromArray(const void* data, size_t len, std::string* result);
  // The decoded bytes stay in `result` even on failure.
  static bool DecodeFromArray(const char* data, size_t len, DecodeFlags flags, std::string* result,
                              size_t* data_used);
  static bool DecodeFromArray(const char* data, size_t len, DecodeFlags flags, std::vector<char>* result,
                              size_t* data_used);

  static std::string Encode(const std::string& data) {
    std::string result;
    EncodeFromArray(data.data(), data.size(), &result);
    return result;
  }
  static std::string Decode(const std::string& data, DecodeFlags flags) {
    std::string result;
    DecodeFromArray(data.data(), data.size(), flags, &result, nullptr);
    return result;
  }
};

}  // namespace drell_base
