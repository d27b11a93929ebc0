// The in-call notices: which notice a local one replaces and which it
// gives way to, the 3 s timer that never takes down a newer notice, the
// call's own list, stay and leave, the texts of the room's events and when
// they are made, and the banner's 50- and 75-point bodies.
#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Clock/Clock.h"
#include "RellixApp/Source/Calls/KRATavloNotificationViewController.h"
#include "tests/Support/TavloPageFakes.h"

namespace {

using calls_test::FakeParticipant;
using calls_test::FakeTavlo;
using calls_test::ParentPage;

// Id, display name and first name are all the same, so the expected texts hold whichever name a
// notice uses.
std::shared_ptr<KRMPerson> makePerson(const std::string& name) {
  return KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId(name), KRMPersonTypeVexoUser, name, name, false, "", false, true);
}

// The id is derived from the text, so notices with different texts also have different ids.
std::shared_ptr<KRMTavloNotificationMessage> notice(const std::string& text, int32_t type) {
  return KRMTavloNotificationMessage::initWithMessage_messageId_messageType(text, "n-" + text, type);
}

// Builds the expected text from the same string table as the controller, so the tests do not
// depend on its wording.
std::string text(KRAStringId id, const std::vector<std::string>& arguments) {
  return KRAFormat(KRAStrings::stringForId(id), arguments);
}

// Puts the controller under a fake page on a virtual clock, with the call's media already
// connected. Notices can come from the call's own list, from observer events or from a direct
// addMessage call, and the tests combine these to check which one is on show.
class TavloNotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without animations the banner is shown or hidden at once, and isHidden() can be checked
    // straight after a change. The setting is global, so TearDown turns it back on.
    plat::View::setAnimationsEnabled(false);
    // Room events make no notices until media is connected, so the tests that rely on them need
    // this state.
    tavlo->state = KRMTavloConnectionStateMediaConnected;
  }
  void TearDown() override {
    // Released while animations are still off and before the queue is drained, so blocks still
    // queued find the controller gone.
    controller.reset();
    plat::View::setAnimationsEnabled(true);
    plat::MainLoop::drainMainQueue();
  }
  void open(float width = 300) {
    controller = KRATavloNotificationViewController::initWithTavlo(tavlo);
    parent->addChildViewController(controller);
    controller->view()->setFrame(plat::Rect{{10, 60}, {width, 100}});
    controller->view()->layoutSubviews();
  }
  std::shared_ptr<KRATavloNotificationView> banner() { return controller->tavloNotificationView(); }
  // Gives an empty string both for no notice and for a notice without text; tests that mean no
  // notice at all check currentMessage() instead.
  std::string shown() {
    auto current = controller->currentMessage();
    return current ? current->message() : std::string();
  }
  void advanceSeconds(double seconds) {
    // Moving the clock makes timers due; draining the queue then runs what they put there.
    plat::VirtualClock::advanceSeconds(seconds);
    plat::MainLoop::drainMainQueue();
  }
  void enter(const std::shared_ptr<KRMTavloParticipant>& who) {
    tavlo->tell([&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
      o.tavlo_participantEntered_wasLocallyInvited(t, who, false);
    });
  }

  // Comes first among the members, so it is made before the controller can start a timer and
  // destroyed after the controller.
  plat::ScopedVirtualClock clock;
  std::shared_ptr<FakeTavlo> tavlo = FakeTavlo::make();
  std::shared_ptr<ParentPage> parent = ParentPage::make();
  std::shared_ptr<KRATavloNotificationViewController> controller;
  std::shared_ptr<FakeParticipant> sam = std::make_shared<FakeParticipant>(makePerson("Sam"));
  std::shared_ptr<FakeParticipant> alex = std::make_shared<FakeParticipant>(makePerson("Alex"));
};

TEST_F(TavloNotificationTest, ALocalNoticeReplacesOnlyAPassingOne) {
  // No value stands for an empty banner, so the loops cover four starting points with three new
  // types each.
  const std::optional<int32_t> currentTypes[] = {std::nullopt, KRMTavloNotificationTypeInformation,
                                                 KRMTavloNotificationTypeStays, KRMTavloNotificationTypeInterrupts};
  const int32_t newTypes[] = {KRMTavloNotificationTypeInformation, KRMTavloNotificationTypeStays,
                              KRMTavloNotificationTypeInterrupts};
  for (const auto& currentType : currentTypes) {
    for (int32_t newType : newTypes) {
      SCOPED_TRACE(std::to_string(currentType ? *currentType : -1) + " then " + std::to_string(newType));
      // A new fake for each pass starts with an empty record of removed notices, which the last
      // check compares in full.
      tavlo = FakeTavlo::make();
      tavlo->state = KRMTavloConnectionStateMediaConnected;
      std::shared_ptr<KRMTavloNotificationMessage> own;
      if (currentType) {
        own = notice("the room's", *currentType);
        tavlo->notices = {own};
      }
      open();
      // With no starting type own is still null, so this also checks that the banner begins empty.
      EXPECT_EQ(controller->currentMessage(), own);
      // An empty banner or an information notice gives way to any new type. The two types with
      // buttons hold their place, even against an interrupting notice.
      const bool replaced = !currentType || *currentType == KRMTavloNotificationTypeInformation;
      controller->addMessage_withMessageId_messageType("local", "", newType);
      EXPECT_EQ(shown(), replaced ? "local" : "the room's");
      if (replaced) {
        EXPECT_EQ(controller->currentMessage()->messageType(), newType);
      }
      EXPECT_FALSE(banner()->isHidden());
      // The large view belongs to the interrupting type alone. Information then interrupts turns
      // it on; stays then interrupts leaves the small view, because the new notice is not shown.
      // currentType is read only when nothing was replaced, and then it has a value.
      EXPECT_EQ(banner()->showsLargeView(), (replaced ? newType : *currentType) == KRMTavloNotificationTypeInterrupts);
      // A passing notice of the call's list leaves the list when replaced.
      EXPECT_EQ(tavlo->removedNotices,
                (own && replaced ? std::vector<std::shared_ptr<KRMTavloNotificationMessage>>{own}
                                 : std::vector<std::shared_ptr<KRMTavloNotificationMessage>>{}));
      controller.reset();
    }
  }
}

TEST_F(TavloNotificationTest, AnEntryIsTheLocalNoticeOfItsName) {
  open();
  enter(sam);
  EXPECT_EQ(shown(), text(KRAStringId::video_call_notification_user_entered, {"Sam"}));
  EXPECT_EQ(controller->currentMessage()->messageType(), KRMTavloNotificationTypeInformation);
}

// Sam's notice starts at 0 s and would end at 3 s; Alex's starts at 2 s and ends at 5 s. The
// checks fall at 3.5 s, between the two ends, and at 5.1 s, after both.
TEST_F(TavloNotificationTest, TheTimerOfAReplacedNoticeNeverTakesDownTheNewerOne) {
  open();
  enter(sam);
  advanceSeconds(2);
  enter(alex);
  const std::string alexJoined = text(KRAStringId::video_call_notification_user_entered, {"Alex"});
  EXPECT_EQ(shown(), alexJoined);
  // Sam's timer ends here; Alex's notice stays.
  advanceSeconds(1.5);
  EXPECT_EQ(shown(), alexJoined);
  advanceSeconds(1.6);
  EXPECT_EQ(controller->currentMessage(), nullptr);
  EXPECT_TRUE(banner()->isHidden());
}

// The same object is shown at 0 s and again at 2 s, so comparing the current notice with the one a
// timer was started for is not enough: the timer has to know which showing it belongs to. At 3.5 s
// the first timer has passed, at 5.1 s the second.
TEST_F(TavloNotificationTest, TheTimerOfAnEarlierShowingSparesTheSameNoticeShownAgain) {
  auto passing = notice("passing", KRMTavloNotificationTypeInformation);
  tavlo->notices = {passing};
  open();
  advanceSeconds(2);
  // The list changes away and back: the notice's second showing has a
  // full 3 s of its own.
  tavlo->notices = {};
  // Setting the list alone tells nobody; this call makes the controller read it again.
  tavlo->tellNotices();
  tavlo->notices = {passing};
  tavlo->tellNotices();
  advanceSeconds(1.5);
  EXPECT_EQ(controller->currentMessage(), passing);
  advanceSeconds(1.6);
  EXPECT_EQ(controller->currentMessage(), nullptr);
}

// The first notice in the list is shown and the second waits behind it. Answering removes the
// shown one from the call's list, which brings up the next.
TEST_F(TavloNotificationTest, NoticesWithButtonsStayUntilAnswered) {
  auto stays = notice("stays", KRMTavloNotificationTypeStays);
  auto interrupts = notice("stay or leave", KRMTavloNotificationTypeInterrupts);
  tavlo->notices = {stays, interrupts};
  open();
  EXPECT_EQ(controller->currentMessage(), stays);
  EXPECT_FALSE(banner()->showsLargeView());
  advanceSeconds(10);
  EXPECT_EQ(controller->currentMessage(), stays);
  // Cancel takes down the notice without leaving the call; the page has received no action from it
  // by the end of the test.
  controller->didSelectCancel();
  EXPECT_EQ(controller->currentMessage(), interrupts);
  EXPECT_TRUE(banner()->showsLargeView());
  // Leaving does both things: it removes the notice from the list and sends the exit up to the
  // page.
  controller->didSelectLeaveTavlo();
  EXPECT_EQ(controller->currentMessage(), nullptr);
  EXPECT_EQ(tavlo->removedNotices, (std::vector<std::shared_ptr<KRMTavloNotificationMessage>>{stays, interrupts}));
  EXPECT_EQ(parent->actions, (std::vector<std::string>{"didSelectExitTavlo"}));
}

TEST_F(TavloNotificationTest, TheBannersButtonsReachTheController) {
  tavlo->notices = {notice("stay or leave", KRMTavloNotificationTypeInterrupts)};
  open();
  std::vector<std::shared_ptr<plat::Button>> buttons;
  // A std::function, because the lambda has to call itself by name. It visits each view before its
  // subviews, so the buttons come out in subview order.
  std::function<void(const std::shared_ptr<plat::View>&)> collect = [&](const std::shared_ptr<plat::View>& v) {
    if (auto b = std::dynamic_pointer_cast<plat::Button>(v)) buttons.push_back(b);
    for (const auto& s : v->subviews()) collect(s);
  };
  collect(banner());
  // Stops the test here if the count is wrong, since the lines below index into the list.
  ASSERT_EQ(buttons.size(), 2u);
  // Leave comes first, so that the row puts it rightmost.
  EXPECT_EQ(buttons[0]->titleForState(plat::kControlStateNormal),
            KRAStrings::stringForId(KRAStringId::video_call_notification_button_leave_video_call));
  // The other button stays in the call: the notice goes and the page hears nothing.
  buttons[1]->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  EXPECT_EQ(controller->currentMessage(), nullptr);
  EXPECT_TRUE(parent->actions.empty());
}

TEST_F(TavloNotificationTest, TheRoomsEventsNameWhoDidWhat) {
  auto self = std::make_shared<FakeParticipant>(makePerson("Me"));
  // Must be the participant used in the events below, because the wording depends on whether the
  // one acting or the one acted on is the local participant.
  tavlo->self = self;
  open();
  using Tell = std::function<void(KRMTavloObserver&, const std::shared_ptr<KRMTavlo>&)>;
  auto mute = [](std::shared_ptr<KRMTavloParticipant> mutee, std::shared_ptr<KRMTavloParticipant> muter) -> Tell {
    // Captures by value: the returned function runs after the parameters of the outer lambda are
    // gone.
    return [=](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
      o.tavlo_didReceiveRemoteMuteFor_from(t, mutee, muter);
    };
  };
  auto block = [](std::shared_ptr<KRMTavloParticipant> blocked, std::shared_ptr<KRMTavloParticipant> by) -> Tell {
    return [=](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
      o.tavlo_didReceiveMediaBlockFor_from(t, blocked, by);
    };
  };
  auto subject = [](std::optional<std::string> s) -> Tell {
    return [=](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
      o.tavlo_didChangeFromSubject_toSubject(t, std::string("old"), s);
    };
  };
  // The observer call names the one muted or blocked first, while the text names the one who did
  // it first. So mute(alex, sam) reads as Sam muting Alex and takes {"Sam", "Alex"}. Where the
  // local participant is involved, one name is left.
  const struct {
    Tell event;
    std::string expected;
  } cases[] = {
      {mute(self, sam), text(KRAStringId::video_call_notification_remote_user_muted_self, {"Sam"})},
      {mute(sam, self), text(KRAStringId::video_call_notification_self_muted_remote_user, {"Sam"})},
      {mute(alex, sam), text(KRAStringId::video_call_notification_remote_user_muted_remote_user, {"Sam", "Alex"})},
      {block(self, sam), text(KRAStringId::video_call_notification_remote_user_blocked_self, {"Sam"})},
      {block(sam, self), text(KRAStringId::video_call_notification_self_blocked_remote_user, {"Sam"})},
      {block(alex, sam), text(KRAStringId::video_call_notification_remote_user_blocked_remote_user, {"Sam", "Alex"})},
      {subject("Plans"), text(KRAStringId::video_call_notification_subject_changed, {"Plans"})},
      {subject(""), text(KRAStringId::video_call_notification_subject_cleared, {})},
      {subject(std::nullopt), text(KRAStringId::video_call_notification_subject_cleared, {})},
      {[&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) { o.tavlo_participantExited(t, alex); },
       text(KRAStringId::video_call_notification_user_exited, {"Alex"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // No time passes between the cases, so each event's notice also has to replace the one before
    // it.
    tavlo->tell(c.event);
    EXPECT_EQ(shown(), c.expected);
    // Every text names someone or something: no placeholder is left bare.
    EXPECT_EQ(shown().find("%@"), std::string::npos);
  }
}

// Guards the string table: a format with more placeholders than names would show a bare one, and a
// format with fewer would lose a name.
TEST_F(TavloNotificationTest, EachTextTakesTheNamesItIsGiven) {
  auto placeholders = [](KRAStringId id) {
    const std::string format = KRAStrings::stringForId(id);
    size_t n = 0;
    // Steps two characters past each match, the length of the placeholder, so "%@ muted %@" counts
    // as two.
    for (size_t at = format.find("%@"); at != std::string::npos; at = format.find("%@", at + 2)) ++n;
    return n;
  };
  const std::pair<KRAStringId, size_t> cases[] = {
      {KRAStringId::video_call_notification_subject_changed, 1},
      {KRAStringId::video_call_notification_subject_cleared, 0},
      {KRAStringId::video_call_notification_user_entered, 1},
      {KRAStringId::video_call_notification_user_exited, 1},
      {KRAStringId::video_call_notification_remote_user_muted_remote_user, 2},
      {KRAStringId::video_call_notification_remote_user_muted_self, 1},
      {KRAStringId::video_call_notification_self_muted_remote_user, 1},
      {KRAStringId::video_call_notification_remote_user_blocked_remote_user, 2},
      {KRAStringId::video_call_notification_remote_user_blocked_self, 1},
      {KRAStringId::video_call_notification_self_blocked_remote_user, 1},
      {KRAStringId::video_call_ignore_participant_alert_title, 1},
      {KRAStringId::video_call_block_participant_alert_title, 1},
      {KRAStringId::video_call_block_participant_error_message, 0},
  };
  for (const auto& [id, count] : cases) EXPECT_EQ(placeholders(id), count) << KRAStrings::stringForId(id);
}

TEST_F(TavloNotificationTest, NoNoticesWhileMediaIsNotConnected) {
  // Being in the room is not enough; in both of these states the entry, mute, block and exit
  // events must all pass without a notice.
  for (int32_t state : {KRMTavloConnectionStateInRoom, KRMTavloConnectionStateMediaConnecting}) {
    tavlo->state = state;
    open();
    enter(sam);
    tavlo->tell([&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
      o.tavlo_didReceiveRemoteMuteFor_from(t, sam, alex);
      o.tavlo_didReceiveMediaBlockFor_from(t, sam, alex);
      o.tavlo_participantExited(t, sam);
    });
    EXPECT_EQ(controller->currentMessage(), nullptr);
    EXPECT_TRUE(banner()->isHidden());
    controller.reset();
  }
}

// Falling back from connected media to merely being in the room keeps a notice that is already up,
// although new events would make none in that state. Going back to entering the room takes it down
// and empties the call's own list as well.
TEST_F(TavloNotificationTest, LeavingTheRoomClearsTheNotice) {
  tavlo->notices = {notice("stays", KRMTavloNotificationTypeStays)};
  open();
  tavlo->tellState(KRMTavloConnectionStateInRoom);
  EXPECT_TRUE(controller->currentMessage());
  tavlo->tellState(KRMTavloConnectionStateEnteringRoom);
  EXPECT_EQ(controller->currentMessage(), nullptr);
  EXPECT_TRUE(tavlo->notices.empty());
}

TEST_F(TavloNotificationTest, TheBodyIs50PointsBelowThreeLinesAnd75From) {
  open();
  const std::string word = "Sam ";
  // Keyed by line count. The loop ends once three different counts have been seen, and the limit
  // of 60 words keeps it from running on if the text did not wrap.
  std::map<uint32_t, bool> seen;
  // Longer and longer notices until one reaches three lines.
  std::string body;
  for (int words = 1; words < 60 && seen.size() < 3; ++words) {
    body += word;
    // The information type lets each longer text replace the last; a notice with buttons would
    // hold its place and the body would stop growing.
    controller->addMessage_withMessageId_messageType(body, "", KRMTavloNotificationTypeInformation);
    banner()->layoutSubviews();
    uint32_t lines = 0;
    // The label has the banner's width less the inset on both sides. Measuring with another width
    // could wrap the text differently from what is shown, while the height of 10000 puts no limit
    // on the lines.
    const float width = banner()->bounds().size.width - 2 * KRATavloNotificationView::kContentInset;
    banner()->messageLabel()->sizeThatFits_numberOfDisplayedLines(plat::Size{width, 10000}, &lines);
    const float height = banner()->currentView()->frame().size.height;
    // Two lines still give the 50-point body, and the third brings the 75-point one.
    EXPECT_EQ(height, lines < 3 ? KRATavloNotificationView::kSmallBodyHeight
                                : KRATavloNotificationView::kLargeBodyHeight)
        << lines << " lines";
    seen[lines] = true;
  }
  // The height checks prove the step between two and three lines only if the growing text really
  // passed through both counts.
  EXPECT_TRUE(seen.count(2));
  EXPECT_TRUE(seen.count(3));
}

// A notice without text still counts as a notice: the banner stays up with its default view, and
// it is hidden when the list becomes empty, not because the text is.
TEST_F(TavloNotificationTest, AnEmptyNoticeKeepsTheBannerWithItsEmptyView) {
  tavlo->notices = {notice("", KRMTavloNotificationTypeStays)};
  open();
  EXPECT_FALSE(banner()->isHidden());
  EXPECT_EQ(banner()->currentView(), banner()->defaultView());
  tavlo->notices = {};
  tavlo->tellNotices();
  EXPECT_TRUE(banner()->isHidden());
}

}  // namespace
