// Wheel scrolling: the innermost scroll view that can move takes the step,
// within its resting range, and hands on only what it could not take.
#include <gtest/gtest.h>

#include "Platform/UI/ScrollView.h"
#include "Platform/UI/ScrollWheel.h"
#include "Platform/UI/Window.h"

namespace {

using namespace plat;

class Recorder : public ScrollViewDelegate {
 public:
  void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
  int scrolls = 0;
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
