// The layer a GL view shows its frames in. Its drawable is the layer's
// bounds in whole pixels at its contents scale (the screen's, from the
// start): that is the size a GL context draws at for it. A presented frame
// becomes the layer's contents and fills its bounds, so the frame shows
// through the ordinary render of the view tree (headless or in the window).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/UI/Layer.h"

namespace plat {

enum class EAGLColorFormat { RGBA8, RGB565 };

struct EAGLDrawableProperties {
  // Whether the drawable keeps its pixels after a present. Only the last
  // presented frame is ever shown here, so this is kept for callers only.
  bool retainedBacking = false;
  EAGLColorFormat colorFormat = EAGLColorFormat::RGBA8;
};

class EAGLLayer : public Layer {
 public:
  // A view's layer class answers this.
  static std::shared_ptr<Layer> layer();

  const EAGLDrawableProperties& drawableProperties() const { return properties_; }
  void setDrawableProperties(const EAGLDrawableProperties& properties) { properties_ = properties; }
  int drawableWidth() const;
  int drawableHeight() const;
  // Shows a frame of straight-alpha 0xAARRGGBB pixels, top row first, as
  // read back from GL; a frame drawn at an older drawable size is stretched
  // over the bounds. False (and the last frame kept) when the sizes do not
  // describe the pixels.
  bool presentPixels_width_height(const std::vector<uint32_t>& pixels, int width, int height);
  // The same, taking the pixels over (left as they were when refused).
  bool presentPixels_width_height(std::vector<uint32_t>&& pixels, int width, int height);
  // Frames presented so far.
  int64_t presentedFrames() const { return presented_; }

 private:
  EAGLLayer() = default;
  EAGLDrawableProperties properties_;
  int64_t presented_ = 0;
};

}  // namespace plat
