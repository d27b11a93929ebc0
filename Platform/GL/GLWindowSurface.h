// OpenGL ES 2.0 drawn into a window on a real display: an SDL2 window whose
// ES 2 context comes from Mesa's EGL, with the window's own (double
// buffered) framebuffer as the target. The textures and the YUV program of
// GLContext.h work in it unchanged once it is current. Without a display
// (no DISPLAY or WAYLAND_DISPLAY, or SDL cannot start its video, or no SDL
// in this build) nothing opens; tests never need one.
//
// Main thread only (SDL's video calls belong there).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class GLWindowSurface {
 public:
  static bool displayAvailable();
  // Null without a display, for a size that is not positive, or when no
  // ES 2 context can be made for the window.
  static std::unique_ptr<GLWindowSurface> windowSurfaceWithSize(const std::string& title, int width, int height);
  ~GLWindowSurface();
  GLWindowSurface(const GLWindowSurface&) = delete;
  GLWindowSurface& operator=(const GLWindowSurface&) = delete;

  bool makeCurrent();
  // The window's framebuffer as the target, viewport over all of it.
  void bind();
  // In pixels, as the window's framebuffer has them.
  int width() const;
  int height() const;
  // The pixels drawn since the last present, as 0xAARRGGBB, top row first.
  std::vector<uint32_t> readPixels() const;
  // Shows what was drawn (swaps the buffers).
  void present();
  // Handles the events waiting; false once the window was closed.
  bool handleEvents();

  struct Impl;

 private:
  explicit GLWindowSurface(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
