// A group call through the call-room stand-in's media endpoint, for the
// tests and benchmarks that hold one: prosody (tokens checked against the
// stand-ins) with the room component as media endpoint, and members signed
// in with their own voice engine, session manager and media session client,
// joining the room and opening a session with it.
//
// Single-threaded: the caller's thread is every member's signaling thread
// and channel worker (the voice engines run their own threads).
#pragma once

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "Model/Source/Implementation/Xmpp/KRMXmppHelperObjects.h"
#include "Platform/Audio/WavFile.h"
#include "Platform/Clock/Clock.h"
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
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/XmppPeers.h"
#include "tests/libdrellmobile/media/callfixture.h"
#include "tests/libdrellmobile/media/fakemediaengine.h"
#include "tests/libdrellmobile/media/srtpopener.h"
#include "tests/libdrellmobile/media/voiceonlyengine.h"
#include "tests/libdrellmobile/xmpp/XmppTestUtil.h"

namespace calltest {

using corvid::BaseSession;
using corvid::Session;

inline constexpr char kRooms[] = "rooms.rellix.test";
inline constexpr char kRoom[] = "call-room-1@rooms.rellix.test";

// The blocks one member's engine hands a processor (the mixed playout: what
// its speaker plays; or what its microphone gave), with when each came.
class PlayoutTap : public corvid::VoiceProcessor {
 public:
  void OnFrame(uint32_t, corvid::MediaProcessorDirection, corvid::AudioFrame* frame) override {
    std::lock_guard<std::mutex> lock(mutex_);
    rate_ = frame->sampling_frequency;
    stamps_.push_back({samples_.size(), std::chrono::steady_clock::now()});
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
    stamps_.clear();
  }
  // When each block began, by its first sample's index.
  std::vector<std::pair<size_t, std::chrono::steady_clock::time_point>> Stamps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stamps_;
  }

 private:
  std::mutex mutex_;
  std::vector<int16_t> samples_;
  std::vector<std::pair<size_t, std::chrono::steady_clock::time_point>> stamps_;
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
    signing_in = vesk::test::StartTokenSignIn(client, thread, port, user, token);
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
    if (session == nullptr) return nullptr;
    wire.Attach(session->GetChannel(corvid::CN_AUDIO, 1));
    // A room sends several streams: each gets its own receive channel, as
    // the call model sets up its room calls.
    if (corvid::VoiceChannel* channel = call->GetVoiceChannel(session)) {
      corvid::AudioOptions conference;
      conference.conference_mode = true;
      channel->media_channel()->SetOptions(conference);
    }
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
  bool signing_in = false;  // the sign-in started
  BaseSession::Error ended_with = BaseSession::ERROR_NONE;  // of the session, once it is gone
};

// The servers and the members of one call. Start brings the servers up;
// Join signs a member in and enters the room; Connect opens its session.
class RoomCall {
 public:
  using json = nlohmann::json;

  RoomCall() : runner(&thread) {}
  ~RoomCall() { Stop(); }

  // The stand-ins, prosody and the media endpoint; false with the reason.
  bool Start(std::string* error) {
    if (!standins.ok()) {
      *error = "the stand-ins did not start";
      return false;
    }
    rellix::test::ProsodyOptions options = standins.prosodyOptions();
    options.roomComponentDomain = kRooms;
    if (!prosody.Start(options, error)) return false;
    KRMXmppSetTrustedCAFile(prosody.caFile());
    ssl_ = KRMXmppInitializeSSL();
    room = std::make_unique<vesk::test::RoomComponent>(
        prosody, kRooms, std::vector<std::string>{"--media-endpoint", "--log-level", "INFO", "--log-file", RoomLog()});
    if (!room->ready()) *error = "the room component did not start: " + prosody.LogTail();
    return ssl_ && room->ready();
  }
  // Members go first, then their tasks, then TLS.
  void Stop() {
    members.clear();
    runner.AbortAllChildren();
    runner.RunTasks();
    vesk::test::Drain(&thread);
    if (ssl_) KRMXmppCleanupSSL();
    ssl_ = false;
    KRMXmppSetTrustedCAFile("");
    room.reset();
  }

  // The component's log, next to the stand-ins' state.
  std::string RoomLog() const { return standins.stateDir() + "/room_component.log"; }
  std::string RoomLogTail() const {
    std::ifstream in(RoomLog());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
  }
  json Media() { return vesk::test::Control(room->url() + "/media", "GET"); }
  json MediaOf(const Member* m) {
    const json all = Media();
    for (const json& entry : all["members"]) {
      if (entry["jid"] == m->client->jid().Str()) return entry;
    }
    return json();
  }
  int Occupants() {
    json state = vesk::test::Control(room->url() + "/rooms/call-room-1", "GET");
    return state.is_object() ? static_cast<int>(state["occupants"].size()) : -1;
  }

  // Signs `user` in and enters the room; null, with the reason, when not.
  Member* Join(const std::string& user, std::string* error) {
    const std::string token = standins.AccountWithToken(user + "@rellix.test", user);
    members.push_back(std::make_unique<Member>(&thread, &runner, prosody.clientPort(), user, token));
    Member* m = members.back().get();
    vesk::test::PumpUntil(&thread, [&] { return m->open() || m->closed(); }, 30000);
    if (token.empty() || !m->signing_in || !m->open()) {
      *error = user + " did not sign in: " + prosody.LogTail();
      return nullptr;
    }
    const int before = Occupants();
    m->Start();
    if (!vesk::test::PumpUntil(&thread, [&] { return Occupants() == before + 1; }, 10000)) {
      *error = user + " never entered the room";
      return nullptr;
    }
    return m;
  }
  // Dials the room and waits until the member's audio flows to the endpoint
  // (its sound device, and so its microphone, is open by then).
  bool Connect(Member* m, std::string* error) {
    if (m->Dial() == nullptr) {
      *error = m->nick + " could not dial";
      return false;
    }
    if (!vesk::test::PumpUntil(&thread, [&] { return m->connected() || m->session == nullptr; }, 15000) ||
        m->session == nullptr) {
      *error = m->nick + "'s session ended with error " + std::to_string(m->ended_with) + "; " + RoomLogTail();
      return false;
    }
    if (!vesk::test::PumpUntil(&thread, [&] {
          json entry = MediaOf(m);
          return entry.is_object() && entry["counts"].value("rtpIn", 0) > 20;
        }, 15000)) {
      *error = "no audio from " + m->nick + ": " + Media().dump();
      return false;
    }
    return true;
  }
  // Pumps for `ms` of real time.
  void Run(int ms) {
    const int64_t end = plat::Clock::monotonicMillis() + ms;
    while (plat::Clock::monotonicMillis() < end) thread.ProcessMessages(10);
  }
  // Both hear each other: taps registered and processing plain; false when
  // the engines never learned the other's stream.
  bool Listen(Member* a, Member* b) {
    if (!vesk::test::PumpUntil(&thread, [&] {
          return a->TapPlayoutOf(b->send_ssrc()) && b->TapPlayoutOf(a->send_ssrc());
        }, 10000)) {
      return false;
    }
    for (Member* m : {a, b}) m->PlainCapture();
    for (Member* m : {a, b}) m->tap.Clear();
    return true;
  }

  RunningThread thread;
  rellix::test::ScopedCurrentThread current{&thread};
  vesk::test::ThreadTaskRunner runner;
  vesk::test::Standins standins;
  rellix::test::ProsodyServer prosody;
  std::unique_ptr<vesk::test::RoomComponent> room;
  std::vector<std::unique_ptr<Member>> members;

 private:
  bool ssl_ = false;
};

}  // namespace calltest
