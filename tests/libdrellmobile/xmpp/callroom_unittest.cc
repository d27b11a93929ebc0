// The call-room pieces over a scripted socket, part two: the chat-room
// module, the room lookup, invite, discovery and conversation-id tasks (the
// publish-subscribe side is in callroom_pubsub_unittest.cc). Time is a
// virtual clock, so time-outs are exact.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RellixBuildSettings.h"
#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/callroomconstants.h"
#include "libdrellmobile/xmpp/chatroommodule.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/mucroomtasks.h"
#include "libdrellmobile/xmpp/tavlotasks.h"
#include "tests/libdrellmobile/xmpp/CallRoomFixture.h"

namespace vesk {
namespace {

using namespace vesk::test;

// --- chat-room module --------------------------------------------------------

struct RoomRecorder : XmppChatroomHandler {
  // Holds one line per callback in the order they came, so a test checks both what was reported
  // and in which order by comparing one vector.
  std::vector<std::string> log;
  // The state is read from the module inside the callback. "enter 0 state 2" therefore also shows
  // that the module had already moved to its new state before it told the handler. Both enums are
  // logged as numbers, so renumbering either one breaks the expected strings.
  void OnEnterResult(XmppChatroomModule* m, const XmppPresence*, ChatroomEnterStatus status) override {
    log.push_back("enter " + std::to_string(status) + " state " + std::to_string(m->state()));
  }
  void OnExitResult(XmppChatroomModule*, ChatroomExitStatus status) override {
    log.push_back("exit " + std::to_string(status));
  }
  void OnMemberEntered(XmppChatroomModule*, const XmppChatroomMember* m) override {
    log.push_back("entered " + m->name());
  }
  void OnMemberExited(XmppChatroomModule*, const XmppChatroomMember* m) override {
    log.push_back("exited " + m->name());
  }
  void OnMemberChanged(XmppChatroomModule*, const XmppChatroomMember* m) override {
    log.push_back("changed " + m->name());
  }
  // Logs the sender but not the body, so the expected line for bob's message carries just his
  // address in the room.
  void OnMessageReceived(XmppChatroomModule*, const XmlElement* message) override {
    log.push_back("message " + message->Attr(QN_FROM));
  }
};

std::string Presence(const std::string& nick, const std::string& rest = "", const std::string& type = "") {
  return "<presence from='" + std::string(kRoom) + (nick.empty() ? "" : "/" + nick) + "'" +
         (type.empty() ? "" : " type='" + type + "'") + ">" + rest + "</presence>";
}

// Takes one module through a whole visit: set-up, entering, members coming and going, sending, and
// leaving. Each step depends on the state left by the one before it, so the order of the calls
// matters.
TEST_F(CallRoomFixture, ChatroomEntersWithMembersFirstAndLeavesOnRequest) {
  std::unique_ptr<XmppChatroomModule> room(XmppChatroomModule::Create());
  RoomRecorder rec;
  room->set_chatroom_handler(&rec);
  // The room address must be bare; one with a resource is refused and the next call can still set
  // the right one.
  EXPECT_EQ(room->set_chatroom_jid(Jid(std::string(kRoom) + "/res")), XMPP_RETURN_BADARGUMENT);
  EXPECT_EQ(room->set_chatroom_jid(Jid(kRoom)), XMPP_RETURN_OK);
  EXPECT_EQ(room->set_nickname("alice"), XMPP_RETURN_OK);
  EXPECT_EQ(room->RequestEnterChatroom("", "1.0", "en"), XMPP_RETURN_BADSTATE);  // no engine yet
  ASSERT_EQ(room->RegisterEngine(client_->engine()), XMPP_RETURN_OK);
  // A module takes one engine; registering again is refused even when it is the same engine.
  EXPECT_EQ(room->RegisterEngine(client_->engine()), XMPP_RETURN_BADARGUMENT);
  ASSERT_EQ(room->RequestEnterChatroom("secret", "1.0", "en"), XMPP_RETURN_OK);
  std::string sent = Sent();
  EXPECT_NE(sent.find("<presence to=\"call-1@muc.rellix.test/alice\"><muc:x xmlns:muc=\"http://jabber.org/protocol/muc\">"
                      "<user:client-version xmlns:user=\"kavora:muc#user\">1.0</user:client-version>"
                      "<user:locale xmlns:user=\"kavora:muc#user\">en</user:locale></muc:x></presence>"),
            std::string::npos)
      << sent;
  // The password passed to RequestEnterChatroom is accepted, but it does not show up in the stanza
  // that goes out.
  EXPECT_EQ(sent.find("secret"), std::string::npos);
  EXPECT_EQ(room->state(), CHATROOM_ENTERING);
  // The nickname is part of the address the entry was sent to, so it cannot change while that
  // entry is pending.
  EXPECT_EQ(room->set_nickname("other"), XMPP_RETURN_BADSTATE);

  // Taken while the member list is still empty. The arrivals below change the list, after which
  // this enumerator must report itself invalid and refuse to move.
  std::unique_ptr<XmppChatroomMemberEnumerator> stale;
  {
    // CreateMemberEnumerator hands back a raw pointer that the caller owns, hence the move into a
    // unique_ptr straight away.
    XmppChatroomMemberEnumerator* e = nullptr;
    room->CreateMemberEnumerator(&e);
    stale.reset(e);
  }
  FromServer(Presence("carol"));
  FromServer(Presence("bob"));
  FromServer(Presence(""));  // the bare room: a member with an empty name
  // Presence under our own nickname completes the entry. Members who were announced earlier have
  // been reported by then, so the handler knows who is present when OnEnterResult arrives.
  FromServer(Presence("alice", "<x xmlns='http://jabber.org/protocol/muc#user'><status code='110'/></x>"));
  // A second available presence from a known member is a change, not another entry.
  FromServer(Presence("bob", "<show>away</show>"));
  FromServer(Presence("bob", "", "error"));  // kept
  FromServer(Presence("zed", "", "unavailable"));  // never known: nothing
  FromServer("<message from='" + std::string(kRoom) + "/bob' type='groupchat'><body>hi</body></message>");
  // Neither bob's error presence nor zed's departure leaves a line here. The state of 2 in the
  // enter line is CHATROOM_INSIDE.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"entered carol", "entered bob", "entered ", "enter 0 state 2",
                                              "changed bob", "message call-1@muc.rellix.test/bob"}));
  // Counts carol, bob and the member with the empty name. Our own presence as alice is not
  // counted, and bob is still there after his error presence.
  EXPECT_EQ(room->GetChatroomMemberCount(), 3u);
  EXPECT_FALSE(stale->IsValid());
  EXPECT_FALSE(stale->Next());

  XmppChatroomMemberEnumerator* e = nullptr;
  room->CreateMemberEnumerator(&e);
  std::unique_ptr<XmppChatroomMemberEnumerator> members(e);
  std::vector<std::string> names;
  while (members->Next()) names.push_back(members->Current()->name());
  // Members come out sorted by name, not by arrival: carol entered first but is listed last, and
  // the empty name sorts before the others.
  EXPECT_EQ(names, (std::vector<std::string>{"", "bob", "carol"}));
  EXPECT_TRUE(members->IsAfterLast());
  // Running off the end is not final: one step back from after-last lands on the last member,
  // carol.
  EXPECT_TRUE(members->Prev());
  EXPECT_EQ(members->Current()->name(), "carol");

  // A groupchat message must go to the bare room. This one is addressed to a single occupant and
  // is refused, while the same message sent to kRoom below is accepted.
  XmlElement bad(QN_MESSAGE);
  bad.AddAttr(QN_TYPE, "groupchat");
  bad.AddAttr(QN_TO, std::string(kRoom) + "/bob");
  EXPECT_EQ(room->SendMessage(bad), XMPP_RETURN_BADARGUMENT);
  XmlElement good(QN_MESSAGE);
  good.AddAttr(QN_TYPE, "groupchat");
  good.AddAttr(QN_TO, kRoom);
  EXPECT_EQ(room->SendMessage(good), XMPP_RETURN_OK);

  // Starts the log afresh so the comparison at the end covers just the departure of carol and our
  // own exit.
  rec.log.clear();
  FromServer(Presence("carol", "", "unavailable"));
  ASSERT_EQ(room->RequestExitChatroom(), XMPP_RETURN_OK);
  EXPECT_NE(Sent().find("<presence to=\"call-1@muc.rellix.test/alice\" type=\"unavailable\"/>"), std::string::npos);
  FromServer(Presence("alice"));  // available while leaving: dropped
  EXPECT_EQ(room->state(), CHATROOM_LEAVING);
  // The room's own confirmation ends the visit; until it arrives the module stays in
  // CHATROOM_LEAVING.
  FromServer(Presence("alice", "", "unavailable"));
  // bob and the nameless member were still listed when we left, yet no "exited" line appears for
  // them. A handler must drop its remaining members itself on OnExitResult.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"exited carol", "exit 0"}));
  EXPECT_EQ(room->state(), CHATROOM_OUTSIDE);
}

// Stanzas count as the room's when the whole bare address matches. The test covers the time before
// a room is set, when an empty sender could be mistaken for an empty room address, and the time
// while entering, when a wrong match would change the state.
TEST_F(CallRoomFixture, ChatroomIgnoresStanzasFromOutsideTheRoom) {
  std::unique_ptr<XmppChatroomModule> room(XmppChatroomModule::Create());
  RoomRecorder rec;
  room->set_chatroom_handler(&rec);
  ASSERT_EQ(room->RegisterEngine(client_->engine()), XMPP_RETURN_OK);
  // No room set yet: a stanza without a sender must not count as the room's.
  FromServer("<presence/>");
  FromServer("<message type='groupchat'><body>x</body></message>");
  room->set_chatroom_jid(Jid(kRoom));
  room->set_nickname("alice");
  room->RequestEnterChatroom("", "", "");
  Sent();
  // Four near misses: no sender, another room on the same host, the same room name on another host
  // with our nickname, and a user whose resource equals our nickname. Matching on the resource or
  // the room name alone would let one of the last two complete the entry.
  FromServer("<presence/>");
  FromServer("<presence from='call-2@muc.rellix.test/bob'/>");
  FromServer("<presence from='call-1@other.rellix.test/alice'/>");
  FromServer("<presence from='mallory@rellix.test/alice'/>");
  EXPECT_TRUE(rec.log.empty());
  EXPECT_EQ(room->state(), CHATROOM_ENTERING);
  EXPECT_EQ(room->GetChatroomMemberCount(), 0u);
}

// Each row is the content of an error presence and the status expected from it. The legacy number
// and the named condition must lead to the same status, for example 409 and conflict both to
// ENTER_NICK_CONFLICT. Anything not recognised, including no error element at all, gives
// ENTER_UNSPECIFIED.
TEST(ChatroomStatusTest, EnterFailuresReadTheLegacyCodeOrTheStandardCondition) {
  // The blocked and blocking elements refine a forbidden error, whether it is given as 403 or by
  // name. When both are present, blocked wins, so their order of checking matters.
  const std::string parlux = NsParlux();
  struct Case {
    std::string error;
    ChatroomEnterStatus status;
  } cases[] = {
      {"", ENTER_UNSPECIFIED},
      {"<error code='409' type='cancel'/>", ENTER_NICK_CONFLICT},
      {"<error code='401'/>", ENTER_NOT_AUTHORIZED},
      {"<error code='407'/>", ENTER_MEMBERS_ONLY},
      {"<error code='403'/>", ENTER_FORBIDDEN},
      {"<error code='403'><blocked xmlns='" + parlux + "'/><blocking xmlns='" + parlux + "'/></error>",
       ENTER_BLOCKED_BY_MEMBER},
      {"<error code='403'><blocking xmlns='" + parlux + "'/></error>", ENTER_BLOCKING_MEMBER},
      {"<error code='503'/>", ENTER_ROOM_FULL},
      {"<error code='405'/>", ENTER_NOT_ALLOWED},
      {"<error code='406'/>", ENTER_CLIENT_REJECTED},
      {"<error code='404'/>", ENTER_UNSPECIFIED},
      // What servers send today: the condition alone.
      {"<error type='cancel'><conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>", ENTER_NICK_CONFLICT},
      {"<error type='auth'><not-authorized xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
       ENTER_NOT_AUTHORIZED},
      {"<error type='auth'><registration-required xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
       ENTER_MEMBERS_ONLY},
      {"<error type='auth'><forbidden xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>", ENTER_FORBIDDEN},
      {"<error type='auth'><forbidden xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/><blocked xmlns='" + parlux +
           "'/></error>",
       ENTER_BLOCKED_BY_MEMBER},
      {"<error type='wait'><service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
       ENTER_ROOM_FULL},
      {"<error type='cancel'><not-allowed xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>", ENTER_NOT_ALLOWED},
      {"<error type='modify'><not-acceptable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
       ENTER_CLIENT_REJECTED},
      {"<error type='cancel'><item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
       ENTER_UNSPECIFIED},
  };
  // The default namespace on the wrapper also applies to the error element inside it, while the
  // conditions in the table bring their own.
  for (const Case& c : cases) {
    std::unique_ptr<XmlElement> presence(
        XmlElement::ForStr("<presence xmlns='jabber:client' type='error'>" + c.error + "</presence>"));
    // Stops at a row that does not parse instead of passing null on; the streamed text names the
    // row.
    ASSERT_NE(presence, nullptr) << c.error;
    EXPECT_EQ(ChatroomEnterStatusOfError(presence.get()), c.status) << c.error;
  }
}

// Every status code in the element has to be looked at, not just the first: the row with 110
// followed by 307 must still give EXIT_KICKED. A code without a mapping, such as 301 here, gives
// EXIT_UNSPECIFIED.
TEST(ChatroomStatusTest, ExitStatusIsFoundAmongTheRoomsStatusCodes) {
  struct Case {
    const char* x;
    ChatroomExitStatus status;
  } cases[] = {
      {"", EXIT_UNSPECIFIED},
      {"<x xmlns='http://jabber.org/protocol/muc#user'/>", EXIT_UNSPECIFIED},
      {"<x xmlns='http://jabber.org/protocol/muc#user'><status code='307'/></x>", EXIT_KICKED},
      {"<x xmlns='http://jabber.org/protocol/muc#user'><status code='110'/><status code='307'/></x>", EXIT_KICKED},
      {"<x xmlns='http://jabber.org/protocol/muc#user'><status code='322'/></x>", EXIT_MEMBERSHIP_LOST},
      {"<x xmlns='http://jabber.org/protocol/muc#user'><status code='332'/></x>", EXIT_SERVICE_SHUTDOWN},
      {"<x xmlns='http://jabber.org/protocol/muc#user'><status code='301'/></x>", EXIT_UNSPECIFIED},
  };
  for (const Case& c : cases) {
    // The explicit std::string is needed because x is a char pointer, and two char pointers cannot
    // be joined with plus.
    std::unique_ptr<XmlElement> presence(XmlElement::ForStr(
        std::string("<presence xmlns='jabber:client' type='unavailable'>") + c.x + "</presence>"));
    EXPECT_EQ(ChatroomExitStatusOfPresence(presence.get()), c.status) << c.x;
  }
}

// Covers the two ends the user did not ask for: an entry that is refused and a removal by the room
// while inside.
TEST_F(CallRoomFixture, ChatroomEnterFailureAndKickReachTheHandler) {
  std::unique_ptr<XmppChatroomModule> room(XmppChatroomModule::Create());
  RoomRecorder rec;
  room->set_chatroom_handler(&rec);
  room->RegisterEngine(client_->engine());
  room->set_chatroom_jid(Jid(kRoom));
  room->set_nickname("alice");
  room->RequestEnterChatroom("", "", "");
  FromServer(Presence("alice", "<error type='cancel'><conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
                      "error"));
  EXPECT_EQ(room->state(), CHATROOM_OUTSIDE);
  // A failed entry returns the module to CHATROOM_OUTSIDE with room and nickname kept, so the
  // request can be repeated without setting them again.
  room->RequestEnterChatroom("", "", "");
  // This presence has no status code 110; our nickname alone is enough for the entry to complete.
  FromServer(Presence("alice"));
  // Unavailable presence for ourselves without an earlier RequestExitChatroom. It ends the visit
  // directly from inside, and code 307 makes the status EXIT_KICKED, logged as 2.
  FromServer(Presence("alice", "<x xmlns='http://jabber.org/protocol/muc#user'><status code='110'/>"
                               "<status code='307'/></x>", "unavailable"));
  EXPECT_EQ(rec.log, (std::vector<std::string>{"enter 1 state 0", "enter 0 state 2", "exit 2"}));
}

// --- room lookup, occupants, invite, discovery, conversation id -------------

struct TaskRecorder : sigslot::has_slots<> {
  std::vector<std::string> log;
  // Counted apart from the log, so the end of a task does not disturb the expected lines.
  void Gone(MucRoomLookupTask*) { gone++; }
  int gone = 0;
  void Room(MucRoomLookupTask*, const MucRoomInfo& info) {
    log.push_back("room " + info.jid.Str() + " " + info.name + " " + info.domain + " " + info.call_id);
  }
  // Each id is written after a space, so an empty list gives just "occupants".
  void Occupants(MucRoomOccupantsQueryTask*, const std::vector<std::string>& ids) {
    std::string all;
    for (const std::string& id : ids) all += " " + id;
    log.push_back("occupants" + all);
  }
  // A null element is logged as "error none". The tests see it after a time-out and for a
  // discovery answer without a query, while a reply that could not be used arrives as the stanza
  // itself and reads "error iq".
  void Error(IqTask*, const XmlElement* e) { log.push_back(e ? "error " + e->Name().LocalPart() : "error none"); }
  void Invited(TavloInviteTask*) { log.push_back("invited"); }
  // The set and the map iterate in sorted order, so the text does not depend on the order in which
  // the server listed features and fields. With nothing found it is "disco none" and two spaces,
  // one before each of the two empty strings.
  void Discovered(TavloDiscoveryTask*, bool found, const std::string& name, const std::string& conversation,
                  const std::set<std::string>& features, const std::map<std::string, std::string>& fields) {
    std::string text = std::string("disco ") + (found ? "found " : "none ") + name + " " + conversation;
    for (const std::string& f : features) text += " f:" + f;
    for (const auto& [k, v] : fields) text += " " + k + "=" + v;
    log.push_back(text);
  }
  void ConversationId(ConversationIdListenerTask*, const std::string& id) { log.push_back("conversation " + id); }
};

TEST_F(CallRoomFixture, RoomLookupParsesItsAnswerAndAnUnansweredOneTimesOut) {
  const Jid lookup("lookup.rellix.test");
  TaskRecorder rec;
  // Connects the signals before Start so that no outcome is missed, then returns the request that
  // went out, whose id the scripted answer must repeat.
  auto start = [&] {
    auto* task = new MucRoomLookupTask(client_, lookup, "call-1");
    task->SignalRoomFound.connect(&rec, &TaskRecorder::Room);
    task->SignalError.connect(&rec, &TaskRecorder::Error);
    task->SignalGone.connect(&rec, &TaskRecorder::Gone);
    task->Start();
    return Sent();
  };
  std::string sent = start();
  EXPECT_NE(sent.find("<iq type=\"set\" to=\"lookup.rellix.test\" id=\"" + IqId(sent) +
                      "\"><query xmlns=\"jabber:iq:search\"><tavlo-id>call-1</tavlo-id></query></iq>"),
            std::string::npos)
      << sent;
  FromServer(Result(IqId(sent), "lookup.rellix.test",
                    "<query xmlns='jabber:iq:search'><item jid='call-1@muc.rellix.test'><room-name>call-1</room-name>"
                    "<room-domain>muc.rellix.test</room-domain><tavlo-id>call-1</tavlo-id></item></query>"));
  sent = start();
  // An item with an empty address and a query without an item are both errors, not rooms with
  // blank fields.
  FromServer(Result(IqId(sent), "lookup.rellix.test", "<query xmlns='jabber:iq:search'><item jid=''/></query>"));
  sent = start();
  FromServer(Result(IqId(sent), "lookup.rellix.test", "<query xmlns='jabber:iq:search'/>"));
  start();
  // Half a second short of the limit nothing may have happened, so the log still has one room and
  // two errors. Another second brings the clock to half a second past the limit, and the fourth
  // lookup fails with a null element. Drain runs what has become due, since moving the clock alone
  // runs nothing.
  plat::VirtualClock::advanceSeconds(IqTask::kTimeoutSeconds - 0.5);
  Drain(&thread_);
  EXPECT_EQ(rec.log.size(), 3u);
  plat::VirtualClock::advanceSeconds(1);
  Drain(&thread_);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"room call-1@muc.rellix.test call-1 muc.rellix.test call-1",
                                              "error iq", "error iq", "error none"}));
  // SignalGone comes once for each of the four tasks, whether it ended with a room, an error or a
  // time-out.
  EXPECT_EQ(rec.gone, 4);
}

TEST_F(CallRoomFixture, OccupantsQueryKeepsConnectedUsersInOrder) {
  TaskRecorder rec;
  auto* task = new MucRoomOccupantsQueryTask(client_, Jid(kRoom));
  task->SignalOccupants.connect(&rec, &TaskRecorder::Occupants);
  task->Start();
  std::string sent = Sent();
  EXPECT_NE(sent.find("<tav:occupants-query xmlns:tav=\"kavora:muc#tavlo\"/>"), std::string::npos) << sent;
  // User 1 has no status and counts as connected, 2 is still connecting and is left out, the third
  // item has no user id and is skipped, and 3 says connected outright. That leaves "1 3".
  FromServer(Result(IqId(sent), kRoom,
                    "<occupants-query xmlns='kavora:muc#tavlo'><item xmlns='http://jabber.org/protocol/muc#user' "
                    "kavora-user-id='1'/><item xmlns='http://jabber.org/protocol/muc#user' kavora-user-id='2' "
                    "status='connecting'/><item xmlns='http://jabber.org/protocol/muc#user'/>"
                    "<item xmlns='http://jabber.org/protocol/muc#user' kavora-user-id='3' status='connected'/>"
                    "</occupants-query>"));
  EXPECT_EQ(rec.log, (std::vector<std::string>{"occupants 1 3"}));
}

// Each row's expected string is the complete invite element, so the order of its children is
// checked too: users, then start context, then circles. Circle "0" is written as the public
// element, while "c7" becomes an invitee with a circle id. An empty context is left out, and ring
// chooses between RING and DING.
TEST_F(CallRoomFixture, InviteStanzasInBothForms) {
  struct Case {
    bool sync;
    std::vector<std::string> users, circles;
    std::string context;
    // Kept as int so the table can also hold 5, for which the task writes an empty invite-type
    // element.
    int type;
    bool ring;
    std::string expected;
  } cases[] = {
      {false, {"u1", "u2"}, {"0", "c7"}, "chat", INVITE_TAVLO, true,
       "<tav:invite create-activity=\"true\" xmlns:tav=\"kavora:muc#tavlo\"><tav:invite-type>TAVLO</tav:invite-type>"
       "<tav:notification-type>RING</tav:notification-type><tav:invitee kavora-user-id=\"u1\"/><tav:invitee kavora-user-id=\"u2\"/>"
       "<tav:tavlo-start-context>chat</tav:tavlo-start-context><tav:public/><tav:invitee kavora-circle-id=\"c7\"/></tav:invite>"},
      {false, {"u1"}, {}, "", 5, false,
       "<tav:invite create-activity=\"true\" xmlns:tav=\"kavora:muc#tavlo\"><tav:invite-type/>"
       "<tav:notification-type>DING</tav:notification-type><tav:invitee kavora-user-id=\"u1\"/></tav:invite>"},
      {true, {"ignored"}, {}, "", INVITE_TAVLO_SYNC, false,
       "<tav:invite create-activity=\"true\" xmlns:tav=\"kavora:muc#tavlo\"><tav:invite-type>TAVLO_SYNC</tav:invite-type>"
       "<tav:notification-type>DING</tav:notification-type><tav:tavlo-invite-conversation/></tav:invite>"},
  };
  TaskRecorder rec;
  for (const Case& c : cases) {
    auto type = static_cast<TavloInviteType>(c.type);
    // The shorter constructor is the sync form. It takes no users, circles or context, so the
    // "ignored" user in the table does not reach the task.
    auto* task = c.sync ? new TavloInviteTask(client_, Jid(kRoom), type, true, c.ring)
                        : new TavloInviteTask(client_, Jid(kRoom), c.users, c.circles, c.context, type, true, c.ring);
    task->SignalInvited.connect(&rec, &TaskRecorder::Invited);
    task->Start();
    std::string sent = Sent();
    EXPECT_NE(sent.find(c.expected), std::string::npos) << sent;
    // The content of the result does not matter; a successful answer alone raises SignalInvited.
    FromServer(Result(IqId(sent), kRoom, "<anything/>"));
  }
  EXPECT_EQ(rec.log.size(), 3u);
}

TEST_F(CallRoomFixture, DiscoveryReadsNameConversationFeaturesAndFields) {
  TaskRecorder rec;
  // The first answer repeats on purpose: muc_lite twice collapses into one feature, field a keeps
  // its last value, 2, and field b without a value stays as an empty string. The second has an
  // identity without name or conversation, and the third has no query at all.
  const std::string answers[] = {
      "<query xmlns='http://jabber.org/protocol/disco#info'><identity category='conference' name='Call'>"
      "<conversation-id xmlns='kavora:muc#tavlo'>conv-9</conversation-id></identity>"
      "<feature var='muc_lite'/><feature var='muc_lite'/><feature var='http://jabber.org/protocol/muc'/>"
      "<x xmlns='jabber:x:data' type='result'><field var='a'><value>1</value></field><field var='b'/>"
      "<field var='a'><value>2</value></field></x></query>",
      "<query xmlns='http://jabber.org/protocol/disco#info'><identity category='conference'/>"
      "<feature var='muc_lite'/></query>",
      "",
  };
  for (const std::string& answer : answers) {
    auto* task = new TavloDiscoveryTask(client_, Jid(kRoom));
    task->SignalDiscovered.connect(&rec, &TaskRecorder::Discovered);
    task->SignalError.connect(&rec, &TaskRecorder::Error);
    task->Start();
    std::string sent = Sent();
    EXPECT_NE(sent.find("<info:query xmlns:info=\"http://jabber.org/protocol/disco#info\"/>"), std::string::npos);
    FromServer(Result(IqId(sent), kRoom, answer));
  }
  // In the second answer found is false and the feature it lists is not reported either. The third
  // goes to SignalError with null.
  EXPECT_EQ(rec.log, (std::vector<std::string>{
                         "disco found Call conv-9 f:http://jabber.org/protocol/muc f:muc_lite a=2 b=",
                         "disco none  ", "error none"}));
}

// The listener takes a request just when it is a set, comes from the bare room and carries a
// conversation id. The first three requests each miss one of these: an occupant as sender, a get,
// and no content.
TEST_F(CallRoomFixture, ConversationIdFromTheRoomIsAnsweredAndReported) {
  TaskRecorder rec;
  auto* listener = new ConversationIdListenerTask(client_, Jid(kRoom));
  listener->SignalConversationId.connect(&rec, &TaskRecorder::ConversationId);
  listener->Start();
  Sent();
  const std::string body = "<conversation-id xmlns='kavora:muc#tavlo'>conv-1</conversation-id>";
  FromServer("<iq type='set' id='c1' from='" + std::string(kRoom) + "/bob'>" + body + "</iq>");
  FromServer("<iq type='get' id='c2' from='" + std::string(kRoom) + "'>" + body + "</iq>");
  FromServer("<iq type='set' id='c3' from='" + std::string(kRoom) + "'/>");
  std::string sent = Sent();
  // The engine refuses the three requests nobody took.
  EXPECT_EQ(sent.find("type=\"result\""), std::string::npos) << sent;
  // Meets all three conditions. The listener answers it with an empty result under the same id,
  // c4, and reports the conversation.
  FromServer("<iq type='set' id='c4' from='" + std::string(kRoom) + "'>" + body + "</iq>");
  sent = Sent();
  EXPECT_NE(sent.find("<iq type=\"result\" to=\"call-1@muc.rellix.test\" id=\"c4\"/>"), std::string::npos) << sent;
  // The refused requests c1 and c2 carried the same conversation id, so a single line here also
  // shows that they were not reported.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"conversation conv-1"}));
  // Ends the listener explicitly while rec, the target of its signal, is still alive.
  listener->Abort();
}

// The phone-bridge status rides in a namespace on the maker's web host,
// taken from the build and changeable at start-up, never a fixed name.
TEST_F(CallRoomFixture, ChatroomConnectionStatusIsWrittenInTheWebHostsNamespace) {
  std::unique_ptr<XmppChatroomModule> room(XmppChatroomModule::Create());
  RoomRecorder rec;
  room->set_chatroom_handler(&rec);
  ASSERT_EQ(room->set_chatroom_jid(Jid(kRoom)), XMPP_RETURN_OK);
  ASSERT_EQ(room->set_nickname("alice"), XMPP_RETURN_OK);
  ASSERT_EQ(room->RegisterEngine(client_->engine()), XMPP_RETURN_OK);
  EXPECT_EQ(room->RequestConnectionStatusChange(XMPP_CONNECTION_STATUS_CONNECTING), XMPP_RETURN_BADSTATE);  // outside
  ASSERT_EQ(room->RequestEnterChatroom("", "1.0", "en"), XMPP_RETURN_OK);
  FromServer(Presence("alice", "<x xmlns='http://jabber.org/protocol/muc#user'><status code='110'/></x>"));
  ASSERT_EQ(room->state(), CHATROOM_INSIDE);
  // Throws away the entry presence, so that each Sent below holds one stanza and can be parsed as
  // a single element.
  Sent();

  const std::string built = std::string("http://") + kRellixWebHost + "/pstn-conference";
  EXPECT_EQ(NsPstnConference(), built);
  // A hang-up still writes the status element, with an empty value. That differs from the unknown
  // status further down, which writes no such element.
  struct {
    XmppPresenceConnectionStatus status;
    const char* attr;
  } cases[] = {{XMPP_CONNECTION_STATUS_CONNECTING, "connecting"},
               {XMPP_CONNECTION_STATUS_CONNECTED, "connected"},
               {XMPP_CONNECTION_STATUS_HANGUP, ""}};
  for (const auto& c : cases) {
    ASSERT_EQ(room->RequestConnectionStatusChange(c.status), XMPP_RETURN_OK);
    std::unique_ptr<XmlElement> sent(XmlElement::ForStr(Sent()));
    ASSERT_TRUE(sent) << c.attr;
    EXPECT_EQ(sent->Attr(QN_TO), std::string(kRoom) + "/alice");
    EXPECT_TRUE(sent->FirstNamed(QN_MUC_X));
    // Looked up by the full name including the namespace, so a status element written under
    // another host would not be found.
    const XmlElement* status = sent->FirstNamed(QName(built, "status"));
    ASSERT_TRUE(status) << sent->Str();
    EXPECT_EQ(status->Attr(QN_ATTR_STATUS), c.attr);
  }
  ASSERT_EQ(room->RequestConnectionStatusChange(XMPP_CONNECTION_STATUS_UNKNOWN), XMPP_RETURN_OK);
  std::unique_ptr<XmlElement> bare(XmlElement::ForStr(Sent()));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->FirstNamed(QName(built, "status")), nullptr);

  // The module already exists and is inside the room when the host changes, and its next stanza
  // carries the new one: the namespace is read when the stanza is written, not when the module is
  // created.
  SetPstnConferenceNamespaceHost("web.rellix.test");
  ASSERT_EQ(room->RequestConnectionStatusChange(XMPP_CONNECTION_STATUS_CONNECTED), XMPP_RETURN_OK);
  std::unique_ptr<XmlElement> moved(XmlElement::ForStr(Sent()));
  // The host is shared by the whole process. It is put back before the next ASSERT, because a
  // failing ASSERT returns at once and would leave the changed host to later tests.
  SetPstnConferenceNamespaceHost(kRellixWebHost);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->FirstNamed(QName(std::string("http://web.rellix.test/pstn-conference"), "status")));
  EXPECT_EQ(moved->FirstNamed(QName(built, "status")), nullptr);
}

}  // namespace
}  // namespace vesk
