// What a window benchmark of our screens sets up: the screen at a phone
// size, the application as at launch with the product look, a window over
// the screen shown in an SDL window at @2 on the display, and one frame
// (events, a main-loop turn, drawing) at a time; with the frame counters
// (FrameCounters.h). Main thread only.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/Source/Resources/KRFProductLook.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/DisplayWindow.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "benchmarks/support/FrameCounters.h"
#include "benchmarks/support/FrameCpu.h"

namespace bench {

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
  // The benchmark's iterations, once shown: each scrolls `table` from the
  // top to its bottom by `step` points a frame, each frame timed from the
  // start of its turn to its presentation, then goes back to the top
  // untimed; the frame counters set.
  template <class Table>
  void scrollFrames(benchmark::State& state, Table& table, float step) {
    std::vector<double> times;
    FrameCpu cpu;
    for (auto _ : state) {
      const float bottom = table.maximumContentOffset().y;
      for (float y = 0; y <= bottom; y += step) {
        const auto start = std::chrono::steady_clock::now();
        cpu.begin();
        table.setContentOffset(plat::Point{0, y});
        frame();
        cpu.end();
        times.push_back(msSince(start));
      }
      state.PauseTiming();
      table.setContentOffset(plat::Point{0, 0});
      frame();
      state.ResumeTiming();
    }
    reportFrames(state, times, cpu);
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
