/*
 * Picks a decoder by the data's leading bytes, passes the pixel budget on to it, and scales images
 * down to a width.
 */
#include "Platform/Graphics/ImageDecoding.h"

#include <algorithm>
#include <cmath>

#include "Platform/Graphics/ImageCodecs.h"

namespace plat {

std::shared_ptr<Image> imageWithData_pixelBudget(const std::vector<uint8_t>& data, uint64_t maxPixels) {
  std::optional<codecs::Bitmap> bitmap;
  if (codecs::isJpeg(data)) {
    bitmap = codecs::decodeJpeg(data, maxPixels);
  } else if (codecs::isPng(data)) {
    bitmap = codecs::decodePng(data, maxPixels);
  }
  if (!bitmap) return nullptr;
  return Image::imageWithPixels(bitmap->width, bitmap->height, std::move(bitmap->argb));
}

std::shared_ptr<Image> imageScaledToWidth(const std::shared_ptr<Image>& image, int width) {
  if (!image || width <= 0 || image->pixelWidth() <= width) return image;
  // 4000 x 3000 at width 1000 gives height 750; 5000 x 2 would round 0.4 down to 0, so the height
  // is held at 1.
  const double height =
      std::max(1.0, std::round(static_cast<double>(image->pixelHeight()) * width / image->pixelWidth()));
  return image->scaledToSize(Size{static_cast<float>(width), static_cast<float>(height)});
}

}  // namespace plat
