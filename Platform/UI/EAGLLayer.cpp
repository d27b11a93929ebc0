#include "Platform/UI/EAGLLayer.h"

#include <cmath>
#include <utility>

#include "Platform/Graphics/Image.h"
#include "Platform/UI/Screen.h"

namespace plat {

namespace {

// c * a / 255 rounded to nearest for each colour, with no branch so that a
// frame's worth vectorizes: (x + (x >> 8) + 1) >> 8 with x = c * a + 127 is
// that quotient for every 8-bit c and a. Red and blue go side by side in
// one word, neither 16-bit lane carrying into the other.
uint32_t premultiplied(uint32_t p) {
  const uint32_t a = p >> 24;
  uint32_t rb = (p & 0x00ff00ffu) * a + 0x007f007fu;
  rb = ((rb + ((rb >> 8) & 0x00ff00ffu) + 0x00010001u) >> 8) & 0x00ff00ffu;
  uint32_t g = ((p >> 8) & 0xffu) * a + 0x7fu;
  g = ((g + (g >> 8) + 1) >> 8) & 0xffu;
  return (a << 24) | rb | (g << 8);
}

// What a 5-6-5 drawable keeps of a colour, widened back to 8 bits the way
// the hardware does (top bits repeated), and opaque: the format has no
// alpha.
uint32_t through565(uint32_t p) {
  const uint32_t r = (p >> 19) & 0x1f, g = (p >> 10) & 0x3f, b = (p >> 3) & 0x1f;
  return 0xff000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

}  // namespace

std::shared_ptr<Layer> EAGLLayer::layer() {
  std::shared_ptr<EAGLLayer> l(new EAGLLayer());
  l->setContentsScale(Screen::mainScreen()->scale());
  l->setContentsGravity(ContentsGravity::Resize);
  return l;
}

int EAGLLayer::drawableWidth() const {
  return static_cast<int>(std::floor(std::max(0.0f, bounds().size.width) * contentsScale()));
}

int EAGLLayer::drawableHeight() const {
  return static_cast<int>(std::floor(std::max(0.0f, bounds().size.height) * contentsScale()));
}

bool EAGLLayer::presentPixels_width_height(const std::vector<uint32_t>& pixels, int width, int height) {
  std::vector<uint32_t> copy(pixels);
  return presentPixels_width_height(std::move(copy), width, height);
}

bool EAGLLayer::presentPixels_width_height(std::vector<uint32_t>&& pixels, int width, int height) {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
    return false;
  // The frame becomes the contents where it lies: no second frame-sized
  // buffer for every picture of a call.
  if (properties_.colorFormat == EAGLColorFormat::RGB565) {
    for (uint32_t& p : pixels) p = through565(p);
  } else {
    for (uint32_t& p : pixels) p = premultiplied(p);
  }
  auto image = Image::imageWithPixels(width, height, std::move(pixels));
  if (!image) return false;
  setContents(std::move(image));
  ++presented_;
  return true;
}

}  // namespace plat
