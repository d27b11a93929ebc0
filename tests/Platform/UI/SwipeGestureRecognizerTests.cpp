// Swipes: a fast drag far enough in a direction the recogniser takes, and
// the arrow keys standing for swipes of the view under the pointer.
#include "Platform/UI/SwipeGestureRecognizer.h"

#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"

namespace plat {
namespace {

// Drives swipe recognisers on one full-window view in two ways: scripted drags, whose distance,
// speed and slant decide the result, and KeyCommandSwipe, which needs only a point and a
// direction. Both run on a virtual clock, so a drag's seconds are exact and cost no real time.
// Queued main-loop work is drained in TearDown, while the clock, window and view still exist.
class SwipeFixture : public testing::Test {
 protected:
  void SetUp() override {
    window_ = Window::windowWithFrame(RectMake(0, 0, 320, 480));
    view_ = View::viewWithFrame(RectMake(0, 0, 320, 480));
    window_->addSubview(view_);
  }
  void TearDown() override { pumpMainQueueUntilIdle(); }
  ScopedVirtualClock clock_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<View> view_;
};

TEST_F(SwipeFixture, AFastDragFarEnoughInATakenDirectionIsASwipe) {
  const Point p{160, 240};
  // Directions are bits and can be combined. With y growing downwards, {160, 140} is 100 points up
  // from the start. The refused upward drags each spoil one thing: "too short" covers 30 points,
  // "too slow" takes 2 s for its 100, and "too slanted" goes 60 sideways for 80 up.
  const struct {
    const char* name;
    uint32_t direction;
    Point to;
    double seconds;
    bool swiped;
  } cases[] = {
      {"up", kSwipeGestureRecognizerDirectionUp, {160, 140}, 0.1, true},
      {"down", kSwipeGestureRecognizerDirectionDown, {160, 340}, 0.1, true},
      {"left", kSwipeGestureRecognizerDirectionLeft, {60, 240}, 0.1, true},
      {"right", kSwipeGestureRecognizerDirectionRight, {260, 240}, 0.1, true},
      {"up wanted, down given", kSwipeGestureRecognizerDirectionUp, {160, 340}, 0.1, false},
      {"too short", kSwipeGestureRecognizerDirectionUp, {160, 210}, 0.1, false},
      {"too slow", kSwipeGestureRecognizerDirectionUp, {160, 140}, 2.0, false},
      {"too slanted", kSwipeGestureRecognizerDirectionUp, {100, 160}, 0.1, false},
      {"either way, down", kSwipeGestureRecognizerDirectionUp | kSwipeGestureRecognizerDirectionDown, {160, 340}, 0.1,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto swipe = SwipeGestureRecognizer::swipeGestureRecognizer();
    swipe->setDirection(c.direction);
    int swipes = 0;
    swipe->addTarget_action([&swipes](GestureRecognizer& r) {
      // The action may be called for other states too, so only the recognised one is counted.
      if (r.state() == kGestureRecognizerStateRecognized) ++swipes;
    });
    view_->addGestureRecognizer(swipe);
    InputScript script(window_);
    script.drag(p, c.to, 10, c.seconds);
    script.advance(0.5);
    EXPECT_EQ(swipes, c.swiped ? 1 : 0);
    // Holds for the refused drags as well: whatever the outcome, the recogniser is ready for
    // another touch.
    EXPECT_EQ(swipe->state(), GestureRecognizerState::Possible);
    // The action holds a reference to this round's counter, so the recogniser must be off the view
    // before the next case drags across it.
    view_->removeGestureRecognizer(swipe);
  }
}

TEST_F(SwipeFixture, AnArrowKeyIsASwipeOfTheViewUnderThePointerOrAViewAroundIt) {
  // Covers the top 100 points and has no recogniser of its own, so a key swipe at (50, 50) has to
  // find the one on view_ around it. At (50, 300) view_ itself is under the pointer.
  auto inner = View::viewWithFrame(RectMake(0, 0, 320, 100));
  view_->addSubview(inner);
  auto up = SwipeGestureRecognizer::swipeGestureRecognizer();
  up->setDirection(kSwipeGestureRecognizerDirectionUp);
  int ups = 0;
  up->addTarget_action([&ups](GestureRecognizer&) { ++ups; });
  view_->addGestureRecognizer(up);
  EXPECT_TRUE(KeyCommandSwipe(window_, Point{50, 50}, kSwipeGestureRecognizerDirectionUp));
  EXPECT_EQ(ups, 1);
  EXPECT_FALSE(KeyCommandSwipe(window_, Point{50, 50}, kSwipeGestureRecognizerDirectionDown));
  up->setEnabled(false);
  EXPECT_FALSE(KeyCommandSwipe(window_, Point{50, 50}, kSwipeGestureRecognizerDirectionUp));
  // Still 1, so neither the wrong direction nor the disabled recogniser ran the action.
  EXPECT_EQ(ups, 1);
  // And again, once it is back.
  up->setEnabled(true);
  EXPECT_TRUE(KeyCommandSwipe(window_, Point{50, 300}, kSwipeGestureRecognizerDirectionUp));
  EXPECT_EQ(ups, 2);
}

}  // namespace
}  // namespace plat
