// The call's bottom bar: the buttons a call with and without video shows,
// start video turning the bar into the video form, mute toggles that read
// the call (and the request still on its way to it), remote mutes, hang up.
#include <gtest/gtest.h>

#include "RellixApp/Source/Calls/KRATavloControlsViewController.h"
#include "tests/Support/TavloPageFakes.h"

namespace {

using calls_test::FakeParticipant;
using calls_test::FakeTavlo;
using calls_test::ParentPage;

// Builds the controller in open() and not in a SetUp, so that a test can first put the fake call
// into the state it needs, such as video off. A test may call open() again; each call makes a new
// controller for whatever tavlo then points to, so a new fake must be in place before it.
class TavloControlsTest : public ::testing::Test {
 protected:
  void open(bool frontCamera = true) {
    controller = KRATavloControlsViewController::initWithTavlo(tavlo);
    // The camera flag goes in before view() is first asked for, since the bar without a front
    // camera has no switch button at all.
    controller->setHasFrontCamera(frontCamera);
    parent->addChildViewController(controller);
    controller->view()->setFrame(plat::Rect{{0, 0}, {320, 44}});
    controller->view()->layoutSubviews();
  }
  // Runs whatever a test left on the main queue, so that it does not spill into the next one.
  void TearDown() override { plat::MainLoop::drainMainQueue(); }
  std::shared_ptr<KRATavloControlsView> bar() { return controller->tavloControlsView(); }
  std::shared_ptr<FakeTavlo> tavlo = FakeTavlo::make();
  std::shared_ptr<ParentPage> parent = ParentPage::make();
  std::shared_ptr<KRATavloControlsViewController> controller;
};

TEST_F(TavloControlsTest, TheButtonsByVideoAndFrontCamera) {
  // The first two expectations follow video alone and the last follows the front camera alone:
  // video without a front camera gives a camera mute button but no switch.
  const struct {
    bool video, front;
    bool startShown, cameraShown, switchExists;
  } cases[] = {{true, true, false, true, true},
               {true, false, false, true, false},
               {false, true, true, false, true},
               {false, false, true, false, false}};
  for (const auto& c : cases) {
    tavlo = FakeTavlo::make();
    tavlo->video = c.video;
    open(c.front);
    EXPECT_EQ(!bar()->startVideoButton()->isHidden(), c.startShown);
    EXPECT_EQ(!bar()->videoMuteButton()->isHidden(), c.cameraShown);
    EXPECT_EQ(bar()->switchCameraButton() != nullptr, c.switchExists);
    // With a front camera but no video the switch button exists and is hidden; without a front
    // camera it is null and must not be dereferenced.
    if (c.switchExists) {
      EXPECT_EQ(!bar()->switchCameraButton()->isHidden(), c.cameraShown);
    }
    EXPECT_EQ(bar()->subViewSizingMode(), c.video ? KRFSubviewSizingModeFill : KRFSubviewSizingModeFit);
    EXPECT_EQ(bar()->doesLastSubviewFillRemainingFrame(), !c.video);
  }
}

TEST_F(TavloControlsTest, StartVideoStartsItUnmutedAndTurnsTheBarIntoTheVideoForm) {
  tavlo->video = false;
  tavlo->videoMuted = true;
  open();
  controller->didSelectStartVideo();
  // The order counts: video is started first and then unmuted. The checks below run without
  // applyMutes(), so the bar must show live video while the unmute is still a request.
  EXPECT_EQ(tavlo->asks, (std::vector<std::string>{"startVideo", "unmuteVideo"}));
  EXPECT_TRUE(bar()->startVideoButton()->isHidden());
  EXPECT_FALSE(bar()->videoMuteButton()->isHidden());
  EXPECT_FALSE(bar()->showsOutgoingVideoMuted());
  EXPECT_EQ(bar()->subViewSizingMode(), KRFSubviewSizingModeFill);
}

TEST_F(TavloControlsTest, TwoQuickMicrophoneClicksLeaveItLive) {
  open();
  // Neither request has reached the call when the second click comes.
  controller->didSelectMicMute();
  // The call still reports a live microphone here. A toggle that read nothing but the call would
  // ask for muteAudio twice and end up muted.
  controller->didSelectMicMute();
  EXPECT_EQ(tavlo->asks, (std::vector<std::string>{"muteAudio", "unmuteAudio"}));
  tavlo->applyMutes();
  EXPECT_FALSE(tavlo->audioMuted);
  EXPECT_FALSE(bar()->showsOutgoingAudioMuted());
  // Once the call has caught up it is read again.
  controller->didSelectMicMute();
  tavlo->applyMutes();
  EXPECT_TRUE(tavlo->audioMuted);
  EXPECT_TRUE(bar()->showsOutgoingAudioMuted());
}

TEST_F(TavloControlsTest, TwoQuickCameraClicksLeaveItLive) {
  open();
  controller->didSelectVideoMute();
  controller->didSelectVideoMute();
  tavlo->applyMutes();
  EXPECT_FALSE(tavlo->videoMuted);
  EXPECT_FALSE(bar()->showsOutgoingVideoMuted());
}

TEST_F(TavloControlsTest, ATogglesReadsTheCallNotTheIcon) {
  open();
  // Puts the icon out of step with the live call; a toggle going by the icon would ask for
  // unmuteAudio.
  bar()->setIsOutgoingAudioMuted(true);
  controller->didSelectMicMute();
  EXPECT_EQ(tavlo->asks, std::vector<std::string>{"muteAudio"});
  EXPECT_TRUE(bar()->showsOutgoingAudioMuted());
}

TEST_F(TavloControlsTest, ARemoteMuteOfTheLocalParticipantShowsWithoutATap) {
  open();
  // Set without telling any observer. The first message names another participant, so the bar must
  // stay as it is even though the call already reads muted.
  tavlo->audioMuted = true;
  auto other = std::make_shared<FakeParticipant>();
  tavlo->tell([other](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
    o.tavlo_didReceiveRemoteMuteFor_from(t, other, other);
  });
  EXPECT_FALSE(bar()->showsOutgoingAudioMuted());
  auto self = tavlo->self;
  tavlo->tell([self, other](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
    o.tavlo_didReceiveRemoteMuteFor_from(t, self, other);
  });
  EXPECT_TRUE(bar()->showsOutgoingAudioMuted());
}

TEST_F(TavloControlsTest, TheCameraSwitchFlipsTheCameraOnlyWithAFrontCamera) {
  for (bool front : {true, false}) {
    tavlo = FakeTavlo::make();
    open(front);
    controller->didSelectSwitchCamera();
    const std::vector<std::string> expected = front ? std::vector<std::string>{"back"} : std::vector<std::string>{};
    EXPECT_EQ(tavlo->asks, expected);
  }
}

TEST_F(TavloControlsTest, HangUpSendsTheExitUpToThePage) {
  open();
  // Goes through the button itself, so its wiring is tested too. The page gets the action and the
  // controller does not end the call on its own.
  bar()->hangupButton()->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  EXPECT_EQ(parent->actions, std::vector<std::string>{"didSelectExitTavlo"});
  EXPECT_EQ(tavlo->count("exit"), 0u);
}

}  // namespace
