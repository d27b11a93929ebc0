#include "Platform/GL/GLContext.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace plat {
namespace {

// Mesa's surfaceless EGL comes with the set-up packages; a machine without
// it skips, CI fails.
std::shared_ptr<GLContext> contextOrSkip() {
  auto ctx = GLContext::headlessContext();
  if (!ctx) {
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") ADD_FAILURE() << "no surfaceless EGL with OpenGL ES 2 (libegl-mesa0)";
  }
  return ctx;
}

uint8_t clampByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// Flat planes of one colour each: every pixel read back matches the
// BT.601 formula within the rounding of 8-bit textures and targets.
TEST(GLContextTest, PlanesBecomeColourByTheFormula) {
  auto ctx = contextOrSkip();
  if (!ctx) GTEST_SKIP() << "no surfaceless EGL";
  ASSERT_TRUE(ctx->makeCurrent());
  auto fb = GLFramebuffer::framebufferWithSize(16, 8);
  ASSERT_TRUE(fb);
  auto program = GLYUVProgram::program();
  ASSERT_TRUE(program) << GLYUVProgram::lastError();
  struct Case {
    uint8_t y, u, v;
  } cases[] = {{16, 128, 128}, {235, 128, 128}, {81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {120, 200, 60}};
  GLLuminanceTexture yt, ut, vt;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.y) << "," << int(c.u) << "," << int(c.v));
    const std::vector<uint8_t> y(16 * 8, c.y), u(8 * 4, c.u), v(8 * 4, c.v);
    yt.upload(y.data(), 16, 8, 16);
    ut.upload(u.data(), 8, 4, 8);
    vt.upload(v.data(), 8, 4, 8);
    fb->bind();
    program->draw(yt, ut, vt);
    const auto pixels = fb->readPixels();
    const double Y = 1.164 * (c.y - 16), U = c.u - 128.0, V = c.v - 128.0;
    const uint8_t r = clampByte(Y + 1.596 * V), g = clampByte(Y - 0.813 * V - 0.391 * U), b = clampByte(Y + 2.018 * U);
    for (uint32_t p : {pixels.front(), pixels[pixels.size() / 2], pixels.back()}) {
      EXPECT_NEAR(int((p >> 16) & 0xff), r, 2);
      EXPECT_NEAR(int((p >> 8) & 0xff), g, 2);
      EXPECT_NEAR(int(p & 0xff), b, 2);
      EXPECT_EQ(p >> 24, 0xffu);
    }
  }
}

// Rows with padding go up without it, and the first row is drawn at the
// top: a luminance ramp from top to bottom reads back in that order.
TEST(GLContextTest, PaddedPlanesKeepTheirRowsInOrder) {
  auto ctx = contextOrSkip();
  if (!ctx) GTEST_SKIP() << "no surfaceless EGL";
  ASSERT_TRUE(ctx->makeCurrent());
  auto fb = GLFramebuffer::framebufferWithSize(4, 4);
  auto program = GLYUVProgram::program();
  ASSERT_TRUE(fb && program);
  const int stride = 7;  // 3 bytes of padding per row
  std::vector<uint8_t> y(static_cast<size_t>(stride) * 4, 0xEE);
  for (int row = 0; row < 4; ++row)
    for (int x = 0; x < 4; ++x) y[static_cast<size_t>(row) * stride + x] = static_cast<uint8_t>(16 + row * 60);
  const std::vector<uint8_t> chroma(4, 128);
  GLLuminanceTexture yt, ut, vt;
  yt.upload(y.data(), 4, 4, stride);
  ut.upload(chroma.data(), 2, 2, 2);
  vt.upload(chroma.data(), 2, 2, 2);
  fb->bind();
  program->draw(yt, ut, vt);
  const auto pixels = fb->readPixels();
  int last = -1;
  for (int row = 0; row < 4; ++row) {
    const int grey = static_cast<int>((pixels[static_cast<size_t>(row) * 4 + 1] >> 8) & 0xff);
    EXPECT_GT(grey, last) << "row " << row;
    last = grey;
  }
  EXPECT_LT(static_cast<int>((pixels[1] >> 8) & 0xff), 30);  // the top row is the darkest
  GLContext::clearCurrent();
}

// Read back at heights odd and even, every row lands where it was drawn
// (the top one first) with its colour's channels in place: a ramp of
// luminance down the rows over a reddish chroma.
TEST(GLContextTest, RowsReadBackInOrderAtAnyHeight) {
  auto ctx = contextOrSkip();
  if (!ctx) GTEST_SKIP() << "no surfaceless EGL";
  ASSERT_TRUE(ctx->makeCurrent());
  auto program = GLYUVProgram::program();
  ASSERT_TRUE(program) << GLYUVProgram::lastError();
  for (int height : {1, 2, 3, 6, 7}) {
    SCOPED_TRACE(testing::Message() << "height " << height);
    const int width = 6;
    auto fb = GLFramebuffer::framebufferWithSize(width, height);
    ASSERT_TRUE(fb);
    std::vector<uint8_t> y(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row)
      std::fill_n(y.begin() + row * width, width, static_cast<uint8_t>(30 + row * 30));
    const int chromaWidth = width / 2, chromaHeight = (height + 1) / 2;
    const std::vector<uint8_t> u(static_cast<size_t>(chromaWidth) * chromaHeight, 110);
    const std::vector<uint8_t> v(static_cast<size_t>(chromaWidth) * chromaHeight, 170);
    GLLuminanceTexture yt, ut, vt;
    yt.upload(y.data(), width, height, width);
    ut.upload(u.data(), chromaWidth, chromaHeight, chromaWidth);
    vt.upload(v.data(), chromaWidth, chromaHeight, chromaWidth);
    fb->bind();
    program->draw(yt, ut, vt);
    const auto pixels = fb->readPixels();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
      const double Y = 1.164 * (30 + row * 30 - 16), U = 110 - 128.0, V = 170 - 128.0;
      const uint8_t r = clampByte(Y + 1.596 * V), g = clampByte(Y - 0.813 * V - 0.391 * U), b = clampByte(Y + 2.018 * U);
      for (int x : {0, width - 1}) {
        const uint32_t p = pixels[static_cast<size_t>(row) * width + x];
        EXPECT_NEAR(int((p >> 16) & 0xff), r, 2) << "row " << row;
        EXPECT_NEAR(int((p >> 8) & 0xff), g, 2) << "row " << row;
        EXPECT_NEAR(int(p & 0xff), b, 2) << "row " << row;
        EXPECT_EQ(p >> 24, 0xffu) << "row " << row;
      }
    }
  }
  GLContext::clearCurrent();
}

}  // namespace
}  // namespace plat
