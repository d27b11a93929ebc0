#include "Platform/UI/DisplayWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "DemoTree.h"
#include "Platform/UI/Screen.h"

namespace plat {
namespace {

// With a display (a desktop, or Xvfb) the window shows exactly the headless
// render; without one nothing opens and the test has nothing to check.
TEST(DisplayWindowTest, ShowsTheHeadlessRenderWhenADisplayExists) {
  if (!DisplayWindow::displayAvailable()) {
    EXPECT_FALSE(DisplayWindow::open(Window::windowWithFrame(RectMake(0, 0, 10, 10)), "none"));
    GTEST_SKIP() << "no display: the window is not used";
  }
  const Size saved = Screen::mainScreen()->bounds().size;
  Screen::mainScreen()->setSize(kScreenSize480);
  auto window = demo::makeDemoWindow(kScreenSize480);
  auto shown = DisplayWindow::open(window, "screens test", 1);
  ASSERT_TRUE(shown);
  shown->handleEvents();
  shown->present();
  int w = 0, h = 0;
  auto pixels = shown->readBackPixels(w, h);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 480);
  ASSERT_EQ(pixels.size(), 320u * 480u);
  auto headless = window->render(1)->makeImage();
  size_t differing = 0;
  for (size_t i = 0; i < pixels.size(); ++i)
    if ((pixels[i] & 0xffffff) != (headless->pixels()[i] & 0xffffff)) ++differing;
  EXPECT_EQ(differing, 0u);
  Screen::mainScreen()->setSize(saved);
}

}  // namespace
}  // namespace plat
