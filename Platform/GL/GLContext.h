// OpenGL ES 2.0 for the video views: a context on Mesa's EGL without any
// window (surfaceless), an offscreen framebuffer to draw into and read
// back, luminance textures for the planes of a frame, and the program that
// turns three planes (Y, U, V) into colour. A context is current on one
// thread at a time; everything else here runs with its context current.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class GLContext {
 public:
  // Null when no EGL with surfaceless rendering and ES 2 is available.
  static std::shared_ptr<GLContext> headlessContext();
  ~GLContext();
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;
  bool makeCurrent();
  static void clearCurrent();
  std::string renderer() const;

 private:
  GLContext() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
};

// A colour target of `width` × `height` pixels.
class GLFramebuffer {
 public:
  static std::unique_ptr<GLFramebuffer> framebufferWithSize(int width, int height);
  ~GLFramebuffer();
  void bind();
  int width() const { return width_; }
  int height() const { return height_; }
  // The pixels as 0xAARRGGBB, top row first.
  std::vector<uint32_t> readPixels() const;

 private:
  GLFramebuffer() = default;
  unsigned framebuffer_ = 0, texture_ = 0;
  int width_ = 0, height_ = 0;
};

// One byte per pixel, sampled as luminance.
class GLLuminanceTexture {
 public:
  GLLuminanceTexture();
  ~GLLuminanceTexture();
  GLLuminanceTexture(const GLLuminanceTexture&) = delete;
  GLLuminanceTexture& operator=(const GLLuminanceTexture&) = delete;
  // Rows `stride` bytes apart (at least `width`).
  void upload(const uint8_t* data, int width, int height, int stride);
  unsigned name() const { return texture_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  unsigned texture_ = 0;
  int width_ = 0, height_ = 0;
};

// Draws three planes into the bound framebuffer's viewport as colour, by
// the BT.601 video-range formula:
//   R = 1.164 (Y − 16) + 1.596 (V − 128)
//   G = 1.164 (Y − 16) − 0.813 (V − 128) − 0.391 (U − 128)
//   B = 1.164 (Y − 16) + 2.018 (U − 128)
class GLYUVProgram {
 public:
  // Null when the shaders do not build.
  static std::unique_ptr<GLYUVProgram> program();
  ~GLYUVProgram();
  void draw(const GLLuminanceTexture& y, const GLLuminanceTexture& u, const GLLuminanceTexture& v);
  // Why the last build failed.
  static std::string lastError();

 private:
  GLYUVProgram() = default;
  unsigned program_ = 0, buffer_ = 0;
  int position_ = -1, texcoord_ = -1, samplers_[3] = {-1, -1, -1};
};

}  // namespace plat
