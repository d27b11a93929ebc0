// A scroll view let go past its edge comes back to the edge as it is when
// the move ends (a pull view that shows itself on the way moves the edge),
// and lands on it exactly, not a rounding short or past it.
#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Window.h"

namespace {

using namespace plat;

class ScrollViewBounceTest : public testing::Test {
 protected:
  void SetUp() override {
    window = Window::windowWithFrame(RectMake(0, 0, 320, 480));
    scroll = ScrollView::scrollViewWithFrame(RectMake(0, 0, 320, 400));
    scroll->setContentSize(Size{320, 1000});
    window->addSubview(scroll);
  }
  void TearDown() override { MainLoop::drainMainQueue(); }
  ScopedVirtualClock clock;
  std::shared_ptr<Window> window;
  std::shared_ptr<ScrollView> scroll;
};

TEST_F(ScrollViewBounceTest, ABounceBackLandsExactlyOnTheEdgeEvenWhenTheEdgeMovesOnTheWay) {
  struct Case {
    float insetDuringBounce;  // the top inset set as the content comes back
  };
  for (const Case c : {Case{0}, Case{60}, Case{-37.3f}}) {
    SCOPED_TRACE(c.insetDuringBounce);
    scroll->setContentInset(EdgeInsets{0, 0, 0, 0});
    scroll->setContentOffset(Point{0, 0});
    InputScript input(window);
    input.drag(Point{160, 50}, Point{160, 333}, 17, 0.7);
    ASSERT_LT(scroll->contentOffset().y, 0) << "let go past the top";
    input.advance(0.05);
    scroll->setContentInset(EdgeInsets{c.insetDuringBounce, 0, 0, 0});
    input.advance(2);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(scroll->contentOffset().y, -c.insetDuringBounce) << "at the edge as it is now, exactly";
  }
}

}  // namespace
