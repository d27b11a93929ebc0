// The root view's status bars on the virtual clock, the call-time text and
// the toast's message by event type.
#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Root/KRAConversationEventToastViewController.h"
#include "RellixApp/Source/Root/KRAPhoneRootView.h"

namespace {

// Each test gets a 320 by 480 window holding a root view over an empty pages view. Tests show and
// hide bars, move the virtual clock and read frames back, so the numbers they expect follow from
// that window size and from the 30-point bar.
class RootViewTest : public testing::Test {
 protected:
  void SetUp() override {
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    window_ = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 480));
    pages_ = plat::View::viewWithFrame(plat::Rect{});
    // The closure reads start_ when it is called, so a test can set the call's start after the
    // view is made. Until then it yields an empty optional.
    view_ = KRAPhoneRootView::initWithRootView_startTime(pages_, [this] { return start_; });
    view_->setFrame(window_->bounds());
    window_->addSubview(view_);
    window_->layoutIfNeeded();
    target_ = plat::View::viewWithFrame(plat::Rect{});
  }
  void TearDown() override {
    // One second is longer than the slides these tests start, so a running one can end while the
    // window and its views still exist.
    advance(1);
    plat::ScreenApplication::sharedApplication()->resetForTesting();
  }
  void advance(double seconds) { plat::InputScript(window_).advance(seconds); }

  // Declared first, so it is destroyed last: the virtual clock outlives the window and views below
  // it, and it is already in place when SetUp runs.
  plat::ScopedVirtualClock clock_;
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<plat::View> pages_, target_;
  std::shared_ptr<KRAPhoneRootView> view_;
  std::optional<double> start_;
};

TEST_F(RootViewTest, ABarSlidesInPushingThePagesDownWholeThenShortensThem) {
  // The model value changes at once even though the bar slides. At height 480 from y 30 the pages
  // reach y 510, 30 points below the window, so nothing in them is laid out again while they move.
  view_->showNotificationType_animated_andAddTapTarget_action(KRANotificationTypeConnectionError, true, target_, "tap");
  // During the slide the pages are moved down at full height.
  EXPECT_EQ(pages_->frame(), plat::RectMake(0, 30, 320, 480));
  EXPECT_EQ(view_->networkDisconnectedErrorBarView()->frame(), plat::RectMake(0, 0, 320, 30));
  EXPECT_FALSE(view_->networkDisconnectedErrorBarView()->isHidden());
  advance(0.15);
  window_->layoutIfNeeded();  // a layout during the slide moves nothing
  EXPECT_EQ(pages_->frame(), plat::RectMake(0, 30, 320, 480));
  // With the 0.15 s above this makes 0.45 s, past the end of the slide. The pages then lose the
  // bar's height, 480 - 30 = 450, and their bottom edge is back at 480.
  advance(0.3);
  window_->layoutIfNeeded();
  EXPECT_EQ(pages_->frame(), plat::RectMake(0, 30, 320, 450));
  EXPECT_TRUE(view_->ongoingTavloBarView()->isHidden());
  // A bar that is not shown waits directly above the top edge, at minus its own height.
  EXPECT_EQ(view_->ongoingTavloBarView()->frame(), plat::RectMake(0, -30, 320, 30));
}

TEST_F(RootViewTest, TheConnectionErrorBarHasPriorityAndHidingAnUnshownBarOnlyCompletes) {
  view_->showNotificationType_animated_andAddTapTarget_action(KRANotificationTypeConnectionError, false, target_, "tap");
  // The second request neither replaces the bar on screen nor changes the reported type while the
  // connection error is shown.
  view_->showNotificationType_animated_andAddTapTarget_action(KRANotificationTypeOngoingTavlo, false, target_, "tap");
  EXPECT_EQ(view_->notificationType(), KRANotificationTypeConnectionError);
  int completed = 0;
  // No bar of this type is on screen, so there is no slide to wait for: the completion runs before
  // the call returns, even with animation asked for.
  view_->hideNotificationType_andRemoveTapTarget_animated_completion(KRANotificationTypeOngoingTavlo, target_, true,
                                                                     [&] { ++completed; });
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(view_->notificationType(), KRANotificationTypeConnectionError);
  // The tap target hears taps while its bar is shown, and not after.
  int taps = 0;
  target_->setActionHandler("tap", [&](const std::shared_ptr<plat::Responder>&) { ++taps; });
  view_->networkDisconnectedErrorBarView()->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  EXPECT_EQ(taps, 1);
  view_->hideNotificationType_andRemoveTapTarget_animated_completion(KRANotificationTypeConnectionError, target_, true,
                                                                     [&] { ++completed; });
  // The count is still the one from the earlier hide. This time a bar really leaves, so its
  // completion waits for the slide and brings the count to 2 after 0.4 s.
  EXPECT_EQ(completed, 1);  // after the slide
  advance(0.4);
  EXPECT_EQ(completed, 2);
  view_->networkDisconnectedErrorBarView()->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  EXPECT_EQ(taps, 1);
  // Now the call bar may come, and counts its time every second.
  start_ = plat::Date::dateWithTimeIntervalSinceNow(-59).timeIntervalSince1970();
  view_->showNotificationType_animated_andAddTapTarget_action(KRANotificationTypeOngoingTavlo, true, target_, "tap");
  EXPECT_EQ(view_->ongoingTavloBarView()->messageLabel()->text(), "Call in progress 00:59");
  EXPECT_TRUE(view_->ongoingTavloBarView()->areMessagesUpdating());
  // The call began 59 s before, so two more seconds make 61, shown as 01:01. The extra 0.05 s
  // carries the clock past the second tick.
  advance(2.05);
  EXPECT_NE(view_->ongoingTavloBarView()->messageLabel()->text().find("01:01"), std::string::npos)
      << view_->ongoingTavloBarView()->messageLabel()->text();
}

TEST(OngoingTavloTime, MinutesAreNotCappedAtAnHour) {
  // Minutes run on past 59 with no hours field: 75 * 60 + 3 seconds is 75:03. A start that lies in
  // the future gives a negative time, which is shown as zero.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "00:00"}, {59, "00:59"}, {61 * 60, "61:00"}, {75 * 60 + 3, "75:03"}, {-5, "00:00"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(KRAOngoingTavloElapsedText(seconds), text) << seconds;
}

TEST(ConversationEventToastMessage, SaysWhatHappenedByEventType) {
  KRAPhoneRootModel::EventFacts f;
  f.senderName = "Sam";
  f.messageText = "See you";
  struct Case {
    int32_t type;
    bool photos;
    std::string message;
  };
  // The message text is set in every case, yet a photo takes its place in the line. Type 3 has no
  // wording and gives an empty string.
  const std::vector<Case> cases = {
      {1, false, "Sam: See you"},
      {1, true, "Sam sent a photo"},
      {0, false, "Sam did something this version cannot show"},
      {4, false, "Sam renamed \"Old\" to \"New\""},
      {2, false, "Sam added Alex and Kim"},
      {3, false, ""},
  };
  f.oldName = "Old";
  f.newName = "New";
  f.joinedNames = {"Alex", "Kim"};
  // The cases share one set of facts, and only the type and the photo flag change. The old and new
  // names and the joined people stay filled in throughout, so the type alone must decide which of
  // them are used.
  for (const auto& c : cases) {
    f.eventType = c.type;
    f.hasPhotos = c.photos;
    EXPECT_EQ(KRAConversationEventToastMessage(f), c.message) << c.type;
  }
}

}  // namespace
