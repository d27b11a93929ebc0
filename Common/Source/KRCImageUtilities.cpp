/*
 * Draws each result into a new context and returns the image made from it, leaving the source as
 * it was. The upload path builds on this: it tries the original at full quality, and only if that
 * is too large redraws it through uploadSizeForSize and imageScaledToSize and lowers the JPEG
 * quality step by step. Where a function tests its context, a null result means that none could be
 * made for the size.
 */
#include "Common/Source/KRCImageUtilities.h"

#include <algorithm>

#include "Common/Source/KRCLogLine.h"
#include "Platform/Graphics/ImageContext.h"

using plat::Image;
using plat::ImageContext;

std::shared_ptr<Image> KRCImageUtilities::imageWithColor(plat::Color color) {
  auto context = ImageContext::contextWithSize(plat::SizeMake(1, 1));
  context->setFillColor(color);
  context->fillRect(plat::RectMake(0, 0, 1, 1));
  return context->makeImage();
}

std::shared_ptr<Image> KRCImageUtilities::imageScaledToSize(const Image& image, plat::Size size) {
  auto context = ImageContext::contextWithSize(size);
  if (!context) return nullptr;
  context->drawImage(image, plat::Rect{plat::Point{0, 0}, size});
  return context->makeImage();
}

std::shared_ptr<Image> KRCImageUtilities::imageBlendedWithColor(const Image& image, plat::Color color) {
  auto context = ImageContext::contextWithSize(image.size());
  if (!context) return nullptr;
  const plat::Rect rect{plat::Point{0, 0}, image.size()};
  // The platform draws images bottom-up and flips the context to make up
  // for it; our contexts draw upright, so no flip is needed here.
  context->setInterpolationQuality(plat::InterpolationQuality::High);
  // The image is never drawn, it only shapes the clip, which must therefore be in place before the
  // fill.
  context->clipToMask(rect, image);
  context->setBlendMode(plat::BlendMode::Multiply);
  context->setFillColor(color);
  context->fillRect(rect);
  return context->makeImage();
}

std::shared_ptr<Image> KRCImageUtilities::imageTintedWithColor(const Image& image, plat::Color color) {
  auto context = ImageContext::contextWithSize(image.size());
  if (!context) return nullptr;
  const plat::Rect rect{plat::Point{0, 0}, image.size()};
  context->setInterpolationQuality(plat::InterpolationQuality::High);
  context->drawImage(image, rect);
  // Set after the image is drawn, so that it affects the fill alone. Darken keeps the lower value
  // of each channel: under an opaque colour channel of 120, an image value of 200 becomes 120 and
  // one of 80 stays.
  context->setBlendMode(plat::BlendMode::Darken);
  context->setFillColor(color);
  context->fillRect(rect);
  return context->makeImage();
}

std::shared_ptr<Image> KRCImageUtilities::imageCroppedToSize(const Image& image, plat::Size size) {
  // Each side is limited on its own: a 500 × 300 image cropped to 400 × 400 gives 400 × 300.
  const plat::Size cropped{std::min(size.width, image.size().width), std::min(size.height, image.size().height)};
  auto context = ImageContext::contextWithSize(cropped);
  if (!context) return nullptr;
  // Drawn at its full size, not scaled; the smaller context cuts off what lies beyond it.
  context->drawImage(image, plat::Rect{plat::Point{0, 0}, image.size()});
  return context->makeImage();
}

plat::Size KRCImageUtilities::uploadSizeForSize(plat::Size size) {
  // Both sides are halved together, which keeps the proportions: 4000 × 3000 goes to 2000 × 1500,
  // still too wide, and then to 1000 × 750. A size already within the limit is returned unchanged.
  while (size.width > kKRCMaxUploadImageDimension || size.height > kKRCMaxUploadImageDimension) {
    size.width /= 2;
    size.height /= 2;
  }
  return size;
}

std::optional<std::vector<uint8_t>> KRCImageUtilities::encodedUploadDataWithEncoder(const Image& image,
                                                                                   const JPEGEncoder& encoder) {
  auto data = encoder(image, 1.0f);
  if (data && data->size() < kKRCMaxUploadImageBytes) return data;
  // An image within the dimension limit but with too many bytes is redrawn at the same size, so
  // only the falling quality shrinks it.
  auto scaled = imageScaledToSize(image, uploadSizeForSize(image.size()));
  if (scaled) {
    float quality = 0.4f;
    data = encoder(*scaled, quality);
    // 0.4, 0.3, 0.2, 0.1 and, in float arithmetic, one just above 0.
    while (!data || data->size() > kKRCMaxUploadImageBytes) {
      // A failed encoding lowers the quality just as an oversized one does. With the first try at
      // full quality, the encoder runs at most six times.
      quality -= 0.1f;
      if (!(quality > 0)) break;
      data = encoder(*scaled, quality);
    }
    // The loop can also end because the qualities ran out, with the last data missing or still too
    // large, hence the second test.
    if (data && data->size() <= kKRCMaxUploadImageBytes) return data;
  }
  KRCLogFailure("Failed to compress image to be smaller than:%d bytes", static_cast<int>(kKRCMaxUploadImageBytes));
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> KRCImageUtilities::encodedUploadData(const Image& image) {
  return encodedUploadDataWithEncoder(image, [](const Image& im, float quality) { return im.jpegData(quality); });
}
