// Sessions end to end through a real XMPP server: two clients signed in to
// prosody (tokens checked against the stand-ins) carry their session
// managers' stanzas with the session tasks; an offer, its answer and the
// candidates of both reach a writable channel over loopback, and a terminate
// ends both sides. Then one client against the call-room component's
// session answerer: offer, accept, candidates, terminate.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/p2p/basicportallocator.h"
#include "libdrellmobile/session/mediadescriptionparser.h"
#include "libdrellmobile/session/sessionmanager.h"
#include "libdrellmobile/session/sessionmanagertask.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppHelperObjects.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/xmppclient.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/libdrellmobile/session/sessionanswerer.h"
#include "tests/libdrellmobile/session/sessiontestutil.h"
#include "tests/Support/XmppPeers.h"
#include "tests/libdrellmobile/xmpp/XmppTestUtil.h"

namespace corvid {
namespace {

using vesk::test::PumpUntil;

// The server is set up with this domain, the component signs in for it and the room's address ends
// in it, so all three have to use the same value.
constexpr char kRooms[] = "rooms.rellix.test";

class MediaClient : public sessiontest::ParsingSessionClient {
 public:
  // A received offer gets its audio channel at once, as the call would open it.
  void OnSessionCreate(Session* session, bool received) override {
    // This is called for outgoing sessions too. Those get their channel in Call, so only received
    // ones are handled here; the name and component match Call's, which lets GetChannel(CN_AUDIO,
    // 1) work on both ends.
    if (received) {
      session->CreateChannel(CN_AUDIO, "rtp", 1);
      received_sessions.push_back(session);
    }
  }
  // Only counts. The pointers in received_sessions are not owned and not removed, so use an entry
  // only while its session is alive.
  void OnSessionDestroy(Session*) override { ++destroyed; }

  std::vector<Session*> received_sessions;
  int destroyed = 0;
};

// One signed-in party: XMPP client, its port allocator on loopback, the
// session manager and the task that carries the manager's stanzas.
class Party : public sigslot::has_slots<> {
 public:
  // The state signal is connected before the sign-in starts, so that no change is missed. The
  // client is a plain pointer because the runner deletes it.
  Party(drell_base::Thread* thread, drell_base::TaskRunner* runner, int port, const std::string& user,
        const std::string& token) {
    client = new vesk::XmppClient(runner);
    client->SignalStateChange.connect(this, &Party::OnState);
    EXPECT_TRUE(vesk::test::StartTokenSignIn(client, thread, port, user, token));

    networks.AddInterface("lo", "127.0.0.1");
    allocator = std::make_unique<BasicPortAllocator>(&networks, drell_base::SocketAddress(),
                                                     drell_base::SocketAddress(), drell_base::SocketAddress(),
                                                     drell_base::SocketAddress());
    // With TCP, STUN and relay off, only local UDP ports on the loopback interface remain, which
    // is why the server addresses above can be empty.
    allocator->set_flags(PORTALLOCATOR_DISABLE_TCP | PORTALLOCATOR_DISABLE_STUN | PORTALLOCATOR_DISABLE_RELAY);
    manager = std::make_unique<SessionManager>(allocator.get(), nullptr);
    manager->AddClient(NS_JINGLE_RTP, &media);
    manager->SignalRequestSignaling.connect(this, &Party::OnRequestSignaling);
  }
  // The manager was given a plain pointer to the allocator, so it has to go first. Ending the
  // sessions before that lets their last callbacks reach media while it still exists.
  ~Party() override {
    if (manager) manager->TerminateAll();
    manager.reset();
    allocator.reset();
  }

  // Once signed in: the task that claims session stanzas.
  void StartTask() {
    // The task is not kept here, as it lives with its client under the runner. The signal is
    // connected before Start, so a stanza the manager sends in answer to the first one received
    // has a way out.
    auto* task = new SessionManagerTask(client, manager.get());
    manager->SignalOutgoingMessage.connect(task, &SessionManagerTask::OnOutgoingMessage);
    task->Start();
  }

  void OnState(vesk::XmppEngine::State state) {
    last_state = state;
    // After this, jid() and StartTask must not be called, since both use the client.
    if (state == vesk::XmppEngine::STATE_CLOSED) client = nullptr;  // the runner deletes it
  }
  // There is no server information to fetch first, so the manager's request is answered at once.
  void OnRequestSignaling() { manager->OnSignalingReady(); }
  bool open() const { return last_state == vesk::XmppEngine::STATE_OPEN; }
  bool closed() const { return last_state == vesk::XmppEngine::STATE_CLOSED; }
  std::string jid() const { return client->jid().Str(); }

  vesk::XmppClient* client = nullptr;
  vesk::XmppEngine::State last_state = vesk::XmppEngine::STATE_NONE;
  rellix::test::FakeNetworkManager networks;
  std::unique_ptr<BasicPortAllocator> allocator;
  MediaClient media;
  std::unique_ptr<SessionManager> manager;
};

struct Received : public sigslot::has_slots<> {
  // The bytes are copied with their length, so a packet may contain zeros and can be checked after
  // the callback has returned.
  void On(TransportChannel*, const char* data, size_t size, int) { packets.emplace_back(data, size); }
  std::vector<std::string> packets;
};

class SessionServerTest : public vesk::test::XmppServerFixture {
 protected:
  void SetUp() override {
    startServers([](rellix::test::ProsodyOptions& options) { options.roomComponentDomain = kRooms; });
  }

  void TearDown() override {
    // The parties go first, while the clients are still there: their destructors end any open
    // session and its manager.
    parties_.clear();
    stopClients();
  }

  // Returns the party even when the sign-in failed, having recorded the failure, so a test must
  // assert open() before it uses the jid.
  Party* SignIn(const std::string& user) {
    const std::string token = standins_.AccountWithToken(user + "@rellix.test", user);
    EXPECT_FALSE(token.empty());
    parties_.push_back(std::make_unique<Party>(&thread_, &runner_, prosody_.clientPort(), user, token));
    Party* p = parties_.back().get();
    // Waiting for closed as well lets a refused sign-in fail at once instead of using up the whole
    // time limit.
    PumpUntil(&thread_, [&] { return p->open() || p->closed(); }, 30000);
    EXPECT_TRUE(p->open()) << prosody_.LogTail();
    if (p->open()) p->StartTask();
    return p;
  }

  // The transport is named after the content but has no candidates; those follow in transport-info
  // messages. The result is a plain pointer that Initiate takes over.
  static SessionDescription* Offer() {
    auto* desc = new SessionDescription();
    desc->AddContent(CN_AUDIO, NS_JINGLE_RTP, sessiontest::MakeAudio(false, 1));
    TransportDescription tdesc;
    tdesc.transport_type = NS_PARLUX_P2P;
    desc->AddTransportInfo(TransportInfo(CN_AUDIO, tdesc));
    return desc;
  }

  // The protocol and the channel are set before Initiate, which sends the offer in that protocol's
  // form and needs the channel for the candidates that follow.
  Session* Call(Party* from, const std::string& to) {
    Session* s = from->manager->CreateSession(from->jid(), NS_JINGLE_RTP);
    s->set_current_protocol(PROTOCOL_JINGLE);
    s->CreateChannel(CN_AUDIO, "rtp", 1);
    EXPECT_TRUE(s->Initiate(to, Offer()));
    return s;
  }

  rellix::test::ScopedCurrentThread current_{&thread_};
  std::vector<std::unique_ptr<Party>> parties_;
};

TEST_F(SessionServerTest, OfferAnswerCandidatesWritableChannelAndTerminateThroughTheServer) {
  Party* alice = SignIn("alice");
  Party* bob = SignIn("bob");
  ASSERT_TRUE(alice->open() && bob->open());

  Session* a = Call(alice, bob->jid());
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return !bob->media.received_sessions.empty(); }, 10000))
      << prosody_.LogTail();
  Session* b = bob->media.received_sessions[0];
  EXPECT_EQ(b->remote_name(), alice->jid());
  EXPECT_EQ(b->id(), a->id());
  // Bob's session can exist before alice has handled his acknowledgement, so this is waited for
  // separately, before the answer is sent.
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return a->initiate_acknowledged(); }, 10000));

  sessiontest::SessionAnswerer answerer({AudioCodec(111, "opus", 48000, 0, 2, 0)});
  ASSERT_TRUE(answerer.Accept(b, &bob->media));
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return a->state() == BaseSession::STATE_IN_PROGRESS; }, 10000));

  TransportChannel* ca = a->GetChannel(CN_AUDIO, 1);
  TransportChannel* cb = b->GetChannel(CN_AUDIO, 1);
  ASSERT_TRUE(ca != nullptr && cb != nullptr);
  // Each end becomes writable through its own checks, so both are waited for; one alone would not
  // show that the path works both ways.
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return ca->writable() && cb->writable(); }, 15000))
      << "alice writable " << ca->writable() << ", bob writable " << cb->writable();
  Received at_b;
  // Connected before the send, so the packet cannot arrive unseen. SendPacket returns the number
  // of bytes taken, 4 for "rtp!".
  cb->SignalReadPacket.connect(&at_b, &Received::On);
  EXPECT_EQ(ca->SendPacket("rtp!", 4, 0), 4);
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return !at_b.packets.empty(); }, 5000));
  EXPECT_EQ(at_b.packets[0], "rtp!");

  EXPECT_TRUE(a->Terminate());
  // One Terminate has to empty both managers. From here on a, b and their channels may be gone, so
  // only the counters are read.
  ASSERT_TRUE(PumpUntil(&thread_, [&] {
    return alice->manager->session_count() == 0 && bob->manager->session_count() == 0;
  }, 10000));
  EXPECT_EQ(alice->media.destroyed, 1);
  EXPECT_EQ(bob->media.destroyed, 1);
}

TEST_F(SessionServerTest, TheRoomComponentAnswersAnOfferAndHearsTheTerminate) {
  vesk::test::RoomComponent component(prosody_, kRooms, {"--answer-sessions"});
  ASSERT_TRUE(component.ready()) << prosody_.LogTail();
  Party* alice = SignIn("alice");
  ASSERT_TRUE(alice->open());
  const std::string room = std::string("call-9@") + kRooms;

  Session* a = Call(alice, room);
  // Copied now, because the lambdas below still look the session up by this id after Terminate,
  // when a may no longer exist.
  const std::string sid = a->id();
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return a->state() == BaseSession::STATE_IN_PROGRESS; }, 10000))
      << "state " << a->state();
  // The answer kept the first codec offered.
  const ContentInfo* content = a->remote_description()->GetContentByName(CN_AUDIO);
  ASSERT_NE(content, nullptr);
  const auto* audio = static_cast<const AudioContentDescription*>(content->description);
  ASSERT_EQ(audio->codecs.size(), 1u);
  EXPECT_EQ(audio->codecs[0].name, "ISAC");

  // Our candidates follow the acknowledgement; the room takes them.
  auto actions = [&] {
    // Asks the component over HTTP on each call. A session it does not list yet gives an empty
    // list, so a wait simply tries again.
    nlohmann::json all = vesk::test::Control(component.url() + "/sessions", "GET");
    std::vector<std::string> out;
    if (all.is_object() && all.contains(sid)) {
      for (const auto& x : all[sid]["actions"]) out.push_back(x.get<std::string>());
    }
    return out;
  };
  auto has = [&](const std::string& action) {
    // Kept in a local so that begin and end belong to the same vector; two calls of actions()
    // would return two different ones.
    std::vector<std::string> seen = actions();
    return std::find(seen.begin(), seen.end(), action) != seen.end();
  };
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return has("transport-info"); }, 10000));
  EXPECT_EQ(a->error(), BaseSession::ERROR_NONE);

  EXPECT_TRUE(a->Terminate());
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return has("session-terminate"); }, 10000));
  // The log keeps the order of events, and entries that begin with "sent" are the component's own
  // messages: the offer came first, then its accept.
  EXPECT_EQ(actions().front(), "session-initiate");
  EXPECT_EQ(actions()[1], "sent session-accept");
  // The result of the wait is ignored, since the check after it reports the count that was left.
  PumpUntil(&thread_, [&] { return alice->manager->session_count() == 0; }, 5000);
  EXPECT_EQ(alice->manager->session_count(), 0u);
}

}  // namespace
}  // namespace corvid
