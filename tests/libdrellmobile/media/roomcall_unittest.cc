// A group voice call through the room's media endpoint: members signed in
// to prosody join a room of the call-room stand-in, each opens a session
// with the room from a media session client with real voice channels on
// synthetic sound devices, and the endpoint relays their SRTP. Each member's
// playout holds the others' tone; every packet on each member's wire opens
// with the key the endpoint answered and keeps the sender's SSRC; joins and
// leaves reach the others as stream updates; an offer without keys is
// refused; loss and jitter set on the endpoint leave the call audible; ffmpeg
// decodes the endpoint's raw tee of a member with the keys it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Xmpp/KRMXmppHelperObjects.h"
#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/base64.h"
#include "libdrellmobile/media/call.h"
#include "libdrellmobile/media/devicemanager.h"
#include "libdrellmobile/media/mediasessionclient.h"
#include "libdrellmobile/media/ostravoiceengine.h"
#include "libdrellmobile/media/voicechannel.h"
#include "libdrellmobile/p2p/basicportallocator.h"
#include "libdrellmobile/session/sessionmanager.h"
#include "libdrellmobile/session/sessionmanagertask.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/xmppclient.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/XmppPeers.h"
#include "tests/libdrellmobile/media/VoiceEngineFixture.h"
#include "tests/libdrellmobile/media/callfixture.h"
#include "tests/libdrellmobile/media/fakemediaengine.h"
#include "tests/libdrellmobile/media/srtpopener.h"
#include "tests/libdrellmobile/media/voiceonlyengine.h"
#include "tests/libdrellmobile/xmpp/XmppTestUtil.h"
#include "tests/ostra/voice_engine/ToneMeasure.h"

namespace calltest {
namespace {

using corvid::BaseSession;
using corvid::Session;
using nlohmann::json;

constexpr char kRooms[] = "rooms.rellix.test";
constexpr char kRoom[] = "call-room-1@rooms.rellix.test";

// The mixed playout of one member's engine: what its speaker plays.
class PlayoutTap : public corvid::VoiceProcessor {
 public:
  void OnFrame(uint32_t, corvid::MediaProcessorDirection, corvid::AudioFrame* frame) override {
    std::lock_guard<std::mutex> lock(mutex_);
    rate_ = frame->sampling_frequency;
    const size_t step = frame->stereo ? 2 : 1;
    for (size_t i = 0; i < frame->length * step; i += step) samples_.push_back(frame->audio10ms[i]);
  }
  plat::WavAudio Audio() {
    std::lock_guard<std::mutex> lock(mutex_);
    plat::WavAudio wav;
    wav.sampleRateHz = rate_;
    wav.channels = 1;
    wav.samples = samples_;
    return wav;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    samples_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<int16_t> samples_;
  int rate_ = 0;
};

// One member: signed in to prosody, its own voice engine, a session manager
// carried by the session task and a media session client over it.
struct Member : public sigslot::has_slots<> {
  Member(drell_base::Thread* thread, drell_base::TaskRunner* runner, int port, const std::string& user,
         const std::string& token)
      : thread(thread), nick(user) {
    client = new vesk::XmppClient(runner);
    client->SignalStateChange.connect(this, &Member::OnState);
    EXPECT_TRUE(vesk::test::StartTokenSignIn(client, thread, port, user, token));
    networks.AddInterface("lo", "127.0.0.1");
    allocator = std::make_unique<corvid::BasicPortAllocator>(&networks, drell_base::SocketAddress(),
                                                             drell_base::SocketAddress(), drell_base::SocketAddress(),
                                                             drell_base::SocketAddress());
    allocator->set_flags(kHostOnly);
    manager = std::make_unique<corvid::SessionManager>(allocator.get(), thread);
    manager->SignalRequestSignaling.connect(this, &Member::OnRequestSignaling);
    manager->SignalSessionDestroy.connect(this, &Member::OnSessionDestroy);
    manager->SignalSessionCreate.connect(this, &Member::OnSessionCreate);
  }
  ~Member() override {
    if (voice.initialized()) voice.UnregisterProcessor(heard_ssrc, &tap, corvid::MPD_RX);
    media.reset();
    manager->TerminateAll();
    manager.reset();
    allocator.reset();
    voice.Terminate();
  }

  // Once signed in: the session task, the media client and the room joined.
  void Start() {
    auto* task = new corvid::SessionManagerTask(client, manager.get());
    manager->SignalOutgoingMessage.connect(task, &corvid::SessionManagerTask::OnOutgoingMessage);
    task->Start();
    media = std::make_unique<corvid::MediaSessionClient>(client->jid(), manager.get(), new VoiceOnlyEngine(&voice),
                                                         new FakeDataEngine(), new corvid::DeviceManager());
    media->session_description_factory()->set_secure(corvid::SEC_ENABLED);
    vesk::XmlElement presence(vesk::QN_PRESENCE);
    presence.SetAttr(vesk::QN_TO, std::string(kRoom) + "/" + nick);
    presence.AddElement(new vesk::XmlElement(vesk::QName("http://jabber.org/protocol/muc", "x"), true));
    client->SendStanza(&presence);
  }

  // Opens the session with the room; its RTP channel is tapped at once.
  Session* Dial() {
    call = media->CreateCall();
    media->SetFocus(call);
    corvid::CallOptions options;
    options.is_muc = true;
    session = call->InitiateSession(vesk::Jid(kRoom), client->jid(), options);
    if (session != nullptr) wire.Attach(session->GetChannel(corvid::CN_AUDIO, 1));
    return session;
  }
  void Leave() {
    vesk::XmlElement presence(vesk::QN_PRESENCE);
    presence.SetAttr(vesk::QN_TO, std::string(kRoom) + "/" + nick);
    presence.SetAttr(vesk::QN_TYPE, "unavailable");
    client->SendStanza(&presence);
  }

  bool connected() const { return session != nullptr && session->state() == BaseSession::STATE_IN_PROGRESS; }
  uint32_t send_ssrc() const {
    const corvid::MediaContentDescription* audio =
        corvid::GetFirstMediaContentDescription(session->local_description(), corvid::MEDIA_TYPE_AUDIO);
    return audio == nullptr || audio->streams.empty() ? 0 : audio->streams[0].first_ssrc();
  }
  // The SSRCs the call knows it receives from the room.
  std::vector<uint32_t> recv_ssrcs() const {
    std::vector<uint32_t> out;
    const corvid::MediaStreams* streams = call == nullptr ? nullptr : call->GetMediaStreams(session);
    if (streams != nullptr) {
      for (const corvid::StreamParams& s : streams->audio) out.push_back(s.first_ssrc());
    }
    return out;
  }
  // Starts keeping the playout once the engine knows the stream to find it by.
  bool TapPlayoutOf(uint32_t ssrc) {
    if (heard_ssrc == 0 && voice.RegisterProcessor(ssrc, &tap, corvid::MPD_RX)) heard_ssrc = ssrc;
    return heard_ssrc != 0;
  }
  // The capture processing would learn a steady tone as noise.
  void PlainCapture() {
    ostra::VoEAudioProcessing* processing = voice.voe()->processing();
    processing->SetNsStatus(false);
    processing->SetEcStatus(false);
    processing->SetAgcStatus(false);
  }

  void OnState(vesk::XmppEngine::State state) {
    last_state = state;
    if (state == vesk::XmppEngine::STATE_CLOSED) client = nullptr;  // the runner deletes it
  }
  void OnRequestSignaling() { manager->OnSignalingReady(); }
  // Jingle alone: the hybrid form puts two children in one request, which
  // the server refuses ("Incorrect number of children for IQ stanza").
  void OnSessionCreate(Session* created, bool received) {
    if (!received) created->set_current_protocol(corvid::PROTOCOL_JINGLE);
  }
  void OnSessionDestroy(Session* gone) {
    if (gone != session) return;
    ended_with = gone->error();
    session = nullptr;
  }
  bool open() const { return last_state == vesk::XmppEngine::STATE_OPEN; }
  bool closed() const { return last_state == vesk::XmppEngine::STATE_CLOSED; }

  drell_base::Thread* thread;
  std::string nick;
  vesk::XmppClient* client = nullptr;  // owned by the task runner
  vesk::XmppEngine::State last_state = vesk::XmppEngine::STATE_NONE;
  rellix::test::FakeNetworkManager networks;
  std::unique_ptr<corvid::BasicPortAllocator> allocator;
  std::unique_ptr<corvid::SessionManager> manager;
  corvid::OstraVoiceEngine voice;
  std::unique_ptr<corvid::MediaSessionClient> media;
  corvid::Call* call = nullptr;
  Session* session = nullptr;
  Tap wire;  // what reached this member from the room
  PlayoutTap tap;
  uint32_t heard_ssrc = 0;
  BaseSession::Error ended_with = BaseSession::ERROR_NONE;  // of the session, once it is gone
};

class RoomCallTest : public ::testing::Test {
 protected:
  RoomCallTest() : runner_(&thread_) {}

  void SetUp() override {
    RELLIX_REQUIRE_PEER("prosody");
    RELLIX_REQUIRE_PEER("openssl");
    RELLIX_REQUIRE_PEER("standins");
    ASSERT_TRUE(standins_.ok()) << "the stand-ins did not start";
    rellix::test::ProsodyOptions options = standins_.prosodyOptions();
    options.roomComponentDomain = kRooms;
    std::string error;
    ASSERT_TRUE(prosody_.Start(options, &error)) << error;
    KRMXmppSetTrustedCAFile(prosody_.caFile());
    ASSERT_TRUE(KRMXmppInitializeSSL());
    ssl_ = true;
    room_ = std::make_unique<vesk::test::RoomComponent>(prosody_, kRooms, std::vector<std::string>{"--media-endpoint", "--log-level", "INFO", "--log-file", roomLog()});
    ASSERT_TRUE(room_->ready()) << prosody_.LogTail();
  }
  void TearDown() override {
    members_.clear();
    runner_.AbortAllChildren();
    runner_.RunTasks();
    vesk::test::Drain(&thread_);
    if (ssl_) KRMXmppCleanupSSL();
    KRMXmppSetTrustedCAFile("");
    room_.reset();
  }

  // The component's log, next to the stand-ins' state.
  std::string roomLog() const { return standins_.stateDir() + "/room_component.log"; }
  std::string RoomLogTail() const {
    std::ifstream in(roomLog());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
  }
  json Media() { return vesk::test::Control(room_->url() + "/media", "GET"); }
  json MediaOf(const Member* m) {
    const json all = Media();
    for (const json& entry : all["members"]) {
      if (entry["jid"] == m->client->jid().Str()) return entry;
    }
    return json();
  }
  int Occupants() {
    json room = vesk::test::Control(room_->url() + "/rooms/call-room-1", "GET");
    return room.is_object() ? static_cast<int>(room["occupants"].size()) : -1;
  }

  // Signs `user` in, joins the room with the microphone playing `tone_hz`.
  Member* Join(const std::string& user, double tone_hz) {
    const std::string token = standins_.AccountWithToken(user + "@rellix.test", user);
    EXPECT_FALSE(token.empty());
    members_.push_back(std::make_unique<Member>(&thread_, &runner_, prosody_.clientPort(), user, token));
    Member* m = members_.back().get();
    vesk::test::PumpUntil(&thread_, [&] { return m->open() || m->closed(); }, 30000);
    EXPECT_TRUE(m->open()) << prosody_.LogTail();
    if (!m->open()) return nullptr;
    const int before = Occupants();
    m->Start();
    EXPECT_TRUE(vesk::test::PumpUntil(&thread_, [&] { return Occupants() == before + 1; }, 10000));
    devices_.SetTone(tone_hz);
    return m;
  }
  // Dials the room and waits until the member's audio flows to the endpoint
  // (its sound device, and so its tone, is open by then).
  bool Connect(Member* m) {
    if (m->Dial() == nullptr) return false;
    if (!vesk::test::PumpUntil(&thread_, [&] { return m->connected() || m->session == nullptr; }, 15000) ||
        m->session == nullptr) {
      ADD_FAILURE() << m->nick << "'s session ended with error " << m->ended_with;
      return false;
    }
    return vesk::test::PumpUntil(&thread_, [&] {
      json entry = MediaOf(m);
      return entry.is_object() && entry["counts"].value("rtpIn", 0) > 20;
    }, 15000);
  }
  // Pumps for `ms` of real time.
  void Run(int ms) {
    const int64_t end = plat::Clock::monotonicMillis() + ms;
    while (plat::Clock::monotonicMillis() < end) thread_.ProcessMessages(10);
  }
  // Both hear each other: taps registered, processing plain, `ms` recorded.
  void Listen(Member* a, Member* b, int ms) {
    ASSERT_TRUE(vesk::test::PumpUntil(&thread_, [&] {
      return a->TapPlayoutOf(b->send_ssrc()) && b->TapPlayoutOf(a->send_ssrc());
    }, 10000)) << "the engines never learned the other's stream";
    for (Member* m : {a, b}) m->PlainCapture();
    for (Member* m : {a, b}) m->tap.Clear();
    Run(ms);
  }

  corvid::test::SyntheticDevices devices_;
  RunningThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  vesk::test::ThreadTaskRunner runner_;
  vesk::test::Standins standins_;
  rellix::test::ProsodyServer prosody_;
  std::unique_ptr<vesk::test::RoomComponent> room_;
  std::vector<std::unique_ptr<Member>> members_;
  bool ssl_ = false;
};

constexpr double kToneAlice = 440, kToneBob = 1000;

TEST_F(RoomCallTest, TwoMembersHearEachOtherThroughTheEndpointOverTaggedSrtp) {
  Member* alice = Join("alice", kToneAlice);
  ASSERT_NE(alice, nullptr);
  ASSERT_TRUE(Connect(alice)) << RoomLogTail() << Media().dump();
  EXPECT_TRUE(alice->recv_ssrcs().empty()) << "no one else is in the room yet";
  Member* bob = Join("bob", kToneBob);
  ASSERT_NE(bob, nullptr);
  ASSERT_TRUE(Connect(bob)) << RoomLogTail() << Media().dump();

  // Each learned the other's stream: Bob from the answer, Alice from the
  // update the endpoint sent when Bob joined.
  ASSERT_TRUE(vesk::test::PumpUntil(&thread_, [&] {
    return alice->recv_ssrcs() == std::vector<uint32_t>{bob->send_ssrc()};
  }, 5000)) << "Alice's streams never named Bob's";
  EXPECT_EQ(bob->recv_ssrcs(), std::vector<uint32_t>{alice->send_ssrc()});

  Listen(alice, bob, 4000);
  struct Ear {
    const char* name;
    Member* listener;
    double hz;
  };
  for (const Ear& e : {Ear{"Alice hears Bob", alice, kToneBob}, Ear{"Bob hears Alice", bob, kToneAlice}}) {
    SCOPED_TRACE(e.name);
    const ostra::test::ToneMeasure heard = ostra::test::MeasureTone(e.listener->tap.Audio(), e.hz, 1.0);
    std::printf("%s: %.1f dB SNR, tone rms %.0f\n", e.name, heard.snrDb, heard.toneRms);
    EXPECT_GT(heard.snrDb, 20.0);
    EXPECT_GT(heard.toneRms, 300.0);
  }

  // The endpoint's view: the keys each member offered, its own answers,
  // the SSRCs, and no packet that failed to authenticate.
  for (Member* m : {alice, bob}) {
    SCOPED_TRACE(m->nick);
    json entry = MediaOf(m);
    ASSERT_TRUE(entry.is_object());
    const corvid::CryptoParams* offered = FindCrypto(m->session->local_description(), -1);
    const corvid::CryptoParams* answered = FindCrypto(m->session->remote_description(), -1);
    ASSERT_TRUE(offered != nullptr && answered != nullptr);
    EXPECT_EQ(offered->tag, answered->tag);
    EXPECT_EQ(offered->cipher_suite, answered->cipher_suite);
    EXPECT_NE(offered->key_params, answered->key_params);
    auto inline_key = [](const corvid::CryptoParams* c) {
      const std::string text = c->key_params.substr(c->key_params.find(':') + 1);
      return text.substr(0, text.find('|'));
    };
    EXPECT_EQ(entry["offeredKey"], inline_key(offered));
    EXPECT_EQ(entry["answeredKey"], inline_key(answered));
    EXPECT_EQ(entry["ssrcs"], json::array({m->send_ssrc()}));
    EXPECT_EQ(entry["authFailures"], 0);
    EXPECT_GT(entry["counts"].value("rtpOut", 0), 100);
    EXPECT_GT(entry["counts"].value("rtcpIn", 0), 0) << "the member's reports reach the endpoint";
  }

  // Every packet on each member's wire opens with the key the endpoint
  // answered that member; media keeps the sender's SSRC and the reports
  // come from the endpoint's own.
  const uint32_t endpoint_ssrc = Media()["ssrc"].get<uint32_t>();
  for (Member* m : {alice, bob}) {
    SCOPED_TRACE(m->nick + "'s wire");
    const uint32_t sender = (m == alice ? bob : alice)->send_ssrc();
    Opener opener(*FindCrypto(m->session->remote_description(), -1));
    int closed = 0, foreign = 0, reports = 0;
    for (const std::vector<uint8_t>& packet : m->wire.packets) {
      std::vector<uint8_t> plain;
      if (!opener.Open(packet, &plain)) {
        ++closed;
        continue;
      }
      const bool rtcp = plain[1] >= 192 && plain[1] <= 223;
      const size_t at = rtcp ? 4 : 8;
      const uint32_t ssrc = (uint32_t{plain[at]} << 24) | (uint32_t{plain[at + 1]} << 16) |
                            (uint32_t{plain[at + 2]} << 8) | plain[at + 3];
      if (rtcp) {
        reports += ssrc == endpoint_ssrc;
      } else if (ssrc != sender) {
        ++foreign;
      }
    }
    EXPECT_EQ(closed, 0) << "of " << m->wire.packets.size();
    EXPECT_EQ(foreign, 0);
    EXPECT_GT(opener.rtp, 100);
    EXPECT_GT(reports, 0) << "the endpoint answers RTCP with its own reports";
    // Nor does the key the member itself offered open what it receives.
    Opener own(*FindCrypto(m->session->local_description(), -1));
    EXPECT_FALSE(own.Open(m->wire.packets.back()));
  }

  // Bob leaves the room: Alice's streams lose his.
  bob->Leave();
  EXPECT_TRUE(vesk::test::PumpUntil(&thread_, [&] { return alice->recv_ssrcs().empty(); }, 10000))
      << "Alice still lists " << alice->recv_ssrcs().size() << " streams";
  EXPECT_TRUE(vesk::test::PumpUntil(&thread_, [&] { return Media()["members"].size() == 1; }, 5000));
}

bool PortTaken(int port) {
  int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool taken = ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0;
  ::close(probe);
  return taken;
}

// An independent decoder (ffmpeg's own SRTP and codecs) reads the endpoint's
// raw tee of Alice's stream with the key the endpoint shows for her. The
// client sends PCMU: it takes Opus for receiving only.
TEST_F(RoomCallTest, FfmpegDecodesTheTeeOfAMembersStreamWithTheEndpointsKeys) {
  RELLIX_REQUIRE_PEER("ffmpeg");
  Member* alice = Join("alice", kToneAlice);
  ASSERT_NE(alice, nullptr);
  ASSERT_TRUE(Connect(alice)) << RoomLogTail() << Media().dump();
  alice->PlainCapture();
  const json entry = MediaOf(alice);
  const int port = ostra::test::FreePortPair();
  ASSERT_GT(port, 0);
  rellix::test::TemporaryFolder folder("room-tee-ffmpeg");
  {
    std::ofstream sdp(folder.file("tee.sdp"));
    sdp << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=tee\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        << "m=audio " << port << " RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\n"
        << "a=crypto:1 " << entry["suite"].get<std::string>() << " inline:" << entry["offeredKey"].get<std::string>()
        << "\r\n";
  }
  const std::string out = folder.file("tee.raw");
  rellix::test::CommandResult result;
  std::atomic<bool> done{false};
  std::thread peer([&] {
    result = rellix::test::RunCommand(
        "timeout 30 ffmpeg -hide_banner -loglevel error -nostdin -protocol_whitelist file,udp,rtp,srtp -i '" +
        folder.file("tee.sdp") + "' -t 2.5 -f s16le -ac 1 -ar 48000 -y '" + out + "' 2>&1");
    done = true;
  });
  for (int i = 0; i < 100 && !PortTaken(port); ++i) Run(50);
  json tee = vesk::test::Control(room_->url() + "/media/tee", "POST",
                                 json{{"member", entry["sid"]}, {"to", "127.0.0.1:" + std::to_string(port)}}.dump());
  EXPECT_EQ(tee["members"].size(), 1u) << tee.dump();
  vesk::test::PumpUntil(&thread_, [&] { return done.load(); }, 40000);
  peer.join();
  vesk::test::Control(room_->url() + "/media/tee", "POST", json{{"member", "*"}, {"to", ""}}.dump());
  ASSERT_EQ(0, result.status) << result.output;
  std::ifstream raw(out, std::ios::binary | std::ios::ate);
  plat::WavAudio wav;
  wav.sampleRateHz = 48000;
  wav.channels = 1;
  wav.samples.resize(static_cast<size_t>(raw.tellg()) / 2);
  raw.seekg(0);
  raw.read(reinterpret_cast<char*>(wav.samples.data()), static_cast<std::streamsize>(wav.samples.size() * 2));
  ASSERT_GE(wav.samples.size(), 48000u) << "a second or more decoded";
  const ostra::test::ToneMeasure heard = ostra::test::MeasureTone(wav, kToneAlice, 0.5);
  std::printf("ffmpeg's decode of Alice's tee: %.1f dB SNR, tone rms %.0f\n", heard.snrDb, heard.toneRms);
  EXPECT_GT(heard.snrDb, 20.0);
  EXPECT_GT(heard.toneRms, 300.0);
}

TEST_F(RoomCallTest, AnOfferWithoutCryptoIsRefused) {
  Member* carol = Join("carol", kToneAlice);
  ASSERT_NE(carol, nullptr);
  carol->media->session_description_factory()->set_secure(corvid::SEC_DISABLED);
  std::vector<BaseSession::State> states;
  struct States : public sigslot::has_slots<> {
    explicit States(std::vector<BaseSession::State>* s) : states(s) {}
    void On(corvid::Call*, Session*, BaseSession::State state) { states->push_back(state); }
    std::vector<BaseSession::State>* states;
  } recorder(&states);
  ASSERT_NE(carol->Dial(), nullptr);
  carol->call->SignalSessionState.connect(&recorder, &States::On);
  ASSERT_TRUE(vesk::test::PumpUntil(&thread_, [&] {
    return Media()["refusals"].size() == 1 && carol->manager->session_count() == 0;
  }, 10000)) << Media().dump() << " sessions " << carol->manager->session_count();
  EXPECT_NE(Media()["refusals"][0]["reason"].get<std::string>().find("crypto"), std::string::npos);
  EXPECT_TRUE(Media()["members"].empty());
  EXPECT_TRUE(std::find(states.begin(), states.end(), BaseSession::STATE_IN_PROGRESS) == states.end());
  EXPECT_TRUE(carol->wire.packets.empty());
}

TEST_F(RoomCallTest, TheCallStaysAudibleUnderLossAndJitterSetOnTheEndpoint) {
  Member* alice = Join("alice", kToneAlice);
  ASSERT_NE(alice, nullptr);
  ASSERT_TRUE(Connect(alice)) << Media().dump();
  Member* bob = Join("bob", kToneBob);
  ASSERT_NE(bob, nullptr);
  ASSERT_TRUE(Connect(bob)) << RoomLogTail() << Media().dump();
  json knobs = vesk::test::Control(room_->url() + "/media/knobs", "POST",
                                   json{{"member", "*"}, {"direction", "down"}, {"loss", 0.1}, {"jitterMs", 200}}.dump());
  ASSERT_EQ(knobs["members"].size(), 2u) << knobs.dump();

  Listen(alice, bob, 8000);
  for (Member* m : {alice, bob}) {
    SCOPED_TRACE(m->nick);
    const double hz = m == alice ? kToneBob : kToneAlice;
    const ostra::test::ToneMeasure heard = ostra::test::MeasureTone(m->tap.Audio(), hz, 3.0);
    corvid::VoiceMediaInfo info;
    corvid::VoiceChannel* channel = m->call->GetVoiceChannel(m->session);
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(channel->media_channel()->GetStats(&info));
    ASSERT_FALSE(info.receivers.empty());
    const json entry = MediaOf(m);
    std::printf("%s under 10%% loss and 200 ms jitter: %.1f dB SNR, tone rms %.0f, %d received, %d lost, "
                "jitter %d ms, jitter buffer %d ms (preferred %d); the endpoint dropped %d of %d\n",
                m->nick.c_str(), heard.snrDb, heard.toneRms, info.receivers[0].packets_rcvd,
                info.receivers[0].packets_lost, info.receivers[0].jitter_ms, info.receivers[0].jitter_buffer_ms,
                info.receivers[0].jitter_buffer_preferred_ms, entry["counts"].value("droppedDown", 0),
                entry["counts"].value("droppedDown", 0) + entry["counts"].value("rtpOut", 0));
    EXPECT_GT(heard.snrDb, 10.0) << "the other's tone is still what plays";
    EXPECT_GT(heard.toneRms, 200.0);
    EXPECT_GT(info.receivers[0].packets_lost, 0) << "the loss reached the receiver";
    EXPECT_TRUE(m->connected());
  }
}

}  // namespace
}  // namespace calltest
