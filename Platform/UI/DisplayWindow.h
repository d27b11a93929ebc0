// The view tree on a real display: an SDL2 window showing a Window's render
// at a scale, with the mouse as a single finger (button down, drag, up;
// SDL's click count as the tap count) and the keyboard as typing into the
// first responder (Backspace deletes). Focus and minimising drive the
// application's active and background states. Without a display (no
// DISPLAY or WAYLAND_DISPLAY, or SDL cannot start its video) nothing opens
// and the caller runs headless; tests never need one.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/Window.h"

namespace plat {

// Where a window opens on the display: where the desktop puts it, or in
// the left or right half against the middle, for two to stand side by
// side.
enum class DisplayWindowSide { Any, Left, Right };

class DisplayWindow {
 public:
  static bool displayAvailable();
  // Null when there is no display (or no SDL in this build). A scale of 0
  // takes the display's: the largest quarter step from 1 to 2 at which the
  // window fits the usable height (1.75 for a 568-point phone on a
  // 1080-pixel screen).
  static std::unique_ptr<DisplayWindow> open(std::shared_ptr<Window> window, const std::string& title,
                                             float scale = 2, DisplayWindowSide side = DisplayWindowSide::Any);
  static float scaleFittingHeight(Size points, float usableHeight);
  static float scaleForDisplay(Size points);
  // Frames drawn by runUntilClosed(), for checking that an idle window
  // draws nothing.
  size_t framesPresented() const { return framesPresented_; }
  // Closes the window as its close button does (any code on the main thread).
  void requestClose();
  ~DisplayWindow();
  DisplayWindow(const DisplayWindow&) = delete;
  DisplayWindow& operator=(const DisplayWindow&) = delete;

  // Handles the events waiting (touches, keys, focus); false once the
  // window was closed.
  bool handleEvents();
  // Draws the tree again and shows it.
  void present();
  // The pixels shown last (premultiplied ARGB), for checking under Xvfb.
  std::vector<uint32_t> readBackPixels(int& width, int& height) const;
  // Events, main queue and frames until the window closes or
  // stopMainLoop() is called; sleeps while nothing happens.
  void runUntilClosed();

  struct Impl;

 private:
  explicit DisplayWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  size_t framesPresented_ = 0;
};

}  // namespace plat
