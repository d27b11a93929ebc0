#include "RellixApp/Source/Demo/DemoPicture.h"

#include <algorithm>
#include <vector>

#include "Platform/Graphics/Image.h"

std::shared_ptr<plat::Image> DemoPicture(int width, int height, uint32_t band) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t r = static_cast<uint32_t>(255 * x / std::max(1, width - 1));
      const uint32_t g = static_cast<uint32_t>(255 * y / std::max(1, height - 1));
      const bool inBand = y > height / 3 && y < 2 * height / 3;
      pixels[static_cast<size_t>(y) * width + x] = inBand ? band : (0xff000000u | r << 16 | g << 8 | 0x80u);
    }
  }
  return plat::Image::imageWithPixels(width, height, std::move(pixels));
}
