// The in-call view's layout: where the self view goes in each room state,
// connection and count; the strip's reserve beside the docked self view;
// the move area under the bottom bar and a floating self view kept inside
// it; which counts enable the strip and the self view's drag; the status
// line; the bar toggled by single taps while connected.
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/Responder.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Calls/KRATavloView.h"

namespace {

// The size of the whole view in points. The expected frames below are derived from it, together
// with the view's own bar and strip heights.
constexpr float kW = 320, kH = 480;

// Each selection is noted as true for an entity and false for none, which is enough to tell a
// choice from a dropped selection.
class Responder : public KRATavloParticipantsStateResponder {
 public:
  void changeLockedParticipant(const std::shared_ptr<KRMTavloParticipant>&) override {}
  void changeSelectedEntity(const KRATavloEntity& entity) override { selections.push_back(static_cast<bool>(entity)); }
  std::vector<bool> selections;
};

// The view is tested without its controller. Tests set the room state, connection and counts
// themselves, run layout and then read frames, so nothing depends on a call or on video.
class TavloViewLayoutTest : public ::testing::Test {
 protected:
  // Some tests call this again inside a loop to get a new view for each row. The device
  // orientation belongs to the process, so it is set to portrait before the view is made. The
  // responder is not replaced, and its noted selections carry over.
  void SetUp() override {
    plat::View::setAnimationsEnabled(false);
    plat::Device::currentDevice()->setOrientation(plat::DeviceOrientation::Portrait);
    // Each call makes a separate empty view, so the six parts can be told apart by their frames
    // and hidden flags.
    auto v = [] { return plat::View::viewWithFrame(plat::Rect{}); };
    view = KRATavloView::
        initWithTavloControlsView_selfView_notificationView_remoteSpeakerView_participantsListView_participantControlsView(
            v(), v(), v(), v(), v(), v());
    view->setFrame(plat::Rect{{0, 0}, {kW, kH}});
    view->setParticipantsStateResponder(responder);
    view->layoutSubviews();
  }
  void TearDown() override {
    plat::Device::currentDevice()->setOrientation(plat::DeviceOrientation::Portrait);
    plat::View::setAnimationsEnabled(true);
    plat::MainLoop::drainMainQueue();
  }
  plat::Rect selfFrame() const { return view->selfView()->frame(); }
  // Brings the view to a connected call with the given counts and lays it out at once, so frames
  // can be read straight after. It can be called repeatedly on one view to move from one pair of
  // counts to another.
  void inCall(uint32_t active, uint32_t invited) {
    view->setRoomState(KRATavloRoomStateInCall);
    view->setIsConnected(true);
    view->setActiveParticipantCount_invitedParticipantCount(active, invited);
    view->layoutSubviews();
  }
  std::shared_ptr<KRATavloView> view;
  std::shared_ptr<Responder> responder = std::make_shared<Responder>();
};

// The tolerance absorbs float rounding, which matters for the sizes in thirds and ninths. The text
// names the table row that failed.
void expectRect(plat::Rect actual, plat::Rect expected, const std::string& what) {
  EXPECT_NEAR(actual.origin.x, expected.origin.x, 0.01) << what;
  EXPECT_NEAR(actual.origin.y, expected.origin.y, 0.01) << what;
  EXPECT_NEAR(actual.size.width, expected.size.width, 0.01) << what;
  EXPECT_NEAR(actual.size.height, expected.size.height, 0.01) << what;
}

// A self view that is not shown is a zero rectangle at the bottom right corner, (320, 480).
// Floating, it is 75 by 100 in the corner of the move area, so x is 320 - 75 = 245. Docked, it
// shrinks to 50 by 66.67, 2 points from the right edge and 7 above the bar. Landscape keeps the
// height of the docked view and widens it to 88.89, a shape of 4 to 3.
TEST_F(TavloViewLayoutTest, TheSelfViewIsPlacedByRoomStateConnectionAndCounts) {
  // With the bar showing, the area the self view may use ends where the bar begins.
  const float moveBottom = kH - KRATavloView::kBarHeight;
  const struct {
    const char* what;
    int32_t room;
    bool connected;
    uint32_t active, invited;
    bool landscape;
    plat::Rect self;
    bool remoteShown;
  } cases[] = {
      {"before media", KRATavloRoomStateNotConnected, false, 1, 0, false, {{kW, kH}, {0, 0}}, false},
      {"media lost", KRATavloRoomStateInCall, false, 1, 0, false, {{0, 0}, {kW, kH}}, false},
      {"nobody else", KRATavloRoomStateInCall, true, 0, 0, false, {{0, 0}, {kW, kH}}, false},
      {"one other, floating", KRATavloRoomStateInCall, true, 1, 0, false, {{kW - 75, moveBottom - 100}, {75, 100}}, true},
      {"one other, landscape", KRATavloRoomStateInCall, true, 1, 0, true, {{kW - 100, moveBottom - 75}, {100, 75}}, true},
      {"two others, docked", KRATavloRoomStateInCall, true, 2, 0, false,
       {{kW - 50 - 2, moveBottom - 200.0f / 3 - 7}, {50, 200.0f / 3}}, true},
      {"two others, landscape docked", KRATavloRoomStateInCall, true, 2, 0, true,
       {{kW - 800.0f / 9 - 2, moveBottom - 200.0f / 3 - 7}, {800.0f / 9, 200.0f / 3}}, true},
      {"leaving", KRATavloRoomStateLeaving, true, 1, 0, false, {{kW, kH}, {0, 0}}, false},
  };
  for (const auto& c : cases) {
    // A floating self view keeps its place between layouts, so each row needs a new view or it
    // would start from the placement of the row before.
    SetUp();
    plat::Device::currentDevice()->setOrientation(c.landscape ? plat::DeviceOrientation::LandscapeLeft
                                                              : plat::DeviceOrientation::Portrait);
    // From a full-screen self view, as a call comes up.
    view->setRoomState(KRATavloRoomStateInCall);
    view->setIsConnected(true);
    view->layoutSubviews();
    // The row's values are applied after the full-screen layout and with no layout in between, so
    // the single pass below goes straight from full screen to the expected placement.
    view->setActiveParticipantCount_invitedParticipantCount(c.active, c.invited);
    view->setIsConnected(c.connected);
    view->setRoomState(c.room);
    view->layoutSubviews();
    expectRect(selfFrame(), c.self, c.what);
    // The remote speaker appears only when the self view is small; when the self view fills the
    // screen or is put away, it is hidden.
    EXPECT_EQ(view->remoteSpeakerView()->isHidden(), !c.remoteShown) << c.what;
  }
}

// Only the device orientation changes; the view stays 320 wide. In portrait the strip gets 320 -
// 50 - 2 = 268 points, in landscape 320 - 88.89 - 2 = 229.11. Both directions of each orientation
// must give the same result.
TEST_F(TavloViewLayoutTest, TheStripLeavesTheDockedSelfViewsWidthInEitherLandscapeAndPortrait) {
  const struct {
    plat::DeviceOrientation orientation;
    float reserve;
  } cases[] = {{plat::DeviceOrientation::Portrait, 50},
               {plat::DeviceOrientation::PortraitUpsideDown, 50},
               {plat::DeviceOrientation::LandscapeLeft, 800.0f / 9},
               {plat::DeviceOrientation::LandscapeRight, 800.0f / 9}};
  for (const auto& c : cases) {
    plat::Device::currentDevice()->setOrientation(c.orientation);
    // The view is reused from row to row, and this runs the layout again for the orientation just
    // set.
    inCall(2, 0);
    const plat::Rect strip = view->participantListView()->frame();
    EXPECT_FALSE(view->participantListView()->isHidden());
    // The self view's width and its 2 points to the edge (the strip's own
    // right margin is the gap between the two).
    EXPECT_NEAR(strip.size.width, kW - c.reserve - 2, 0.01);
    EXPECT_NEAR(strip.size.height, KRATavloView::kStripHeight, 0.01);
    EXPECT_NEAR(strip.maxY(), kH - KRATavloView::kBarHeight, 0.01);
    EXPECT_NEAR(selfFrame().origin.x, strip.maxX(), 0.01);
  }
}

TEST_F(TavloViewLayoutTest, AFullScreenSelfViewLetsTheStripSpanTheWholeWidth) {
  // Invitees only: the strip shows, the self view stays full screen.
  inCall(0, 2);
  EXPECT_TRUE(view->isParticipantListActive());
  // Nothing is docked beside the strip, so neither the self view's width nor its 2 points are
  // taken off.
  EXPECT_NEAR(view->participantListView()->frame().size.width, kW, 0.01);
}

// The self view's shape follows this orientation. Lying flat says nothing about portrait or
// landscape, so the last value that did is kept and the shape does not jump.
TEST_F(TavloViewLayoutTest, FaceUpKeepsTheLastOfTheFourOrientations) {
  plat::Device::currentDevice()->setOrientation(plat::DeviceOrientation::LandscapeRight);
  EXPECT_EQ(view->deviceOrientation(), KRATavloOrientationLandscapeRight);
  plat::Device::currentDevice()->setOrientation(plat::DeviceOrientation::FaceUp);
  EXPECT_EQ(view->deviceOrientation(), KRATavloOrientationLandscapeRight);
}

// The strip is enabled by any invitee or by two active participants. Dragging needs exactly one
// active participant and no invitee, the one case where the self view floats. Swiping up is
// enabled whenever dragging is not, so that the two do not compete for one finger, and swiping
// down goes with the strip.
TEST_F(TavloViewLayoutTest, CountsEnableTheStripAndTheDragOfTheSelfView) {
  const struct {
    uint32_t active, invited;
    bool strip, drag;
  } cases[] = {{0, 0, false, false}, {1, 0, false, true}, {0, 1, true, false}, {0, 3, true, false},
               {1, 1, true, false},  {2, 0, true, false}, {3, 2, true, false}};
  for (const auto& c : cases) {
    SetUp();
    inCall(5, 5);  // from other counts, so that each row is a change
    inCall(c.active, c.invited);
    EXPECT_EQ(view->isParticipantListEnabled(), c.strip) << c.active << "+" << c.invited;
    EXPECT_EQ(view->selfPanGestureRecognizer()->isEnabled(), c.drag) << c.active << "+" << c.invited;
    EXPECT_EQ(view->selfSwipeUpGestureRecognizer()->isEnabled(), !c.drag) << c.active << "+" << c.invited;
    EXPECT_EQ(view->selfSwipeDownGestureRecognizer()->isEnabled(), c.strip) << c.active << "+" << c.invited;
  }
}

TEST_F(TavloViewLayoutTest, AFloatingSelfViewKeepsItsPlaceInTheMoveAreaWhenTheBarGoes) {
  inCall(1, 0);
  // Dragged to the middle of the area.
  view->moveSelfViewBy(plat::Point{-120, -150});
  // Place and area are both taken before the bar goes, since the expected position is worked out
  // from the old area.
  const plat::Rect before = selfFrame();
  const plat::Rect oldArea = view->selfViewMoveBounds();
  // Hiding the bar lets the move area grow to the full height of the view. Without animation, the
  // new frame can be read right after layout.
  view->setControlVisibility_animated(false, false);
  view->layoutSubviews();
  const plat::Rect newArea = view->selfViewMoveBounds();
  EXPECT_NEAR(newArea.size.height, kH, 0.01);
  const float oldCenterY = before.origin.y + before.size.height / 2;
  // Both areas start at y 0, so the centre just scales by the ratio of the heights. The width is
  // the same before and after, which is why x must not move.
  const float expectedY = newArea.size.height / oldArea.size.height * oldCenterY;
  EXPECT_NEAR(selfFrame().origin.y + selfFrame().size.height / 2, expectedY, 0.01);
  EXPECT_NEAR(selfFrame().origin.x, before.origin.x, 0.01);
}

// A drag moves the self view by the given distance and then pushes it back to the nearest edge.
// 500 points from the bottom right corner leave it in that corner, and 900 back are more than the
// area holds in either direction, so it ends at the origin.
TEST_F(TavloViewLayoutTest, ADragPastTheEdgePushesTheSelfViewBackInside) {
  inCall(1, 0);
  view->moveSelfViewBy(plat::Point{500, 500});
  const plat::Rect area = view->selfViewMoveBounds();
  EXPECT_NEAR(selfFrame().maxX(), area.maxX(), 0.01);
  EXPECT_NEAR(selfFrame().maxY(), area.maxY(), 0.01);
  view->moveSelfViewBy(plat::Point{-900, -900});
  EXPECT_NEAR(selfFrame().origin.x, 0, 0.01);
  EXPECT_NEAR(selfFrame().origin.y, 0, 0.01);
}

TEST_F(TavloViewLayoutTest, AnEmptyMoveAreaIsNoAreaToMapFrom) {
  // Laid out before the view had a size: the first small placement's area
  // is empty, and mapping from it would divide by zero.
  view->setFrame(plat::Rect{{0, 0}, {0, 0}});
  // Entering the call at zero size makes the first small placement happen with an empty area, the
  // case under test.
  inCall(1, 0);
  view->setControlVisibility_animated(false, false);
  view->setFrame(plat::Rect{{0, 0}, {kW, kH}});
  view->layoutSubviews();
  // It docks at the bottom right, as at a first small placement, instead
  // of being mapped by an infinite factor.
  const plat::Rect self = selfFrame();
  EXPECT_TRUE(std::isfinite(self.origin.x) && std::isfinite(self.origin.y));
  // The bar is hidden, so the area reaches the bottom of the view: x is 320 - 75 = 245 and y is
  // 480 - 100 = 380.
  expectRect(self, plat::Rect{{kW - 75, kH - 100}, {75, 100}}, "docked");
}

TEST_F(TavloViewLayoutTest, TheCentreMapsProportionallyAndNotFromAnEmptyArea) {
  view->selfView()->setFrame(plat::Rect{{40, 60}, {20, 40}});  // centre (50, 80)
  // The centre keeps its relative place: 50 of 100 is half, so x becomes 10 + 200 / 2 = 110, and
  // 80 of 200 is two fifths, so y becomes 0.4 * 100 = 40.
  const plat::Point mapped = view->selfViewCenterFromMoveBounds_toMoveBounds(plat::Rect{{0, 0}, {100, 200}},
                                                                            plat::Rect{{10, 0}, {200, 100}});
  EXPECT_NEAR(mapped.x, 110, 0.01);
  EXPECT_NEAR(mapped.y, 40, 0.01);
  // One missing dimension is enough to make an area empty, so zero width and zero height are each
  // tried alone. In every case the centre stays at (50, 80) instead of being divided by zero.
  for (const plat::Rect empty : {plat::Rect{{0, 0}, {0, 0}}, plat::Rect{{0, 0}, {100, 0}}, plat::Rect{{5, 5}, {0, 50}}}) {
    const plat::Point kept = view->selfViewCenterFromMoveBounds_toMoveBounds(empty, plat::Rect{{0, 0}, {320, 480}});
    EXPECT_NEAR(kept.x, 50, 0.01);
    EXPECT_NEAR(kept.y, 80, 0.01);
  }
}

// The area spans x 10 to 110 and y 20 to 220. A rectangle at (105, 215) of size 10 would end at
// (115, 225), so it moves back to (100, 210). In the last row x is too small and y too large, and
// each axis is corrected by itself: 10, and 220 - 30 = 190.
TEST_F(TavloViewLayoutTest, ConstrainRectKeepsTheSizeAndMovesInsideTheArea) {
  const plat::Rect area{{10, 20}, {100, 200}};
  const struct {
    plat::Rect in, out;
  } cases[] = {{{{0, 0}, {10, 10}}, {{10, 20}, {10, 10}}},
               {{{50, 50}, {10, 10}}, {{50, 50}, {10, 10}}},
               {{{105, 215}, {10, 10}}, {{100, 210}, {10, 10}}},
               {{{-5, 300}, {20, 30}}, {{10, 190}, {20, 30}}}};
  for (const auto& c : cases) expectRect(KRATavloView::constrainRect_toRect(c.in, area), c.out, "constrain");
}

// The docked self view sits beside the strip, so the two are hidden and shown as one.
TEST_F(TavloViewLayoutTest, SwipingTheStripDownHidesTheSmallSelfViewAndUpBringsBoth) {
  inCall(2, 0);
  view->hideParticipantStrip();
  // Whether the parts are hidden is settled in layout, so it is run after each change and before
  // the flags are read.
  view->layoutSubviews();
  EXPECT_FALSE(view->isParticipantListActive());
  EXPECT_TRUE(view->participantListView()->isHidden());
  EXPECT_TRUE(view->selfView()->isHidden());
  view->showParticipantStrip();
  view->layoutSubviews();
  EXPECT_TRUE(view->isParticipantListActive());
  EXPECT_FALSE(view->selfView()->isHidden());
}

TEST_F(TavloViewLayoutTest, NoStatusTextHidesTheLineAndStopsItsSpinner) {
  view->setStatusLabelText_showSpinner(std::string("Calling"), true);
  EXPECT_FALSE(view->statusLabel()->isHidden());
  EXPECT_TRUE(view->statusLabel()->hasSpinner());
  // A spinner is asked for, but without a text there is no line to carry it, so the missing text
  // wins.
  view->setStatusLabelText_showSpinner(std::nullopt, true);
  EXPECT_TRUE(view->statusLabel()->isHidden());
  EXPECT_FALSE(view->statusLabel()->hasSpinner());
}

// Each tap that must do nothing fails one condition: the first comes before the call is connected,
// the second is a double tap, and the third lands at y 470, on the bar and outside the move area.
// Only then do two proper taps hide the bar and bring it back.
TEST_F(TavloViewLayoutTest, OnlyASingleTapInsideTheMoveAreaWhileConnectedTogglesTheBar) {
  auto window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {kW, kH}});
  window->addSubview(view);
  // The touch is placed in window coordinates and handed straight to the view's touch handler, so
  // no gesture recognizer has a say in the outcome.
  auto tap = [&](plat::Point at, int taps) {
    auto touch = std::make_shared<plat::Touch>(window, at, 0);
    touch->setTapCount(taps);
    view->touchesEnded_withEvent(std::vector<std::shared_ptr<plat::Touch>>{touch}, plat::Event{});
  };
  // Before media: nothing.
  tap({100, 100}, 1);
  EXPECT_TRUE(view->isControlUIVisible());
  inCall(1, 0);
  tap({100, 100}, 2);
  EXPECT_TRUE(view->isControlUIVisible());
  tap({100, kH - 10}, 1);  // on the bar
  EXPECT_TRUE(view->isControlUIVisible());
  tap({100, 100}, 1);
  EXPECT_FALSE(view->isControlUIVisible());
  // The bar's view may be hidden at once or only by the next layout; either way counts.
  EXPECT_TRUE(view->tavloControlsView()->isHidden() || (view->layoutSubviews(), view->tavloControlsView()->isHidden()));
  tap({100, 100}, 1);
  EXPECT_TRUE(view->isControlUIVisible());
}

// The strip ends right above the bar, so a tap on it would otherwise pass for a single tap on the
// picture and hide the bar.
TEST_F(TavloViewLayoutTest, ATapThatEndsOnTheStripLeavesTheBar) {
  auto window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {kW, kH}});
  window->addSubview(view);
  inCall(2, 0);
  view->layoutSubviews();
  ASSERT_TRUE(view->isParticipantListActive());
  // A tile's touch comes up from the tile inside the strip.
  auto tile = plat::View::viewWithFrame(plat::Rect{{0, 0}, {60, 60}});
  view->participantListView()->addSubview(tile);
  // The middle of the 60 by 60 tile, converted to the window because touches are placed there.
  const plat::Point inStrip = tile->convertPoint_toView(plat::Point{30, 30}, window);
  auto touch = std::make_shared<plat::Touch>(window, inStrip, 0);
  touch->setTapCount(1);
  // The touch belongs to the tile, a child of the strip, and not to the strip itself, so comparing
  // the touched view with the strip alone would not be enough.
  touch->setView(tile);
  view->touchesEnded_withEvent(std::vector<std::shared_ptr<plat::Touch>>{touch}, plat::Event{});
  EXPECT_TRUE(view->isControlUIVisible());
}

TEST_F(TavloViewLayoutTest, HidingTheBarDropsTheSelection) {
  inCall(1, 0);
  // Entering the call may itself have reported selections, so the list is emptied to count only
  // what hiding the bar reports.
  responder->selections.clear();
  view->setControlVisibility_animated(false, false);
  ASSERT_EQ(responder->selections.size(), 1u);
  // The one report carries no entity, which is how the view says that nothing is selected any
  // more.
  EXPECT_FALSE(responder->selections[0]);
}

}  // namespace

// A picture filling the call view starts right under the bar above it, at
// full width, as tall as its shape makes it: no empty band above it.
TEST(TavloViewTopAlignedFrame, APictureGoesFromTheTopAtFullWidthAsTallAsItsShape) {
  const plat::Rect area{{0, 0}, {320, 504}};
  // The height is the width divided by the aspect: 320 / (4/3) = 240, and 320 / 1 = 320. At 0.5 it
  // would be 640, more than the 504 available, so the whole area is used. An aspect of 0 cannot be
  // divided by and also gives the whole area.
  const struct {
    const char* what;
    float aspect;
    plat::Rect frame;
  } cases[] = {{"landscape video", 4.0f / 3, {{0, 0}, {320, 240}}},
               {"square avatar", 1, {{0, 0}, {320, 320}}},
               {"taller than the area", 0.5f, area},
               {"no shape yet", 0, area}};
  for (const auto& c : cases) expectRect(KRATavloView::topAlignedFrame(area, c.aspect), c.frame, c.what);
}
