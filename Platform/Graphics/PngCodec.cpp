/*
 * Converts between PNG data and premultiplied ARGB through libpng's simplified API. PNG stores
 * colour unpremultiplied, so decoding multiplies by alpha and encoding divides by it, both with
 * rounding. Failures come back as an empty optional.
 */
#include <cstring>

#include <png.h>

#include "Platform/Graphics/ImageCodecs.h"

namespace plat::codecs {

bool isPng(const std::vector<uint8_t>& data) {
  return data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0;
}

std::optional<Bitmap> decodePng(const std::vector<uint8_t>& data, uint64_t maxPixels) {
  if (!isPng(data)) return std::nullopt;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::nullopt;
  // Set between the two read calls: it asks libpng to convert whatever the file holds to 8-bit
  // RGBA.
  image.format = PNG_FORMAT_RGBA;
  if (image.width == 0 || image.height == 0 || image.width > kMaxDecodedSide || image.height > kMaxDecodedSide ||
      uint64_t{image.width} * uint64_t{image.height} > maxPixels) {
    png_image_free(&image);
    return std::nullopt;
  }
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  Bitmap bitmap;
  bitmap.width = static_cast<int>(image.width);
  bitmap.height = static_cast<int>(image.height);
  bitmap.argb.resize(static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height));
  for (size_t i = 0; i < bitmap.argb.size(); ++i) {
    const uint8_t* p = rgba.data() + i * 4;
    const uint32_t a = p[3];
    // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100. The result never
    // exceeds alpha, as premultiplied pixels require.
    auto premultiply = [a](uint32_t c) { return (c * a + 127) / 255; };
    bitmap.argb[i] = (a << 24) | (premultiply(p[0]) << 16) | (premultiply(p[1]) << 8) | premultiply(p[2]);
  }
  return bitmap;
}

std::optional<std::vector<uint8_t>> encodePng(int width, int height, const std::vector<uint32_t>& argb) {
  if (width <= 0 || height <= 0 || argb.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return std::nullopt;
  }
  std::vector<uint8_t> rgba(argb.size() * 4);
  for (size_t i = 0; i < argb.size(); ++i) {
    const uint32_t px = argb[i];
    const uint32_t a = px >> 24;
    auto unpremultiply = [a](uint32_t c) -> uint8_t {
      // A fully transparent pixel has no colour to recover, and the division below would be by
      // zero.
      if (a == 0) return 0;
      // 100 at alpha 128 gives 25564 / 128 = 199, so a colour that was 200 before decoding can
      // come back one off. Components larger than alpha would pass 255 and are capped.
      const uint32_t v = (c * 255 + a / 2) / a;
      return static_cast<uint8_t>(v > 255 ? 255 : v);
    };
    rgba[i * 4] = unpremultiply((px >> 16) & 0xFF);
    rgba[i * 4 + 1] = unpremultiply((px >> 8) & 0xFF);
    rgba[i * 4 + 2] = unpremultiply(px & 0xFF);
    rgba[i * 4 + 3] = static_cast<uint8_t>(a);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer this call only reports the size needed; the second one writes the data.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return std::nullopt;
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return std::nullopt;
  // The second call sets size to the bytes really written, so the vector is trimmed to that.
  out.resize(size);
  return out;
}

}  // namespace plat::codecs
