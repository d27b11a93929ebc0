// The in-call view controller: what it asks of the call as it starts, what
// each connection state does with and without an alert up, the page going
// once, the automatic exit's texts, the outgoing ring by ring mode and
// people, the invitees' status text and the error alert.
#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "RellixApp/Source/Calls/KRASoundPlayer.h"
#include "RellixApp/Source/Calls/KRATavloViewController.h"
#include "tests/Support/TavloPageFakes.h"

namespace {

using calls_test::FakeParticipant;
using calls_test::FakePerson;
using calls_test::FakeTavlo;
using calls_test::ParentPage;

// Every play reports success but the finish callback is dropped, so no sound ends by itself. A
// test can therefore read the current sound after the event that started it, and it changes only
// when code stops or replaces it.
class SilentEffect : public KRASoundEffect {
 public:
  bool playWithLoops_finished(int, std::function<void()>) override { return true; }
  void stop() override {}
};

// Each test drives a real controller against a FakeTavlo, which records what it is asked and
// passes on observer calls, and a ParentPage, which counts how often the page is removed. The
// sound player and the animation switch are shared by the whole process, so both are set up and
// put back around each test.
class TavloViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::View::setAnimationsEnabled(false);
    // A sound left over from an earlier test is stopped before the silent effects go in, so each
    // test begins with no current sound.
    KRASoundPlayer::sharedInstance().stopSound();
    KRASoundPlayer::sharedInstance().setEffectMaker(
        [](const std::string&) { return std::make_unique<SilentEffect>(); });
  }
  void TearDown() override {
    // The controller goes first, while the silent effects are still installed and animations are
    // still off, so whatever its destruction sets off meets the test's setup. The main queue is
    // drained last, so that blocks queued up to here do not run inside the next test.
    controller.reset();
    KRASoundPlayer::sharedInstance().stopSound();
    KRASoundPlayer::sharedInstance().setEffectMaker(nullptr);
    plat::View::setAnimationsEnabled(true);
    plat::MainLoop::drainMainQueue();
  }
  // The state must be set before the controller is made, because the controller reads it and may
  // ask things of the call while being created. Joining the parent comes next, so that a removal
  // can be counted, and view() then loads the view. Layout is run by hand. Calling this again
  // replaces the controller, as several tests do in a loop.
  void open(int32_t state) {
    tavlo->state = state;
    controller = KRATavloViewController::initWithTavlo(tavlo);
    parent->addChildViewController(controller);
    controller->view()->setFrame(plat::Rect{{0, 0}, {320, 480}});
    controller->view()->layoutSubviews();
  }
  std::shared_ptr<KRATavloView> view() { return controller->tavloView(); }
  // A hidden line reads as an empty string, so an expectation of "" means that no line is shown,
  // whatever text the label may still hold.
  std::string status() { return view()->statusLabel()->isHidden() ? "" : view()->statusLabel()->statusText(); }
  // The alert has no button handler, so dismissing it has no effect of its own on the page or the
  // call.
  void showSomeAlert() {
    controller->showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
        "t", "m", "ok", {}, nullptr));
  }
  // Only the fake's list changes here. The controller is not told, so it sees the person when it
  // next reads the list: on opening, on an observer call or on updateParticipantCount.
  void addPerson() { tavlo->people.push_back(std::make_shared<FakeParticipant>()); }
  int32_t sound() { return KRASoundPlayer::sharedInstance().currentSound(); }

  // Tests that loop replace these with new objects, so that the recorded asks and the removal
  // count start from nothing on each pass.
  std::shared_ptr<FakeTavlo> tavlo = FakeTavlo::make();
  std::shared_ptr<ParentPage> parent = ParentPage::make();
  std::shared_ptr<KRATavloViewController> controller;
};

// The view is never loaded here, so the list holds only what creating the controller asks for.
// That is why a connected call expects no asks in this table, although the next test sees audio
// and video start once its view loads.
TEST_F(TavloViewControllerTest, OpeningAsksTheCallByItsState) {
  const struct {
    int32_t state;
    std::vector<std::string> asks;
  } cases[] = {{KRMTavloConnectionStateIdle, {"enterAutoStart"}},
               {KRMTavloConnectionStateEnteringRoom, {}},
               // In the room without media: only here does the call start it.
               {KRMTavloConnectionStateInRoom, {"startMedia"}},
               {KRMTavloConnectionStateMediaConnecting, {}},
               {KRMTavloConnectionStateMediaConnected, {}}};
  for (const auto& c : cases) {
    tavlo = FakeTavlo::make();
    tavlo->state = c.state;
    auto opened = KRATavloViewController::initWithTavlo(tavlo);
    EXPECT_EQ(tavlo->asks, c.asks) << c.state;
    // The state is adopted on creation, without waiting for an observer call.
    EXPECT_EQ(opened->connectionState(), c.state);
  }
}

TEST_F(TavloViewControllerTest, ACallAlreadyConnectedStartsOutgoingAudioAndVideoAsTheViewLoads) {
  // The person is in the call before the page opens, so the incoming video has someone to show
  // from the start.
  addPerson();
  open(KRMTavloConnectionStateMediaConnected);
  EXPECT_EQ(tavlo->count("startVideo"), 1u);
  EXPECT_EQ(tavlo->count("startAudio"), 1u);
  EXPECT_TRUE(view()->isConnected());
  EXPECT_EQ(view()->roomState(), KRATavloRoomStateInCall);
  EXPECT_TRUE(controller->outgoingVideoViewController()->isPlaying());
  EXPECT_TRUE(controller->mainIncomingVideoViewController()->isPlaying());
}

// Each state is entered by an observer call on an open page, once plainly and once under an alert.
// With an alert up, the end of the call neither removes the page nor changes the room state, and
// entering the room leaves the status line as it was. The states from InRoom on behave the same
// either way.
TEST_F(TavloViewControllerTest, EachStateWithAndWithoutAnAlertUp) {
  for (int32_t state = KRMTavloConnectionStateIdle; state <= KRMTavloConnectionStateMediaConnected; ++state) {
    for (bool alert : {false, true}) {
      const std::string what = std::to_string(state) + (alert ? " with alert" : "");
      tavlo = FakeTavlo::make();
      parent = ParentPage::make();
      addPerson();
      // The page opens in a state other than the one under test, so that tellState is a real
      // change: MediaConnected is reached from MediaConnecting, and the other states from
      // MediaConnected.
      const int32_t from = state == KRMTavloConnectionStateMediaConnected ? KRMTavloConnectionStateMediaConnecting
                                                                           : KRMTavloConnectionStateMediaConnected;
      open(from);
      // A marker text that no state sets itself: if it is still there afterwards, the state left
      // the line alone, and if the line is empty, the state cleared it.
      view()->setStatusLabelText_showSpinner(std::string("before"), false);
      if (alert) showSomeAlert();
      // Opening on a connected call already asks for audio, so the list is emptied to count only
      // what the state change asks for.
      tavlo->asks.clear();
      tavlo->tellState(state);
      EXPECT_EQ(controller->connectionState(), state) << what;
      switch (state) {
        case KRMTavloConnectionStateIdle:
          EXPECT_EQ(parent->removals, alert ? 0 : 1) << what;
          EXPECT_EQ(view()->roomState(), alert ? KRATavloRoomStateInCall : KRATavloRoomStateLeaving) << what;
          break;
        case KRMTavloConnectionStateEnteringRoom:
          EXPECT_EQ(status(), alert ? "before" : "") << what;
          EXPECT_EQ(parent->removals, 0) << what;
          break;
        // Losing media stops both videos but does not touch the status line, so the marker must
        // survive.
        case KRMTavloConnectionStateInRoom:
        case KRMTavloConnectionStateMediaConnecting:
          EXPECT_FALSE(view()->isConnected()) << what;
          EXPECT_FALSE(controller->outgoingVideoViewController()->isPlaying()) << what;
          EXPECT_FALSE(controller->mainIncomingVideoViewController()->isPlaying()) << what;
          EXPECT_EQ(status(), "before") << what;
          break;
        // The line is cleared because addPerson put someone in the call; with invitees alone it
        // would keep the calling text, as a later test shows.
        case KRMTavloConnectionStateMediaConnected:
          EXPECT_TRUE(view()->isConnected()) << what;
          EXPECT_EQ(view()->roomState(), KRATavloRoomStateInCall) << what;
          EXPECT_EQ(status(), "") << what;
          EXPECT_EQ(tavlo->count("startAudio"), 1u) << what;
          break;
      }
      // The alert is taken down before the next pass replaces the controller that is showing it.
      if (alert) controller->dismissAlertView();
    }
  }
}

// Both notices lead to the page's removal, and they arrive one after the other for the same
// ending. The second must find the page already gone and not ask the parent again.
TEST_F(TavloViewControllerTest, TheEndOfTheCallAndTheEmptyRoomExitAfterItRemoveThePageOnce) {
  addPerson();
  open(KRMTavloConnectionStateMediaConnected);
  tavlo->tellState(KRMTavloConnectionStateIdle);
  tavlo->tell([](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
    o.tavlo_didExitEmptyTavloWithReason(t, KRMTavloAutoExitReasonNone);
  });
  EXPECT_EQ(parent->removals, 1);
}

// One page goes through all the rows, so each cancel has to restore the room state and clear the
// line fully before the next reason arrives. Reasons 0 and 1 share a text. Reason 4 has none: the
// room still counts as leaving, but no line and no spinner appear.
TEST_F(TavloViewControllerTest, ThePendingExitSaysWhyByReasonAndACancelTakesItBack) {
  const struct {
    int32_t reason;
    std::optional<KRAStringId> text;
  } cases[] = {{0, KRAStringId::video_call_exiting_invite_ended},
               {1, KRAStringId::video_call_exiting_invite_ended},
               {2, KRAStringId::video_call_exiting_invite_timeout},
               {3, KRAStringId::video_call_exiting_missed_call},
               {4, std::nullopt}};
  addPerson();
  open(KRMTavloConnectionStateMediaConnected);
  for (const auto& c : cases) {
    tavlo->tell([&c](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
      o.tavlo_willExitEmptyTavloWithReason(t, c.reason);
    });
    EXPECT_EQ(view()->roomState(), KRATavloRoomStateLeaving) << c.reason;
    EXPECT_EQ(status(), c.text ? KRAStrings::stringForId(*c.text) : "") << c.reason;
    EXPECT_EQ(view()->statusLabel()->hasSpinner(), c.text.has_value()) << c.reason;
    tavlo->tell([](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) { o.tavloCanceledPendingAutoExit(t); });
    EXPECT_EQ(view()->roomState(), KRATavloRoomStateInCall);
    EXPECT_EQ(status(), "");
  }
  // The warning and its cancel never remove the page; that is left to the exit itself.
  EXPECT_EQ(parent->removals, 0);
}

// Six passes, three ring modes each with and without a participant. Only StartRinging with an
// empty room may ring, while the joined sound is expected in all six, where it replaces the ring
// if there was one.
TEST_F(TavloViewControllerTest, OnlyACallThatRingsAndHasNobodyRingsAndTheFirstArrivalEndsIt) {
  for (int32_t ring : {KRMTavloRingModeJoin, KRMTavloRingModeAnswer, KRMTavloRingModeStartRinging}) {
    for (bool someone : {false, true}) {
      const std::string what = std::to_string(ring) + (someone ? " with someone" : "");
      // The joined sound of the previous pass is still current, since silent effects never finish.
      // Without this stop the passes that expect no sound would fail.
      KRASoundPlayer::sharedInstance().stopSound();
      tavlo = FakeTavlo::make();
      tavlo->ring = ring;
      if (someone) addPerson();
      open(KRMTavloConnectionStateMediaConnected);
      // The invitee is added after opening, so the notice below is what makes the controller look.
      // The notice carries an empty list, which means the decision to ring rests on the call's own
      // lists and not on the argument.
      tavlo->invited = {std::make_shared<FakePerson>("Sam")};
      tavlo->tell([](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
        o.tavlo_invitedAdditionalEntities(t, {});
      });
      const bool rings = ring == KRMTavloRingModeStartRinging && !someone;
      EXPECT_EQ(sound(), rings ? KRASoundOutgoingRing : KRASoundNone) << what;
      // The person joins the call's list before the notice, so the controller finds the same state
      // whether it reads the list or the argument.
      addPerson();
      tavlo->tell([this](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
        o.tavlo_participantEntered_wasLocallyInvited(t, tavlo->people.back(), true);
      });
      EXPECT_EQ(sound(), KRASoundParticipantJoined) << what;
    }
  }
}

TEST_F(TavloViewControllerTest, TheRingStopsWhenInvitationsEndButAnotherSoundIsLeftAlone) {
  tavlo->ring = KRMTavloRingModeStartRinging;
  open(KRMTavloConnectionStateMediaConnected);
  tavlo->invited = {std::make_shared<FakePerson>("Sam")};
  tavlo->tell([](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) { o.tavlo_invitedAdditionalEntities(t, {}); });
  ASSERT_EQ(sound(), KRASoundOutgoingRing);
  // The call's list is emptied before the notice is sent, because the controller looks there to
  // see whether anyone is still being called.
  tavlo->invited.clear();
  tavlo->tell([](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) { o.tavlo_invitationEndedForEntities(t, {}); });
  EXPECT_EQ(sound(), KRASoundNone);
  // Another sound is now current. stopRinging may end only the outgoing ring, so a call to it must
  // not cut this one off.
  KRASoundPlayer::sharedInstance().playSound_configureAudioSession(KRASoundParticipantLeft, false);
  controller->stopRinging();
  EXPECT_EQ(sound(), KRASoundParticipantLeft);
}

// The lists are changed without an observer call, so updateParticipantCount is called by hand
// after each change. One invitee is named, two become a number, and the first participant removes
// the line although both invitations are still open.
TEST_F(TavloViewControllerTest, InviteesOnlyShowCallingWithTheNameOfOneOrTheNumberOfMany) {
  open(KRMTavloConnectionStateMediaConnected);
  tavlo->invited = {std::make_shared<FakePerson>("Sam")};
  controller->updateParticipantCount();
  EXPECT_EQ(status(), "Calling Sam");
  tavlo->invited.push_back(std::make_shared<FakePerson>("Kim"));
  controller->updateParticipantCount();
  EXPECT_EQ(status(), "Calling 2 people");
  addPerson();
  controller->updateParticipantCount();
  EXPECT_EQ(status(), "");
}

// The first error shows the alert and asks the call to exit once. While that alert is up, a second
// error neither replaces it nor asks for another exit, and the end of the call waits for the
// button.
TEST_F(TavloViewControllerTest, AnErrorShowsOneAlertLeavesTheCallAndItsButtonRemovesThePage) {
  addPerson();
  open(KRMTavloConnectionStateMediaConnected);
  tavlo->tellError(KRMTavloResultCodeRoomFull);
  ASSERT_TRUE(controller->isShowingAlert());
  auto alert = controller->alertView();
  EXPECT_EQ(alert->alertView()->title(), KRAStrings::stringForId(KRAStringId::video_call_error_title));
  EXPECT_EQ(alert->alertView()->message(), KRAStrings::stringForTavloErrorResultCode(KRMTavloResultCodeRoomFull));
  EXPECT_EQ(tavlo->count("exit"), 1u);
  EXPECT_EQ(view()->roomState(), KRATavloRoomStateLeaving);
  tavlo->tellError(KRMTavloResultCodeBanned);
  // The same alert object is still showing, so the user answers the first error and not the later
  // one.
  EXPECT_EQ(controller->alertView(), alert);
  EXPECT_EQ(tavlo->count("exit"), 1u);
  // The call then ends; the alert keeps the page until it is answered.
  tavlo->tellState(KRMTavloConnectionStateIdle);
  EXPECT_EQ(parent->removals, 0);
  // With the call already ended and no further notice to come, the button is the only thing left
  // that can remove the page.
  alert->clickedButtonAtIndex(0);
  EXPECT_EQ(parent->removals, 1);
}

// Coming up to MediaConnected clears the status line when someone is in the call. Here only Sam is
// invited, so the line set while connecting must survive the change.
TEST_F(TavloViewControllerTest, MediaComingUpKeepsTheCallingLineWhileOnlyInviteesAreIn) {
  open(KRMTavloConnectionStateMediaConnecting);
  tavlo->invited = {std::make_shared<FakePerson>("Sam")};
  controller->updateParticipantCount();
  tavlo->tellState(KRMTavloConnectionStateMediaConnected);
  EXPECT_EQ(status(), "Calling Sam");
  // Opened on a connected call with someone in it: no line.
  addPerson();
  // The same call is opened afresh with Sam still invited and one person now in it; the
  // participant outweighs the invitation.
  open(KRMTavloConnectionStateMediaConnected);
  EXPECT_EQ(status(), "");
}

// Paging away asks for the video to stop even when the call has its video off. On return, audio is
// asked for in both cases, but video only if the call's own setting is on. Whole lists are
// compared, so the order counts too: video before audio.
TEST_F(TavloViewControllerTest, OutgoingVideoStopsWhilePagedAwayAndComesBackWithTheCallsVideo) {
  for (bool video : {true, false}) {
    tavlo = FakeTavlo::make();
    tavlo->video = video;
    open(KRMTavloConnectionStateMediaConnecting);
    // What opening the page asked for is dropped, so that the lists below hold only the answers to
    // disappearing and appearing.
    tavlo->asks.clear();
    controller->viewWillDisappear(false);
    EXPECT_EQ(tavlo->asks, std::vector<std::string>{"stopVideo"});
    tavlo->asks.clear();
    controller->viewWillAppear(false);
    const std::vector<std::string> expected =
        video ? std::vector<std::string>{"startVideo", "startAudio"} : std::vector<std::string>{"startAudio"};
    EXPECT_EQ(tavlo->asks, expected);
  }
}

}  // namespace
