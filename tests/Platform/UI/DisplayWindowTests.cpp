#include "Platform/UI/DisplayWindow.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/UI/ScreenApplication.h"

#include "DemoTree.h"
#include "Platform/UI/Screen.h"
#include "Platform/Desktop/ComposeCache.h"
#include "Platform/Desktop/SessionBus.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/ScopedVariable.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/VirtualDisplay.h"

namespace plat {
namespace {

// SDL's video start for the window meets the session-bus guard: with no
// bus named and none at the usual place, libdbus is pointed at no bus
// before SDL asks it (else it forks the process to launch one).
TEST(DisplayWindowTest, VideoStartPointsAtNoBusWhereNoneIsNamed) {
  rellix::test::VirtualDisplay server;
  if (!server.ready()) return;
  rellix::test::TemporaryFolder runtime("window-no-bus");
  rellix::test::ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  rellix::test::ScopedVariable runtimeDir("XDG_RUNTIME_DIR", runtime.path());
  ASSERT_TRUE(DisplayWindow::displayAvailable());
  const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(now, nullptr);
  EXPECT_STREQ(now, kNoSessionBusAddress);
}

// The window's video start names the Compose cache before SDL opens its
// input method, so that libX11 writes the parsed table there (as any user
// but root) and maps it on later starts instead of parsing it again.
TEST(DisplayWindowTest, VideoStartNamesTheComposeCacheBeforeSdlStarts) {
  rellix::test::VirtualDisplay server;
  if (!server.ready()) return;
  rellix::test::TemporaryFolder cache("window-compose-cache");
  rellix::test::ScopedVariable named(kComposeCacheVariable, std::nullopt);
  rellix::test::ScopedVariable cacheHome("XDG_CACHE_HOME", cache.path());
  auto shown = DisplayWindow::open(Window::windowWithFrame(RectMake(0, 0, 10, 10)), "compose cache test", 1);
  ASSERT_TRUE(shown);
  const std::string folder = cache.path() + "/rellix/compose";
  const char* now = std::getenv(kComposeCacheVariable);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(std::string(now), folder);
  if (::getuid() == 0) return;  // libX11 keeps no user cache for root
  DIR* listing = ::opendir(folder.c_str());
  ASSERT_NE(listing, nullptr);
  size_t files = 0;
  while (dirent* entry = ::readdir(listing))
    if (entry->d_name[0] != '.') ++files;
  ::closedir(listing);
  EXPECT_GT(files, 0u) << "libX11 wrote no parsed table into " << folder;
}

// Two windows opened on the left and right sides stand beside each other
// against the display's middle, each found by its own title.
TEST(DisplayWindowTest, WindowsOpenedLeftAndRightStandSideBySide) {
  rellix::test::VirtualDisplay server;
  if (!server.ready() || !rellix::test::RequirePeer("xdotool")) return;
  auto left = DisplayWindow::open(Window::windowWithFrame(RectMake(0, 0, 320, 480)), "side test left", 1,
                                  DisplayWindowSide::Left);
  auto right = DisplayWindow::open(Window::windowWithFrame(RectMake(0, 0, 320, 480)), "side test right", 1,
                                   DisplayWindowSide::Right);
  ASSERT_TRUE(left && right);
  struct Geometry {
    int x = -1, y = -1, width = -1;
  };
  auto geometry = [](const std::string& title) {
    const auto result = rellix::test::RunCommand("timeout 20 xdotool search --sync --name '^" + title +
                                                 "$' getwindowgeometry --shell %1");
    Geometry g;
    for (size_t at = 0; at < result.output.size();) {
      const size_t end = result.output.find('\n', at);
      const std::string line = result.output.substr(at, end - at);
      if (line.rfind("X=", 0) == 0) g.x = std::atoi(line.c_str() + 2);
      if (line.rfind("Y=", 0) == 0) g.y = std::atoi(line.c_str() + 2);
      if (line.rfind("WIDTH=", 0) == 0) g.width = std::atoi(line.c_str() + 6);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return g;
  };
  const Geometry l = geometry("side test left"), r = geometry("side test right");
  ASSERT_EQ(l.width, 320);
  ASSERT_EQ(r.width, 320);
  // The test's display is 1024 pixels wide.
  EXPECT_GE(l.x, 0);
  EXPECT_LE(l.x + l.width, 512);
  EXPECT_GT(l.x + l.width, 512 - 40) << "against the middle";
  EXPECT_GE(r.x, 512);
  EXPECT_LT(r.x, 512 + 40) << "against the middle";
  EXPECT_LE(r.x + r.width, 1024);
  EXPECT_EQ(l.y, r.y);
}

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

TEST(DisplayWindowScaleTest, TheWindowFitsTheDisplaysHeight) {
  struct Case {
    float points, usable, scale;
  };
  const Case cases[] = {{568, 1040, 1.75f}, {480, 1040, 2}, {568, 2000, 2}, {568, 500, 1}, {568, 0, 2}};
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(DisplayWindow::scaleFittingHeight(Size{320, c.points}, c.usable), c.scale) << c.points << " " << c.usable;
}

TEST(DisplayWindowScaleTest, AHardwareKeyboardTakesNoRoom) {
  auto app = ScreenApplication::sharedApplication();
  app->resetForTesting();
  app->showKeyboard();
  EXPECT_FLOAT_EQ(app->keyboardFrame().size.height, kKeyboardHeightPortrait) << "the phone's keyboard, as in the goldens";
  app->hideKeyboard();
  app->setHasHardwareKeyboard(true);
  app->showKeyboard();
  EXPECT_FLOAT_EQ(app->keyboardFrame().size.height, 0);
  // Still there the next time a field asks for the keyboard.
  app->hideKeyboard();
  app->showKeyboard();
  EXPECT_FLOAT_EQ(app->keyboardFrame().size.height, 0);
  app->resetForTesting();
}

// The loop sleeps while nothing happens: an idle second draws a frame or
// two, not sixty.
TEST(DisplayWindowTest, AnIdleWindowDrawsNothing) {
  rellix::test::VirtualDisplay server;
  if (!server.ready()) return;
  const Size saved = Screen::mainScreen()->bounds().size;
  Screen::mainScreen()->setSize(kScreenSize480);
  auto window = demo::makeDemoWindow(kScreenSize480);
  auto shown = DisplayWindow::open(window, "idle test", 1);
  ASSERT_TRUE(shown);
  size_t framesAtOneSecond = 0;
  DisplayWindow* raw = shown.get();
  DispatchQueue::mainQueue()->asyncAfter(1000000000LL, [&framesAtOneSecond, raw] {
    framesAtOneSecond = raw->framesPresented();
    raw->requestClose();
  });
  const auto start = std::chrono::steady_clock::now();
  shown->runUntilClosed();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_GE(framesAtOneSecond, 1u);
  EXPECT_LE(framesAtOneSecond, 5u);
  shown.reset();
  Screen::mainScreen()->setSize(saved);
  ScreenApplication::sharedApplication()->resetForTesting();
}

// The main job's demo ends the run with stopMainLoop(); the window's own
// loop ends there too, as the headless main loop does.
TEST(DisplayWindowTest, StopMainLoopEndsTheWindowsLoop) {
  rellix::test::VirtualDisplay server;
  if (!server.ready()) return;
  const Size saved = Screen::mainScreen()->bounds().size;
  Screen::mainScreen()->setSize(kScreenSize480);
  auto shown = DisplayWindow::open(demo::makeDemoWindow(kScreenSize480), "stop test", 1);
  ASSERT_TRUE(shown);
  DispatchQueue::mainQueue()->asyncAfter(200000000LL, [] { stopMainLoop(); });
  const auto start = std::chrono::steady_clock::now();
  shown->runUntilClosed();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  shown.reset();
  Screen::mainScreen()->setSize(saved);
  ScreenApplication::sharedApplication()->resetForTesting();
}

}  // namespace
}  // namespace plat
