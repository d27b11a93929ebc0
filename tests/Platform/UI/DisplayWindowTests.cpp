#include "Platform/UI/DisplayWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "DemoTree.h"
#include "Platform/UI/Screen.h"
#include "tests/Support/VirtualDisplay.h"

namespace plat {
namespace {

// Without a display nothing opens; with one (the desktop's, or an Xvfb of
// the test's own) the window shows exactly the headless render.
TEST(DisplayWindowTest, ShowsTheHeadlessRenderWhenADisplayExists) {
  {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    EXPECT_FALSE(DisplayWindow::displayAvailable());
    EXPECT_FALSE(DisplayWindow::open(Window::windowWithFrame(RectMake(0, 0, 10, 10)), "none"));
    if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
  }
  rellix::test::VirtualDisplay server;
  if (!server.ready()) return;
  ASSERT_TRUE(DisplayWindow::displayAvailable()) << "a display is there, yet the window cannot use it";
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
