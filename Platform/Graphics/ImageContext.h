// A bitmap drawing context, the stand-in for the platform's image contexts:
// make one of a size, draw into it, take the image. Coordinates start at the
// top left, y grows downwards, and images are drawn upright, as in the
// phones' user-interface drawing; scale is always 1.
//
// One thread at a time (normally the main queue).
#pragma once

#include <memory>

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/Image.h"

namespace plat {

enum class BlendMode { Normal, Multiply, Darken, Copy };
enum class InterpolationQuality { Default, None, Low, Medium, High };

class ImageContext {
 public:
  // A transparent context of `size` rounded to whole pixels; null when that
  // leaves no pixels.
  static std::unique_ptr<ImageContext> contextWithSize(Size size);
  ~ImageContext();
  ImageContext(const ImageContext&) = delete;
  ImageContext& operator=(const ImageContext&) = delete;

  Size size() const;

  void setInterpolationQuality(InterpolationQuality quality);
  void setBlendMode(BlendMode mode);
  void setFillColor(Color color);
  void translate(float dx, float dy);
  void scale(float sx, float sy);
  void saveState();
  void restoreState();

  void fillRect(Rect rect);
  void drawImage(const Image& image, Rect rect);
  // Limits later drawing to `rect`, weighted by the alpha of `mask` drawn
  // there (the mask scaled to the rectangle).
  void clipToMask(Rect rect, const Image& mask);

  // The pixels drawn so far as an image.
  std::shared_ptr<Image> makeImage() const;

 private:
  struct State;
  explicit ImageContext(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace plat
