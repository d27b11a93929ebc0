// Image work for pictures that come from the network or the disk: decoding
// within a pixel budget (a small file can claim a huge size, and the pixels
// would be taken before anything is drawn), and scaling to a width.
//
// Stateless: any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Graphics/Image.h"

namespace plat {

// What a photo or an avatar may decode to: 4096 × 4096 pixels (64 MiB).
inline constexpr uint64_t kDefaultDecodePixelBudget = uint64_t{4096} * 4096;

// The JPEG or PNG image, or null for other data, damaged data, or a size
// of more than `maxPixels` pixels.
std::shared_ptr<Image> imageWithData_pixelBudget(const std::vector<uint8_t>& data,
                                                 uint64_t maxPixels = kDefaultDecodePixelBudget);

// The image at `width` pixels wide, its height in proportion (at least one
// pixel); the image itself when it is not wider than that or the width is
// not positive.
std::shared_ptr<Image> imageScaledToWidth(const std::shared_ptr<Image>& image, int width);

}  // namespace plat
