// A swipe: one finger dragged fast enough and far enough in one direction.
// On the desktop the arrow keys stand for swipes too: the key's direction is
// offered to the swipe recognisers of the view under the pointer and of its
// superviews, the innermost first.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/UI/GestureRecognizer.h"

namespace plat {

class Window;

enum : uint32_t {
  kSwipeGestureRecognizerDirectionRight = 1 << 0,
  kSwipeGestureRecognizerDirectionLeft = 1 << 1,
  kSwipeGestureRecognizerDirectionUp = 1 << 2,
  kSwipeGestureRecognizerDirectionDown = 1 << 3,
};

class SwipeGestureRecognizer : public GestureRecognizer {
 public:
  static std::shared_ptr<SwipeGestureRecognizer> swipeGestureRecognizer();
  // One or more of the direction bits; right by default.
  uint32_t direction() const { return direction_; }
  void setDirection(uint32_t direction) { direction_ = direction; }

  // The drag must cover this distance along its direction, at least this
  // many times its sideways movement, within this time.
  static constexpr float kMinimumDistance = 50;
  static constexpr float kMinimumDirectionRatio = 2;
  static constexpr double kMaximumDuration = 0.5;

  // An arrow key's swipe: recognised at once when the recogniser takes the
  // direction and is enabled. True when it did.
  bool recognizeKeySwipeInDirection(uint32_t direction);

 protected:
  SwipeGestureRecognizer() = default;
  void touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesMoved_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesCancelled_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;

 private:
  // The direction bit the drag so far has recognised, 0 for none.
  uint32_t recognizedDirection(Point now) const;

  uint32_t direction_ = kSwipeGestureRecognizerDirectionRight;
  Point start_;
  int64_t startNanos_ = 0;
};

// The arrow key's swipe for the view under `pointer` (window points) and its
// superviews; true when a recogniser took it.
bool KeyCommandSwipe(const std::shared_ptr<Window>& window, Point pointer, uint32_t direction);

}  // namespace plat
