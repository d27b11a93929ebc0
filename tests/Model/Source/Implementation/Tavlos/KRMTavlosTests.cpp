// The call session model without a server: nick ids, invites before the
// room, the enter timeout, members becoming participants (driven through
// the room bridge's messages while the call waits in state 1), the reset of
// the screens' arrays, subjects and notices.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <set>
#include <string>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/callroomconstants.h"
#include "libdrellmobile/xmpp/chatroommodule.h"
#include "libdrellmobile/xmpp/xmpppresence.h"
#include "tests/Model/Source/Implementation/Tavlos/KRMTavlosTestSupport.h"

namespace {

using namespace tavlos_test;

// Plays the room to a call that has no user client, XMPP client or conversations client, so the
// call can wait to join but does not get into a room by itself. The fixture makes the call and
// attaches a recorder; the tests then send it the room's messages on the signaling thread, let the
// queues settle, and check both the recorded lines and the call's public state. Signaling state is
// read on the signaling thread, public state on the main queue. Timings and settings are shared by
// the whole process, so whatever a test changes has to be put back. This address is the room of
// each call and the first part of its members' jids.
constexpr char kRoom[] = "call-1@rooms.rellix.test";

// A room member as the room module hands it over.
class FakeMember : public vesk::XmppChatroomMember {
 public:
  // Nick and user id are separate: the nick ends up in the jid, the user id only inside the
  // presence. Thus "ann" with "u-ann" gives a jid ending in "/ann", and the table of persons knows
  // her as "u-ann".
  FakeMember(const std::string& nick, const std::string& userId, const std::string& phoneStatus = "",
             const std::string& phoneName = "")
      : jid_(std::string(kRoom) + "/" + nick) {
    std::string xml = "<presence xmlns='jabber:client' from='" + jid_.Str() + "'>";
    xml += "<x xmlns='http://jabber.org/protocol/muc#user'><item kavora-user-id='" + userId + "'/></x>";
    // An ordinary member gets no conference status element at all, rather than one with an empty
    // status.
    if (!phoneStatus.empty())
      xml += "<status xmlns='" + vesk::NsPstnConference() + "' status='" + phoneStatus + "'/>";
    if (!phoneName.empty()) xml += "<nick xmlns='http://jabber.org/protocol/nick'>" + phoneName + "</nick>";
    xml += "</presence>";
    std::unique_ptr<vesk::XmlElement> stanza(vesk::XmlElement::ForStr(xml));
    presence_.set_raw_xml(stanza.get());
  }
  const vesk::Jid member_jid() const override { return jid_; }
  const vesk::Jid full_jid() const override { return jid_; }
  const vesk::XmppPresence* presence() const override { return &presence_; }
  // The resource is the part of the jid after the slash, so this returns the nick.
  const std::string name() const override { return jid_.resource(); }

 private:
  vesk::Jid jid_;
  vesk::XmppPresenceImpl presence_;
};

class KRMTavlosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A waiting call would end at the enter timeout in the middle of a test.
    KRMTavlosTimings timings;
    timings.enterTimeoutSeconds = 120;
    KRMTavlosSetTimings(timings);
    persons_ = std::make_shared<TablePersons>(makePerson("me", "Me"));
    persons_->add(makePerson("u-ann", "Ann"));
    persons_->add(makePerson("u-bob", "Bob"));
  }
  void TearDown() override {
    if (tavlo_) {
      // Moving the call out empties the fixture's pointer, while the local one keeps the call
      // alive until its disconnect has run and the queues have settled.
      auto last = std::move(tavlo_);
      // Code 0 ends a call that a test left waiting without reporting a failure, so no enter
      // timeout is left to run into a later test.
      onSignalingThread([&] { last->didDisconnectWithResultCode_errorMessage(0, ""); });
      settle();
    }
    KRMTavlosSetTimings(KRMTavlosTimings());
  }

  // With an empty nick id the call makes up its own, and a given one is kept as it is.
  std::shared_ptr<KRMTavlos> makeTavlo(const std::string& nickId = "", int32_t ringMode = 0) {
    return KRMTavlos::initWithUserClient_xmppClient_personsClient_conversationsClient_tavloId_tavloJid_nickId_ringMode_isVideoEnabled(
        nullptr, nullptr, persons_, nullptr, "call-1", kRoom, nickId, ringMode, false);
  }

  // A call waiting in state 1 (no connection, so it never enters the room),
  // watched by `recorder_`.
  void startWaitingTavlo() {
    tavlo_ = makeTavlo();
    // The observer is added before entering, so "state 1" is the first line recorded. Several
    // tests compare the whole list and rely on that.
    tavlo_->addObserver(recorder_);
    tavlo_->enterAutoStartMediaConnection(false);
    ASSERT_TRUE(waitFor([&] { return tavlo_->connectionState() == 1; }));
  }

  // The call receives a raw pointer to a member living in the test's frame. The helper waits for
  // the block, so the member is still there when the message is handled.
  void enter(const FakeMember& member) {
    onSignalingThread([&] { tavlo_->memberEntered(&member); });
  }
  void change(const FakeMember& member) {
    onSignalingThread([&] { tavlo_->memberChanged(&member); });
  }
  void leave(const FakeMember& member) {
    onSignalingThread([&] { tavlo_->memberExited(&member); });
  }
  std::vector<std::string> participantNames() {
    std::vector<std::string> names;
    // Every participant is expected to have its person already, since the pointer is followed
    // without a check.
    for (const auto& participant : tavlo_->participants()) names.push_back(participant->person()->displayName());
    return names;
  }

  std::shared_ptr<TablePersons> persons_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<KRMTavlos> tavlo_;
};

TEST_F(KRMTavlosTest, NickIdsMadeWithoutOneDifferBetweenCallsAndBetweenProcesses) {
  auto first = makeTavlo();
  auto second = makeTavlo();
  EXPECT_NE(first->nickId(), second->nickId());
  // Finding no character outside this set means that the nick id consists of uppercase hexadecimal
  // digits only.
  EXPECT_EQ(first->nickId().find_first_not_of("0123456789ABCDEF"), std::string::npos) << first->nickId();
  EXPECT_EQ(makeTavlo("given")->nickId(), "given");

  // Two fresh processes (two devices of one account): each makes its first
  // nick id; a generator nobody seeded gives both the same one.
  std::set<std::string> ids;
  for (int child = 0; child < 2; ++child) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Both children start as copies of the same parent, which draws no id between the two forks.
    // Ids taken from generator state held in memory would therefore be equal, and the set below
    // would end with one entry instead of two.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      const std::string id = KRMTavlos::randomNickId();
      // The child's memory is its own, so the id travels back through the pipe. The child then
      // leaves with _exit, which skips the exit handlers and the rest of the test run it
      // inherited.
      [[maybe_unused]] auto written = ::write(fds[1], id.data(), id.size());
      ::_exit(0);
    }
    ::close(fds[1]);
    // The buffer starts zeroed and at most 31 bytes are read into it, so the text is always
    // terminated.
    char text[32] = {};
    ASSERT_GT(::read(fds[0], text, sizeof text - 1), 0);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    ids.insert(text);
  }
  EXPECT_EQ(ids.size(), 2u);
}

TEST_F(KRMTavlosTest, InvitesBeforeTheRoomIsEnteredAnswerNotConnected) {
  auto invite = [&](const std::shared_ptr<KRMTavlos>& tavlo) {
    // The value -1 means that no answer has come yet. The shared flag outlives this lambda if the
    // completion arrives late.
    auto code = std::make_shared<std::atomic<int>>(-1);
    tavlo->inviteEntities_synchronousInvite_ringInvitees_completionHandler(
        {makePerson("u-ann", "Ann")}, false, true, [code](int32_t c) { *code = c; });
    // An ASSERT would not compile here, because it returns without a value and this lambda returns
    // the code.
    EXPECT_TRUE(waitFor([&] { return code->load() != -1; }));
    return code->load();
  };
  // State 0.
  EXPECT_EQ(invite(makeTavlo()), KRMPublicResultCode(11));
  // State 1, waiting for the connection.
  startWaitingTavlo();
  EXPECT_EQ(invite(tavlo_), KRMPublicResultCode(11));
  EXPECT_TRUE(tavlo_->invitedEntities().empty());
  // A call that is gone by the time the invite runs answers too.
  auto code = std::make_shared<std::atomic<int>>(-1);
  makeTavlo()->inviteEntities_synchronousInvite_ringInvitees_completionHandler({}, false, false,
                                                                              [code](int32_t c) { *code = c; });
  EXPECT_TRUE(waitFor([&] { return code->load() != -1; }));
  EXPECT_EQ(code->load(), KRMPublicResultCode(11));
}

TEST_F(KRMTavlosTest, EnterTimeoutEndsAWaitingCallWithTimeout) {
  KRMTavlosTimings timings;
  // Replaces the 120 seconds from SetUp, and must do so before the call starts waiting.
  timings.enterTimeoutSeconds = 0.3;
  KRMTavlosSetTimings(timings);
  startWaitingTavlo();
  ASSERT_TRUE(waitFor([&] { return recorder_->saw("state 0"); }, 5));
  // The comparison covers the whole list, so the error must come once, after the waiting state and
  // before the call shows state 0.
  EXPECT_EQ(recorder_->lines(), (std::vector<std::string>{"state 1", "error " + std::to_string(KRMPublicResultCode(4)),
                                                          "state 0"}));
  // The same call can be joined again.
  tavlo_->enterAutoStartMediaConnection(false);
  EXPECT_TRUE(waitFor([&] { return tavlo_->connectionState() == 1; }));
}

// A call that fails at once (a discovery answered with an error, a room
// that refuses the entry) tells its observers the state it entered before
// the error, even when the callback queue ran neither before the failure.
TEST_F(KRMTavlosTest, AnErrorRightAfterAStateChangeIsToldAfterIt) {
  tavlo_ = makeTavlo();
  tavlo_->addObserver(recorder_);
  // The callback queue is the main queue: nothing runs there until the
  // test waits for it below.
  const auto onSignalingThreadOnly = [](std::function<void()> block) {
    // Blocks on a future instead of pumping, so nothing on the main queue runs meanwhile.
    // Capturing the locals by reference holds because this wait has no time limit.
    std::promise<void> done;
    KRCSharedAsyncQueues()->dispatchOnSignalingThread([&] {
      block();
      done.set_value();
    });
    done.get_future().wait();
  };
  tavlo_->enterAutoStartMediaConnection(false);
  // When this returns the failure has been handled, yet the observer has heard nothing. Both the
  // state and the error are then delivered during the wait below, which shows whether their order
  // was kept.
  onSignalingThreadOnly([&] { tavlo_->didDisconnectWithResultCode_errorMessage(KRMResultCodeTimeout, ""); });
  ASSERT_TRUE(waitFor([&] { return recorder_->saw("state 0"); }, 5));
  EXPECT_EQ(recorder_->lines(), (std::vector<std::string>{"state 1", "error " + std::to_string(KRMPublicResultCode(4)),
                                                          "state 0"}));
}

TEST_F(KRMTavlosTest, SecondEnterWhileJoiningAndExitBeforeJoiningChangeNothing) {
  auto tavlo = makeTavlo();
  tavlo->addObserver(recorder_);
  tavlo->exit();  // public state still 0: nothing
  tavlo->enterAutoStartMediaConnection(false);
  // The different argument makes no difference: the call is already joining, and only one "state
  // 1" is recorded.
  tavlo->enterAutoStartMediaConnection(true);
  settle();
  EXPECT_EQ(recorder_->lines(), (std::vector<std::string>{"state 1"}));
  // Handing the call to the fixture lets TearDown end it.
  tavlo_ = tavlo;
  // Leaving from state 1 shows state 0 at once and ends the call with code 0.
  tavlo_->exit();
  // Checked before anything is pumped, so exit() itself must change the public state. The
  // signaling thread's own state follows later, hence the settle before reading it.
  EXPECT_EQ(tavlo_->connectionState(), 0);
  settle();
  int32_t sigState = -1;
  onSignalingThread([&] { sigState = tavlo_->sigConnectionState(); });
  EXPECT_EQ(sigState, 0);
  EXPECT_EQ(recorder_->lines(), (std::vector<std::string>{"state 1", "state 0"}));
}

TEST_F(KRMTavlosTest, MembersBecomeParticipantsOnceTheirPersonsAreKnown) {
  startWaitingTavlo();
  FakeMember ann("ann", "u-ann"), bob("bob", "u-bob");
  enter(ann);
  ASSERT_TRUE(waitFor([&] { return recorder_->saw("entered Ann"); }));
  EXPECT_EQ(participantNames(), (std::vector<std::string>{"Ann"}));
  EXPECT_EQ(tavlo_->displayName(), "Ann");

  // Bob leaves while his person lookup runs: he never becomes a participant
  // and nobody hears of him.
  persons_->holdAnswers(true);
  enter(bob);
  // Ann's lookup was the first, so a count of 2 means that Bob's has begun. Without this wait his
  // leave could be sent before there was a lookup to interrupt.
  ASSERT_TRUE(waitFor([&] { return persons_->lookups() == 2; }));
  leave(bob);
  persons_->releaseAnswers();
  // One round is not enough: the released answer arrives on the callback queue, and what it posts
  // to the signaling thread may come after the first round's marker. The second round covers that.
  settle();
  settle();
  EXPECT_EQ(participantNames(), (std::vector<std::string>{"Ann"}));
  EXPECT_FALSE(recorder_->saw("entered Bob"));
  // Starts at a value the test does not expect, so the 0 below must have come from the call.
  size_t pending = 99;
  onSignalingThread([&] { pending = tavlo_->pendingParticipantCount(); });
  EXPECT_EQ(pending, 0u);

  leave(ann);
  ASSERT_TRUE(waitFor([&] { return recorder_->saw("exited Ann"); }));
  EXPECT_TRUE(tavlo_->participants().empty());
  EXPECT_EQ(tavlo_->displayName(), "");
}

TEST_F(KRMTavlosTest, PhoneMemberBecomesParticipantWhenItsDialInConnects) {
  KRMTavlosSettings settings;
  // The nick below carries this domain between its underscore and its caret, which is what marks
  // the member as a phone.
  settings.pstnGatewayDomain = "pstn.rellix.test";
  KRMTavlosSetSettings(settings);
  startWaitingTavlo();
  const std::string nick = "tai_pstn.rellix.test^1";
  FakeMember connecting(nick, "", "connecting", "Carol Phone");
  FakeMember connected(nick, "", "connected", "Carol Phone");
  enter(connecting);
  settle();
  // While the dial-in is still connecting the member is no participant, and no person has been
  // looked up for it.
  EXPECT_TRUE(tavlo_->participants().empty());
  EXPECT_EQ(persons_->lookups(), 0u);
  change(connected);
  // The name comes from the nick element in the presence. Carol is not in the table, so an
  // ordinary lookup would have named her "partial" and her id.
  ASSERT_TRUE(waitFor([&] { return recorder_->saw("entered Carol Phone"); }));
  change(connected);  // already a participant: nothing more
  settle();
  EXPECT_EQ(recorder_->count("entered Carol Phone"), 1u);
  EXPECT_TRUE(KRMTavlos::isPSTNUserForMemberJid(std::string(kRoom) + "/" + nick));
  // This nick has the same shape, but "ephemeral" stands where the gateway domain would be, so
  // having an underscore is not enough.
  EXPECT_FALSE(KRMTavlos::isPSTNUserForMemberJid(std::string(kRoom) + "/taiu-ann_ephemeral^2"));
  EXPECT_FALSE(KRMTavlos::isPSTNUserForMemberJid("no-underscore"));
  // TearDown puts back only the timings, so the settings are restored here.
  KRMTavlosSetSettings(KRMTavlosSettings());
}

TEST_F(KRMTavlosTest, LeavingEmptiesTheParticipantsOnTheMainQueue) {
  startWaitingTavlo();
  FakeMember ann("ann", "u-ann");
  enter(ann);
  ASSERT_TRUE(waitFor([&] { return recorder_->saw("entered Ann"); }));
  tavlo_->exit();
  ASSERT_TRUE(waitFor([&] { return tavlo_->participants().empty(); }));
  std::shared_ptr<KRMTavlosParticipant> found = nullptr;
  // The lookup by jid belongs to the signaling thread, so it is checked there, apart from the
  // public list that was emptied on the main queue.
  onSignalingThread([&] { found = tavlo_->tavloParticipantFromJid(std::string(kRoom) + "/ann"); });
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(tavlo_->connectionState(), 0);
}

TEST_F(KRMTavlosTest, RefusedRoomEntryAndTheRoomsOwnLeaveEndTheCallWithTheirCodes) {
  struct Case {
    bool entering;  // an entry answer, else the room's leave
    int32_t status;
    std::string errorText;
    int32_t code;
  };
  // Several statuses can share a code: entry statuses 1 and 7 both give 30, and leave statuses 2
  // and 3 both give 33. The same number means different things in the two directions, as 5 gives
  // 24 on entry and 3 on leaving.
  const std::vector<Case> cases = {
      {true, 5, "", 24},  {true, 6, "", 25},  {true, 8, "", 26},      {true, 9, "you block them", 27},
      {true, 10, "", 28}, {true, 2000, "", 29}, {true, 1, "", 30},    {true, 7, "", 30},
      {false, 1, "", 31}, {false, 2, "", 33}, {false, 3, "", 33},     {false, 4, "", 3},
      {false, 5, "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.entering ? "entry status " : "leave status ") + std::to_string(c.status));
    // One recorder serves all the cases. The settle at the end of each round lets the old call
    // finish its reports before its lines are cleared and a new call takes its place.
    recorder_->clear();
    startWaitingTavlo();
    std::string xml = "<presence xmlns='jabber:client' type='error'>";
    // Only the case with status 9 has a text. It must reach the observer behind the code, while
    // the other cases expect the bare error line.
    if (!c.errorText.empty()) {
      xml += "<error type='auth'><forbidden xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/><text "
             "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>" + c.errorText + "</text></error>";
    }
    xml += "</presence>";
    std::unique_ptr<vesk::XmlElement> stanza(vesk::XmlElement::ForStr(xml));
    vesk::XmppPresenceImpl presence;
    presence.set_raw_xml(stanza.get());
    onSignalingThread([&] {
      if (c.entering) {
        tavlo_->didEnterChatroomWithStatus_presence(c.status, &presence);
      } else {
        tavlo_->didExitChatroomWithStatus(c.status);
      }
    });
    settle();
    const std::string error = "error " + std::to_string(KRMPublicResultCode(c.code));
    EXPECT_EQ(recorder_->lines(), (std::vector<std::string>{"state 1", c.errorText.empty() ? error : error + " " + c.errorText,
                                                            "state 0"}));
  }
}

// What a call told about its conversation: one line per message.
class ConversationRecorder : public Recorder {
 public:
  void tavlo_didUpdateAssociatedConversation(const std::shared_ptr<KRMTavlo>& tavlo) override {
    auto call = std::dynamic_pointer_cast<KRMTavlos>(tavlo);
    // The message names only the call, so the conversation is read from the call at the moment the
    // observer hears of it, as a real observer would have to do.
    auto conversation = call ? call->conversation() : nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    told_.push_back(conversation ? conversation->conversationId().value() : "(none)");
  }
  std::vector<std::string> told() {
    std::lock_guard<std::mutex> hold(lock_);
    return told_;
  }

 private:
  // A second mutex, separate from the private one in Recorder, guarding only the list below.
  std::mutex lock_;
  std::vector<std::string> told_;
};

// A call takes the first conversation it is given and tells it once; a
// null one and any later one change nothing (the room's own word replaces
// it through its conversation id, not through this).
TEST_F(KRMTavlosTest, TheFirstConversationGivenStaysAndIsToldOnce) {
  // Both conversations get the same row id and an expired user client, and differ only in their
  // conversation id.
  auto conversationWithId = [](const std::string& id) {
    KRMConversationRecord record;
    record.rowId = KRMConversationRowId(1);
    record.conversationId = KRMConversationId(id);
    return KRMConversation::initMarkerConversationWithUserClient_viewQuery_conversationType(
        std::weak_ptr<KRMConversationsUserClientProtocol>(), record, KRMConversationTypeGroup);
  };
  auto first = conversationWithId("c-first");
  auto second = conversationWithId("c-second");
  auto recorder = std::make_shared<ConversationRecorder>();
  tavlo_ = makeTavlo();
  tavlo_->addObserver(recorder);

  // A null given first must not count as the first conversation, so the one given next is still
  // accepted.
  tavlo_->setConversationIfNone(nullptr);
  settle();
  EXPECT_EQ(tavlo_->conversation(), nullptr);
  EXPECT_TRUE(recorder->told().empty());

  tavlo_->setConversationIfNone(first);
  tavlo_->setConversationIfNone(second);
  tavlo_->setConversationIfNone(nullptr);
  // Giving the same conversation again is silent too, so these four calls add a single line.
  tavlo_->setConversationIfNone(first);
  settle();
  EXPECT_EQ(tavlo_->conversation(), first);
  EXPECT_EQ(recorder->told(), (std::vector<std::string>{"c-first"}));
}

TEST_F(KRMTavlosTest, SubjectChangesAreToldOnceEach) {
  startWaitingTavlo();
  // Four settings give two lines: the repeated "Standup" and the repeated removal each equal the
  // current subject and are dropped.
  onSignalingThread([&] {
    tavlo_->setSubject(std::string("Standup"));
    tavlo_->setSubject(std::string("Standup"));
    tavlo_->setSubject(std::nullopt);
    tavlo_->setSubject(std::nullopt);
  });
  settle();
  EXPECT_EQ(recorder_->lines(), (std::vector<std::string>{"state 1", "subject Standup", "subject (none)"}));
  EXPECT_EQ(tavlo_->subject(), std::nullopt);
}

TEST_F(KRMTavlosTest, NoticesKeepTheirOrderByType) {
  struct Case {
    std::vector<std::pair<std::string, int32_t>> arriving;
    std::vector<std::string> expected;  // ids, head first
  };
  // In the longest case "a" is the head, "b" queues behind it, and "c" goes past "b" but not past
  // "a", giving a, c, b.
  const std::vector<Case> cases = {
      {{{"a", 0}, {"b", 0}}, {"b"}},                       // information replaces information
      {{{"a", 1}, {"b", 0}}, {"a"}},                       // information never hides a standing notice
      {{{"a", 2}, {"b", 0}}, {"a"}},
      {{{"a", 1}, {"b", 1}}, {"a", "b"}},                  // standing ones queue up
      {{{"a", 2}, {"b", 1}}, {"a", "b"}},
      {{{"a", 1}, {"b", 2}}, {"b", "a"}},                  // an interrupting one goes first
      {{{"a", 2}, {"b", 1}, {"c", 2}}, {"a", "c", "b"}},   // ...but behind an interrupting head
      {{{"a", 0}, {"b", 2}}, {"b"}},
  };
  for (const auto& c : cases) {
    auto tavlo = makeTavlo();
    for (const auto& [id, type] : c.arriving)
      tavlo->didReceiveNotification_unsupportedMessageType_notificationType_message(id, type, "kind", "text " + id);
    std::vector<std::string> ids;
    // The list is read without any settling, so a notice has to be in its place as soon as the
    // receiving call returns.
    for (const auto& notice : tavlo->notificationMessages()) ids.push_back(notice->messageId());
    EXPECT_EQ(ids, c.expected) << "first arriving: " << c.arriving.front().first;
  }
  auto tavlo = makeTavlo();
  tavlo->addObserver(recorder_);
  tavlo->didReceiveNotification_unsupportedMessageType_notificationType_message("a", 1, "", "x");
  tavlo->didRevokeNotification("nope");
  tavlo->didRevokeNotification("a");
  settle();
  // Of the three calls only the arrival and the matching revoke are told. Revoking the unknown id
  // "nope" changes nothing and stays silent.
  EXPECT_EQ(recorder_->count("notices"), 2u);
  EXPECT_TRUE(tavlo->notificationMessages().empty());
}

}  // namespace
