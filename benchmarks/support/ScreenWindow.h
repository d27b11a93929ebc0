// What a window benchmark of our screens sets up: the screen at a phone
// size, the application as at launch with the product look, a window over
// the screen shown in an SDL window at @2 on the display, and one frame
// (events, a main-loop turn, drawing) at a time; with the percentile of a
// run's frame times. Main thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/Source/Resources/KRFProductLook.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/DisplayWindow.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"

namespace bench {

// The `percent`-th percentile of `times` (0 for none).
inline double percentile(std::vector<double> times, size_t percent) {
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  return times[std::min(times.size() - 1, times.size() * percent / 100)];
}

class ScreenWindow {
 public:
  // The screen at `size` points, the application reset, the product look
  // set and a window over the screen's bounds, not shown yet.
  explicit ScreenWindow(plat::Size size) {
    plat::Screen::mainScreen()->setSize(size);
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    KRFProductLook::shared().setupProductSettings();
    window_ = plat::Window::windowWithFrame(plat::Screen::mainScreen()->bounds());
  }
  ~ScreenWindow() { close(); }
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;

  const std::shared_ptr<plat::Window>& window() const { return window_; }
  // Makes the window key and shows it on the display at @2; false when it
  // did not open.
  bool show(const char* title) {
    window_->makeKeyAndVisible();
    shown_ = plat::DisplayWindow::open(window_, title, 2);
    return shown_ != nullptr;
  }
  // One frame: the events waiting, one main-loop turn, and the drawing.
  void frame() {
    shown_->handleEvents();
    int64_t next = 0;
    plat::MainLoop::runTurn(next);
    shown_->present();
  }
  // Takes the window's tree down and closes the display window, letting the
  // main queue finish what that left; once.
  void close() {
    if (!window_) return;
    window_->setRootViewController(nullptr);
    shown_.reset();
    plat::pumpMainQueueUntilIdle();
    window_.reset();
  }

 private:
  std::shared_ptr<plat::Window> window_;
  std::unique_ptr<plat::DisplayWindow> shown_;
};

}  // namespace bench
