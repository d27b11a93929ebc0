// Bitmap images: decoded from JPEG or PNG data, made by an ImageContext,
// scaled, and encoded as JPEG or PNG. Pixels are 32-bit premultiplied ARGB
// in native byte order, rows top to bottom; images have scale 1, so a size
// in points is a size in pixels.
//
// Immutable after creation, so an image may be shared between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"

namespace plat {

class Image {
 public:
  // Decodes JPEG or PNG bytes (told apart by their signatures); null for
  // anything else or for damaged data.
  static std::shared_ptr<Image> imageWithData(const std::vector<uint8_t>& data);
  // An image over the given premultiplied ARGB pixels (width × height of
  // them); null when the sizes do not agree or are not positive.
  static std::shared_ptr<Image> imageWithPixels(int width, int height, std::vector<uint32_t> argb);

  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  Size size() const { return Size{static_cast<float>(width_), static_cast<float>(height_)}; }
  const std::vector<uint32_t>& pixels() const { return pixels_; }

  // The pixel at (x, y) as a straight colour (components rounded to 1/255);
  // transparent black outside the image.
  Color colorAt(int x, int y) const;

  // The image drawn into a new bitmap of `size` (rounded to whole pixels)
  // with good interpolation; null when that size has no pixels.
  std::shared_ptr<Image> scaledToSize(Size size) const;
  // The image resampled with good interpolation (edges padded) into a new
  // bitmap of `width` x `height` pixels, its origin at (`x`, `y`) and each
  // of its pixels `scaleX` x `scaleY` new ones; null when that has no pixels.
  std::shared_ptr<Image> resampled(int width, int height, double x, double y, double scaleX, double scaleY) const;

  // JPEG at `quality` 0...1 (alpha is dropped, transparent parts come out
  // black as on the phones); nullopt when encoding fails.
  std::optional<std::vector<uint8_t>> jpegData(float quality) const;
  // PNG with alpha; nullopt when encoding fails.
  std::optional<std::vector<uint8_t>> pngData() const;

  Image(int width, int height, std::vector<uint32_t> argb);

 private:
  int width_;
  int height_;
  std::vector<uint32_t> pixels_;
};

}  // namespace plat
