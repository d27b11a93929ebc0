// The main job's video call as a user runs it: two rellix processes, the
// demo account and Alex, each in a home of its own, against the stand-ins,
// prosody and the call rooms' component with its relaying media endpoint.
// Each sends the synthetic camera, whose pictures carry their frame
// number, and reads the number back from every frame it renders; the
// figures files say what each rendered of the other. The same call once
// on a clean path, where each side renders at least 97 % of the other's
// numbers (a first intra picture lost before the endpoint could write to
// the member comes late, and the pictures caught up after it are shown at
// the display's pace, not all); once with 5 % loss and 50 ms of jitter
// toward both members, where each side renders at least 85 % of the
// other's numbers and no NACK names a packet that was never sent (twelve
// runs here, six of them two at a time, rendered 94-100 %, since a higher
// level's lost first packet is waited for as its repair and the pictures
// behind a repair are not aged by it; before, 83-99 %, and before the
// receive path kept its packets in order 37-64 %); and once with 10 % loss
// and a 1 Mbit/s cap set on the endpoint's paths toward both members, which
// the call lives through: the pictures keep coming, in order and each once,
// though fewer of them (a lost packet of a base frame costs
// the frames until the next intra picture, and the sender makes at most
// one a second: between runs here the share shown spreads from 0.3 to 0.8).
// The first picture comes within about a second of the other's camera.
// Either way ffmpeg decodes the demo's video as the endpoint received it,
// opened with the key the demo offered.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Camera/FramePattern.h"
#include "Platform/Foundation/Files.h"
#include "libdrellmobile/base/base64.h"
#include "libdrellmobile/media/srtpfilter.h"
#include "libdrellmobile/session/mediasessiondescription.h"
#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/Support/H264AnnexB.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"

namespace {

using namespace rellix::test;

constexpr char kRooms[] = "rooms.rellix.test";
// Frames (ten a second) the end of one side's pictures may trail the other
// camera's last: the two leave the call at their own times.
constexpr int kStallFrames = 60;
constexpr int kSentWidth = 480, kSentHeight = 360;
// The first picture soon after the other's camera's first: its first
// intra picture may be lost before the endpoint can write to the member;
// the receiver asks for one with its first packet, and the sender answers
// the first FIR after its stream's first intra picture at once. Runs here
// showed the 1st to the 9th of the other's pictures first, the later ones
// where the member's path opened late; the bound leaves a loaded machine
// a little more.
constexpr int kFirstPictureFrames = 12;
// The tee is taken at the first figures, about five seconds of pictures.
constexpr int kMinTeeFrames = 20;

struct PathCase {
  const char* name;
  double loss;        // per direction, set once both members are in
  double jitterMs;    // each packet held 0..jitterMs toward each member
  double rateKbps;    // 0: no cap
  double minCoverage; // of the other's numbers from the first to the last rendered
  int minNumbered;     // numbered frames of the other's rendered
  int maxFirstNumber;  // the first of the other's numbers rendered (-1: any)
};

// What one member sent on its video content, as the endpoint's tee holds it,
// with the key and the suite it offered and the payload type of H264-SVC.
struct VideoTee {
  std::string suite;
  std::string offeredKey;
  int payloadType = -1;
  std::vector<std::string> packets;  // SRTP and SRTCP as they arrived
};

VideoTee TakeVideoTee(const std::string& control, const std::string& jid) {
  VideoTee tee;
  const nlohmann::json state = vesk::test::Control(control + "/media", "GET");
  if (!state.is_object()) return tee;
  std::string sid;
  for (const nlohmann::json& m : state["members"]) {
    if (m["jid"].get<std::string>().rfind(jid, 0) != 0 || !m["video"].is_object()) continue;
    sid = m["sid"];
    tee.suite = m["video"]["suite"];
    tee.offeredKey = m["video"]["offeredKey"];
    for (const auto& [id, name] : m["video"]["payloads"].items())
      if (name == "H264-SVC") tee.payloadType = std::stoi(id);
  }
  if (sid.empty()) return tee;
  const nlohmann::json packets = vesk::test::Control(control + "/media/tee?member=" + sid + "&media=video", "GET");
  for (const nlohmann::json& p : packets["packets"][sid])
    tee.packets.push_back(drell_base::Base64::Decode(p.get<std::string>(), drell_base::Base64::DO_STRICT));
  return tee;
}

constexpr size_t kRtpHeader = 12;
constexpr uint8_t kVersionMask = 0xC0, kVersion2 = 0x80, kPaddingBit = 0x20, kExtensionBit = 0x10, kCsrcMask = 0x0F;
constexpr uint8_t kPayloadTypeMask = 0x7F;
constexpr uint8_t kFirstRtcpType = 192, kLastRtcpType = 223;

// The tee's RTP of the payload type opened with the offered key, as Annex B;
// `opened` counts the packets let in (a retransmission of one already
// opened is a replay and stays out).
std::vector<uint8_t> TeeAsAnnexB(const VideoTee& tee, int* opened) {
  *opened = 0;
  corvid::SrtpFilter srtp;
  const std::vector<corvid::CryptoParams> offer = {
      corvid::CryptoParams(1, tee.suite, "inline:" + tee.offeredKey, "")};
  if (!srtp.SetOffer(offer, corvid::CS_REMOTE) || !srtp.SetAnswer(offer, corvid::CS_LOCAL)) return {};
  rellix::test::H264AnnexB annexB;
  bool haveSeq = false;
  uint16_t lastSeq = 0;
  for (std::string packet : tee.packets) {
    if (packet.size() < kRtpHeader) continue;
    const uint8_t type = static_cast<uint8_t>(packet[1]);
    if (type >= kFirstRtcpType && type <= kLastRtcpType) continue;
    int length = 0;
    if (!srtp.UnprotectRtp(packet.data(), static_cast<int>(packet.size()), &length)) continue;
    const auto* b = reinterpret_cast<const uint8_t*>(packet.data());
    if ((b[0] & kVersionMask) != kVersion2 || (b[1] & kPayloadTypeMask) != tee.payloadType) continue;
    (*opened)++;
    const uint16_t seq = static_cast<uint16_t>(b[2] << 8 | b[3]);
    if (haveSeq && seq != static_cast<uint16_t>(lastSeq + 1)) annexB.Gap();
    haveSeq = true;
    lastSeq = seq;
    size_t at = kRtpHeader + 4 * (b[0] & kCsrcMask);
    size_t end = static_cast<size_t>(length);
    if (b[0] & kExtensionBit) {
      if (at + 4 > end) continue;
      at += 4 + 4 * static_cast<size_t>(b[at + 2] << 8 | b[at + 3]);
    }
    if ((b[0] & kPaddingBit) && end > at) end -= std::min<size_t>(b[end - 1], end - at);
    if (at < end) annexB.Add(b + at, end - at);
  }
  return annexB.bytes();
}

// The sequence numbers of the tee's RTP of the payload type, by SSRC.
std::map<uint32_t, std::set<uint16_t>> TeeSequences(const VideoTee& tee) {
  std::map<uint32_t, std::set<uint16_t>> out;
  corvid::SrtpFilter srtp;
  const std::vector<corvid::CryptoParams> offer = {
      corvid::CryptoParams(1, tee.suite, "inline:" + tee.offeredKey, "")};
  if (!srtp.SetOffer(offer, corvid::CS_REMOTE) || !srtp.SetAnswer(offer, corvid::CS_LOCAL)) return out;
  for (std::string packet : tee.packets) {
    if (packet.size() < kRtpHeader) continue;
    const uint8_t type = static_cast<uint8_t>(packet[1]);
    if (type >= kFirstRtcpType && type <= kLastRtcpType) continue;
    int length = 0;
    if (!srtp.UnprotectRtp(packet.data(), static_cast<int>(packet.size()), &length)) continue;
    const auto* b = reinterpret_cast<const uint8_t*>(packet.data());
    if ((b[1] & kPayloadTypeMask) != tee.payloadType) continue;
    const uint32_t ssrc = uint32_t{b[8]} << 24 | uint32_t{b[9]} << 16 | uint32_t{b[10]} << 8 | b[11];
    out[ssrc].insert(static_cast<uint16_t>(b[2] << 8 | b[3]));
  }
  return out;
}

constexpr uint8_t kRtpFeedback = 205, kGenericNack = 1;

// Every packet the tee's RTCP asks for with a generic NACK (RFC 4585), by
// the SSRC of the media it is about.
std::map<uint32_t, std::vector<uint16_t>> TeeNacks(const VideoTee& tee) {
  std::map<uint32_t, std::vector<uint16_t>> out;
  corvid::SrtpFilter srtp;
  const std::vector<corvid::CryptoParams> offer = {
      corvid::CryptoParams(1, tee.suite, "inline:" + tee.offeredKey, "")};
  if (!srtp.SetOffer(offer, corvid::CS_REMOTE) || !srtp.SetAnswer(offer, corvid::CS_LOCAL)) return out;
  for (std::string packet : tee.packets) {
    if (packet.size() < 8) continue;
    const uint8_t type = static_cast<uint8_t>(packet[1]);
    if (type < kFirstRtcpType || type > kLastRtcpType) continue;
    int length = 0;
    if (!srtp.UnprotectRtcp(packet.data(), static_cast<int>(packet.size()), &length)) continue;
    const auto* b = reinterpret_cast<const uint8_t*>(packet.data());
    for (size_t at = 0; at + 4 <= static_cast<size_t>(length);) {
      const size_t size = 4 * (static_cast<size_t>(b[at + 2] << 8 | b[at + 3]) + 1);
      if (at + size > static_cast<size_t>(length)) break;
      if (b[at + 1] == kRtpFeedback && (b[at] & 0x1F) == kGenericNack && size >= 12) {
        const uint32_t media = uint32_t{b[at + 8]} << 24 | uint32_t{b[at + 9]} << 16 | uint32_t{b[at + 10]} << 8 |
                               b[at + 11];
        for (size_t f = at + 12; f + 4 <= at + size; f += 4) {
          const uint16_t pid = static_cast<uint16_t>(b[f] << 8 | b[f + 1]);
          const uint16_t blp = static_cast<uint16_t>(b[f + 2] << 8 | b[f + 3]);
          out[media].push_back(pid);
          for (int bit = 0; bit < 16; ++bit)
            if (blp & (1 << bit)) out[media].push_back(static_cast<uint16_t>(pid + bit + 1));
        }
      }
      at += size;
    }
  }
  return out;
}

class MainJobCallVideo : public MainJobAgainstStandins, public ::testing::WithParamInterface<PathCase> {
 protected:
  MainJobCallVideo() { roomsDomain = kRooms; }

  std::vector<std::string> arguments(const std::string& account, const std::string& tone, const std::string& turn,
                                     const std::string& figures, const std::string& peerFigures) {
    return {"--addresses",   addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
            "--account",     account,       "--rooms", kRooms,
            "--tone",        tone,          "--talk-turn", turn,
            "--call-seconds", "10",         "--call-figures", figures,
            "--synthetic-sound", "--video", "--synthetic-camera", "--peer-figures", peerFigures};
  }
  static nlohmann::json readFigures(const std::string& path) {
    auto text = plat::files::readTextFile(path, 1 << 20);
    return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  }
};

TEST_P(MainJobCallVideo, EachSideRendersTheOthersFramesInOrderAndEachOnce) {
  RELLIX_REQUIRE_PEER("ffmpeg");
  const PathCase& path = GetParam();
  vesk::test::RoomComponent rooms(prosody, kRooms, {"--media-endpoint", "--control", standins.control()});
  ASSERT_TRUE(rooms.ready()) << prosody.LogTail();
  TemporaryFolder alexHome("main-job-video-alex");
  TemporaryFolder demoHome("main-job-video-demo");
  const std::string alexFigures = folder.path() + "/alex.json";
  const std::string demoFigures = folder.path() + "/demo.json";

  auto alexArgs = arguments("alex@rellix.test", "660", "2/2", alexFigures, demoFigures);
  alexArgs.insert(alexArgs.end(), {"--answer-calls", "--rings", rooms.url()});
  MainJobProcess alex(alexArgs, alexHome.path(), {{"RELLIX_DEMO_PASSWORD", "alex-secret"}});
  ASSERT_TRUE(alex.waitForOutput("rellix: call: waiting for a call to alex@rellix.test", 90)) << alex.out();
  auto demoArgs = arguments("demo@rellix.test", "440", "1/2", demoFigures, alexFigures);
  demoArgs.insert(demoArgs.end(),
                  {"--other", "alex@rellix.test", "--other", "sam@rellix.test", "--call", "--rings", rooms.url()});
  MainJobProcess demo(demoArgs, demoHome.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}});

  if (path.loss > 0 || path.jitterMs > 0 || path.rateKbps > 0) {
    // Both members in: the knobs go on every path of theirs.
    ASSERT_TRUE(demo.waitForOutput("rellix: call: state: connected", 120)) << demo.out();
    ASSERT_TRUE(alex.waitForOutput("rellix: call: state: connected", 120)) << alex.out();
    nlohmann::json knobs = {{"member", "*"},          {"direction", "down"},          {"loss", path.loss},
                            {"jitterMs", path.jitterMs}, {"rateKbps", path.rateKbps}};
    auto changed = vesk::test::Control(rooms.url() + "/media/knobs", "POST", knobs.dump());
    ASSERT_EQ(changed["members"].size(), 2u) << changed.dump();
  }
  // The demo's video as the endpoint received it, taken while the call is on.
  ASSERT_TRUE(demo.waitForOutput("rellix: call: video: sent ", 120)) << demo.out();
  // Alex's first: what his NACKs name was sent before the demo's is taken.
  const VideoTee alexTee = TakeVideoTee(rooms.url(), "alex@rellix.test");
  const VideoTee demoTee = TakeVideoTee(rooms.url(), "demo@rellix.test");
  const JobRun demoRun = demo.finish(240);
  const JobRun alexRun = alex.finish(120);
  std::printf("--- demo ---\n%s--- alex ---\n%s", demoRun.out.c_str(), alexRun.out.c_str());
  EXPECT_EQ(demoRun.status, 0) << demoRun.err << diagnosticLogTail(demoHome.path());
  EXPECT_EQ(alexRun.status, 0) << alexRun.err << diagnosticLogTail(alexHome.path());

  struct Side {
    const char* who;
    nlohmann::json figures;
    const char* other;
  } sides[] = {{"demo", readFigures(demoFigures), "Alex Rivera"}, {"alex", readFigures(alexFigures), "Demo User"}};
  for (const Side& side : sides) {
    SCOPED_TRACE(side.who);
    ASSERT_TRUE(side.figures.is_object()) << "no figures from " << side.who;
    const nlohmann::json& video = side.figures["video"];
    ASSERT_TRUE(video.is_object()) << side.figures.dump();
    // Its own camera at its rate, numbered, seen in the self view.
    EXPECT_GT(video["cameraEpochNs"].get<int64_t>(), 0);
    EXPECT_GT(video["sent"]["numbered"].get<int>(), 50) << video["sent"].dump();
    EXPECT_EQ(video["sent"]["repeats"], 0);
    // The other's frames: at least the share of its numbers, in order,
    // none twice.
    ASSERT_EQ(video["received"].size(), 1u) << video.dump();
    const nlohmann::json& received = video["received"][0];
    EXPECT_EQ(received["name"], side.other);
    EXPECT_GT(received["numbered"].get<int>(), path.minNumbered) << received.dump();
    EXPECT_GE(received["coverage"].get<double>(), path.minCoverage) << received.dump();
    // The first picture soon after the other's camera's first.
    if (path.maxFirstNumber >= 0) {
      EXPECT_LE(received["firstNumber"].get<int>(), path.maxFirstNumber) << received.dump();
    }
    EXPECT_EQ(received["repeats"], 0) << received.dump();
    EXPECT_EQ(received["backwards"], 0) << received.dump();
    // Both spatial layers; on a lossy path the enhancement layer may be
    // off at the end, and the base layer alone is shown.
    const bool full = received["width"] == kSentWidth && received["height"] == kSentHeight;
    const bool base = received["width"] == kSentWidth / 2 && received["height"] == kSentHeight / 2;
    EXPECT_TRUE(full || (path.loss > 0 && base)) << received.dump();
    EXPECT_GT(received["latencySamples"].get<int>(), 0) << received.dump();
  }
  // The pictures kept coming until one side left: each rendered the other's
  // numbers up to within a few seconds of the last the other's camera took.
  for (int i = 0; i < 2; ++i) {
    const nlohmann::json& received = sides[i].figures["video"]["received"][0];
    const nlohmann::json& otherSent = sides[1 - i].figures["video"]["sent"];
    EXPECT_GE(received["lastNumber"].get<int>(), otherSent["lastNumber"].get<int>() - kStallFrames)
        << sides[i].who << " " << received.dump() << " against " << otherSent.dump();
  }
  // Alex's NACKs about the demo's video name only packets the demo sent.
  ASSERT_GT(demoTee.payloadType, 0) << "no H264-SVC in the demo's video";
  const auto sentBySsrc = TeeSequences(demoTee);
  ASSERT_EQ(sentBySsrc.size(), 1u);
  const auto& [demoSsrc, demoSent] = *sentBySsrc.begin();
  const auto nacks = TeeNacks(alexTee);
  // Read from the tee at all: a lossy path has Alex ask for some.
  if (path.loss > 0) {
    EXPECT_TRUE(nacks.count(demoSsrc)) << alexTee.packets.size() << " packets in Alex's tee";
  }
  if (nacks.count(demoSsrc)) {
    for (uint16_t seq : nacks.at(demoSsrc)) {
      EXPECT_TRUE(demoSent.count(seq)) << "NACK for packet " << seq << ", which the demo never sent (it sent "
                                       << *demoSent.begin() << " on)";
    }
  }
  // ffmpeg decodes the tee's base layer: the demo camera's pictures, in order.
  int opened = 0;
  const std::vector<uint8_t> annexB = TeeAsAnnexB(demoTee, &opened);
  ASSERT_FALSE(annexB.empty()) << opened << " of " << demoTee.packets.size() << " packets opened";
  const std::string stream = folder.path() + "/demo-tee.h264";
  std::ofstream(stream, std::ios::binary).write(reinterpret_cast<const char*>(annexB.data()),
                                                static_cast<std::streamsize>(annexB.size()));
  const CommandResult probe = RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                         "stream=width,height,nb_read_frames -of csv=p=0 '" + stream + "' 2>&1");
  ASSERT_EQ(probe.status, 0) << probe.output;
  int width = 0, height = 0, frames = 0;
  char comma = 0;
  std::istringstream(probe.output) >> width >> comma >> height >> comma >> frames;
  // Two spatial layers at 480x360: the base layer is half of each side.
  EXPECT_EQ(width, kSentWidth / 2) << probe.output;
  EXPECT_EQ(height, kSentHeight / 2) << probe.output;
  EXPECT_GE(frames, kMinTeeFrames) << probe.output;
  const CommandResult decoded = RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -i '" + stream +
                                           "' -fps_mode passthrough -vf scale=" + std::to_string(kSentWidth) + ":" +
                                           std::to_string(kSentHeight) + " -f rawvideo -pix_fmt gray -y '" +
                                           folder.path() + "/demo-tee.gray' 2>&1");
  ASSERT_EQ(decoded.status, 0) << decoded.output;
  const auto pictures = plat::files::readFile(folder.path() + "/demo-tee.gray", 1 << 28);
  ASSERT_TRUE(pictures.has_value());
  constexpr size_t kPictureBytes = static_cast<size_t>(kSentWidth) * kSentHeight;
  EXPECT_EQ(pictures->size(), static_cast<size_t>(frames) * kPictureBytes);
  std::vector<int32_t> numbers;
  for (size_t at = 0; at + kPictureBytes <= pictures->size(); at += kPictureBytes)
    numbers.push_back(plat::FramePattern::Read(pictures->data() + at, kSentWidth, kSentWidth, kSentHeight));
  ASSERT_FALSE(numbers.empty());
  EXPECT_NE(numbers.front(), plat::FramePattern::kBlackFrame);
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_LT(numbers[i - 1], numbers[i]) << "at " << i;

  // The figures were said while the call went on, the latency among them.
  for (const JobRun* run : {&demoRun, &alexRun}) {
    EXPECT_NE(run->out.find("rellix: call: video: sent "), std::string::npos) << run->out;
    EXPECT_NE(run->out.find(", glass to glass "), std::string::npos) << run->out;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, MainJobCallVideo,
                         ::testing::Values(PathCase{"Clean", 0.0, 0.0, 0.0, 0.97, 50, kFirstPictureFrames},
                                           PathCase{"LossAndJitter", 0.05, 50.0, 0.0, 0.85, 50, kFirstPictureFrames},
                                           PathCase{"LossAndCap", 0.10, 0.0, 1000.0, 0.20, 15, -1}),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace
