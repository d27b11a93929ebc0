/*
 * Launches through the delegate, then blocks in the display window's loop or the main loop, and
 * terminates the application before returning 0; a refused launch returns 1 at once.
 */
#include "Platform/UI/ApplicationMain.h"

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/DisplayWindow.h"
#include "Platform/UI/Window.h"

namespace plat {

int ApplicationMain(const std::shared_ptr<ApplicationDelegate>& delegate, const std::string& title,
                    const Dictionary& launchOptions, float scale, bool headless, DisplayWindowSide side) {
  auto app = ScreenApplication::sharedApplication();
  app->setDelegate(delegate);  // held weakly: the caller keeps the delegate
  if (!app->finishLaunchingWithOptions(launchOptions)) return 1;
  // Read after launching, since the delegate may set the key window there; without one the main
  // loop runs.
  auto window = app->keyWindow();
  std::unique_ptr<DisplayWindow> shown = window && !headless ? DisplayWindow::open(window, title, scale, side) : nullptr;
  if (shown) {
    shown->runUntilClosed();
    app->enterBackground();
    app->terminate();
    pumpMainQueueUntilIdle();
    return 0;
  }
  runMainLoop();
  app->terminate();
  return 0;
}

}  // namespace plat
