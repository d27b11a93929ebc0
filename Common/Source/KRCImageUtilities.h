// Small image operations for the screens and for photo upload, each drawn
// into an image context at scale 1. The drawing ones are called on the main
// queue; encodedUploadData also on the worker and sync queues (it touches
// no shared state).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/Image.h"

inline constexpr size_t kKRCMaxUploadImageBytes = 300000;
inline constexpr float kKRCMaxUploadImageDimension = 1632;

class KRCImageUtilities {
 public:
  // A 1 × 1 image of the colour.
  static std::shared_ptr<plat::Image> imageWithColor(plat::Color color);
  static std::shared_ptr<plat::Image> imageScaledToSize(const plat::Image& image, plat::Size size);
  // The colour in the image's shape (multiplied, clipped to its alpha).
  static std::shared_ptr<plat::Image> imageBlendedWithColor(const plat::Image& image, plat::Color color);
  // The image darkened by the colour over the whole rectangle.
  static std::shared_ptr<plat::Image> imageTintedWithColor(const plat::Image& image, plat::Color color);
  // The top-left part at full size, no larger than the image either way.
  static std::shared_ptr<plat::Image> imageCroppedToSize(const plat::Image& image, plat::Size size);

  // JPEG of at most 300,000 bytes for upload: as it is at quality 1 when
  // that is smaller, else halved until both sides are at most 1632 and
  // encoded at falling qualities; nullopt (with an error line) when even
  // the lowest is too large.
  static std::optional<std::vector<uint8_t>> encodedUploadData(const plat::Image& image);

  using JPEGEncoder = std::function<std::optional<std::vector<uint8_t>>(const plat::Image& image, float quality)>;
  // The same with another encoder (tests count the tries).
  static std::optional<std::vector<uint8_t>> encodedUploadDataWithEncoder(const plat::Image& image,
                                                                         const JPEGEncoder& encoder);
  // The size the recompression draws at.
  static plat::Size uploadSizeForSize(plat::Size size);
};
