/*
 * Converts between bytes and base64 text, three bytes to four characters at a time. Encoding takes
 * its alphabet from the caller, while decoding uses one lookup table built from the standard
 * alphabet on first use.
 */
#include "Common/Source/KRCBase64.h"

#include <array>
#include <cstring>

namespace {

const std::array<uint8_t, 128>& decodeTable() {
  static const std::array<uint8_t, 128> table = [] {
    std::array<uint8_t, 128> t{};
    // Entries not set here stay 0, the same value as "A", which is why "-" and "_" also decode as
    // 0.
    for (uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kKRCBase64StandardAlphabet[i])] = i;
    return t;
  }();
  return table;
}

}  // namespace

std::optional<std::string> KRCBase64EncodeWithAlphabet(const uint8_t* bytes, size_t length, const char* alphabet) {
  if (bytes == nullptr || alphabet == nullptr || std::strlen(alphabet) < 64) return std::nullopt;
  std::string text;
  text.reserve((length + 2) / 3 * 4);
  for (size_t i = 0; i < length; i += 3) {
    const size_t left = length - i;
    // Missing bytes count as zero bits. The single byte 0x4D gives indexes 19 and 16, then two
    // fill characters: "TQ==".
    const uint32_t value = (uint32_t{bytes[i]} << 16) | (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (left > 2 ? uint32_t{bytes[i + 2]} : 0);
    text += alphabet[(value >> 18) & 0x3f];
    text += alphabet[(value >> 12) & 0x3f];
    text += left > 1 ? alphabet[(value >> 6) & 0x3f] : '=';
    text += left > 2 ? alphabet[value & 0x3f] : '=';
  }
  return text;
}

plat::Data KRCBase64Decode(const char* characters, size_t length) {
  if (characters == nullptr || length == 0) return {};
  const auto& table = decodeTable();
  size_t used = length;
  while (used > 0 && characters[used - 1] == '=') --used;
  const size_t stripped = length - used;
  // Each stripped "=" takes three quarters of a byte off: "TQ==" gives (12 - 6) / 4 = 1 and "TWE="
  // gives (12 - 3) / 4 = 2. Unpadded "TQ" also gives 6 / 4 = 1.
  const size_t outputLength = (length * 3 - 3 * stripped) / 4;
  plat::Data data;
  data.reserve(outputLength);
  auto valueAt = [&](size_t index) -> uint32_t {
    if (index >= used) return 0;  // a missing character counts as "A"
    const auto c = static_cast<unsigned char>(characters[index]);
    return c < 128 ? table[c] : 0;
  };
  for (size_t i = 0; i < used && data.size() < outputLength; i += 4) {
    const uint32_t a = valueAt(i), b = valueAt(i + 1), c = valueAt(i + 2), d = valueAt(i + 3);
    // The narrowing cast keeps the low eight bits, dropping those of `b` and `c` that already went
    // into the byte before. The size checks stop a short last group from adding extra bytes.
    data.push_back(static_cast<uint8_t>((a << 2) | (b >> 4)));
    if (data.size() < outputLength) data.push_back(static_cast<uint8_t>((b << 4) | (c >> 2)));
    if (data.size() < outputLength) data.push_back(static_cast<uint8_t>((c << 6) | d));
  }
  return data;
}
