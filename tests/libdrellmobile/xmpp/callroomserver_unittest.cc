// The call-room pieces against real peers: prosody's multi-user chat and
// publish-subscribe services on loopback, a second member run by slixmpp
// (a client written elsewhere), and, for what only the maker's service
// speaks, our room component stand-in connected to prosody.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/xmlelement.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppHelperObjects.h"
#include "libdrellmobile/xmpp/chatroommodule.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/mucroomtasks.h"
#include "libdrellmobile/xmpp/tavlopubsubclient.h"
#include "libdrellmobile/xmpp/tavlotasks.h"
#include "libdrellmobile/xmpp/xmppclient.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/XmppPeers.h"
#include "tests/libdrellmobile/xmpp/XmppTestUtil.h"

namespace vesk {
namespace {

using namespace vesk::test;

// SetUp gives prosody all three domains, but kRooms gets its service from a RoomComponent that the
// test itself connects; the tests that make none stay on kMuc or kPubSub.
constexpr char kMuc[] = "muc.rellix.test";
constexpr char kPubSub[] = "pubsub.rellix.test";
constexpr char kRooms[] = "rooms.rellix.test";

// One signed-in account with at most one room at a time. Each enter, exit, arrival and departure
// becomes one line in log, so a test can compare both what happened and in which order. It must
// live at a fixed address, since the client's signal and the room's handler both point back to it.
class Member : public sigslot::has_slots<>, public XmppChatroomHandler {
 public:
  Member(drell_base::Thread* thread, drell_base::TaskRunner* runner, int port, const std::string& user,
         const std::string& token) {
    // The runner is the client's parent and deletes it, so it is held as a bare pointer and never
    // deleted here.
    client = new XmppClient(runner);
    client->SignalStateChange.connect(this, &Member::OnState);
    EXPECT_TRUE(StartTokenSignIn(client, thread, port, user, token));
  }
  // Members are destroyed in reverse order, which would take log away before room. Resetting room
  // here lets it go while log and the handler overrides are still whole.
  ~Member() override { room.reset(); }

  void OnState(XmppEngine::State state) {
    this->state = state;
    if (state == XmppEngine::STATE_CLOSED) client = nullptr;  // the runner deletes it
  }

  // A room module on this connection, asked to enter as `nick`.
  void Enter(const std::string& room_jid, const std::string& nick) {
    // Resetting drops the room of an earlier Enter. The handler, room address and nickname are all
    // set before the engine is registered and the request is made, so no result can arrive without
    // a handler to take it.
    room.reset(XmppChatroomModule::Create());
    room->set_chatroom_handler(this);
    room->set_chatroom_jid(Jid(room_jid));
    room->set_nickname(nick);
    room->RegisterEngine(client->engine());
    // XMPP_RETURN_OK only says that the request was accepted. Whether the room let the member in
    // comes later through OnEnterResult, which is why the tests pump for a line such as "enter 0".
    EXPECT_EQ(room->RequestEnterChatroom("", "test-1.0", "en"), XMPP_RETURN_OK);
  }
  bool Has(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  // The status is logged as its enum number: 0 comes with state CHATROOM_INSIDE, and 1 is what a
  // taken nickname gives.
  void OnEnterResult(XmppChatroomModule*, const XmppPresence*, ChatroomEnterStatus status) override {
    log.push_back("enter " + std::to_string(status));
  }
  // Here 0 follows the member's own RequestExitChatroom and 2 a removal by the room's owner, so
  // the number tells the two apart.
  void OnExitResult(XmppChatroomModule*, ChatroomExitStatus status) override {
    log.push_back("exit " + std::to_string(status));
  }
  void OnMemberEntered(XmppChatroomModule*, const XmppChatroomMember* m) override {
    log.push_back("entered " + m->name());
  }
  void OnMemberExited(XmppChatroomModule*, const XmppChatroomMember* m) override {
    log.push_back("exited " + m->name());
  }
  // Changes and messages leave no line, so the tests that compare the whole log are not upset by
  // them.
  void OnMemberChanged(XmppChatroomModule*, const XmppChatroomMember*) override {}
  void OnMessageReceived(XmppChatroomModule*, const XmlElement*) override {}

  // Null once the stream has closed, so check it before use when a sign-in may have failed.
  XmppClient* client = nullptr;
  XmppEngine::State state = XmppEngine::STATE_NONE;
  std::unique_ptr<XmppChatroomModule> room;
  std::vector<std::string> log;
};

class CallRoomServerTest : public XmppServerFixture {
 protected:
  // The pub-sub service has alice as its admin, and the mute test against that service signs in as
  // her.
  void SetUp() override {
    startServers([](rellix::test::ProsodyOptions& options) {
      options.mucDomain = kMuc;
      options.pubsubDomain = kPubSub;
      options.pubsubAdmins = {"alice@rellix.test"};
      options.roomComponentDomain = kRooms;
    });
  }

  // Clearing the members first drops each room and each signal connection while the clients they
  // are tied to have not yet been stopped. The other order would leave rooms registered with
  // engines that may be gone.
  void TearDown() override {
    members_.clear();
    stopClients();
  }

  // Makes an account with a token, starts its sign-in and pumps for up to 30 seconds until the
  // stream is open. A time-out is only an EXPECT failure, because a function that returns a value
  // cannot use ASSERT; the Member is returned all the same. The pointer stays good when members_
  // grows, as the vector holds unique_ptrs, and it lasts until TearDown.
  Member* SignIn(const std::string& user) {
    const std::string token = standins_.AccountWithToken(user + "@rellix.test", user);
    members_.push_back(std::make_unique<Member>(&thread_, &runner_, prosody_.clientPort(), user, token));
    Member* m = members_.back().get();
    EXPECT_TRUE(PumpUntil(&thread_, [&] { return m->state == XmppEngine::STATE_OPEN; }, 30000))
        << prosody_.LogTail();
    return m;
  }

  // The clients run on the test's own thread, so nothing they are sent is handled unless the test
  // pumps. Every wait for a callback therefore has to go through here, not through a sleep or a
  // blocking call.
  bool Pump(const std::function<bool()>& done, int ms = 10000) { return PumpUntil(&thread_, done, ms); }

  std::vector<std::unique_ptr<Member>> members_;
};

TEST_F(CallRoomServerTest, EntersAndLeavesAProsodyRoomSeeingMembersBeforeTheResult) {
  Member* bob = SignIn("bob");
  Member* alice = SignIn("alice");
  ASSERT_TRUE(bob->client && alice->client);
  const std::string room = std::string("call-1@") + kMuc;
  // Bob is inside before alice asks, so that her log has exactly one member to report ahead of her
  // own result.
  bob->Enter(room, "bob");
  ASSERT_TRUE(Pump([&] { return bob->Has("enter 0"); })) << prosody_.LogTail();
  EXPECT_EQ(bob->room->state(), CHATROOM_INSIDE);

  alice->Enter(room, "alice");
  ASSERT_TRUE(Pump([&] { return alice->Has("enter 0"); }));
  // The comparison of the whole log also shows that alice's own arrival is not reported to her as
  // "entered alice".
  EXPECT_EQ(alice->log, (std::vector<std::string>{"entered bob", "enter 0"}));
  // Bob hears of alice over his own connection, perhaps after her result, so this needs a wait of
  // its own.
  ASSERT_TRUE(Pump([&] { return bob->Has("entered alice"); }));

  // A taken nickname: prosody refuses with the condition alone, no code.
  Member* carol = SignIn("carol");
  carol->Enter(room, "bob");
  // Waits for any enter result, not just the expected one, so a wrong status fails at the next
  // line with its number instead of timing out. The prefix ends in a space: "enter 1" matches,
  // while "entered alice" does not.
  ASSERT_TRUE(Pump([&] { return !carol->log.empty() && carol->log.back().rfind("enter ", 0) == 0; }));
  EXPECT_EQ(carol->log.back(), "enter 1");
  EXPECT_EQ(carol->room->state(), CHATROOM_OUTSIDE);

  // As with entering, OK covers the request alone; the state is checked only after "exit 0" has
  // come back.
  ASSERT_EQ(alice->room->RequestExitChatroom(), XMPP_RETURN_OK);
  ASSERT_TRUE(Pump([&] { return alice->Has("exit 0"); }));
  EXPECT_EQ(alice->room->state(), CHATROOM_OUTSIDE);
  EXPECT_TRUE(Pump([&] { return bob->Has("exited alice"); }));
}

TEST_F(CallRoomServerTest, AMemberKickedByTheRoomsOwnerReadsAsKicked) {
  Member* alice = SignIn("alice");
  Member* bob = SignIn("bob");
  const std::string room = std::string("call-2@") + kMuc;
  alice->Enter(room, "alice");  // the first in the room owns it
  ASSERT_TRUE(Pump([&] { return alice->Has("enter 0"); }));
  bob->Enter(room, "bob");
  ASSERT_TRUE(Pump([&] { return bob->Has("enter 0"); }));

  // The kick is written by hand as a muc#admin request that sets bob's role to none, and is sent
  // on alice's plain connection. Her room module takes no part in it and only sees the departure
  // that follows.
  std::unique_ptr<XmlElement> kick(XmlElement::ForStr(
      "<iq xmlns='jabber:client' type='set' id='kick-1' to='" + room +
      "'><query xmlns='http://jabber.org/protocol/muc#admin'><item nick='bob' role='none'/></query></iq>"));
  // SendStanza is given a bare pointer while kick keeps ownership, so the element is freed at the
  // end of the test.
  alice->client->SendStanza(kick.get());
  ASSERT_TRUE(Pump([&] { return bob->Has("exit 2"); })) << prosody_.LogTail();
  EXPECT_EQ(bob->room->state(), CHATROOM_OUTSIDE);
  EXPECT_TRUE(Pump([&] { return alice->Has("exited bob"); }));
}

// Writes the signals of a TavloPubSubClient as text lines. A change shows the old and the new
// value as digits, so "mute alice 01" means from unmuted to muted and "mute alice 10" the way
// back. Errors are logged too, so a refused request shows up in the comparison and not as a silent
// time-out.
struct MuteRecorder : sigslot::has_slots<> {
  std::vector<std::string> log;
  void Change(const std::string& nick, bool was, bool is) {
    log.push_back("mute " + nick + " " + std::to_string(was) + std::to_string(is));
  }
  void Published(const std::string&) { log.push_back("published"); }
  void RemotePublished(const std::string&, const std::string&) { log.push_back("remote-published"); }
  void Error(const std::string& node, const XmlElement*) { log.push_back("request-error " + node); }
  // The error element may be null, which is logged as an empty text; otherwise the whole stanza
  // goes into the log to explain the failure.
  void PublishError(const std::string&, const XmlElement* e) { log.push_back("publish-error " + (e ? e->Str() : "")); }
};

TEST_F(CallRoomServerTest, MuteIsPublishedFetchedAndRetractedThroughProsodysPubSub) {
  Member* alice = SignIn("alice");
  TavloPubSubClient tavlo(alice->client, Jid(kPubSub), "alice");
  MuteRecorder rec;
  tavlo.SignalAudioMuteChange.connect(&rec, &MuteRecorder::Change);
  tavlo.SignalAudioMutePublished.connect(&rec, &MuteRecorder::Published);
  tavlo.SignalRemoteMutePublished.connect(&rec, &MuteRecorder::RemotePublished);
  tavlo.SignalRequestError.connect(&rec, &MuteRecorder::Error);
  tavlo.SignalAudioMuteError.connect(&rec, &MuteRecorder::PublishError);

  // The first publish makes the node (and its publisher the owner).
  tavlo.PublishAudioMuteState(true, nullptr);
  // Waiting for any line, then comparing, makes a publish error appear with its text in the
  // failure message.
  ASSERT_TRUE(Pump([&] { return !rec.log.empty(); })) << prosody_.LogTail();
  EXPECT_EQ(rec.log, (std::vector<std::string>{"published"}));

  // Prosody tells subscribers only, where the maker's room tells every
  // occupant: subscribe the way any pub-sub client would.
  std::unique_ptr<XmlElement> subscribe(XmlElement::ForStr(
      "<iq xmlns='jabber:client' type='set' id='sub-1' to='" + std::string(kPubSub) +
      "'><pubsub xmlns='http://jabber.org/protocol/pubsub'><subscribe node='kavora:muc#media' jid='" +
      alice->client->jid().Str() + "'/></pubsub></iq>"));
  alice->client->SendStanza(subscribe.get());

  // Emptied so that the size check below counts only what RequestAll brings.
  rec.log.clear();
  tavlo.RequestAll();
  // The stored item comes back as a change; no presenter node exists here.
  ASSERT_TRUE(Pump([&] { return rec.log.size() >= 2; }));
  // The two answers belong to separate requests and may come in either order; sorting puts "mute"
  // before "request-error" whichever was first.
  std::sort(rec.log.begin(), rec.log.end());
  // The change starts from 0 although alice published the mute herself: her own publish did not
  // move the state that tavlo tracks, the fetched item did.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"mute alice 01", "request-error kavora:presenter"}));

  rec.log.clear();
  tavlo.PublishAudioMuteState(false, nullptr);
  // Two lines are due: the change pushed to alice as a subscriber, and the answer to her request.
  // That answer is logged by RemotePublished here, whereas the earlier mute was logged by
  // Published.
  ASSERT_TRUE(Pump([&] { return rec.log.size() >= 2; })) << prosody_.LogTail();
  std::sort(rec.log.begin(), rec.log.end());
  EXPECT_EQ(rec.log, (std::vector<std::string>{"mute alice 10", "remote-published"}));
}

// --- a second member run by slixmpp -----------------------------------------

class CallRoomServerSlixmppTest : public CallRoomServerTest {};

// The peer is a separate process that reports what it sees as lines on a pipe, while alice runs on
// this thread. Each side's view is checked in turn: sam in alice's log, and alice in the peer's
// output.
TEST_F(CallRoomServerSlixmppTest, ASlixmppMemberAndWeSeeEachOthersPresence) {
  RELLIX_REQUIRE_PEER("slixmpp");
  const std::string room = std::string("call-3@") + kMuc;
  const std::string token = standins_.AccountWithToken("sam@rellix.test", "Sam");
  int fd = -1;
  pid_t peer = rellix::test::spawn(
      {"/usr/bin/python3", std::string(RELLIX_SOURCE_DIR) + "/tests/libdrellmobile/xmpp/muc_peer.py", "--port",
       std::to_string(prosody_.clientPort()), "--jid", "sam@rellix.test", "--token", token, "--ca",
       prosody_.caFile(), "--room", room, "--nick", "sam"},
      &fd);
  std::string rest;
  // Sam must be inside before alice enters, or "entered sam" would not come ahead of her "enter
  // 0". The blocking read does no harm here, as no client of ours is running yet.
  ASSERT_TRUE(rellix::test::readLineStartingWith(fd, "joined", &rest, 30000)) << prosody_.LogTail();

  Member* alice = SignIn("alice");
  alice->Enter(room, "alice");
  ASSERT_TRUE(Pump([&] { return alice->Has("enter 0"); }));
  EXPECT_EQ(alice->log, (std::vector<std::string>{"entered sam", "enter 0"}));
  // This read does not pump, but alice's "enter 0" shows that the room has already taken her in,
  // so the peer needs nothing more from this thread. The same holds for "gone alice" after "exit
  // 0".
  EXPECT_TRUE(rellix::test::readLineStartingWith(fd, "saw alice", &rest, 10000));

  ASSERT_EQ(alice->room->RequestExitChatroom(), XMPP_RETURN_OK);
  ASSERT_TRUE(Pump([&] { return alice->Has("exit 0"); }));
  EXPECT_TRUE(rellix::test::readLineStartingWith(fd, "gone alice", &rest, 10000));
  rellix::test::stopProcess(peer);
  ::close(fd);
}

// --- the maker's room protocol, against our room component ----------------

struct CallRecorder : sigslot::has_slots<> {
  // One log takes the lines of all tasks and signals in the test, so waits either look for a given
  // line with Has or check how the last line begins.
  std::vector<std::string> log;
  MucRoomInfo room;
  // Keeps the whole answer, because the later steps of the test address the room by the jid found
  // here.
  void Found(MucRoomLookupTask*, const MucRoomInfo& info) {
    room = info;
    log.push_back("found " + info.jid.Str());
  }
  void Error(IqTask*, const XmlElement*) { log.push_back("error"); }
  void Invited(TavloInviteTask*) { log.push_back("invited"); }
  void Occupants(MucRoomOccupantsQueryTask*, const std::vector<std::string>& ids) {
    std::string all = "occupants";
    for (const std::string& id : ids) all += " " + id;
    log.push_back(all);
  }
  // Flattens the answer into one line, such as "disco found call-7 conv-7 muc_lite x=1". The
  // fields come in key order, as they are in a std::map, and muc_lite is the one feature written
  // out; others are passed over.
  void Discovered(TavloDiscoveryTask*, bool found, const std::string& name, const std::string& conversation,
                  const std::set<std::string>& features, const std::map<std::string, std::string>& fields) {
    std::string text = std::string("disco ") + (found ? "found " : "none ") + name + " " + conversation;
    text += features.count("muc_lite") ? " muc_lite" : "";
    for (const auto& [k, v] : fields) text += " " + k + "=" + v;
    log.push_back(text);
  }
  void ConversationId(ConversationIdListenerTask*, const std::string& id) { log.push_back("conversation " + id); }
  // The ending " me" is added when the client reports that its own user is the one being muted.
  void RemoteMute(const std::string& mutee, const std::string& muter, bool me) {
    log.push_back("remote-mute " + mutee + " by " + muter + (me ? " me" : ""));
  }
  void Mute(const std::string& nick, bool was, bool is) {
    log.push_back("mute " + nick + " " + std::to_string(was) + std::to_string(is));
  }
  bool Has(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
};

TEST_F(CallRoomServerTest, RoomLookupInviteDiscoveryStateAndConversationIdWithTheRoomService) {
  // The component has to be connected to prosody before the lookup, since nothing else answers for
  // kRooms.
  RoomComponent component(prosody_, kRooms);
  ASSERT_TRUE(component.ready()) << prosody_.LogTail();
  Member* alice = SignIn("alice");
  Member* bob = SignIn("bob");

  CallRecorder a;
  // The tasks in this test are made with new under a client and are not deleted here. Their
  // signals are connected before Start, so that no answer can be missed.
  auto* lookup = new MucRoomLookupTask(alice->client, Jid(kRooms), "call-7");
  lookup->SignalRoomFound.connect(&a, &CallRecorder::Found);
  lookup->SignalError.connect(&a, &CallRecorder::Error);
  lookup->Start();
  ASSERT_TRUE(Pump([&] { return !a.log.empty(); }));
  ASSERT_EQ(a.log, (std::vector<std::string>{std::string("found call-7@") + kRooms}));
  EXPECT_EQ(a.room.call_id, "call-7");
  EXPECT_EQ(a.room.domain, kRooms);
  const std::string room = a.room.jid.Str();

  bob->Enter(room, "bob");
  ASSERT_TRUE(Pump([&] { return bob->Has("enter 0"); }));
  alice->Enter(room, "alice");
  ASSERT_TRUE(Pump([&] { return alice->Has("enter 0"); }));
  EXPECT_EQ(alice->log, (std::vector<std::string>{"entered bob", "enter 0"}));

  // The room pushes its nodes to every occupant: bob mutes alice.
  TavloPubSubClient alice_state(alice->client, a.room.jid, "alice");
  // Only alice's state is recorded; bob's client acts and has no recorder. What reaches the log
  // has therefore travelled through the room.
  alice_state.SignalRemoteMute.connect(&a, &CallRecorder::RemoteMute);
  alice_state.SignalAudioMuteChange.connect(&a, &CallRecorder::Mute);
  alice_state.RequestAll();
  TavloPubSubClient bob_state(bob->client, a.room.jid, "bob");
  bob_state.RemoteMute("alice", nullptr);
  ASSERT_TRUE(Pump([&] { return a.Has("remote-mute alice by bob me"); }));
  bob_state.PublishAudioMuteState(true, nullptr);
  ASSERT_TRUE(Pump([&] { return a.Has("mute bob 01"); }));

  // The circle id "0" does not arrive as a circle: the service is checked to have received circles
  // ["c-2"] alone, with public true. This invite is a RING, while the sync one below, with both
  // flags false, is a DING.
  auto* invite = new TavloInviteTask(alice->client, a.room.jid, {"u-1"}, {"0", "c-2"}, "", INVITE_TAVLO, true, true);
  invite->SignalInvited.connect(&a, &CallRecorder::Invited);
  invite->Start();
  auto* sync = new TavloInviteTask(alice->client, a.room.jid, INVITE_TAVLO_SYNC, false, false);
  sync->SignalInvited.connect(&a, &CallRecorder::Invited);
  sync->Start();
  // Both invites must be answered before the component is asked for its list, because the Control
  // call does not pump this thread.
  ASSERT_TRUE(Pump([&] { return std::count(a.log.begin(), a.log.end(), "invited") == 2; }));
  nlohmann::json invites = Control(component.url() + "/invites", "GET")["invites"];
  // An ASSERT, as the lines below index both entries.
  ASSERT_EQ(invites.size(), 2u) << invites.dump();
  EXPECT_EQ(invites[0]["notificationType"], "RING");
  EXPECT_EQ(invites[0]["users"], nlohmann::json::array({"u-1"}));
  EXPECT_EQ(invites[0]["circles"], nlohmann::json::array({"c-2"}));
  EXPECT_TRUE(invites[0]["public"].get<bool>());
  EXPECT_EQ(invites[1]["notificationType"], "DING");
  EXPECT_TRUE(invites[1]["conversation"].get<bool>());

  auto* occupants = new MucRoomOccupantsQueryTask(alice->client, a.room.jid);
  occupants->SignalOccupants.connect(&a, &CallRecorder::Occupants);
  occupants->Start();
  ASSERT_TRUE(Pump([&] { return a.log.back().rfind("occupants", 0) == 0; }));
  // The occupants are named by account, not nickname, and in the order in which they entered.
  EXPECT_EQ(a.log.back(), "occupants bob@rellix.test alice@rellix.test");

  // Sets the room's conversation id and extra field on the component first, so that the discovery
  // below has them to find.
  Control(component.url() + "/rooms/call-7/disco", "POST", R"({"conversationId": "conv-7", "fields": {"x": "1"}})");
  auto* disco = new TavloDiscoveryTask(alice->client, a.room.jid);
  disco->SignalDiscovered.connect(&a, &CallRecorder::Discovered);
  disco->Start();
  ASSERT_TRUE(Pump([&] { return a.log.back().rfind("disco", 0) == 0; }));
  EXPECT_EQ(a.log.back(), "disco found call-7 conv-7 muc_lite x=1");

  // The room asks for the conversation id; ours answers, as a request is owed.
  auto* listener = new ConversationIdListenerTask(alice->client, a.room.jid);
  listener->SignalConversationId.connect(&a, &CallRecorder::ConversationId);
  listener->Start();
  nlohmann::json answer;
  // The POST waits for clients to answer, and alice's client answers only while this thread pumps.
  // Calling Control directly would hold up the very answer it waits for, so it gets a thread of
  // its own.
  std::thread control([&] {
    answer = Control(component.url() + "/rooms/call-7/conversation-id", "POST", R"({"id": "conv-8", "wait": 5})");
  });
  // The result is not asserted here, because leaving the test before the join would destroy a
  // running thread and end the program. The check is made again after the join.
  Pump([&] { return a.Has("conversation conv-8"); });
  // The other thread writes answer by reference, so it may be read only from here on.
  control.join();
  EXPECT_TRUE(a.Has("conversation conv-8"));
  EXPECT_NE(std::find(answer["answered"].begin(), answer["answered"].end(), alice->client->jid().Str()),
            answer["answered"].end())
      << answer.dump();
  // Unlike the one-answer tasks above, the listener goes on waiting for further requests, so it is
  // ended by hand.
  listener->Abort();
}

}  // namespace
}  // namespace vesk
