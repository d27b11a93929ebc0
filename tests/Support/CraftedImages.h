// Small picture files that claim a size they do not hold: a real 16 × 16
// JPEG or PNG whose header is rewritten to say `width` × `height`. A decoder
// that trusts the header takes width × height × 4 bytes before it finds the
// data short, so these files test that a pixel budget is checked first.
// Header-only; the test binary links the graphics layer for the encoders.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Graphics/ImageCodecs.h"

namespace rellix::test {

namespace crafted_detail {

inline uint32_t crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void putBE(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

inline std::vector<uint32_t> pixels() { return std::vector<uint32_t>(16 * 16, 0xff3366ccu); }

}  // namespace crafted_detail

// A baseline JPEG whose frame header claims `width` × `height` (each at
// most 65535).
inline std::vector<uint8_t> jpegClaiming(uint16_t width, uint16_t height) {
  auto bytes = *plat::codecs::encodeJpeg(16, 16, crafted_detail::pixels(), 80);
  for (size_t i = 2; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xff && (bytes[i + 1] == 0xc0 || bytes[i + 1] == 0xc2)) {
      // FF C0, length (2), precision (1), height (2), width (2).
      crafted_detail::putBE(bytes, i + 5, height, 2);
      crafted_detail::putBE(bytes, i + 7, width, 2);
      break;
    }
  }
  return bytes;
}

// A PNG whose IHDR claims `width` × `height`, its checksum made again so
// that the header itself is valid.
inline std::vector<uint8_t> pngClaiming(uint32_t width, uint32_t height) {
  auto bytes = *plat::codecs::encodePng(16, 16, crafted_detail::pixels());
  // Signature (8), IHDR length (4), "IHDR" (4), width (4), height (4), ... CRC at 29.
  crafted_detail::putBE(bytes, 16, width, 4);
  crafted_detail::putBE(bytes, 20, height, 4);
  crafted_detail::putBE(bytes, 29, crafted_detail::crc32(bytes.data() + 12, 17), 4);
  return bytes;
}

}  // namespace rellix::test
