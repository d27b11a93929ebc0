// The participant controls: what the bar shows for each kind of selection,
// the pin, mute for everyone and ignore acting only on a participant of the
// call, the ignore and block alerts in turn, a failed block's error, and
// the call events that refresh the bar.
#include <gtest/gtest.h>

#include <thread>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Clock/Clock.h"
#include "RellixApp/Source/Calls/KRATavloParticipantControlsViewController.h"
#include "tests/Support/TavloPageFakes.h"

namespace {

using calls_test::FakeParticipant;
using calls_test::FakePerson;
using calls_test::FakeTavlo;
using calls_test::ParentPage;

// Indexes for clickedButtonAtIndex: 0 closes an alert without acting, 1 carries out what the alert
// offers.
constexpr int32_t kCancel = 0, kOther = 1;

// Builds a real person from its id: "alex" gets the first name "alex" and the display name "alex
// Doe", which the bar and the alerts are checked against. The empty first argument leaves it
// without the services behind a person, and the failed block test depends on that.
std::shared_ptr<KRMPerson> makePerson(const std::string& id, int32_t personType = KRMPersonTypeVexoUser,
                                      bool blocked = false) {
  return KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId(id), personType, id + " Doe", id, blocked, "", false, true);
}

// An invitee that is not a person, with just enough overridden to be shown by name.
class FakeCircle : public KRMConversationsCircle {
 public:
  std::string focusId() const override { return "circle"; }
  std::string displayName() const override { return "Friends"; }
  std::string syncDisplayName() const override { return "Friends"; }
};

// Records the lock changes the controls ask for, in order. A null entry is a request to unlock.
// Selection changes are ignored because these tests set the selection themselves.
class Responder : public KRATavloParticipantsStateResponder {
 public:
  void changeLockedParticipant(const std::shared_ptr<KRMTavloParticipant>& participant) override {
    locks.push_back(participant);
  }
  void changeSelectedEntity(const KRATavloEntity&) override {}
  std::vector<std::shared_ptr<KRMTavloParticipant>> locks;
};

class TavloParticipantControlsTest : public ::testing::Test {
 protected:
  // The responder and the parent are in place before the view is first asked for, and the layout
  // pass is run by hand so the bar has its size before a test reads it.
  void SetUp() override {
    controller = KRATavloParticipantControlsViewController::initWithTavlo(tavlo);
    controller->setParticipantsStateResponder(responder);
    parent->addChildViewController(controller);
    controller->view()->setFrame(plat::Rect{{0, 0}, {320, 44}});
    controller->view()->layoutSubviews();
  }
  // The order matters: the alert is dismissed while the controller can still be reached, then the
  // fixture lets go of the controller, and the drain runs whatever either step queued.
  void TearDown() override {
    controller->dismissAlertView();
    controller.reset();
    plat::MainLoop::drainMainQueue();
  }
  std::shared_ptr<KRATavloParticipantControlsView> bar() { return controller->tavloParticipantControlsView(); }
  // Makes a participant and also puts it in the call's list, so a test that needs one outside the
  // list has to build it by hand.
  std::shared_ptr<FakeParticipant> participant(const std::string& id, int32_t type = KRMPersonTypeVexoUser) {
    auto p = std::make_shared<FakeParticipant>(makePerson(id, type));
    tavlo->people.push_back(p);
    return p;
  }
  // An entity holds a participant first and an invited entity second. The two overloads fill one
  // and leave the other null, which is how the controls tell someone in the call from someone
  // merely invited.
  void select(const std::shared_ptr<KRMTavloParticipant>& p) { controller->setSelectedEntity(KRATavloEntity{p, nullptr}); }
  void select(const KRMEntityRef& e) { controller->setSelectedEntity(KRATavloEntity{nullptr, e}); }
  // Gives an empty string when no alert is up, so the waiting loop of the failed block test can
  // compare titles at any moment without a null check.
  std::string alertTitle() {
    auto alert = controller->alertView();
    return alert ? alert->alertView()->title() : std::string();
  }
  // Sends the action straight to the button without a touch, so a test can also press buttons that
  // the bar hides for the current selection.
  void click(const std::shared_ptr<plat::Button>& button) {
    button->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  }

  // These initialisers run before SetUp, which hands the call to the controller and the responder
  // and parent after it.
  std::shared_ptr<FakeTavlo> tavlo = FakeTavlo::make();
  std::shared_ptr<ParentPage> parent = ParentPage::make();
  std::shared_ptr<Responder> responder = std::make_shared<Responder>();
  std::shared_ptr<KRATavloParticipantControlsViewController> controller;
};

TEST_F(TavloParticipantControlsTest, TheBarBySelection) {
  auto alex = participant("alex");
  auto phone = participant("phone", KRMPersonTypePstn);
  auto sam = std::make_shared<FakePerson>("Sam");
  auto circle = std::make_shared<FakeCircle>();
  // The phone participant is in the call and still gets no buttons, so being a participant is not
  // enough. The empty entity comes last, after "Friends", so the old name must be cleared.
  const struct {
    const char* what;
    KRATavloEntity entity;
    bool buttons;
    std::string name;
  } cases[] = {
      {"participant", {alex, nullptr}, true, "alex Doe"},
      {"phone participant", {phone, nullptr}, false, "phone Doe"},
      {"invited person", {nullptr, sam}, false, "Sam"},
      {"invited circle", {nullptr, circle}, false, "Friends"},
      {"nobody", {}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    controller->setSelectedEntity(c.entity);
    EXPECT_EQ(!bar()->blockButton()->isHidden(), c.buttons);
    EXPECT_EQ(!bar()->audioMuteButton()->isHidden(), c.buttons);
    EXPECT_EQ(!bar()->lockButton()->isHidden(), c.buttons);
    EXPECT_EQ(bar()->displayNameLabel()->text(), c.name);
  }
}

TEST_F(TavloParticipantControlsTest, MuteForEveryoneAndIgnoreActOnlyOnAParticipantOfTheCall) {
  auto sam = std::make_shared<FakePerson>("Sam");
  // Sam is invited but not in the call, so neither button may do anything: no remote mute reaches
  // the call and no ignore alert opens.
  select(sam);
  click(bar()->audioMuteButton());
  click(bar()->blockButton());
  EXPECT_EQ(tavlo->count("remoteMute"), 0u);
  EXPECT_FALSE(controller->isShowingAlert());
  // The same mute button now works for a participant, which shows that the silence above came from
  // the selection and not from a dead button.
  auto alex = participant("alex");
  select(alex);
  click(bar()->audioMuteButton());
  EXPECT_EQ(tavlo->remoteMuted, (std::vector<std::shared_ptr<KRMTavloParticipant>>{alex}));
}

TEST_F(TavloParticipantControlsTest, ThePinLocksTheSelectedOneOrUnlocks) {
  auto alex = participant("alex"), robin = participant("robin");
  select(alex);
  click(bar()->lockButton());
  // The responder here just records the request, so the test plays the call screen's part and
  // hands the lock back to the controls.
  controller->setLockedParticipant(alex);
  EXPECT_TRUE(bar()->isParticipantLockedSpeaker());
  click(bar()->lockButton());
  select(robin);
  EXPECT_FALSE(bar()->isParticipantLockedSpeaker());
  click(bar()->lockButton());
  // Pressing the pin on unlocked Alex asks for Alex, on locked Alex asks for null, and on Robin,
  // who is not the locked one, asks for Robin.
  EXPECT_EQ(responder->locks, (std::vector<std::shared_ptr<KRMTavloParticipant>>{alex, nullptr, robin}));
}

TEST_F(TavloParticipantControlsTest, TheBlockButtonByWhatIsBlockedAlready) {
  // The media decides first: while it is not blocked the ignore alert comes, whatever the person's
  // state. With the media blocked, the block alert comes for a person not yet blocked, and nothing
  // comes once both are. The title in the last row is therefore not compared.
  const struct {
    bool mediaBlocked, personBlocked;
    KRAStringId alert;
    bool anyAlert;
  } cases[] = {
      {false, false, KRAStringId::video_call_ignore_participant_alert_title, true},
      {false, true, KRAStringId::video_call_ignore_participant_alert_title, true},
      {true, false, KRAStringId::video_call_block_participant_alert_title, true},
      {true, true, KRAStringId::video_call_block_participant_alert_title, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mediaBlocked) + std::to_string(c.personBlocked));
    // An alert left from the previous round would make isShowingAlert true whatever this round's
    // click does.
    controller->dismissAlertView();
    // This participant is not added to the call's list, so the button has to go by the blocked
    // states of the selection itself.
    auto p = std::make_shared<FakeParticipant>(makePerson("alex", KRMPersonTypeVexoUser, c.personBlocked));
    p->blocked = c.mediaBlocked;
    select(p);
    click(bar()->blockButton());
    ASSERT_EQ(controller->isShowingAlert(), c.anyAlert);
    if (c.anyAlert) {
      EXPECT_EQ(alertTitle(), KRAFormat(KRAStrings::stringForId(c.alert), {"alex Doe"}));
    }
  }
}

TEST_F(TavloParticipantControlsTest, IgnoringBlocksTheMediaThenOffersToBlockThePerson) {
  auto alex = participant("alex");
  select(alex);
  click(bar()->blockButton());
  // Cancelling leaves the call untouched, and the button can be pressed again for the same
  // participant.
  controller->alertView()->clickedButtonAtIndex(kCancel);
  EXPECT_EQ(tavlo->count("mediaBlock"), 0u);
  click(bar()->blockButton());
  controller->alertView()->clickedButtonAtIndex(kOther);
  EXPECT_EQ(tavlo->mediaBlocked, (std::vector<std::shared_ptr<KRMTavloParticipant>>{alex}));
  // A single confirmation blocks the media and brings up the second alert by itself. Blocking the
  // person still needs its own answer there.
  EXPECT_EQ(alertTitle(), KRAFormat(KRAStrings::stringForId(KRAStringId::video_call_block_participant_alert_title),
                                    {"alex Doe"}));
}

TEST_F(TavloParticipantControlsTest, AFailedBlockShowsTheError) {
  auto alex = participant("alex");
  // With the media already blocked, the click goes straight to the block alert and skips the
  // ignore step.
  alex->blocked = true;
  select(alex);
  click(bar()->blockButton());
  // The person has no syncer behind it: the block fails.
  controller->alertView()->clickedButtonAtIndex(kOther);
  const std::string error = KRAStrings::stringForId(KRAStringId::video_call_block_participant_error_title);
  // Twenty seconds in nanoseconds. The LL keeps the product in 64 bits, since 20,000,000,000 does
  // not fit a 32-bit int.
  const int64_t deadline = plat::Clock::monotonicNanos() + 20LL * 1000 * 1000 * 1000;
  // The error does not have to be up when the click returns, so the loop keeps running main queue
  // work and giving way to other threads until its title shows or the time is up.
  while (alertTitle() != error && plat::Clock::monotonicNanos() < deadline) {
    plat::MainLoop::drainMainQueue();
    std::this_thread::yield();
  }
  // When the time runs out, this fails with the title that was showing instead.
  EXPECT_EQ(alertTitle(), error);
}

TEST_F(TavloParticipantControlsTest, TheMicrophoneFollowsTheSelectedParticipantsAudio) {
  auto alex = participant("alex"), robin = participant("robin");
  alex->receivingAudio = false;
  select(alex);
  EXPECT_TRUE(bar()->showsParticipantAudioMuted());
  // Alex's audio changes without an event, so the bar goes on showing the state it last read. That
  // makes a wrongly accepted event visible: reacting to Robin's would refresh the bar and clear
  // the muted sign.
  alex->receivingAudio = true;
  robin->receivingAudio = false;
  // Events of someone else leave the bar alone.
  tavlo->tell([&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
    o.tavlo_didChangeAudioMuteState_forParticipant(t, true, robin);
  });
  EXPECT_TRUE(bar()->showsParticipantAudioMuted());
  // In each of these events Alex is the one affected, and Robin is just the sender of the last
  // two.
  const std::function<void(KRMTavloObserver&, const std::shared_ptr<KRMTavlo>&)> events[] = {
      [&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
        o.tavlo_didChangeAudioMuteState_forParticipant(t, false, alex);
      },
      [&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
        o.tavlo_didReceiveRemoteMuteFor_from(t, alex, robin);
      },
      [&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
        o.tavlo_didReceiveMediaBlockFor_from(t, alex, robin);
      },
  };
  for (const auto& event : events) {
    // Audio starts at true and flips before each event, so the bar should read muted, not muted,
    // muted. The value comes from the participant, as two of the events carry no audio state at
    // all.
    alex->receivingAudio = !alex->receivingAudio;
    tavlo->tell(event);
    EXPECT_EQ(bar()->showsParticipantAudioMuted(), !alex->receivingAudio);
  }
}

}  // namespace
