// Pixel access for the nine RGB layouts, shared by the row kernels. Internal.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace yuv::internal {

// Built from single bytes, so it is little-endian on any host and needs no alignment.
inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Bits above the low 16 are dropped.
inline void Store16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Byte layouts: offsets of B, G, R (and A, -1 when none) in a pixel.
template <int Bytes, int BOff, int GOff, int ROff, int AOff>
struct ByteLayout {
  static constexpr int kBytes = Bytes;
  // True in the layouts that also have Fields, Means4 and Means2. ByteLayout has none of these, so
  // generic code must test this flag at compile time before it names them.
  static constexpr bool kPacked16 = false;
  static void Read(const uint8_t* p, int* b, int* g, int* r) {
    *b = p[BOff];
    *g = p[GOff];
    *r = p[ROff];
  }
  static void Write(uint8_t* p, int b, int g, int r) {
    p[BOff] = static_cast<uint8_t>(b);
    p[GOff] = static_cast<uint8_t>(g);
    p[ROff] = static_cast<uint8_t>(r);
    // Layouts without alpha pass -1; the branch is then discarded at compile time, so p[-1] is
    // never written.
    if constexpr (AOff >= 0) p[AOff] = 255;
  }
};

using LayoutArgb = ByteLayout<4, 0, 1, 2, 3>;
using LayoutBgra = ByteLayout<4, 3, 2, 1, 0>;
using LayoutAbgr = ByteLayout<4, 2, 1, 0, 3>;
using LayoutRgba = ByteLayout<4, 1, 2, 3, 0>;
using LayoutRgb24 = ByteLayout<3, 0, 1, 2, -1>;
using LayoutRaw = ByteLayout<3, 2, 1, 0, -1>;

// The top bits are repeated at the bottom so that the full range is reached: 31 becomes 248 | 7 =
// 255, and 0 stays 0. A plain shift would stop at 248.
inline int Widen5(int v) { return (v << 3) | (v >> 2); }
inline int Widen6(int v) { return (v << 2) | (v >> 4); }
inline int Widen4(int v) { return (v << 4) | v; }

// Blue sits in bits 0-4, green in 5-10, red in 11-15. Fields gives the raw values, Read widens
// them to 8 bits, and the Means functions take sums of raw fields and scale them to 8 bits in one
// step.
struct LayoutRgb565 {
  static constexpr int kBytes = 2;
  static constexpr bool kPacked16 = true;
  static void Fields(const uint8_t* p, int* b, int* g, int* r) {
    const int w = Load16(p);
    *b = w & 0x1F;
    *g = (w >> 5) & 0x3F;
    *r = (w >> 11) & 0x1F;
  }
  static void Read(const uint8_t* p, int* b, int* g, int* r) {
    Fields(p, b, g, r);
    *b = Widen5(*b);
    *g = Widen6(*g);
    *r = Widen5(*r);
  }
  // Means of four raw fields and of the odd column's two.
  static void Means4(int sb, int sg, int sr, int* b, int* g, int* r) {
    *b = (sb << 1) | (sb >> 6);
    *g = sg;
    *r = (sr << 1) | (sr >> 6);
  }
  // Two 5-bit fields sum to at most 62, a 6-bit value, and two green fields to 126, a 7-bit one;
  // hence the different shifts. 62 becomes 248 | 3 = 251.
  static void Means2(int sb, int sg, int sr, int* b, int* g, int* r) {
    *b = (sb << 2) | (sb >> 4);
    *g = (sg << 1) | (sg >> 6);
    *r = (sr << 2) | (sr >> 4);
  }
  // Inputs must be 0 to 255, since a larger value would spill into the next field. Low bits are
  // cut, not rounded: b 7, g 128, r 255 give 0 | 0x0400 | 0xF800 = 0xFC00.
  static void Write(uint8_t* p, int b, int g, int r) { Store16(p, (b >> 3) | ((g >> 2) << 5) | ((r >> 3) << 11)); }
};

// Three 5-bit fields with alpha in bit 15, which Read ignores.
struct LayoutArgb1555 {
  static constexpr int kBytes = 2;
  static constexpr bool kPacked16 = true;
  static void Fields(const uint8_t* p, int* b, int* g, int* r) {
    const int w = Load16(p);
    *b = w & 0x1F;
    *g = (w >> 5) & 0x1F;
    *r = (w >> 10) & 0x1F;
  }
  static void Read(const uint8_t* p, int* b, int* g, int* r) {
    Fields(p, b, g, r);
    *b = Widen5(*b);
    *g = Widen5(*g);
    *r = Widen5(*r);
  }
  // Four 5-bit fields sum to at most 124, a 7-bit value, so one shift is enough: 124 becomes 248 |
  // 1 = 249.
  static void Means4(int sb, int sg, int sr, int* b, int* g, int* r) {
    *b = (sb << 1) | (sb >> 6);
    *g = (sg << 1) | (sg >> 6);
    *r = (sr << 1) | (sr >> 6);
  }
  static void Means2(int sb, int sg, int sr, int* b, int* g, int* r) {
    *b = (sb << 2) | (sb >> 4);
    *g = (sg << 2) | (sg >> 4);
    *r = (sr << 2) | (sr >> 4);
  }
  static void Write(uint8_t* p, int b, int g, int r) {
    // The last term sets the alpha bit, so written pixels are opaque.
    Store16(p, (b >> 3) | ((g >> 3) << 5) | ((r >> 3) << 10) | 0x8000);
  }
};

// Four 4-bit fields; Read ignores alpha in bits 12-15.
struct LayoutArgb4444 {
  static constexpr int kBytes = 2;
  static constexpr bool kPacked16 = true;
  static void Fields(const uint8_t* p, int* b, int* g, int* r) {
    const int w = Load16(p);
    *b = w & 0xF;
    *g = (w >> 4) & 0xF;
    *r = (w >> 8) & 0xF;
  }
  static void Read(const uint8_t* p, int* b, int* g, int* r) {
    Fields(p, b, g, r);
    *b = Widen4(*b);
    *g = Widen4(*g);
    *r = Widen4(*r);
  }
  // Four fields sum to at most 60, a 6-bit value: 60 becomes 240 | 3 = 243.
  static void Means4(int sb, int sg, int sr, int* b, int* g, int* r) {
    *b = (sb << 2) | (sb >> 4);
    *g = (sg << 2) | (sg >> 4);
    *r = (sr << 2) | (sr >> 4);
  }
  // Two fields sum to at most 30, a 5-bit value: 30 becomes 240 | 7 = 247.
  static void Means2(int sb, int sg, int sr, int* b, int* g, int* r) {
    *b = (sb << 3) | (sb >> 2);
    *g = (sg << 3) | (sg >> 2);
    *r = (sr << 3) | (sr >> 2);
  }
  static void Write(uint8_t* p, int b, int g, int r) {
    // Alpha is written as 15, fully opaque.
    Store16(p, (b >> 4) | ((g >> 4) << 4) | ((r >> 4) << 8) | 0xF000);
  }
};

// The colour formulas of both paths.
inline uint8_t ScalarLuma(int r, int g, int b) { return static_cast<uint8_t>((66 * r + 129 * g + 25 * b + 4224) >> 8); }
// Uses 7-bit weights where ScalarLuma has 8-bit ones, so results can differ: grey 128 gives 127
// here and 126 there. White gives 237.
inline uint8_t VectorLuma(int r, int g, int b) {
  const int y = ((33 * r + 65 * g + 13 * b + 64) >> 7) + 16;
  return static_cast<uint8_t>(y > 255 ? 255 : y);
}
// The weights cancel for grey (112 = 74 + 38), and 32896 is 128 * 256 plus a half for rounding, so
// grey gives exactly 128. Byte inputs yield 16 to 240, so the cast loses nothing.
inline uint8_t ScalarU(int b, int g, int r) { return static_cast<uint8_t>((112 * b - 74 * g - 38 * r + 32896) >> 8); }
inline uint8_t ScalarV(int b, int g, int r) { return static_cast<uint8_t>((112 * r - 94 * g - 18 * b + 32896) >> 8); }
// Clamps where a bare cast would wrap: 260 becomes 255, not 4.
inline uint8_t SaturateByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
// From block sums of four pixels.
inline uint8_t VectorU(int sb, int sg, int sr) { return SaturateByte((28 * sb - 18 * sg - 9 * sr + 32768) >> 8); }
// The sums are four times a pixel value, so 28 here stands against 112 in ScalarV, and the shift
// by 8 also does the division by four. The offset is 128 * 256 with no rounding half.
inline uint8_t VectorV(int sb, int sg, int sr) { return SaturateByte((28 * sr - 23 * sg - 4 * sb + 32768) >> 8); }

// YUV to RGB; the shift is arithmetic.
inline void YuvToRgb(int y, int u, int v, int* b, int* g, int* r) {
  *b = SaturateByte((74 * y + 127 * u - 17440) >> 6);
  *g = SaturateByte((74 * y - 25 * u - 52 * v + 8672) >> 6);
  *r = SaturateByte((74 * y + 102 * v - 14240) >> 6);
}

}  // namespace yuv::internal

namespace yuv::internal {
// Stable ids of the layouts for the SIMD dispatch (order of YUV_RGB_LAYOUTS).
enum class RgbLayoutId { kArgb, kBgra, kAbgr, kRgba, kRgb24, kRaw, kRgb565, kArgb1555, kArgb4444 };
// The final else takes every type not named above it, so a new layout needs its own branch or it
// silently gets the id of Argb4444.
template <class L>
constexpr RgbLayoutId LayoutId() {
  if constexpr (std::is_same_v<L, LayoutArgb>) return RgbLayoutId::kArgb;
  else if constexpr (std::is_same_v<L, LayoutBgra>) return RgbLayoutId::kBgra;
  else if constexpr (std::is_same_v<L, LayoutAbgr>) return RgbLayoutId::kAbgr;
  else if constexpr (std::is_same_v<L, LayoutRgba>) return RgbLayoutId::kRgba;
  else if constexpr (std::is_same_v<L, LayoutRgb24>) return RgbLayoutId::kRgb24;
  else if constexpr (std::is_same_v<L, LayoutRaw>) return RgbLayoutId::kRaw;
  else if constexpr (std::is_same_v<L, LayoutRgb565>) return RgbLayoutId::kRgb565;
  else if constexpr (std::is_same_v<L, LayoutArgb1555>) return RgbLayoutId::kArgb1555;
  else return RgbLayoutId::kArgb4444;
}
}  // namespace yuv::internal
