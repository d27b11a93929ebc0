#include "Platform/GL/GLWindowSurface.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Platform/Desktop/SessionBus.h"
#include "Platform/GL/GLContext.h"
#include "tests/Support/ScopedVariable.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/VirtualDisplay.h"

namespace plat {
namespace {

uint8_t clampByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// SDL's video start through the GL surface meets the session-bus guard:
// with no bus named and none at the usual place, libdbus is pointed at no
// bus before SDL asks it (else it forks the process to launch one).
TEST(GLWindowSurfaceTest, VideoStartPointsAtNoBusWhereNoneIsNamed) {
  rellix::test::VirtualDisplay server;
  if (!server.ready()) return;
  rellix::test::TemporaryFolder runtime("gl-no-bus");
  rellix::test::ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  rellix::test::ScopedVariable runtimeDir("XDG_RUNTIME_DIR", runtime.path());
  ASSERT_TRUE(GLWindowSurface::displayAvailable());
  const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(now, nullptr);
  EXPECT_STREQ(now, kNoSessionBusAddress);
}

// Without a display nothing opens; with one (the desktop's, or an Xvfb of
// the test's own) a frame drawn into the window's own framebuffer reads back
// as the formula's colour, and a cleared one as the clear colour.
TEST(GLWindowSurfaceTest, DrawsPlanesIntoTheWindowWhenADisplayExists) {
  {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    EXPECT_FALSE(GLWindowSurface::displayAvailable());
    EXPECT_FALSE(GLWindowSurface::windowSurfaceWithSize("none", 32, 16));
    if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
  }
  rellix::test::VirtualDisplay server;
  if (!server.ready()) return;
  ASSERT_TRUE(GLWindowSurface::displayAvailable()) << "a display is there, yet the window surface cannot use it";
  EXPECT_FALSE(GLWindowSurface::windowSurfaceWithSize("empty", 0, 16));
  auto surface = GLWindowSurface::windowSurfaceWithSize("video test", 32, 16);
  ASSERT_TRUE(surface);
  ASSERT_TRUE(surface->makeCurrent());
  ASSERT_EQ(surface->width(), 32);
  ASSERT_EQ(surface->height(), 16);
  surface->handleEvents();

  surface->bind();
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  auto cleared = surface->readPixels();
  ASSERT_EQ(cleared.size(), 32u * 16u);
  EXPECT_EQ(cleared.front(), 0xff0000ffu);
  EXPECT_EQ(cleared.back(), 0xff0000ffu);
  surface->present();

  auto program = GLYUVProgram::program();
  ASSERT_TRUE(program) << GLYUVProgram::lastError();
  GLLuminanceTexture yt, ut, vt;
  const std::vector<uint8_t> y(32 * 16, 81), u(16 * 8, 90), v(16 * 8, 240);
  yt.upload(y.data(), 32, 16, 32);
  ut.upload(u.data(), 16, 8, 16);
  vt.upload(v.data(), 16, 8, 16);
  surface->bind();
  program->draw(yt, ut, vt);
  const auto pixels = surface->readPixels();
  const double Y = 1.164 * (81 - 16), U = 90 - 128.0, V = 240 - 128.0;
  const int r = clampByte(Y + 1.596 * V), g = clampByte(Y - 0.813 * V - 0.391 * U), b = clampByte(Y + 2.018 * U);
  for (uint32_t p : {pixels.front(), pixels[pixels.size() / 2], pixels.back()}) {
    EXPECT_NEAR(int((p >> 16) & 0xff), r, 2);
    EXPECT_NEAR(int((p >> 8) & 0xff), g, 2);
    EXPECT_NEAR(int(p & 0xff), b, 2);
  }
  surface->present();
  program.reset();
}

}  // namespace
}  // namespace plat
