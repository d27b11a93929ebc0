// JPEG and PNG coding of premultiplied ARGB pixels, over libjpeg-turbo and
// libpng. Internal to the graphics layer; Image is the public face.
// Stateless: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace plat::codecs {

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;  // premultiplied, native byte order
};

bool isJpeg(const std::vector<uint8_t>& data);
bool isPng(const std::vector<uint8_t>& data);

// The largest side a decode accepts, and the pixel count a decode accepts by
// default; a caller may ask for fewer. Both are checked from the header,
// before any pixel memory is taken.
inline constexpr uint32_t kMaxDecodedSide = 32768;
inline constexpr uint64_t kUnlimitedPixels = uint64_t{kMaxDecodedSide} * kMaxDecodedSide;

std::optional<Bitmap> decodeJpeg(const std::vector<uint8_t>& data, uint64_t maxPixels = kUnlimitedPixels);
std::optional<Bitmap> decodePng(const std::vector<uint8_t>& data, uint64_t maxPixels = kUnlimitedPixels);

// `quality` is libjpeg's 1...100.
std::optional<std::vector<uint8_t>> encodeJpeg(int width, int height, const std::vector<uint32_t>& argb, int quality);
std::optional<std::vector<uint8_t>> encodePng(int width, int height, const std::vector<uint32_t>& argb);

}  // namespace plat::codecs
