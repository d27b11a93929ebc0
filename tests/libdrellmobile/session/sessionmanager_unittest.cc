// Two session managers on the virtual network joined by a signalling hop that
// stands in for the XMPP server: offer, acknowledgement, held-back candidates,
// answer, terminate; the checks on who may send an initiate; refused answers
// that must leave the session untouched; and the writability time-out in
// virtual time.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/basicportallocator.h"
#include "libdrellmobile/p2p/transportchannelproxy.h"
#include "libdrellmobile/session/mediadescriptionparser.h"
#include "libdrellmobile/session/p2ptransportparser.h"
#include "libdrellmobile/session/sessionmanager.h"
#include "libdrellmobile/session/sessionmessages.h"
#include "libdrellmobile/xmpp/constants.h"
#include "tests/Support/SessionHop.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/VirtualSocketServer.h"
#include "tests/libdrellmobile/session/sessionanswerer.h"
#include "tests/libdrellmobile/session/sessiontestutil.h"

namespace corvid {
namespace {

constexpr uint32_t kHostOnly = PORTALLOCATOR_DISABLE_TCP | PORTALLOCATOR_DISABLE_STUN | PORTALLOCATOR_DISABLE_RELAY;

// The media parser as a session client that opens the audio channel of each
// session it is told about, as the call would.
class TestClient : public sessiontest::ParsingSessionClient {
 public:
  void OnSessionCreate(Session* session, bool received) override {
    created.push_back(session);
    if (received) session->CreateChannel(CN_AUDIO, "rtp", 1);
  }
  void OnSessionDestroy(Session* session) override { destroyed.push_back(session); }

  std::vector<Session*> created;
  std::vector<Session*> destroyed;
};

// One party: its allocator on its own interface, its manager and client.
struct Party : public sigslot::has_slots<> {
  Party(const std::string& jid, const std::string& ip) : jid(jid) {
    networks.AddInterface("eth0", ip);
    allocator = std::make_unique<BasicPortAllocator>(&networks, drell_base::SocketAddress(),
                                                     drell_base::SocketAddress(), drell_base::SocketAddress(),
                                                     drell_base::SocketAddress());
    allocator->set_flags(kHostOnly);
    manager = std::make_unique<SessionManager>(allocator.get(), nullptr);
    manager->AddClient(NS_JINGLE_RTP, &client);
    manager->SignalRequestSignaling.connect(this, &Party::OnRequestSignaling);
  }
  ~Party() override {
    manager->TerminateAll();
    manager.reset();
    allocator.reset();
  }
  void OnRequestSignaling() { manager->OnSignalingReady(); }

  std::string jid;
  rellix::test::FakeNetworkManager networks;
  std::unique_ptr<BasicPortAllocator> allocator;
  TestClient client;
  std::unique_ptr<SessionManager> manager;
};

const char kAlice[] = "alice@example.org/phone";
const char kBob[] = "bob@example.org/phone";
const char kEve[] = "eve@example.org/phone";

class SessionManagerTest : public ::testing::Test {
 protected:
  SessionManagerTest() : thread_(&ss_) {
    alice_ = std::make_unique<Party>(kAlice, "10.0.0.1");
    bob_ = std::make_unique<Party>(kBob, "10.0.0.2");
    hop_.Join(alice_->manager.get(), kAlice);
    hop_.Join(bob_->manager.get(), kBob);
  }
  ~SessionManagerTest() override {
    alice_.reset();
    bob_.reset();
  }

  static SessionDescription* Offer() {
    auto* desc = new SessionDescription();
    desc->AddContent(CN_AUDIO, NS_JINGLE_RTP, sessiontest::MakeAudio(false, 1));
    TransportDescription tdesc;
    tdesc.transport_type = NS_PARLUX_P2P;
    desc->AddTransportInfo(TransportInfo(CN_AUDIO, tdesc));
    return desc;
  }

  // Alice's outgoing session with an audio channel, offered to `to`.
  Session* Call(const std::string& to) {
    Session* s = alice_->manager->CreateSession(kAlice, NS_JINGLE_RTP);
    s->set_current_protocol(PROTOCOL_JINGLE);
    s->CreateChannel(CN_AUDIO, "rtp", 1);
    EXPECT_TRUE(s->Initiate(to, Offer()));
    return s;
  }

  // An accept for `sid` as Bob would write it, with `candidates` for audio.
  vesk::XmlElement* Accept(const std::string& sid, const Candidates& candidates) {
    SessionDescription answer;
    answer.AddContent(CN_AUDIO, NS_JINGLE_RTP, sessiontest::MakeAudio(false, 2));
    TransportDescription tdesc;
    tdesc.transport_type = NS_PARLUX_P2P;
    tdesc.candidates = candidates;
    answer.AddTransportInfo(TransportInfo(CN_AUDIO, tdesc));
    return Accept(sid, answer);
  }

  // Audio and video, each with its transport, grouped for BUNDLE.
  static SessionDescription* BundledDescription(bool grouped) {
    auto* desc = new SessionDescription();
    desc->AddContent(CN_AUDIO, NS_JINGLE_RTP, sessiontest::MakeAudio(false, 1));
    desc->AddContent(CN_VIDEO, NS_JINGLE_RTP, sessiontest::MakeVideo(false, false));
    TransportDescription tdesc;
    tdesc.transport_type = NS_PARLUX_P2P;
    desc->AddTransportInfo(TransportInfo(CN_AUDIO, tdesc));
    desc->AddTransportInfo(TransportInfo(CN_VIDEO, tdesc));
    if (grouped) {
      ContentGroup bundle(GROUP_TYPE_BUNDLE);
      bundle.AddContentName(CN_AUDIO);
      bundle.AddContentName(CN_VIDEO);
      desc->AddGroup(bundle);
    }
    return desc;
  }

  // An accept for `sid` carrying `answer` as Bob would write it.
  vesk::XmlElement* Accept(const std::string& sid, const SessionDescription& answer) {
    const ContentInfos& contents = answer.contents();
    const TransportInfos& tinfos = answer.transport_infos();
    ContentParserMap cparsers{{NS_JINGLE_RTP, &bob_->client}};
    P2PTransportParser p2p;
    TransportParserMap tparsers{{NS_PARLUX_P2P, &p2p}};
    struct Names : CandidateTranslator {
      bool GetChannelNameFromComponent(int component, std::string* name) const override {
        *name = component == 1 ? "rtp" : "rtcp";
        return true;
      }
      bool GetComponentFromChannelName(const std::string& name, int* component) const override {
        *component = name == "rtp" ? 1 : 2;
        return true;
      }
    } names;
    CandidateTranslatorMap translators{{CN_AUDIO, &names}, {CN_VIDEO, &names}};
    XmlElements elems;
    WriteError werror;
    EXPECT_TRUE(WriteSessionAccept(PROTOCOL_JINGLE, contents, tinfos, cparsers, tparsers, translators, answer.groups(),
                                   &elems, &werror))
        << werror.text;
    SessionMessage msg;
    msg.type = ACTION_SESSION_ACCEPT;
    msg.sid = sid;
    msg.initiator = kAlice;
    msg.to = kAlice;
    auto* stanza = new vesk::XmlElement(vesk::QN_IQ);
    WriteSessionMessage(msg, elems, stanza);
    return stanza;
  }

  void Run(int ms) {
    int64_t end = plat::Clock::monotonicMillis() + ms;
    while (plat::Clock::monotonicMillis() < end) {
      thread_.ProcessMessages(5);
      hop_.Deliver();
    }
  }

  plat::ScopedVirtualClock clock_;
  rellix::test::VirtualSocketServer ss_;
  drell_base::AutoThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  std::unique_ptr<Party> alice_;
  std::unique_ptr<Party> bob_;
  rellix::test::SessionHop hop_;
};

TEST_F(SessionManagerTest, OfferCandidatesAnswerAndTerminateBetweenTwoManagers) {
  Session* a = Call(kBob);
  EXPECT_EQ(a->state(), BaseSession::STATE_SENT_INITIATE);
  // Gathering starts once the transport asks for signalling; nothing may
  // leave before the offer is acknowledged.
  thread_.ProcessMessages(0);
  EXPECT_TRUE(hop_.Sent(kAlice, "transport-info").empty());
  Run(2000);

  ASSERT_EQ(bob_->client.created.size(), 1u);
  Session* b = bob_->client.created[0];
  EXPECT_EQ(b->state(), BaseSession::STATE_RECEIVED_INITIATE);
  EXPECT_EQ(b->remote_name(), kAlice);
  EXPECT_EQ(b->id(), a->id());
  ASSERT_NE(b->remote_description(), nullptr);
  EXPECT_NE(b->remote_description()->GetContentByName(CN_AUDIO), nullptr);
  EXPECT_TRUE(a->initiate_acknowledged());
  // The held candidates went out after the result, and Bob took them.
  EXPECT_FALSE(hop_.Sent(kAlice, "transport-info").empty());
  EXPECT_TRUE(hop_.Sent(kBob, "error").empty());

  hop_.Inject(kBob, Accept(a->id(), Candidates()));
  Run(100);
  EXPECT_EQ(a->state(), BaseSession::STATE_IN_PROGRESS);
  ASSERT_NE(a->remote_description(), nullptr);

  EXPECT_TRUE(a->Terminate());
  EXPECT_FALSE(a->Terminate());
  Run(100);
  EXPECT_EQ(alice_->client.destroyed.size(), 1u);
  EXPECT_EQ(bob_->client.destroyed.size(), 1u);
  EXPECT_EQ(alice_->manager->session_count(), 0u);
  EXPECT_EQ(bob_->manager->session_count(), 0u);
}

struct Received : public sigslot::has_slots<> {
  void On(TransportChannel*, const char* data, size_t size, int) { packets.emplace_back(data, size); }
  std::vector<std::string> packets;
};

TEST_F(SessionManagerTest, AnsweredSessionsReachAWritableChannelAndCarryData) {
  Session* a = Call(kBob);
  Run(500);
  ASSERT_EQ(bob_->client.created.size(), 1u);
  Session* b = bob_->client.created[0];
  sessiontest::SessionAnswerer answerer({AudioCodec(0, "PCMU", 8000, 64000, 1, 0)});
  ASSERT_TRUE(answerer.Accept(b, &bob_->client));
  Run(50);
  // The answer named the one codec both sides have, and Alice took it.
  EXPECT_EQ(a->state(), BaseSession::STATE_IN_PROGRESS);
  ASSERT_NE(a->remote_description(), nullptr);
  const ContentInfo* content = a->remote_description()->GetContentByName(CN_AUDIO);
  ASSERT_NE(content, nullptr);
  const auto* audio = static_cast<const AudioContentDescription*>(content->description);
  ASSERT_EQ(audio->codecs.size(), 1u);
  EXPECT_EQ(audio->codecs[0].name, "PCMU");
  ASSERT_FALSE(hop_.Sent(kBob, "transport-info").empty());

  TransportChannel* ca = a->GetChannel(CN_AUDIO, 1);
  TransportChannel* cb = b->GetChannel(CN_AUDIO, 1);
  ASSERT_NE(ca, nullptr);
  ASSERT_NE(cb, nullptr);
  int64_t end = plat::Clock::monotonicMillis() + 5000;
  while (!(ca->writable() && cb->writable()) && plat::Clock::monotonicMillis() < end) Run(10);
  ASSERT_TRUE(ca->writable() && cb->writable());
  Received at_b;
  cb->SignalReadPacket.connect(&at_b, &Received::On);
  EXPECT_EQ(ca->SendPacket("rtp!", 4, 0), 4);
  Run(50);
  ASSERT_EQ(at_b.packets.size(), 1u);
  EXPECT_EQ(at_b.packets[0], "rtp!");
  // Writable in time: no session timed out.
  EXPECT_EQ(a->error(), BaseSession::ERROR_NONE);
  EXPECT_EQ(b->error(), BaseSession::ERROR_NONE);

  EXPECT_TRUE(a->Terminate());
  Run(100);
  EXPECT_EQ(alice_->manager->session_count(), 0u);
  EXPECT_EQ(bob_->manager->session_count(), 0u);
}

TEST_F(SessionManagerTest, StrangersInitiateIsRefusedAndTheSessionKept) {
  Session* a = Call(kBob);
  std::string sid = a->id();
  Run(100);

  struct Case {
    const char* name;
    std::string sid;
    std::string initiator;
  } cases[] = {
      {"taken session id", sid, kEve},
      {"speaks for someone else", "4242", kBob},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = hop_.log.size();
    SessionMessage msg;
    msg.type = ACTION_SESSION_INITIATE;
    msg.sid = c.sid;
    msg.initiator = c.initiator;
    msg.to = kAlice;
    auto* stanza = new vesk::XmlElement(vesk::QN_IQ);
    // No contents: the sender alone must be enough to refuse it.
    XmlElements none;
    WriteSessionMessage(msg, none, stanza);
    hop_.Inject(kEve, stanza);
    hop_.Deliver();
    ASSERT_GT(hop_.log.size(), before + 1);
    const vesk::XmlElement* reply = hop_.log.back().get();
    EXPECT_EQ(reply->Attr(vesk::QN_TYPE), "error");
    EXPECT_EQ(reply->Attr(vesk::QN_TO), kEve);
    EXPECT_EQ(alice_->manager->session_count(), 1u);
    EXPECT_EQ(alice_->manager->GetSession(sid), a);
    EXPECT_EQ(a->remote_name(), kBob);
    EXPECT_EQ(a->state(), BaseSession::STATE_SENT_INITIATE);
  }
}

TEST_F(SessionManagerTest, RefusedAnswerLeavesTheSessionAsItWas) {
  Session* a = Call(kBob);
  Run(100);
  ASSERT_EQ(a->state(), BaseSession::STATE_SENT_INITIATE);
  // The answer parses, but its candidate is refused by the transport: it
  // must not leave a remote description or a state change behind.
  Candidate bad;
  bad.set_component(1);
  bad.set_address(drell_base::SocketAddress("0.0.0.0", 5000));
  bad.set_protocol("udp");
  bad.set_username("abcdefghijklmnop");
  bad.set_password("abcdefghijklmnopqrstuvw");
  bad.set_type("local");
  hop_.Inject(kBob, Accept(a->id(), Candidates{bad}));
  Run(100);
  std::vector<const vesk::XmlElement*> errors = hop_.Sent(kAlice, "error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(rellix::test::SessionHop::ErrorText(errors[0]).find("candidate has address of zero"), std::string::npos)
      << vesk::XmlElement(*errors[0]).Str();
  EXPECT_EQ(a->state(), BaseSession::STATE_SENT_INITIATE);
  EXPECT_EQ(a->remote_description(), nullptr);

  // The same session still takes a sound answer afterwards.
  hop_.Inject(kBob, Accept(a->id(), Candidates()));
  Run(100);
  EXPECT_EQ(a->state(), BaseSession::STATE_IN_PROGRESS);
}

// A stanza from `from` answering the request `id` with an error that
// redirects to `target`.
vesk::XmlElement* RedirectReply(const std::string& id, const std::string& target) {
  auto* iq = new vesk::XmlElement(vesk::QN_IQ);
  iq->SetAttr(vesk::QN_TO, kAlice);
  iq->SetAttr(vesk::QN_ID, id);
  iq->SetAttr(vesk::QN_TYPE, "error");
  auto* error = new vesk::XmlElement(vesk::QN_ERROR);
  error->SetAttr(vesk::QN_TYPE, "modify");
  auto* redirect = new vesk::XmlElement(vesk::QName(vesk::NS_STANZA, "redirect"));
  redirect->SetBodyText("xmpp:" + target);
  error->AddElement(redirect);
  iq->AddElement(error);
  return iq;
}

TEST_F(SessionManagerTest, RedirectToAnotherResourceResendsOfferAndSentCandidatesAndAStrangerEndsIt) {
  const std::string old_phone = "bob@example.org/old";
  struct Case {
    const char* target;
    bool followed;
  } cases[] = {{kBob, true}, {"mallory@example.org/phone", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    hop_.log.clear();
    Session* a = Call(old_phone);
    const std::string sid = a->id();
    // The old resource takes the offer before any candidate is gathered,
    // so every candidate goes out to it as it comes.
    hop_.Deliver();
    std::vector<const vesk::XmlElement*> offers = hop_.Sent(kAlice, "session-initiate");
    ASSERT_EQ(offers.size(), 1u);
    auto* result = new vesk::XmlElement(vesk::QN_IQ);
    result->SetAttr(vesk::QN_TO, kAlice);
    result->SetAttr(vesk::QN_ID, offers[0]->Attr(vesk::QN_ID));
    result->SetAttr(vesk::QN_TYPE, "result");
    hop_.Inject(old_phone, result);
    hop_.Deliver();
    ASSERT_TRUE(a->initiate_acknowledged());
    Run(500);
    std::vector<const vesk::XmlElement*> infos = hop_.Sent(kAlice, "transport-info");
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(infos[0]->Attr(vesk::QN_TO), old_phone);
    const int candidates = static_cast<int>(a->GetTransportProxy(CN_AUDIO)->sent_candidates().size());
    ASSERT_GT(candidates, 0);

    // The reply to a candidate message moves the call elsewhere.
    hop_.Inject(old_phone, RedirectReply(infos[0]->Attr(vesk::QN_ID), c.target));
    Run(500);
    if (c.followed) {
      EXPECT_EQ(alice_->manager->GetSession(sid), a);
      EXPECT_EQ(a->remote_name(), kBob);
      offers = hop_.Sent(kAlice, "session-initiate");
      ASSERT_EQ(offers.size(), 2u);
      EXPECT_EQ(offers[1]->Attr(vesk::QN_TO), kBob);
      // The candidates already sent went again, to the new resource, and Bob
      // took the offer and the candidates without an error.
      infos = hop_.Sent(kAlice, "transport-info");
      ASSERT_GE(infos.size(), 2u);
      EXPECT_EQ(infos.back()->Attr(vesk::QN_TO), kBob);
      EXPECT_TRUE(a->GetTransportProxy(CN_AUDIO)->sent_candidates().empty());
      ASSERT_EQ(bob_->client.created.size(), 1u);
      EXPECT_EQ(bob_->client.created[0]->id(), sid);
      EXPECT_TRUE(hop_.Sent(kBob, "error").empty());
      EXPECT_TRUE(a->Terminate());
      Run(100);
    } else {
      // Refused: nothing reaches the stranger and the session ends.
      for (const auto& stanza : hop_.log) EXPECT_NE(stanza->Attr(vesk::QN_TO), c.target);
      EXPECT_EQ(alice_->manager->GetSession(sid), nullptr);
      std::vector<const vesk::XmlElement*> ends = hop_.Sent(kAlice, "session-terminate");
      ASSERT_EQ(ends.size(), 1u);
      EXPECT_NE(vesk::XmlElement(*ends[0]).Str().find("general-error"), std::string::npos);
    }
  }
}

TEST_F(SessionManagerTest, BundledAnswerPutsEveryGroupedContentOnTheFirstContentsTransport) {
  for (bool remote_grouped : {true, false}) {
    SCOPED_TRACE(remote_grouped ? "both grouped" : "answer not grouped");
    Session* a = alice_->manager->CreateSession(kAlice, NS_JINGLE_RTP);
    a->set_current_protocol(PROTOCOL_JINGLE);
    a->CreateChannel(CN_AUDIO, "rtp", 1);
    a->CreateChannel(CN_VIDEO, "video_rtp", 1);
    ASSERT_TRUE(a->Initiate(kBob, BundledDescription(true)));
    Run(100);
    TransportProxy* audio = a->GetTransportProxy(CN_AUDIO);
    TransportProxy* video = a->GetTransportProxy(CN_VIDEO);
    ASSERT_TRUE(audio != nullptr && video != nullptr);
    ASSERT_NE(audio->impl(), video->impl());

    std::unique_ptr<SessionDescription> answer(BundledDescription(remote_grouped));
    hop_.Inject(kBob, Accept(a->id(), *answer));
    Run(100);
    ASSERT_EQ(a->state(), BaseSession::STATE_IN_PROGRESS);
    auto* audio_rtp = dynamic_cast<TransportChannelProxy*>(a->GetChannel(CN_AUDIO, 1));
    auto* video_rtp = dynamic_cast<TransportChannelProxy*>(a->GetChannel(CN_VIDEO, 1));
    ASSERT_TRUE(audio_rtp != nullptr && video_rtp != nullptr);
    if (remote_grouped) {
      EXPECT_EQ(video->impl(), audio->impl());
      // The video channel now runs on the audio transport's own channel.
      EXPECT_EQ(video_rtp->impl(), audio_rtp->impl());
      EXPECT_EQ(video_rtp->impl(), audio->impl()->GetChannel(1));
    } else {
      EXPECT_NE(video->impl(), audio->impl());
      EXPECT_NE(video_rtp->impl(), audio_rtp->impl());
    }
    EXPECT_TRUE(a->Terminate());
    Run(100);
    bob_->client.created.clear();
  }
}

struct DescriptionUpdates : public sigslot::has_slots<> {
  // The descriptions stay the session's: a listener only reads them (the
  // call, the one listener in the application, never freed them).
  void On(BaseSession*, const ContentInfos& contents) {
    for (const ContentInfo& c : contents) {
      names.push_back(c.name);
      auto* video = static_cast<const VideoContentDescription*>(c.description);
      stream_ids.clear();
      for (const StreamParams& s : video->streams) stream_ids.push_back(s.id);
    }
  }
  std::vector<std::string> names;
  std::vector<std::string> stream_ids;
};

vesk::XmlElement* DescriptionInfoFrom(const std::string& sid) {
  return vesk::XmlElement::ForStr(
      "<iq xmlns='jabber:client' to='" + std::string(kAlice) + "' type='set'>"
      "<jingle xmlns='urn:xmpp:jingle:1' action='description-info' sid='" + sid + "'>"
      "<content name='video' creator='initiator'><description xmlns='urn:xmpp:jingle:apps:rtp:1' media='video'>"
      "<streams xmlns='kavora:jingle'><stream nick='bob' name='screen' cname='cname-16-charsYY'><ssrc>77</ssrc>"
      "</stream></streams><payload-type id='100' name='VP8'/></description></content></jingle></iq>");
}

TEST_F(SessionManagerTest, DescriptionInfoIsHandedOnInProgressOnlyAndLeavesTheRemoteDescription) {
  Session* a = alice_->manager->CreateSession(kAlice, NS_JINGLE_RTP);
  a->set_current_protocol(PROTOCOL_JINGLE);
  a->CreateChannel(CN_AUDIO, "rtp", 1);
  ASSERT_TRUE(a->Initiate(kBob, BundledDescription(false)));
  DescriptionUpdates updates;
  a->SignalRemoteDescriptionUpdate.connect(&updates, &DescriptionUpdates::On);
  Run(100);

  // Before the answer it is out of place.
  hop_.Inject(kBob, DescriptionInfoFrom(a->id()));
  Run(50);
  std::vector<const vesk::XmlElement*> errors = hop_.Sent(kAlice, "error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(rellix::test::SessionHop::ErrorText(errors[0]), "message not allowed in current state");
  EXPECT_TRUE(updates.names.empty());

  std::unique_ptr<SessionDescription> answer(BundledDescription(false));
  hop_.Inject(kBob, Accept(a->id(), *answer));
  Run(50);
  ASSERT_EQ(a->state(), BaseSession::STATE_IN_PROGRESS);
  hop_.Inject(kBob, DescriptionInfoFrom(a->id()));
  Run(50);
  EXPECT_EQ(hop_.Sent(kAlice, "error").size(), 1u);
  EXPECT_EQ(updates.names, (std::vector<std::string>{CN_VIDEO}));
  EXPECT_EQ(updates.stream_ids, (std::vector<std::string>{"screen"}));
  // The answer as it was: the update is the call's to apply.
  const auto* video =
      static_cast<const VideoContentDescription*>(a->remote_description()->GetContentByName(CN_VIDEO)->description);
  ASSERT_EQ(video->streams.size(), 1u);
  EXPECT_EQ(video->streams[0].ssrcs, (std::vector<uint32_t>{2002}));
}

struct ErrorTimes : public sigslot::has_slots<> {
  void On(BaseSession*, BaseSession::Error e) {
    errors.push_back(e);
    at_ms.push_back(plat::Clock::monotonicMillis());
  }
  std::vector<BaseSession::Error> errors;
  std::vector<int64_t> at_ms;
};

TEST_F(SessionManagerTest, UnwritableTransportTimesOutAfterFiftySeconds) {
  EXPECT_EQ(alice_->manager->session_timeout(), 50);
  // Nobody answers at "carol": the transport never becomes writable.
  Session* a = alice_->manager->CreateSession(kAlice, NS_JINGLE_RTP);
  a->set_current_protocol(PROTOCOL_JINGLE);
  a->CreateChannel(CN_AUDIO, "rtp", 1);
  ErrorTimes times;
  a->SignalError.connect(&times, &ErrorTimes::On);
  int64_t start = plat::Clock::monotonicMillis();
  ASSERT_TRUE(a->Initiate("carol@example.org/phone", Offer()));
  Run(49000);
  EXPECT_TRUE(times.errors.empty());
  Run(2000);
  ASSERT_EQ(times.errors.size(), 1u);
  EXPECT_EQ(times.errors[0], BaseSession::ERROR_TIMEOUT);
  EXPECT_NEAR(static_cast<double>(times.at_ms[0] - start), 50000.0, 100.0);
}

}  // namespace
}  // namespace corvid
