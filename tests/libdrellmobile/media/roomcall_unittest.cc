// A group voice call through the room's media endpoint: members signed in
// to prosody join a room of the call-room stand-in, each opens a session
// with the room from a media session client with real voice channels on
// synthetic sound devices, and the endpoint relays their SRTP. Each member's
// playout holds the others' tone; every packet on each member's wire opens
// with the key the endpoint answered, keeps the sender's SSRC and carries
// the answered codec; joins and leaves reach the others as stream updates;
// three members each hear both others and never themselves; an offer
// without keys is refused; loss and jitter set on the endpoint leave the
// call audible; ffmpeg decodes the endpoint's raw tee of a member with the
// keys it shows. The echo path and tshark's view of the wire have files of
// their own (roomcall_echo_unittest.cc, roomcall_wire_unittest.cc).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/libdrellmobile/media/roomcalltest.h"
#include "tests/ostra/voice_engine/ToneMeasure.h"

namespace calltest {
namespace {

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
    // The room answers one codec, Opus, and the members send it: every
    // media packet carries the answered payload type.
    const corvid::AudioCodec* answered = AnsweredCodec(m);
    ASSERT_TRUE(answered != nullptr && answered->name == "opus");
    int closed = 0, foreign = 0, reports = 0, other_types = 0;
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
      } else {
        foreign += ssrc != sender;
        other_types += (plain[1] & 0x7f) != answered->id;
      }
    }
    EXPECT_EQ(closed, 0) << "of " << m->wire.packets.size();
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(other_types, 0) << "media not of the answered payload type " << answered->id;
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
// raw tee of Alice's stream with the key the endpoint shows for her, as the
// Opus the room answered.
TEST_F(RoomCallTest, FfmpegDecodesTheTeeOfAMembersStreamWithTheEndpointsKeys) {
  RELLIX_REQUIRE_PEER("ffmpeg");
  Member* alice = Join("alice", kToneAlice);
  ASSERT_NE(alice, nullptr);
  ASSERT_TRUE(Connect(alice)) << RoomLogTail() << Media().dump();
  alice->PlainCapture();
  const json entry = MediaOf(alice);
  const corvid::AudioCodec* opus = AnsweredCodec(alice);
  ASSERT_TRUE(opus != nullptr && opus->name == "opus") << "the room answers Opus alone";
  const int port = ostra::test::FreePortPair();
  ASSERT_GT(port, 0);
  rellix::test::TemporaryFolder folder("room-tee-ffmpeg");
  {
    std::ofstream sdp(folder.file("tee.sdp"));
    sdp << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=tee\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        << "m=audio " << port << " RTP/SAVP " << opus->id << "\r\na=rtpmap:" << opus->id << " opus/48000/2\r\n"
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
  json tee = vesk::test::Control(call_.room->url() + "/media/tee", "POST",
                                 json{{"member", entry["sid"]}, {"to", "127.0.0.1:" + std::to_string(port)}}.dump());
  EXPECT_EQ(tee["members"].size(), 1u) << tee.dump();
  vesk::test::PumpUntil(&thread_, [&] { return done.load(); }, 40000);
  peer.join();
  vesk::test::Control(call_.room->url() + "/media/tee", "POST", json{{"member", "*"}, {"to", ""}}.dump());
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

TEST_F(RoomCallTest, ThreeMembersEachHearBothOthersAndNotThemselves) {
  const double tones[] = {440, 1000, 1700};
  const char* names[] = {"alice", "bob", "carol"};
  std::vector<Member*> members;
  for (int i = 0; i < 3; ++i) {
    Member* m = Join(names[i], tones[i]);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(Connect(m));
    members.push_back(m);
  }
  // Everyone's engine knows the other two streams; every playout is kept.
  ASSERT_TRUE(vesk::test::PumpUntil(&thread_, [&] {
    for (Member* m : members) {
      if (m->recv_ssrcs().size() != 2) return false;
    }
    return true;
  }, 10000));
  ASSERT_TRUE(vesk::test::PumpUntil(&thread_, [&] {
    bool all = true;
    for (Member* m : members) {
      for (uint32_t ssrc : m->recv_ssrcs()) m->TapPlayoutOf(ssrc);
      all = m->heard_ssrc != 0 && all;
    }
    return all;
  }, 10000));
  for (Member* m : members) m->PlainCapture();
  for (Member* m : members) m->tap.Clear();
  Run(4000);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const plat::WavAudio heard = members[static_cast<size_t>(i)]->tap.Audio();
    for (int j = 0; j < 3; ++j) {
      const ostra::test::ToneMeasure tone = ostra::test::MeasureTone(heard, tones[j], 1.0);
      std::printf("%s's speaker: %s's tone at rms %.0f\n", names[i], names[j], tone.toneRms);
      if (i == j) {
        EXPECT_LT(tone.toneRms, 100.0) << "nothing comes back to its sender";
      } else {
        EXPECT_GT(tone.toneRms, 1000.0) << names[j] << " is heard";
      }
    }
    // The wire: both senders' SSRCs, all under the one key the endpoint gave.
    Member* m = members[static_cast<size_t>(i)];
    Opener opener(*FindCrypto(m->session->remote_description(), -1));
    std::set<uint32_t> senders;
    int closed = 0;
    for (const std::vector<uint8_t>& packet : m->wire.packets) {
      std::vector<uint8_t> plain;
      if (!opener.Open(packet, &plain)) {
        ++closed;
      } else if (plain[1] < 192 || plain[1] > 223) {
        senders.insert((uint32_t{plain[8]} << 24) | (uint32_t{plain[9]} << 16) | (uint32_t{plain[10]} << 8) | plain[11]);
      }
    }
    EXPECT_EQ(closed, 0);
    std::set<uint32_t> others;
    for (Member* o : members) {
      if (o != m) others.insert(o->send_ssrc());
    }
    EXPECT_EQ(senders, others);
  }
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
  json knobs = vesk::test::Control(call_.room->url() + "/media/knobs", "POST",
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
