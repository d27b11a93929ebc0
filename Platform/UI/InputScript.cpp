/*
 * Plays user input into a window and the first responder, moving time on after each step so that
 * what it set off can run before the next one. The action methods all end in advance, which
 * empties the main queue and steps a virtual clock frame by frame. A touch takes a fresh id from a
 * counter and keeps it from began to ended. Under a real clock advance pumps the queue once and
 * does not wait.
 */
#include "Platform/UI/InputScript.h"

#include <cmath>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/ScreenApplication.h"

namespace plat {

void InputScript::advance(double seconds) {
  constexpr int64_t kFrame = 1000000000LL / 60;
  int64_t left = static_cast<int64_t>(std::llround(seconds * 1e9));
  // Work the input has already queued runs at the current time, before the clock moves.
  pumpMainQueueUntilIdle();
  while (left > 0 && Clock::isVirtual()) {
    // The last step is whatever remains, so the total is exact: 0.05 s is 50,000,000 ns, three
    // frames of 16,666,666 ns and a step of 2 ns.
    const int64_t step = left < kFrame ? left : kFrame;
    VirtualClock::advance(step);
    left -= step;
    pumpMainQueueUntilIdle();
  }
}

void InputScript::tap(Point p) {
  const int id = nextTouch_++;
  window_->touchBegan(id, p, 1);
  advance(0.05);
  window_->touchEnded(id, p);
  advance(0.05);
}

void InputScript::doubleTap(Point p) {
  int id = nextTouch_++;
  window_->touchBegan(id, p, 1);
  advance(0.05);
  window_->touchEnded(id, p);
  advance(0.1);
  // The second touch starts 0.1 s after the first ended, under its own id, and passes 2 where the
  // first passed 1.
  id = nextTouch_++;
  window_->touchBegan(id, p, 2);
  advance(0.05);
  window_->touchEnded(id, p);
  advance(0.05);
}

void InputScript::longPress(Point p, double seconds) {
  const int id = nextTouch_++;
  window_->touchBegan(id, p, 1);
  advance(seconds);
  window_->touchEnded(id, p);
  advance(0.05);
}

void InputScript::drag(Point from, Point to, int steps, double seconds) {
  // The count divides both the time and the path, so it must be at least one.
  if (steps < 1) steps = 1;
  const int id = nextTouch_++;
  window_->touchBegan(id, from, 1);
  // Time moves before each touchMoved, which spreads the moves over the whole duration: 10 steps
  // in 0.3 s give one every 0.03 s. At i == steps f is 1, so the last move reaches `to`.
  for (int i = 1; i <= steps; ++i) {
    advance(seconds / steps);
    const float f = static_cast<float>(i) / steps;
    window_->touchMoved(id, Point{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
  }
  advance(0.02);
  window_->touchEnded(id, to);
  advance(0.05);
}

void InputScript::type(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The length of a UTF-8 sequence, from its first byte: 0xC3 >> 5 is 6, so "é" goes out as two
    // bytes in one call. A stray continuation byte counts as one, so the loop still moves on, and
    // the next line shortens a sequence cut off by the end of the text.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + n > text.size()) n = text.size() - i;
    // Looked up again for each character, as the one before may have moved the focus.
    if (auto r = Responder::currentFirstResponder()) r->insertText(text.substr(i, n));
    i += n;
    advance(0.05);
  }
}

void InputScript::pressDelete() {
  if (auto r = Responder::currentFirstResponder()) r->deleteBackward();
  advance(0.05);
}

void InputScript::pressKey(TextKey key, bool shift) {
  KeyCommandTextKey(key, shift);
  advance(0.05);
}

void InputScript::pressReturn(bool shift) {
  KeyCommandReturn(shift);
  advance(0.05);
}

void InputScript::pressControl(char letter) {
  KeyCommandEdit(letter);
  advance(0.05);
}

void InputScript::pressShakeKey() {
  KeyCommandShake(window_);
  advance(0.05);
}

void InputScript::compose(const std::string& text, size_t caret) {
  if (auto r = Responder::currentFirstResponder()) r->setMarkedText_selectedRange(text, TextRange{caret, 0});
  advance(0.05);
}

void InputScript::commit(const std::string& text) {
  if (auto r = Responder::currentFirstResponder()) r->insertText(text);
  advance(0.05);
}

void InputScript::showKeyboard() {
  ScreenApplication::sharedApplication()->showKeyboard();
  // Slightly longer than the animation, so that under a virtual clock its full duration has passed
  // on return.
  advance(kKeyboardAnimationDuration + 0.02);
}

void InputScript::hideKeyboard() {
  ScreenApplication::sharedApplication()->hideKeyboard();
  advance(kKeyboardAnimationDuration + 0.02);
}

void InputScript::rotate(InterfaceOrientation orientation) {
  DeviceOrientation d = DeviceOrientation::Portrait;
  switch (orientation) {
    case InterfaceOrientation::Portrait: d = DeviceOrientation::Portrait; break;
    case InterfaceOrientation::PortraitUpsideDown: d = DeviceOrientation::PortraitUpsideDown; break;
    case InterfaceOrientation::LandscapeLeft: d = DeviceOrientation::LandscapeLeft; break;
    case InterfaceOrientation::LandscapeRight: d = DeviceOrientation::LandscapeRight; break;
  }
  Device::currentDevice()->setOrientation(d);
  ScreenApplication::sharedApplication()->setStatusBarOrientation(orientation);
  advance(0.3);
}

void InputScript::enterBackground() {
  ScreenApplication::sharedApplication()->enterBackground();
  advance(0.05);
}

void InputScript::enterForeground() {
  ScreenApplication::sharedApplication()->enterForeground();
  advance(0.05);
}

}  // namespace plat
