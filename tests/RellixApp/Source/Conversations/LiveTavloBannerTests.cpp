// The live-call banner: its running time text, shown and hidden with the
// call, the timer only once the start is known, and the tap that asks the
// page to switch to the call.
#include <gtest/gtest.h>

#include "Framework/Source/Photos/KRFAvatarHorizontalFilmstrip.h"
#include "Platform/Dispatch/MainLoop.h"
#include "RellixApp/Source/Conversations/KRAConversationLiveTavloViewController.h"

namespace {

// Drives the banner controller through a fake model whose live flag and start time are plain
// fields. Setting them announces nothing, so a test changes the model, calls
// updatedTavloForConversation and only then reads the banner's hidden state, timer or frames. The
// fixture builds a fresh controller with a 320 by 80 view for each test, and the time text is also
// checked by itself, without a banner.
class FakeLiveTavlo : public KRAConversationLiveTavloModel {
 public:
  bool hasActiveTavlo() const override { return live; }
  std::optional<plat::Date> tavloStartTime() const override { return start; }
  std::vector<std::shared_ptr<KRMPerson>> tavloParticipantPersons() const override { return {}; }
  bool live = false;
  std::optional<plat::Date> start;
};

// A parent page that takes the banner's action.
class ActionTaker : public KRFViewController {
 public:
  static std::shared_ptr<ActionTaker> make() { return std::shared_ptr<ActionTaker>(new ActionTaker()); }
  bool performAction_withObject(const std::string& selector, const KRFActionObject&) override {
    actions.push_back(selector);
    return true;
  }
  std::vector<std::string> actions;
};

TEST(LiveTavloTimeText, MinutesBelowAnHourHoursFromThen) {
  // The minutes are padded only once an hour is shown: 61 seconds give "1:01", while 3725 is 3600
  // + 2 * 60 + 5 and gives "1:02:05". 3599 and 3600 stand on either side of the change of form.
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {{0, "0:00"}, {59, "0:59"}, {61, "1:01"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"},
               {36000 + 59, "10:00:59"}};
  for (const auto& c : cases) EXPECT_EQ(KRAConversationLiveTavloTimeText(c.seconds), c.text) << c.seconds;
}

class LiveTavloBannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller = KRAConversationLiveTavloViewController::initWithModel(model);
    controller->view()->setFrame(plat::Rect{{0, 0}, {320, 80}});
  }
  // Runs while the fixture's members still exist, so work a test left on the main queue does not
  // carry over into the next test.
  void TearDown() override { plat::MainLoop::drainMainQueue(); }
  std::shared_ptr<FakeLiveTavlo> model = std::make_shared<FakeLiveTavlo>();
  std::shared_ptr<KRAConversationLiveTavloViewController> controller;
};

TEST_F(LiveTavloBannerTest, ShownWithARunningTimerWhileACallIsLiveAndHiddenAfter) {
  auto banner = controller->liveTavloView();
  EXPECT_TRUE(banner->isHidden());
  // Live, start unknown: avatars and an empty timer, no ticks.
  model->live = true;
  controller->updatedTavloForConversation();
  EXPECT_FALSE(banner->isHidden());
  EXPECT_FALSE(banner->isTimerRunning());
  EXPECT_EQ(banner->timerText(), "");
  // The start becomes known 75 seconds ago.
  model->start = plat::Date::dateWithTimeIntervalSinceNow(-75.2);
  controller->updatedTavloForConversation();
  EXPECT_TRUE(banner->isTimerRunning());
  EXPECT_EQ(banner->timerText(), "1:15");
  // The call ends.
  model->live = false;
  controller->updatedTavloForConversation();
  EXPECT_TRUE(banner->isHidden());
  EXPECT_FALSE(banner->isTimerRunning());
}

TEST_F(LiveTavloBannerTest, LayoutPutsTheTitleTimerAndArrowInTheirPlaces) {
  model->live = true;
  model->start = plat::Date::dateWithTimeIntervalSinceNow(-5);
  controller->updatedTavloForConversation();
  auto banner = controller->liveTavloView();
  banner->layoutSubviews();
  const plat::Rect title = banner->instructionsLabel()->frame();
  EXPECT_EQ(title.origin, (plat::Point{11, 9}));
  const plat::Rect timer = banner->timerLabel()->frame();
  EXPECT_FLOAT_EQ(timer.origin.x + timer.size.width, 320 - 11) << "right-aligned against the inset";
  EXPECT_FLOAT_EQ(timer.origin.y, 9 + title.size.height);
  const plat::Rect strip = banner->participantFilmstrip()->frame();
  // The strip must end at least 10 points before the timer; the 0.01 only absorbs float rounding.
  EXPECT_LE(strip.origin.x + strip.size.width, timer.origin.x - 10 + 0.01f);
  // A bottom edge at 0 in the banner's coordinates puts the whole arrow above the banner's bounds,
  // with a negative y origin.
  const plat::Rect arrow = banner->upArrowView()->frame();
  EXPECT_FLOAT_EQ(arrow.origin.y + arrow.size.height, 0) << "sits on the banner's top edge";
  EXPECT_FLOAT_EQ(arrow.origin.x + arrow.size.width, 320 - 12);
}

TEST_F(LiveTavloBannerTest, ATapAsksThePageToSwitchToTheCall) {
  auto parent = ActionTaker::make();
  // The parent link is all that connects the banner to the recorder, so it has to be made before
  // the tap.
  parent->addChildViewController(controller);
  controller->didTapLiveTavloBar();
  EXPECT_EQ(parent->actions, std::vector<std::string>{"didSelectSwitchToTavlo"});
}

}  // namespace
