// A scroll view let go past its edge comes back to the edge as it is when
// the move ends (a pull view that shows itself on the way moves the edge),
// and lands on it exactly, not a rounding short or past it, also when the
// edge moves in the step that finds the content past it.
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

// The edge can move in the very step that finds the content past it: a
// pull view that sees the drag has ended starts its refresh there and
// shows itself. Let go with speed or slowly, the content rests on the edge
// as it is after that step.
TEST_F(ScrollViewBounceTest, AReleasePastTheTopRestsOnTheEdgeThatTheFirstMoveAfterItShows) {
  // Shows a 60-point view above the content at the first move after the
  // drag's end.
  struct ShowsAHeaderWhenLetGo : ScrollViewDelegate {
    void scrollViewDidScroll(ScrollView& view) override {
      if (view.isDragging() || view.contentInset().top != 0) return;
      view.setContentInset(EdgeInsets{60, 0, 0, 0});
    }
  };
  auto delegate = std::make_shared<ShowsAHeaderWhenLetGo>();
  scroll->setDelegate(delegate);
  for (const double seconds : {0.3, 1.2, 20.0}) {
    SCOPED_TRACE(seconds);
    scroll->setContentInset(EdgeInsets{0, 0, 0, 0});
    scroll->setContentOffset(Point{0, 0});
    InputScript input(window);
    input.drag(Point{160, 50}, Point{160, 350}, 20, seconds);
    input.advance(2);
    EXPECT_EQ(scroll->contentInset().top, 60);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(scroll->contentOffset().y, -60) << "the shown view in sight";
  }
}

}  // namespace
