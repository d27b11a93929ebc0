// Scripted input for headless runs: taps, double taps, long presses and
// drags delivered to a window as touches, typed text to the first
// responder, the keyboard shown and hidden, rotation, and the trip to the
// background and back. Time moves on the process clock in frame steps with
// the main queue and run loop pumped after each, so under a virtual clock a
// script runs the same every time and takes no real time.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/KeyCommands.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

namespace plat {

class InputScript {
 public:
  explicit InputScript(std::shared_ptr<Window> window) : window_(std::move(window)) {}

  void tap(Point point);
  void doubleTap(Point point);
  void longPress(Point point, double seconds = 0.8);
  void drag(Point from, Point to, int steps = 10, double seconds = 0.3);
  // Each character (code point) goes to the first responder's insertText.
  void type(const std::string& text);
  void pressDelete();
  // The hardware keyboard's keys, as the window takes them.
  void pressKey(TextKey key, bool shift = false);
  void pressReturn(bool shift = false);
  // Ctrl with `letter`: 'a', 'c', 'x' or 'v'.
  void pressControl(char letter);
  // Ctrl+Shift+F: a shake of the phone.
  void pressShakeKey();
  // An input method's composition so far (marked, the caret at `caret`
  // inside it), then the text it commits in its place.
  void compose(const std::string& text, size_t caret);
  void commit(const std::string& text);
  void showKeyboard();
  void hideKeyboard();
  void rotate(InterfaceOrientation orientation);
  void enterBackground();
  void enterForeground();
  // Moves the clock on by `seconds` in steps of a frame (when the clock is
  // virtual), pumping the main queue after each step.
  void advance(double seconds);

 private:
  std::shared_ptr<Window> window_;
  int nextTouch_ = 1;
};

}  // namespace plat
