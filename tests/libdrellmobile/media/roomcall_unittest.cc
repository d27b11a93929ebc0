// A group voice call through the room's media endpoint: members signed in
// to prosody join a room of the call-room stand-in, each opens a session
// with the room from a media session client with real voice channels on
// synthetic sound devices, and the endpoint relays their SRTP. Each member's
// playout holds the others' tone; every packet on each member's wire opens
// with the key the endpoint answered and keeps the sender's SSRC; joins and
// leaves reach the others as stream updates; three members each hear both
// others and never themselves; an offer without keys is
// refused; loss and jitter set on the endpoint leave the call audible; ffmpeg
// decodes the endpoint's raw tee of a member with the keys it shows; a
// member whose speaker leaks into its microphone sends the far end back
// little of its own voice once echo control is on; tshark, reading a
// loopback capture of a call, finds only STUN checks and tagged SRTP and
// SRTCP on the media ports.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <cctype>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/Support/LoopbackCapture.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/libdrellmobile/media/VoiceEngineFixture.h"
#include "tests/libdrellmobile/media/roomcall.h"
#include "tests/ostra/modules/rtp_rtcp/PcapWriter.h"
#include "tests/ostra/modules/audio_processing/TestSignals.h"
#include "tests/ostra/voice_engine/ToneMeasure.h"

namespace calltest {
namespace {

using nlohmann::json;


// The one codec the room answered a member, or null when it answered
// several or none.
const corvid::AudioCodec* AnsweredCodec(const Member* m) {
  const auto* audio = static_cast<const corvid::AudioContentDescription*>(
      corvid::GetFirstMediaContentDescription(m->session->remote_description(), corvid::MEDIA_TYPE_AUDIO));
  return audio == nullptr || audio->codecs.size() != 1 ? nullptr : &audio->codecs[0];
}

class RoomCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("prosody");
    RELLIX_REQUIRE_PEER("openssl");
    RELLIX_REQUIRE_PEER("standins");
    std::string error;
    ASSERT_TRUE(call_.Start(&error)) << error;
  }
  void TearDown() override { call_.Stop(); }

  std::string RoomLogTail() const { return call_.RoomLogTail(); }
  json Media() { return call_.Media(); }
  json MediaOf(const Member* m) { return call_.MediaOf(m); }
  // Signs `user` in, enters the room; its microphone will play `tone_hz`.
  Member* Join(const std::string& user, double tone_hz) {
    std::string error;
    Member* m = call_.Join(user, &error);
    EXPECT_NE(m, nullptr) << error;
    devices_.SetTone(tone_hz);
    return m;
  }
  bool Connect(Member* m) {
    std::string error;
    const bool connected = call_.Connect(m, &error);
    EXPECT_TRUE(connected) << error;
    return connected;
  }
  void Run(int ms) { call_.Run(ms); }
  void Listen(Member* a, Member* b, int ms) {
    ASSERT_TRUE(call_.Listen(a, b)) << "the engines never learned the other's stream";
    Run(ms);
  }

  corvid::test::SyntheticDevices devices_;
  RoomCall call_;
  drell_base::Thread& thread_ = call_.thread;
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

// RMS of what a tap kept after its first `skip_seconds`.
double RmsAfter(const plat::WavAudio& wav, double skip_seconds) {
  const size_t from = static_cast<size_t>(skip_seconds * wav.sampleRateHz);
  double power = 0;
  size_t n = 0;
  for (size_t i = from; i < wav.samples.size(); ++i, ++n) power += double(wav.samples[i]) * wav.samples[i];
  return n == 0 ? 0 : std::sqrt(power / static_cast<double>(n));
}

// An echo path of a phone: its speaker heard back by its microphone after
// the device's own period and `delay_ms` more (the acoustic way, and output
// buffering the device does not report), at `gain` with a short tail.
struct EchoPath {
  const char* name;
  int delay_ms;
  double gain;
};

void PrintTo(const EchoPath& path, std::ostream* out) { *out << path.name; }

class RoomEchoTest : public RoomCallTest, public ::testing::WithParamInterface<EchoPath> {};

// Bob talks; Alice is silent, but her speaker comes back into her
// microphone. All that Bob hears from Alice is then his own echo: its level
// with Alice's capture processing plain, and with the engine's echo control
// as the call sets it up, in the same call.
TEST_P(RoomEchoTest, EchoControlCutsTheEchoTheFarEndHearsByMoreThanTwentyDb) {
  const EchoPath path = GetParam();
  rellix::test::TemporaryFolder folder("room-echo");
  plat::WavAudio talk;
  talk.sampleRateHz = 48000;
  talk.channels = 1;
  talk.samples = ostra_test::SpeechLike(48000, 48000 * 6, 20000, 55);
  const std::string talk_path = folder.file("talk.wav");
  ASSERT_EQ(0, plat::writeWavFile(talk_path, talk));
  std::vector<float> echo(static_cast<size_t>(48 * path.delay_ms), 0.0f);
  for (int k = 0; k < 24; ++k) echo.push_back(static_cast<float>(k == 0 ? path.gain : 0.05 * path.gain * std::exp(-k / 6.0)));

  Member* alice = Join("alice", 0);
  ASSERT_NE(alice, nullptr);
  devices_.SetEcho(echo);
  ASSERT_TRUE(Connect(alice)) << RoomLogTail() << Media().dump();
  devices_.SetEcho({});
  Member* bob = Join("bob", 0);
  ASSERT_NE(bob, nullptr);
  devices_.SetInput(talk_path);
  ASSERT_TRUE(Connect(bob)) << RoomLogTail() << Media().dump();

  // Plain first: the echo as it reaches Bob, and Bob's voice at Alice's
  // speaker, the source of that echo.
  Listen(alice, bob, 5000);
  const double direct = RmsAfter(alice->tap.Audio(), 2.0);
  const double echo_plain = RmsAfter(bob->tap.Audio(), 2.0);
  // Then the capture processing the engine applies to every call, first
  // without its echo control (noise suppression and gain alone do not take
  // the echo out), then whole; the mobile echo control takes a few seconds
  // to learn the path.
  ostra::VoEAudioProcessing* processing = alice->voice.voe()->processing();
  ASSERT_TRUE(alice->voice.SetOptions(corvid::AudioOptions()));
  bool ec_on = false;
  ostra::EcModes ec_mode = ostra::kEcUnchanged;
  ASSERT_EQ(0, processing->GetEcStatus(ec_on, ec_mode));
  ASSERT_TRUE(ec_on && ec_mode == ostra::kEcAecm) << "the engine's echo control is on for calls";
  ASSERT_EQ(0, processing->SetEcStatus(false));
  Run(2000);
  bob->tap.Clear();
  Run(3000);
  const double echo_without_ec = RmsAfter(bob->tap.Audio(), 0.5);
  ASSERT_TRUE(alice->voice.SetOptions(corvid::AudioOptions()));
  Run(5000);
  alice->tap.Clear();
  bob->tap.Clear();
  Run(5000);
  const double echo_controlled = RmsAfter(bob->tap.Audio(), 1.0);
  const double direct_after = RmsAfter(alice->tap.Audio(), 1.0);

  ASSERT_GT(direct, 1000.0) << "Bob's voice never reached Alice's speaker";
  ASSERT_GT(echo_plain, 100.0) << "the echo path carried no echo to measure";
  const double cut_db = 20 * std::log10(echo_plain / std::max(echo_controlled, 1e-3));
  const double cut_without_ec_db = 20 * std::log10(echo_plain / std::max(echo_without_ec, 1e-3));
  std::printf("%s: echo at Bob: %.0f rms plain, %.0f with noise suppression and gain alone (cut %.1f dB), %.0f with "
              "echo control (cut %.1f dB); Bob's voice at Alice's speaker %.0f rms (%.0f later), echo %.1f dB below "
              "it plain, %.1f dB with echo control\n",
              path.name, echo_plain, echo_without_ec, cut_without_ec_db, echo_controlled, cut_db, direct, direct_after,
              20 * std::log10(direct / echo_plain), 20 * std::log10(direct_after / std::max(echo_controlled, 1e-3)));
  EXPECT_GT(cut_db, 20.0);
  EXPECT_GT(cut_db, cut_without_ec_db + 10.0) << "the cut is the echo control's";
  EXPECT_GT(direct_after, direct / 2) << "Bob's voice still plays at Alice's";
}

INSTANTIATE_TEST_SUITE_P(RoomCallTest, RoomEchoTest,
                         ::testing::Values(EchoPath{"handset", 10, 0.4}, EchoPath{"speakerphone", 90, 0.7}),
                         [](const ::testing::TestParamInfo<EchoPath>& info) { return std::string(info.param.name); });

// A datagram to the discard port on loopback, for the capture to take.
void SendMarker(const std::string& text) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(9);
  ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  ::close(fd);
}

// Rows of tshark's fields, tab-separated, one per frame.
std::vector<std::vector<std::string>> TsharkRows(const std::string& arguments, size_t fields, std::string* output) {
  const rellix::test::CommandResult result = rellix::test::RunCommand("tshark -n " + arguments + " 2>/dev/null");
  *output = result.output;
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> row;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) row.push_back(field);
    row.resize(fields);
    rows.push_back(row);
  }
  return rows;
}

std::vector<uint8_t> HexBytes(const std::string& hex) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : hex) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// Waits until a marker sent now is in the capture: the capture runs (or
// has caught up with everything sent before).
bool CaptureTook(const std::string& file, const std::string& marker, RoomCall& call) {
  for (int i = 0; i < 50; ++i) {
    SendMarker(marker);
    call.Run(100);
    std::string output;
    TsharkRows("-r '" + file + "' -Y 'frame contains \"" + marker + "\"' -T fields -e frame.number", 1, &output);
    if (!output.empty()) return true;
  }
  return false;
}

// The capture decoded by tshark, told what the session negotiated the way it
// learns it on a SIP call: an offer per media port, ahead of the capture.
// `suite` is the one the media lines say.
std::string WithOffers(const rellix::test::TemporaryFolder& folder, const std::string& capture,
                       const std::vector<int>& ports, const corvid::AudioCodec& codec, const std::string& suite,
                       const std::string& name) {
  const std::string offers = folder.file(name + "-offers.pcap");
  {
    ostra::test::PcapWriter pcap(offers);
    int n = 0;
    for (int port : ports) {
      std::ostringstream sdp;
      sdp << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=room\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
          << "m=audio " << port << " RTP/SAVP " << codec.id << "\r\na=rtpmap:" << codec.id << " " << codec.name << "/"
          << codec.clockrate << "/" << codec.channels << "\r\na=rtcp-mux\r\n"
          // tshark only frames SRTP; it is told no key.
          << "a=crypto:1 " << suite << " inline:" << std::string(40, 'A') << "\r\n";
      std::ostringstream sip;
      sip << "INVITE sip:room@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK" << n
          << "\r\nFrom: <sip:member@127.0.0.1>;tag=" << n << "\r\nTo: <sip:room@127.0.0.1>\r\nCall-ID: room" << n
          << "@127.0.0.1\r\nCSeq: 1 INVITE\r\nContact: <sip:member@127.0.0.1>\r\nContent-Type: application/sdp\r\n"
          << "Content-Length: " << sdp.str().size() << "\r\n\r\n"
          << sdp.str();
      const std::string text = sip.str();
      pcap.Write(++n * 1000000LL, 5060, 5060, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
  }
  const std::string merged = folder.file(name + ".pcapng");
  const rellix::test::CommandResult result =
      rellix::test::RunCommand("mergecap -a -w '" + merged + "' '" + offers + "' '" + capture + "' 2>&1");
  EXPECT_EQ(0, result.status) << result.output;
  return merged;
}

// The loopback traffic of a two-member call, captured from before the
// first session, decoded by tshark: on each media port (rtcp-mux: one per
// member) every datagram is a STUN check, SRTP with the negotiated tag, or
// SRTCP with its index and 80-bit tag; none is plain, and each opens with
// the key of its direction.
TEST_F(RoomCallTest, TsharkSeesOnlyTaggedSrtpOnTheMediaPorts) {
  RELLIX_REQUIRE_PEER("tshark");
  rellix::test::TemporaryFolder folder("room-tshark");
  const std::string file = folder.file("room.pcapng");
  rellix::test::LoopbackCapture capture;
  RELLIX_REQUIRE_ENVIRONMENT(capture.Start(file, "udp"), "dumpcap capturing on lo (" + capture.said() + ")");
  ASSERT_TRUE(CaptureTook(file, "room-capture-starts", call_)) << "the capture never saw its first marker";
  Member* alice = Join("alice", kToneAlice);
  ASSERT_NE(alice, nullptr);
  ASSERT_TRUE(Connect(alice)) << RoomLogTail() << Media().dump();
  Member* bob = Join("bob", kToneBob);
  ASSERT_NE(bob, nullptr);
  ASSERT_TRUE(Connect(bob)) << RoomLogTail() << Media().dump();
  // Long enough for RTCP reports both ways.
  Run(6000);
  const json media = Media();
  ASSERT_TRUE(CaptureTook(file, "room-capture-ends", call_)) << "the capture never caught up";
  capture.Stop();

  // Each member's channel on the endpoint: its port, the keys each way.
  struct Leg {
    int port;
    Member* member;
  };
  std::vector<Leg> legs;
  std::vector<int> ports;
  std::set<uint32_t> ssrcs;
  std::string port_filter;
  for (Member* m : {alice, bob}) {
    const json entry = MediaOf(m);
    ASSERT_TRUE(entry.is_object() && entry["channels"].size() == 1u) << media.dump() << " (rtcp-mux: one channel)";
    const std::string local = entry["channels"]["rtp"]["local"].get<std::string>();
    legs.push_back({std::stoi(local.substr(local.rfind(':') + 1)), m});
    ports.push_back(legs.back().port);
    port_filter += (port_filter.empty() ? "" : " || ") + std::string("udp.port == ") + std::to_string(ports.back());
    ssrcs.insert(m->send_ssrc());
  }
  const corvid::CryptoParams* negotiated = FindCrypto(alice->session->remote_description(), -1);
  ASSERT_NE(negotiated, nullptr);
  for (Member* m : {alice, bob}) ASSERT_EQ(FindCrypto(m->session->remote_description(), -1)->cipher_suite, negotiated->cipher_suite);
  const size_t rtp_tag = negotiated->cipher_suite == corvid::CS_AES_CM_128_HMAC_SHA1_32 ? 4 : 10;
  const corvid::AudioCodec* codec = AnsweredCodec(alice);
  ASSERT_NE(codec, nullptr);

  // The capture with the offers in front, as tshark takes a SIP call's;
  // the capture's frames come after them.
  const std::string as_negotiated = WithOffers(folder, file, ports, *codec, negotiated->cipher_suite, "negotiated");
  const int offered_frames = static_cast<int>(ports.size());
  // STUN as tshark finds it by itself.
  std::string output;
  std::set<std::string> stun;
  for (const auto& row : TsharkRows("-r '" + as_negotiated + "' -Y '" + port_filter +
                                        "' -T fields -e frame.number -e frame.protocols",
                                    2, &output)) {
    if (row[1].find("stun") != std::string::npos) stun.insert(row[0]);
  }
  ASSERT_FALSE(output.empty()) << "nothing on the media ports";
  // The rest as SRTP, with the STUN dissector, which would take the ports
  // from the first check on, set aside.
  const std::string undo_stun = " --disable-heuristic stun_udp --disable-heuristic classicstun_udp";
  const auto rows = TsharkRows(
      "-r '" + as_negotiated + "'" + undo_stun + " -Y '" + port_filter + "' -T fields -e frame.number -e udp.srcport "
          "-e udp.dstport -e frame.protocols -e udp.payload -e rtp.version -e rtp.p_type -e rtp.timestamp -e rtp.ssrc "
          "-e srtp.enc_payload -e srtp.auth_tag",
      11, &output);
  // SRTCP keeps the 80-bit tag whatever the suite says for SRTP: the
  // reports read with an 80-bit suite (the same number of offers in front).
  std::map<std::string, std::vector<std::string>> reports;
  const std::string as_reports = WithOffers(folder, file, ports, *codec, corvid::CS_AES_CM_128_HMAC_SHA1_80, "reports");
  for (const auto& row : TsharkRows("-r '" + as_reports + "'" + undo_stun + " -Y '" + port_filter + "' -T fields -e frame.number "
                                        "-e srtcp.e -e srtcp.index -e srtcp.auth_tag -e rtcp.senderssrc",
                                    5, &output)) {
    if (!row[2].empty() || !row[3].empty()) reports[row[0]] = row;
  }
  // What tshark found malformed: SRTP in the pass as negotiated, SRTCP in
  // the 80-bit one (read with a 32-bit tag, a report's E flag is a bit of
  // its tag, and a clear-looking report is garbage).
  auto malformed_in = [&](const std::string& capture) {
    std::set<std::string> frames;
    std::string text;
    for (const auto& row : TsharkRows("-r '" + capture + "'" + undo_stun + " -Y '(" + port_filter +
                                          ") && _ws.malformed' -T fields -e frame.number",
                                      1, &text)) {
      frames.insert(row[0]);
    }
    return frames;
  };
  const std::set<std::string> malformed_srtp = malformed_in(as_negotiated);
  const std::set<std::string> malformed_srtcp = malformed_in(as_reports);

  std::map<int, std::unique_ptr<Opener>> from_member, to_member;
  for (const Leg& leg : legs) {
    from_member[leg.port] = std::make_unique<Opener>(*FindCrypto(leg.member->session->local_description(), -1));
    to_member[leg.port] = std::make_unique<Opener>(*FindCrypto(leg.member->session->remote_description(), -1));
  }
  std::set<std::string> payload_types;
  std::map<std::string, int64_t> last_index;  // per direction and sender
  int srtp = 0, srtcp = 0, stun_frames = 0, unopened = 0, untagged = 0;
  std::vector<std::string> others, malformed;
  for (const auto& row : rows) {
    const std::string& frame = row[0];
    if (std::stoi(frame) <= offered_frames) continue;
    if (stun.count(frame) != 0) {
      ++stun_frames;
      continue;
    }
    const int src = std::stoi(row[1]), dst = std::stoi(row[2]);
    const bool up = from_member.count(dst) != 0;
    Opener& opener = up ? *from_member[dst] : *to_member[src];
    const std::vector<uint8_t> datagram = HexBytes(row[4]);
    if (!opener.Open(datagram)) ++unopened;
    const std::string& protocols = row[3];
    if (protocols.size() >= 9 && protocols.compare(protocols.size() - 9, 9, ":rtp:rtcp") == 0) {
      ++srtcp;
      if (malformed_srtcp.count(frame) != 0) malformed.push_back(frame);
      const auto report = reports.find(frame);
      ASSERT_TRUE(report != reports.end()) << "SRTCP frame " << frame << " has no index or tag";
      const std::vector<std::string>& r = report->second;
      if (!(r[1] == "1" || r[1] == "True") || HexBytes(r[3]).size() != 10) {
        ++untagged;
        continue;
      }
      const std::string sender = std::to_string(up ? dst : src) + (up ? " up " : " down ") + r[4];
      const int64_t index = std::stoll(r[2]);
      EXPECT_TRUE(last_index.count(sender) == 0 || index > last_index[sender]) << "SRTCP index of " << sender;
      last_index[sender] = index;
    } else if (protocols.size() >= 4 && protocols.compare(protocols.size() - 4, 4, ":rtp") == 0 && row[5] == "2") {
      ++srtp;
      if (malformed_srtp.count(frame) != 0) malformed.push_back(frame);
      EXPECT_TRUE(ssrcs.count(static_cast<uint32_t>(std::stoul(row[8], nullptr, 0))) != 0) << "frame " << frame;
      if (HexBytes(row[10]).size() != rtp_tag) ++untagged;
      payload_types.insert(row[6]);
    } else {
      others.push_back(frame + " " + protocols);
    }
  }
  EXPECT_EQ(payload_types, std::set<std::string>{std::to_string(codec->id)}) << "only the answered codec is sent";
  std::printf("the media ports carried %d SRTP, %d SRTCP and %d STUN datagrams (%s, %zu-byte SRTP tags)\n", srtp,
              srtcp, stun_frames, negotiated->cipher_suite.c_str(), rtp_tag);
  EXPECT_TRUE(others.empty()) << "neither STUN nor SRTP: " << testing::PrintToString(others);
  EXPECT_TRUE(malformed.empty()) << "malformed: " << testing::PrintToString(malformed);
  EXPECT_EQ(untagged, 0);
  EXPECT_EQ(unopened, 0) << "every datagram opens with its direction's key";
  EXPECT_GT(srtp, 400);
  EXPECT_GT(srtcp, 2);
  EXPECT_GT(stun_frames, 4);
  EXPECT_EQ(last_index.size(), 4u) << "SRTCP each way on each leg";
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
