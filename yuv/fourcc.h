// FourCC codes of the frame library and the one table of their aliases,
// shared with the call model's video formats. Plain constants; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yuv {

// Four ASCII bytes, the first character in the low byte.
constexpr uint32_t MakeFourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

constexpr uint32_t FourccOf(const char (&text)[5]) { return MakeFourcc(text[0], text[1], text[2], text[3]); }

inline constexpr uint32_t kFourccI420 = FourccOf("I420");
inline constexpr uint32_t kFourccYU12 = FourccOf("YU12");
inline constexpr uint32_t kFourccYV12 = FourccOf("YV12");
inline constexpr uint32_t kFourccI422 = FourccOf("I422");
inline constexpr uint32_t kFourccYV16 = FourccOf("YV16");
inline constexpr uint32_t kFourccI444 = FourccOf("I444");
inline constexpr uint32_t kFourccYV24 = FourccOf("YV24");
inline constexpr uint32_t kFourccI411 = FourccOf("I411");
inline constexpr uint32_t kFourccI400 = FourccOf("I400");
inline constexpr uint32_t kFourccNV12 = FourccOf("NV12");
inline constexpr uint32_t kFourccNV21 = FourccOf("NV21");
inline constexpr uint32_t kFourccM420 = FourccOf("M420");
inline constexpr uint32_t kFourccQ420 = FourccOf("Q420");
inline constexpr uint32_t kFourccYUY2 = FourccOf("YUY2");
inline constexpr uint32_t kFourccUYVY = FourccOf("UYVY");
inline constexpr uint32_t kFourccARGB = FourccOf("ARGB");
inline constexpr uint32_t kFourccBGRA = FourccOf("BGRA");
inline constexpr uint32_t kFourccABGR = FourccOf("ABGR");
inline constexpr uint32_t kFourccRGBA = FourccOf("RGBA");
inline constexpr uint32_t kFourcc24BG = FourccOf("24BG");
inline constexpr uint32_t kFourccRAW = FourccOf("raw ");
inline constexpr uint32_t kFourccRGBP = FourccOf("RGBP");
inline constexpr uint32_t kFourccRGBO = FourccOf("RGBO");
inline constexpr uint32_t kFourccR444 = FourccOf("R444");
inline constexpr uint32_t kFourccBGGR = FourccOf("BGGR");
inline constexpr uint32_t kFourccGBRG = FourccOf("GBRG");
inline constexpr uint32_t kFourccGRBG = FourccOf("GRBG");
inline constexpr uint32_t kFourccRGGB = FourccOf("RGGB");
inline constexpr uint32_t kFourccMJPG = FourccOf("MJPG");
inline constexpr uint32_t kFourccH264 = FourccOf("H264");
inline constexpr uint32_t kFourccV210 = FourccOf("V210");

struct FourccAlias {
  uint32_t alias;
  uint32_t canonical;
};

// The 12 alias pairs in their search order.
inline constexpr size_t kFourccAliasCount = 12;
extern const FourccAlias kFourccAliases[kFourccAliasCount];

// The canonical code of an alias; any other code unchanged.
uint32_t ResolveFourccAlias(uint32_t fourcc);

}  // namespace yuv
