#include "Platform/UI/SwipeGestureRecognizer.h"

#include <cmath>

#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

namespace plat {

std::shared_ptr<SwipeGestureRecognizer> SwipeGestureRecognizer::swipeGestureRecognizer() {
  return std::shared_ptr<SwipeGestureRecognizer>(new SwipeGestureRecognizer());
}

uint32_t SwipeGestureRecognizer::recognizedDirection(Point now) const {
  const float dx = now.x - start_.x, dy = now.y - start_.y;
  const float ax = std::fabs(dx), ay = std::fabs(dy);
  uint32_t found = 0;
  if (ax >= kMinimumDistance && ax >= kMinimumDirectionRatio * ay)
    found = dx > 0 ? kSwipeGestureRecognizerDirectionRight : kSwipeGestureRecognizerDirectionLeft;
  else if (ay >= kMinimumDistance && ay >= kMinimumDirectionRatio * ax)
    found = dy > 0 ? kSwipeGestureRecognizerDirectionDown : kSwipeGestureRecognizerDirectionUp;
  return found & direction_;
}

void SwipeGestureRecognizer::touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event&) {
  if (state() != GestureRecognizerState::Possible) return;
  if (touches.size() != 1 || numberOfTouches() > 1) {
    setState(GestureRecognizerState::Failed);
    return;
  }
  start_ = touches.front()->locationInView(nullptr);
  startNanos_ = touches.front()->timestampNanos();
}

void SwipeGestureRecognizer::touchesMoved_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event&) {
  if (state() != GestureRecognizerState::Possible) return;
  const auto& touch = touches.front();
  // A slow drag is a pan, not a swipe.
  if ((touch->timestampNanos() - startNanos_) * 1e-9 > kMaximumDuration) {
    setState(GestureRecognizerState::Failed);
    return;
  }
  if (recognizedDirection(touch->locationInView(nullptr))) setState(GestureRecognizerState::Ended);
}

void SwipeGestureRecognizer::touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event&) {
  if (state() != GestureRecognizerState::Possible) return;
  const auto& touch = touches.front();
  const bool inTime = (touch->timestampNanos() - startNanos_) * 1e-9 <= kMaximumDuration;
  setState(inTime && recognizedDirection(touch->locationInView(nullptr)) ? GestureRecognizerState::Ended
                                                                         : GestureRecognizerState::Failed);
}

void SwipeGestureRecognizer::touchesCancelled_withEvent(const std::vector<std::shared_ptr<Touch>>&, const Event&) {
  if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
}

bool SwipeGestureRecognizer::recognizeKeySwipeInDirection(uint32_t direction) {
  if (!isEnabled() || !(direction & direction_) || state() != GestureRecognizerState::Possible) return false;
  setState(GestureRecognizerState::Ended);
  reset();
  return true;
}

bool KeyCommandSwipe(const std::shared_ptr<Window>& window, Point pointer, uint32_t direction) {
  if (!window) return false;
  for (auto view = window->hitTest_withEvent(pointer, nullptr); view; view = view->superview()) {
    for (const auto& recognizer : view->gestureRecognizers()) {
      auto swipe = std::dynamic_pointer_cast<SwipeGestureRecognizer>(recognizer);
      if (swipe && swipe->recognizeKeySwipeInDirection(direction)) return true;
    }
  }
  return false;
}

}  // namespace plat
