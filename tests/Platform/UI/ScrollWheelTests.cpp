// Wheel scrolling: the innermost scroll view that can move takes the step,
// within its resting range, and hands on only what it could not take; a
// view that takes wheel pulls is pulled past its edge like a drag.
#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/ScrollWheel.h"
#include "Platform/UI/Window.h"

namespace {

using namespace plat;

class Recorder : public ScrollViewDelegate {
 public:
  void scrollViewDidScroll(ScrollView& view) override {
    ++scrolls;
    if (view.isDragging()) deepest = std::min(deepest, view.contentOffset().y);
  }
  void scrollViewWillBeginDragging(ScrollView&) override { ++dragsBegun; }
  void scrollViewDidEndDragging_willDecelerate(ScrollView&, bool decelerate) override {
    ++dragsEnded;
    decelerates = decelerate;
  }
  int scrolls = 0, dragsBegun = 0, dragsEnded = 0;
  bool decelerates = false;
  float deepest = 0;  // the furthest offset above the start while dragged
};

class ScrollWheelTest : public testing::Test {
 protected:
  void SetUp() override {
    window = Window::windowWithFrame(RectMake(0, 0, 320, 480));
    outer = ScrollView::scrollViewWithFrame(RectMake(0, 0, 320, 480));
    outer->setContentSize(Size{320, 1000});
    window->addSubview(outer);
    inner = ScrollView::scrollViewWithFrame(RectMake(10, 100, 300, 200));
    inner->setContentSize(Size{300, 300});
    inner->setDelegate(recorder);
    outer->addSubview(inner);
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<ScrollView> outer, inner;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(ScrollWheelTest, TheInnermostViewTakesTheStepAndPassesOnTheRest) {
  EXPECT_TRUE(scrollWheelInWindow_atLocation_delta(*window, Point{50, 150}, 0, 40));
  EXPECT_EQ(inner->contentOffset().y, 40);
  EXPECT_EQ(outer->contentOffset().y, 0);
  EXPECT_EQ(recorder->scrolls, 1) << "the delegate hears the move";
  // 60 of the next 100 reach the inner view's end; 40 go to the outer one.
  scrollWheelInWindow_atLocation_delta(*window, Point{50, 150}, 0, 100);
  EXPECT_EQ(inner->contentOffset().y, 100);
  EXPECT_EQ(outer->contentOffset().y, 40);
  // Back up: the inner view first again.
  scrollWheelInWindow_atLocation_delta(*window, Point{50, 150 - 40}, 0, -30);
  EXPECT_EQ(inner->contentOffset().y, 70);
  EXPECT_EQ(outer->contentOffset().y, 40);
  // Outside the inner view only the outer one moves, and not past its start.
  scrollWheelInWindow_atLocation_delta(*window, Point{50, 400}, 0, -500);
  EXPECT_EQ(outer->contentOffset().y, 0);
  EXPECT_EQ(inner->contentOffset().y, 70);
  EXPECT_FALSE(scrollWheelInWindow_atLocation_delta(*window, Point{50, 400}, 0, -40)) << "nothing left to move";
}

// A view pulled past its start comes back inside by more than the step;
// the outer view must not take the difference the other way.
TEST_F(ScrollWheelTest, AViewOutsideItsRangeComesBackWithoutMovingTheOuterOne) {
  outer->setContentOffset(Point{0, 50});
  inner->setContentOffset(Point{0, -20});
  scrollWheelInWindow_atLocation_delta(*window, Point{50, 100}, 0, 10);
  EXPECT_EQ(inner->contentOffset().y, 0);
  EXPECT_EQ(outer->contentOffset().y, 50);
}

// Moves the virtual clock and runs the timers that came due.
void advance(double seconds) {
  for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
    VirtualClock::advanceSeconds(0.01);
    int64_t next = 0;
    while (MainLoop::runTurn(next)) {
    }
  }
}

// At its start, a view that takes wheel pulls is pulled above it at half
// the wheel's movement, as a drag; when the wheel rests the drag ends and
// the content comes back. Without the setting the wheel stops at the edge.
TEST_F(ScrollWheelTest, AViewThatTakesWheelPullsIsPulledPastItsStartUntilTheWheelRests) {
  ScopedVirtualClock clock;
  inner->setTakesWheelPulls(true);
  EXPECT_TRUE(scrollWheelInWindow_atLocation_delta(*window, Point{50, 150}, 0, -40));
  EXPECT_TRUE(inner->isDragging());
  EXPECT_EQ(recorder->dragsBegun, 1);
  EXPECT_EQ(inner->contentOffset().y, -20);
  EXPECT_EQ(outer->contentOffset().y, 0) << "the pull is the inner view's";
  advance(0.1);
  scrollWheelInWindow_atLocation_delta(*window, Point{50, 150}, 0, -80);
  EXPECT_EQ(inner->contentOffset().y, -60);
  EXPECT_EQ(recorder->dragsBegun, 1) << "one pull while the wheel keeps turning";
  advance(0.2);
  EXPECT_TRUE(inner->isDragging()) << "the rest is counted from the last step";
  advance(0.1);
  EXPECT_FALSE(inner->isDragging());
  EXPECT_EQ(recorder->dragsEnded, 1);
  EXPECT_TRUE(recorder->decelerates) << "it comes back";
  EXPECT_EQ(recorder->deepest, -60);
  advance(0.5);
  EXPECT_EQ(inner->contentOffset().y, 0);
  EXPECT_FALSE(inner->isDecelerating());

  // Turned back during a pull, the wheel undoes it at full speed and ends it
  // at the edge.
  scrollWheelInWindow_atLocation_delta(*window, Point{50, 150}, 0, -40);
  scrollWheelInWindow_atLocation_delta(*window, Point{50, 150}, 0, 30);
  EXPECT_EQ(inner->contentOffset().y, 0);
  EXPECT_FALSE(inner->isDragging());
  EXPECT_EQ(recorder->dragsEnded, 2);

  // Without pulls the wheel goes no further than the start.
  inner->setTakesWheelPulls(false);
  EXPECT_FALSE(scrollWheelInWindow_atLocation_delta(*window, Point{50, 150}, 0, -40));
  EXPECT_EQ(inner->contentOffset().y, 0);
  EXPECT_FALSE(inner->isDragging());
}

TEST_F(ScrollWheelTest, ADisabledOrShortViewLetsTheWheelThrough) {
  inner->setScrollEnabled(false);
  scrollWheelInWindow_atLocation_delta(*window, Point{50, 150}, 0, 40);
  EXPECT_EQ(inner->contentOffset().y, 0);
  EXPECT_EQ(outer->contentOffset().y, 40);
  inner->setScrollEnabled(true);
  inner->setContentSize(Size{300, 100});  // shorter than the view: nowhere to go
  scrollWheelInWindow_atLocation_delta(*window, Point{50, 110}, 0, 40);
  EXPECT_EQ(inner->contentOffset().y, 0);
  EXPECT_EQ(outer->contentOffset().y, 80);
  // Sideways: the inner content is as wide as the view, the outer too.
  EXPECT_FALSE(scrollWheelInWindow_atLocation_delta(*window, Point{50, 110}, 30, 0));
}

}  // namespace

namespace {

using namespace plat;

// A zoomable picture in a scroll view, as a photo viewer has it.
class Zoomable : public ScrollViewDelegate {
 public:
  std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override { return content; }
  std::shared_ptr<View> content;
};

TEST(ZoomWheel, CtrlWheelZoomsWithinTheLimitsKeepingThePointUnderThePointer) {
  auto window = Window::windowWithFrame(RectMake(0, 0, 320, 480));
  auto scroll = ScrollView::scrollViewWithFrame(RectMake(0, 0, 320, 480));
  auto zoomable = std::make_shared<Zoomable>();
  zoomable->content = View::viewWithFrame(RectMake(0, 0, 640, 960));
  scroll->addSubview(zoomable->content);
  scroll->setDelegate(zoomable);
  scroll->setMinimumZoomScale(0.5f);
  scroll->setMaximumZoomScale(2);
  scroll->setZoomScale(0.5f);
  window->addSubview(scroll);

  const Point pointer{100, 200};
  auto contentUnderPointer = [&] {
    const Point o = scroll->contentOffset();
    return Point{(o.x + pointer.x) / scroll->zoomScale(), (o.y + pointer.y) / scroll->zoomScale()};
  };
  const Point before = contentUnderPointer();
  ASSERT_TRUE(zoomWheelInWindow_atLocation_steps(*window, pointer, 1));
  EXPECT_FLOAT_EQ(scroll->zoomScale(), 0.5f * kZoomWheelStepFactor);
  EXPECT_NEAR(contentUnderPointer().x, before.x, 0.01);
  EXPECT_NEAR(contentUnderPointer().y, before.y, 0.01);
  // Far in stops at the limit; out again stops at the other one.
  zoomWheelInWindow_atLocation_steps(*window, pointer, 20);
  EXPECT_FLOAT_EQ(scroll->zoomScale(), 2);
  EXPECT_FALSE(zoomWheelInWindow_atLocation_steps(*window, pointer, 1)) << "already at the most";
  zoomWheelInWindow_atLocation_steps(*window, pointer, -40);
  EXPECT_FLOAT_EQ(scroll->zoomScale(), 0.5f);

  // A scroll view that does not zoom is left alone.
  auto plain = ScrollView::scrollViewWithFrame(RectMake(0, 0, 320, 480));
  plain->setContentSize(Size{320, 2000});
  auto other = Window::windowWithFrame(RectMake(0, 0, 320, 480));
  other->addSubview(plain);
  EXPECT_FALSE(zoomWheelInWindow_atLocation_steps(*other, pointer, 1));
  EXPECT_EQ(plain->zoomScale(), 1);
}

}  // namespace
