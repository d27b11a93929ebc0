// The incoming-call screen: what it shows of a group or one-to-one invite,
// the ring and the half-minute time-out by ring mode, one answer only
// (a second click, a late time-out), the inviter's circles look-up and its
// failures, and the layout's fitting of avatars and circles.
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Platform/Audio/AudioSession.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "RellixApp/Source/Calls/KRASoundPlayer.h"
#include "RellixApp/Source/Calls/KRATavloIncomingViewController.h"
#include "tests/Support/TavloPageFakes.h"

namespace {

using calls_test::FakeTavlo;

// The display name joins first name and id, as in "Alex alex", so a test can tell a label that
// uses the display name from one that uses the first name.
std::shared_ptr<KRMPerson> makePerson(const std::string& id, const std::string& first) {
  return KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId(id), 1, first + " " + id, first, false, "", false, true);
}

// Stands in for the person look-up that a conversation needs. It knows the people put in byId and
// ignores the flag asking for partial persons.
class Persons : public KRMConversationsPersonsClient {
 public:
  KRMPersonRef selfPerson() const override { return self; }
  int32_t personFromPersonId_partialIfNotFound_outPerson(const KRMPersonId& id, bool, KRMPersonRef* out) override {
    auto found = byId.find(id);
    // An unknown id gives the non-zero code 1 and leaves the out parameter untouched.
    if (found == byId.end()) return 1;
    *out = found->second;
    return 0;
  }
  int32_t personsFromPersonIds_addPartialsIfNotFound_outPersons(
      const std::vector<KRMPersonId>& ids, bool, std::unordered_map<KRMPersonId, KRMPersonRef>* out) override {
    // Unknown ids are skipped without an error, and found persons are added to what the map
    // already holds.
    for (const auto& id : ids)
      if (auto found = byId.find(id); found != byId.end()) (*out)[id] = found->second;
    return 0;
  }
  KRMPersonRef self;
  std::unordered_map<KRMPersonId, KRMPersonRef> byId;
};

// Records what the screen asks for and holds back the circles answer until the test gives it, so a
// test can look at the screen before, after or without an answer.
class FakeServices : public KRATavloIncomingServices {
 public:
  void setTavloNotificationStatus_tavlo(int32_t status, const std::shared_ptr<KRMTavlo>&) override {
    statuses.push_back(status);
  }
  bool hasActiveTavloOtherThan(const std::shared_ptr<KRMTavlo>&) const override { return otherCall; }
  void circlesOfInviter_completionHandler(const KRMPersonRef&, CirclesHandler handler) override {
    ++circleLookUps;
    pending = std::move(handler);
  }
  // The handler is moved out and the field cleared before the call, so one look-up is answered at
  // most once, and a new look-up begun inside the handler would not be wiped out afterwards.
  void answerCircles(int32_t code, const std::vector<std::string>& names) {
    auto handler = std::move(pending);
    pending = nullptr;
    if (handler) handler(code, names);
  }
  std::vector<int32_t> statuses;
  bool otherCall = false;
  int circleLookUps = 0;
  CirclesHandler pending;
};

// Drives the screen on a virtual clock with a silent sound player. The sound player is shared by
// the whole process, so both SetUp and TearDown bring it back to rest; otherwise a ring from one
// test would show up as the current sound of the next.
class TavloIncomingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KRASoundPlayer::sharedInstance().stopSound();
    // The maker and its effects keep a bare pointer to this fixture, which is why TearDown has to
    // detach them before the fixture goes.
    KRASoundPlayer::sharedInstance().setEffectMaker([this](const std::string& name) -> std::unique_ptr<KRASoundEffect> {
      struct Effect : KRASoundEffect {
        explicit Effect(TavloIncomingTest* t) : test(t) {}
        // Reports success but does not call the finished callback, so a ring lasts until something
        // stops it.
        bool playWithLoops_finished(int, std::function<void()>) override { return true; }
        void stop() override { ++test->stops; }
        TavloIncomingTest* test;
      };
      played.push_back(name);
      return std::make_unique<Effect>(this);
    });
    alex = makePerson("alex", "Alex");
    sam = makePerson("sam", "Sam");
    robin = makePerson("robin", "Robin");
    persons->self = makePerson("me", "Me");
    persons->byId = {{KRMPersonId("alex"), alex}, {KRMPersonId("sam"), sam}, {KRMPersonId("robin"), robin}};
  }
  void TearDown() override {
    // The controller goes first, while the player can still reach the fixture. stopSound() must
    // also come before the fixture ends, because stopping an effect writes to its stops counter.
    controller.reset();
    plat::MainLoop::drainMainQueue();
    KRASoundPlayer::sharedInstance().stopSound();
    KRASoundPlayer::sharedInstance().setEffectMaker(nullptr);
  }

  std::shared_ptr<KRMConversation> conversation(const std::vector<std::string>& participantIds) {
    KRMConversationRecord record;
    record.rowId = KRMConversationRowId(3);
    record.conversationId = KRMConversationId("c3");
    // The user's own id is not in the list, so one id means one-to-one and two or more a group:
    // {"alex"} is a call from Alex alone, {"alex", "sam"} a group call.
    record.conversationType = participantIds.size() > 1 ? KRMConversationTypeGroup : KRMConversationTypeOneToOne;
    record.name = "Weekend";
    for (const auto& id : participantIds) record.participantPersonIds.push_back(KRMPersonId(id));
    auto c = KRMConversation::initWithUserClient_personsClient_vexoClient_conversationsSyncer_viewQuery(
        {}, persons, nullptr, nullptr, record);
    // Lets work queued while the conversation was made finish before the screen reads it.
    plat::MainLoop::drainMainQueue();
    return c;
  }

  // The screen of a call from Alex in a conversation of these participants.
  void show(const std::vector<std::string>& participantIds, int32_t ringMode) {
    // The ring mode is set on the call before the controller is made. show() may be called again
    // within a test: the new controller is made first, and the assignment then lets go of the old
    // one.
    tavlo->ring = ringMode;
    auto invite = KRMTavloInvite::initWithTavlo_conversation_inviter(tavlo, conversation(participantIds), alex);
    controller = KRATavloIncomingViewController::initWithTavloInvite_onAccept_services(
        invite, [this] { ++accepts; }, services);
    controller->view()->setFrame(plat::Rect{{0, 0}, {320, 480}});
    controller->view()->layoutIfNeeded();
    // No window presents the view here, so the appearance call is made by hand, after a first
    // layout at 320 by 480.
    controller->viewDidAppear(false);
  }
  // Sends the event through the button's own target and then drains the queue, so that answers
  // handed to the main queue have arrived when the checks run.
  void click(const std::shared_ptr<plat::Button>& button) {
    button->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
    plat::MainLoop::drainMainQueue();
  }
  void waitPastTimeout() {
    // One nanosecond beyond the limit, so a timer due exactly at the limit has expired; the drain
    // then runs what it queued.
    plat::VirtualClock::advance(KRATavloIncomingViewController::kDeclineTimeoutNanos + 1);
    plat::MainLoop::drainMainQueue();
  }

  // Declared first, so it is in place before the other members are made and, as members are
  // destroyed in reverse order, outlasts them.
  plat::ScopedVirtualClock clock;
  std::shared_ptr<Persons> persons = std::make_shared<Persons>();
  std::shared_ptr<KRMPerson> alex, sam, robin;
  std::shared_ptr<FakeTavlo> tavlo = FakeTavlo::make();
  std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
  std::shared_ptr<KRATavloIncomingViewController> controller;
  std::vector<std::string> played;
  int stops = 0;
  int accepts = 0;
};

TEST_F(TavloIncomingTest, AGroupInviteShowsTheOtherParticipantsAndNoCirclesRow) {
  show({"alex", "sam", "robin"}, KRMTavloRingModeAnswer);
  EXPECT_TRUE(controller->isGroupTavlo());
  EXPECT_EQ(controller->titleLabel()->text(),
            KRAFormat(KRAStrings::stringForId(KRAStringId::ta_incoming_from), {"Weekend"}));
  // The inviter appears by display name, "Alex alex", while the line of participants below uses
  // first names.
  EXPECT_EQ(controller->inviterNameLabel()->text(), alex->displayName());
  // Of the three ids, Alex is left out as the inviter, which leaves Sam and Robin in the order of
  // the conversation.
  EXPECT_EQ(controller->participantNamesLabel()->text(), *KRAStrings::stringForItemList({"Sam", "Robin"}));
  EXPECT_FALSE(controller->participantNamesLabel()->isHidden());
  // Alex is the inviter: only Sam's and Robin's avatars, as high as the row.
  auto row = controller->participantAvatarsView();
  ASSERT_EQ(row->subviews().size(), 2u);
  EXPECT_FLOAT_EQ(row->subviews()[0]->frame().size.height, controller->participantAvatarsScrollView()->frame().size.height);
  EXPECT_FALSE(controller->participantAvatarsScrollView()->isHidden());
  EXPECT_TRUE(controller->inviterCirclesView()->isHidden());
  // A group has no circles row, so the look-up must not even be started.
  EXPECT_EQ(services->circleLookUps, 0);
  EXPECT_EQ(controller->containerView()->layer()->cornerRadius(), KRATavloIncomingViewController::kContainerCornerRadius);
  EXPECT_EQ(controller->acceptButton()->titleForState(plat::kControlStateNormal),
            KRAStrings::stringForId(KRAStringId::video_call_answer));
  EXPECT_EQ(controller->declineButton()->titleForState(plat::kControlStateNormal),
            KRAStrings::stringForId(KRAStringId::common_decline));
}

TEST_F(TavloIncomingTest, AOneToOneInviteShowsTheCirclesRowAndNoAvatarRow) {
  show({"alex"}, KRMTavloRingModeAnswer);
  EXPECT_FALSE(controller->isGroupTavlo());
  EXPECT_EQ(controller->titleLabel()->text(), KRAStrings::stringForId(KRAStringId::ta_incoming));
  EXPECT_TRUE(controller->participantAvatarsScrollView()->isHidden());
  EXPECT_TRUE(controller->participantNamesLabel()->isHidden());
  EXPECT_FALSE(controller->inviterCirclesView()->isHidden());
  // The look-up is still pending here; until it answers, the row already reads that the inviter is
  // in no circle.
  EXPECT_EQ(controller->inviterCirclesLabel()->text(),
            KRAStrings::stringForId(KRAStringId::ta_incoming_inviter_not_in_circles));
  EXPECT_EQ(services->circleLookUps, 1);
}

TEST_F(TavloIncomingTest, TheCirclesLineFollowsTheLookUpOnlyWhenItFindsCircles) {
  const std::string none = KRAStrings::stringForId(KRAStringId::ta_incoming_inviter_not_in_circles);
  struct Case {
    int32_t code;
    std::vector<std::string> names;
    std::string expected;
  };
  // The last case carries a name along with error code 5: the code decides, and the name must not
  // be shown. Success with an empty list keeps the same default line.
  const std::vector<Case> cases = {
      {0, {"Friends", "Family"}, *KRAStrings::stringForItemList({"Friends", "Family"})},
      {0, {}, none},
      {5, {"Friends"}, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    show({"alex"}, KRMTavloRingModeAnswer);
    services->answerCircles(c.code, c.names);
    EXPECT_EQ(controller->inviterCirclesLabel()->text(), c.expected);
    // The row is centred in the avatar area and never wider than it allows.
    const plat::Rect row = controller->inviterCirclesView()->frame();
    const float area = controller->avatarContainerView()->bounds().size.width;
    // In an area 300 wide, a row of 200 starts at 50. The half point of tolerance leaves room for
    // rounding to pixels.
    EXPECT_NEAR(row.origin.x, (area - row.size.width) / 2, 0.5);
    EXPECT_LE(row.size.width, area - KRATavloIncomingViewController::kCirclesRowMargin);
    // Answers this call, so that its ring does not run on into the next pass.
    controller->decline();
  }
  // A look-up answering after the screen is gone touches nothing.
  show({"alex"}, KRMTavloRingModeAnswer);
  auto handler = std::move(services->pending);
  controller.reset();
  handler(0, {"Friends"});
}

// Answer mode is the one mode here that rings, and the time-out goes with the ring: the join and
// start-ringing modes may wait past the limit without recording a decline.
TEST_F(TavloIncomingTest, OnlyARingingCallRingsAndTimesOut) {
  struct Case {
    int32_t ringMode;
    bool otherCall;
  };
  for (const Case c : {Case{KRMTavloRingModeAnswer, false}, Case{KRMTavloRingModeAnswer, true},
                       Case{KRMTavloRingModeJoin, false}, Case{KRMTavloRingModeStartRinging, false}}) {
    SCOPED_TRACE(c.ringMode);
    played.clear();
    services->statuses.clear();
    services->otherCall = c.otherCall;
    // The audio session is shared and the previous pass may have changed it. Starting from
    // play-and-record means that solo ambient afterwards can only come from this pass.
    plat::AudioSession::sharedInstance().setCategory(plat::AudioSessionCategory::kPlayAndRecord, 0);
    show({"alex"}, c.ringMode);
    const bool rings = c.ringMode == KRMTavloRingModeAnswer;
    EXPECT_EQ(played.size(), rings ? 1u : 0u);
    // An incoming call rings even while another call is running; what changes then is that the
    // session stays at play-and-record.
    EXPECT_EQ(KRASoundPlayer::sharedInstance().currentSound(), rings ? KRASoundIncomingRing : KRASoundNone);
    // Another running call keeps its audio session.
    EXPECT_EQ(plat::AudioSession::sharedInstance().category() == plat::AudioSessionCategory::kSoloAmbient,
              rings && !c.otherCall);
    waitPastTimeout();
    // The exact list is compared, so a time-out that declined twice would be caught as well.
    EXPECT_EQ(services->statuses, rings ? std::vector<int32_t>{KRATavloNotificationStatusDeclined}
                                        : std::vector<int32_t>{});
    EXPECT_EQ(KRASoundPlayer::sharedInstance().currentSound(), KRASoundNone);
    EXPECT_EQ(accepts, 0);
    controller.reset();
  }
}

TEST_F(TavloIncomingTest, OneAnswerOnlyTheSecondClickAndTheLateTimeOutDoNothing) {
  struct Case {
    const char* first;
    const char* second;
    int32_t status;
    int accepts;
  };
  // The first click settles both results: the status is that of the first button, and onAccept
  // runs once if that was accept and not at all if it was decline, whatever is clicked second.
  const std::vector<Case> cases = {
      {"accept", "accept", KRATavloNotificationStatusAnswered, 1},
      {"accept", "decline", KRATavloNotificationStatusAnswered, 1},
      {"decline", "decline", KRATavloNotificationStatusDeclined, 0},
      {"decline", "accept", KRATavloNotificationStatusDeclined, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    services->statuses.clear();
    accepts = 0;
    show({"alex"}, KRMTavloRingModeAnswer);
    // Looks the button up through the controller at each call, so it belongs to the screen of this
    // pass.
    auto button = [&](const char* which) {
      return std::string(which) == "accept" ? controller->acceptButton() : controller->declineButton();
    };
    click(button(c.first));
    EXPECT_TRUE(controller->hasAnswered());
    EXPECT_EQ(KRASoundPlayer::sharedInstance().currentSound(), KRASoundNone);
    click(button(c.second));
    // The screen is kept alive past the time-out: it must not decline too.
    waitPastTimeout();
    // One entry after two clicks and an expired time-out: whichever comes first must close the way
    // for the other two.
    EXPECT_EQ(services->statuses, std::vector<int32_t>{c.status});
    EXPECT_EQ(accepts, c.accepts);
    controller.reset();
  }
}

TEST_F(TavloIncomingTest, ReleasingTheRingingScreenStopsTheRingButNotALaterSound) {
  show({"alex"}, KRMTavloRingModeAnswer);
  // Released unanswered, the screen silences its ring and leaves no status behind. The pending
  // time-out must neither keep the controller alive nor decline once it is gone.
  controller.reset();
  EXPECT_EQ(KRASoundPlayer::sharedInstance().currentSound(), KRASoundNone);
  waitPastTimeout();
  EXPECT_TRUE(services->statuses.empty());

  // Answered, the call's own sounds may follow before the screen goes.
  show({"alex"}, KRMTavloRingModeAnswer);
  click(controller->acceptButton());
  // Replaces the ring that accepting has already stopped. A controller that simply stopped the
  // current sound on release would cut this one off.
  KRASoundPlayer::sharedInstance().playSound_configureAudioSession(KRASoundParticipantJoined, false);
  controller.reset();
  EXPECT_EQ(KRASoundPlayer::sharedInstance().currentSound(), KRASoundParticipantJoined);
}

// The join mode keeps the ring out of this test. show() lays the screen out at height 480 first,
// so the 260 case also checks that a screen already showing the large avatar changes over when it
// shrinks.
TEST_F(TavloIncomingTest, TheLargeAvatarGivesWayToTheSmallOneWhenItDoesNotFit) {
  struct Case {
    float height;
    bool large;
  };
  for (const Case c : {Case{480, true}, Case{260, false}}) {
    SCOPED_TRACE(c.height);
    show({"alex", "sam"}, KRMTavloRingModeJoin);
    controller->view()->setFrame(plat::Rect{{0, 0}, {320, c.height}});
    controller->view()->layoutIfNeeded();
    EXPECT_EQ(!controller->avatarView()->isHidden(), c.large);
    EXPECT_EQ(!controller->avatarSmallView()->isHidden(), !c.large);
    // The participants' row goes together with the large avatar: at 260 both give up their space
    // to the small one.
    EXPECT_EQ(!controller->participantAvatarsScrollView()->isHidden(), c.large);
  }
}

TEST_F(TavloIncomingTest, AShortAvatarRowIsCentredAndALongOneScrollsWithMargins) {
  std::vector<std::string> many = {"alex"};
  for (int i = 0; i < 12; ++i) {
    const std::string id = "p" + std::to_string(i);
    // Each person must be known before show(), since the conversation finds its participants
    // through byId.
    persons->byId[KRMPersonId(id)] = makePerson(id, "P");
    many.push_back(id);
  }
  // With the inviter left out, the first list gives a row of one avatar and the second, of
  // thirteen ids, a row of twelve.
  for (const auto& ids : {std::vector<std::string>{"alex", "sam"}, many}) {
    SCOPED_TRACE(ids.size());
    show(ids, KRMTavloRingModeJoin);
    auto scroller = controller->participantAvatarsScrollView();
    const float rowWidth = controller->participantAvatarsView()->bounds().size.width;
    const float area = controller->avatarContainerView()->bounds().size.width;
    EXPECT_EQ(scroller->contentSize().width, rowWidth);
    const plat::EdgeInsets insets = scroller->contentInset();
    // A row of 50 in an area of 300 would get a left inset of 125. For a row wider than the area
    // the half difference is negative, so the margin takes over and the row scrolls from there.
    EXPECT_FLOAT_EQ(insets.left, std::max((area - rowWidth) / 2, KRATavloIncomingViewController::kAvatarRowMargin));
    EXPECT_FLOAT_EQ(insets.right, KRATavloIncomingViewController::kAvatarRowMargin);
  }
}

}  // namespace
