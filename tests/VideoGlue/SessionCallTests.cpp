// The media session as a call runs it, between two engines: the bandwidth
// split runs on its own timer (a rate cap reaches the encoder with nothing
// coming back from the peer), a removed send stream says BYE on the wire,
// every send stream is named in the RTCP, and the statistics both ends read
// are what tshark counts on the wire.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "tests/Support/PcapWriter.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/VideoGlue/TwoEngines.h"

namespace rellix::test {
namespace {

using std::chrono::milliseconds;

constexpr uint32_t kSsrcB = 0x5678;
constexpr uint16_t kRtpPort = 40002, kRtcpPort = 40003;
constexpr uint8_t kRtcpBye = 203;

// The SSRCs a compound RTCP packet says BYE for.
std::vector<uint32_t> ByeSsrcs(const std::vector<uint8_t>& p) {
  std::vector<uint32_t> out;
  for (size_t at = 0; at + 4 <= p.size();) {
    const size_t length = (size_t{p[at + 2]} << 8 | p[at + 3]) * 4 + 4;
    if (at + length > p.size()) break;
    if (p[at + 1] == kRtcpBye) {
      const size_t count = p[at] & 0x1F;
      for (size_t i = 0; i < count && at + 8 + 4 * i <= at + length; ++i) {
        const uint8_t* s = &p[at + 4 + 4 * i];
        out.push_back(uint32_t{s[0]} << 24 | uint32_t{s[1]} << 16 | uint32_t{s[2]} << 8 | s[3]);
      }
    }
    at += length;
  }
  return out;
}

bool SaysByeFor(const std::vector<uint8_t>& p, uint32_t ssrc) {
  for (uint32_t s : ByeSsrcs(p))
    if (s == ssrc) return true;
  return false;
}

// The "Identifier: 0x…" values tshark's verbose text gives inside the RTCP
// packets of one kind ("Goodbye", "Source description").
std::vector<std::string> IdentifiersIn(const std::string& verbose, const std::string& kind) {
  std::vector<std::string> out;
  const std::string head = "Real-time Transport Control Protocol (";
  std::istringstream lines(verbose);
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(head, 0) == 0) {
      inside = line == head + kind + ")";
      continue;
    }
    if (line.empty() || line[0] != ' ') inside = false;
    const size_t at = line.find("Identifier: 0x");
    if (inside && at != std::string::npos) out.push_back(line.substr(at + 12, 10));
  }
  return out;
}

class SessionCallTest : public TwoEnginesFixture {};

// Nothing comes back from B (no report, no feedback), and no frame is sent
// after the cap: only the session's own 100 ms timer can carry the new
// rate to the encoder.
TEST_F(SessionCallTest, TheEncoderFollowsARateCapOnTheTimerAloneWithinTwoTicks) {
  cb_->SetInterface(nullptr);
  StartCall();
  camera_.Deliver(1);
  ASSERT_TRUE(screen_.WaitFor(1));
  TargetLog& log = TargetLog::Get();
  // The timer runs by itself: three more targets come with nothing done.
  const size_t quiet = log.Count();
  ASSERT_GE(log.WaitFor(quiet + 2, [](uint32_t) { return true; }, milliseconds(5000)), 0)
      << "no periodic reallocation";
  constexpr uint32_t kCap = 300000;
  ASSERT_GT(log.At(log.Count() - 1).second, kCap);
  const size_t mark = log.Count();
  const auto capped = std::chrono::steady_clock::now();
  {
    // The estimator's sending end settles on a lower rate between ticks.
    VyrAba& aba = ca_->session()->aba;
    std::lock_guard<std::recursive_mutex> g(aba.lock);
    aba.localAbaRate = kCap;
  }
  const long followed = log.WaitFor(mark, [&](uint32_t bps) { return bps <= kCap; }, milliseconds(5000));
  ASSERT_GE(followed, 0) << "the encoder's target never followed the cap";
  const auto after = std::chrono::duration_cast<milliseconds>(log.At(static_cast<size_t>(followed)).first - capped);
  EXPECT_LE(after.count(), 200) << "the cap reached the encoder " << after.count() << " ms later";
}

// Frames the camera offers while the stream is paused (its share below its
// minimum) count as offered, not as sent. Both figures are the last
// second's, so a round counts only if it fitted in well under a second; a
// loaded machine may need a few, each after both figures have fallen to 0.
// The pause is set by hand where the session's own reallocation (every
// tick and after feedback) sets it from the shares, which here are ample:
// a round in which a reallocation lifted it does not count either.
TEST_F(SessionCallTest, TheSendEntryTellsOfferedAndSentFramesApart) {
  StartCall();
  constexpr uint32_t kSent = 6, kHeld = 4;
  constexpr auto kRound = milliseconds(800);
  bool secondary = false;
  auto sender = VyrClientMediaSessionGetSender(ca_->session(), kSsrcA, &secondary);
  ASSERT_TRUE(sender);
  auto pause = [&](bool paused) {
    std::lock_guard<std::recursive_mutex> g(sender->lock);
    sender->paused = paused;
  };
  auto still_paused = [&] {
    std::lock_guard<std::recursive_mutex> g(sender->lock);
    return sender->paused;
  };
  uint32_t number = 0;
  for (int round = 0; round < 5; ++round) {
    corvid::VideoMediaInfo info;
    const auto quiet = std::chrono::steady_clock::now() + milliseconds(10000);
    for (;;) {
      info.Clear();
      ASSERT_TRUE(ca_->GetStats(&info));
      ASSERT_EQ(info.senders.size(), 1u);
      if (info.senders[0].framerate_input == 0 && info.senders[0].framerate_sent == 0) break;
      ASSERT_LT(std::chrono::steady_clock::now(), quiet) << "the last second's figures never fell to 0";
      std::this_thread::sleep_for(milliseconds(20));  // polled: the figures age by themselves
    }
    pause(false);
    // What an earlier round's lifted pause let through has been shown by now.
    const size_t shown = screen_.Numbers().size();
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t n = 0; n < kSent; ++n) camera_.Deliver(++number);
    ASSERT_TRUE(screen_.WaitFor(shown + kSent));
    pause(true);
    for (uint32_t n = 0; n < kHeld; ++n) camera_.Deliver(++number);
    info.Clear();
    ASSERT_TRUE(ca_->GetStats(&info));
    if (std::chrono::steady_clock::now() - start > kRound || !still_paused()) continue;
    ASSERT_EQ(info.senders.size(), 1u);
    EXPECT_EQ(info.senders[0].framerate_input, static_cast<int>(kSent + kHeld));
    EXPECT_EQ(info.senders[0].framerate_sent, static_cast<int>(kSent));
    return;
  }
  FAIL() << "no round of " << kSent + kHeld << " frames fitted in " << kRound.count() << " ms";
}

class ClearWireCallTest : public TwoEnginesFixture {
 protected:
  bool ClearWire() const override { return true; }
};

// A receiver that was let go is not listed, even while a renderer waits
// under its SSRC.
TEST_F(ClearWireCallTest, OnlyRegisteredReceiveStreamsAreListed) {
  ASSERT_TRUE(cb_->SetRenderer(0, &screen_));
  ASSERT_TRUE(cb_->AddRecvStream(corvid::StreamParams::CreateLegacy(kSsrcA)));
  corvid::VideoMediaInfo info;
  ASSERT_TRUE(cb_->GetStats(&info));
  ASSERT_EQ(info.receivers.size(), 1u);
  EXPECT_EQ(info.receivers[0].ssrc, kSsrcA);
  ASSERT_TRUE(cb_->RemoveRecvStream(kSsrcA));
  ASSERT_TRUE(cb_->SetRenderer(0, &screen_));  // the default stream's renderer comes back
  info.Clear();
  ASSERT_TRUE(cb_->GetStats(&info));
  EXPECT_TRUE(info.receivers.empty());
}

// What tshark reads off a clear wire: every RTP packet of the stream, its
// CNAME in the RTCP, and a BYE for it once it is removed; the figures of
// both ends' statistics are those packets.
TEST_F(ClearWireCallTest, ARemovedStreamSaysByeAndTheStatisticsAreTheWiresPackets) {
  if (!RequirePeer("tshark")) return;
  to_b_->tap = true;
  StartCall();
  ASSERT_TRUE(ca_->AddSendStream(corvid::StreamParams::CreateLegacy(kSsrcB)));
  constexpr uint32_t kFrames = 20;
  for (uint32_t n = 1; n <= kFrames; ++n) camera_.Deliver(n);
  ASSERT_TRUE(screen_.WaitFor(kFrames));
  // Read at once: the frame rates are those of the last second.
  corvid::VideoMediaInfo sent, received;
  ASSERT_TRUE(ca_->GetStats(&sent));
  ASSERT_TRUE(cb_->GetStats(&received));
  // Every send stream is named (CNAME, the channel's) in A's RTCP.
  ASSERT_TRUE(to_b_->WaitForTapped(
      [](bool rtcp, const std::vector<uint8_t>& bytes) {
        const uint8_t ssrc[4] = {0, 0, 0x56, 0x78};
        return rtcp && std::search(bytes.begin(), bytes.end(), ssrc, ssrc + 4) != bytes.end();
      },
      milliseconds(20000)));
  ASSERT_TRUE(ca_->RemoveSendStream(kSsrcA));
  ASSERT_TRUE(to_b_->WaitForTapped(
      [](bool rtcp, const std::vector<uint8_t>& bytes) { return rtcp && SaysByeFor(bytes, kSsrcA); },
      milliseconds(20000)))
      << "no BYE for the removed stream";
  ca_->SetInterface(nullptr);
  const auto tapped = to_b_->Tapped();

  TemporaryFolder folder("video-glue-session-call");
  const std::string capture = folder.path() + "/call.pcap";
  {
    PcapWriter pcap(capture);
    ASSERT_TRUE(pcap.ok());
    int64_t time = 1000000;
    for (const auto& [rtcp, bytes] : tapped)
      pcap.Write(time += 1000, 50000, rtcp ? kRtcpPort : kRtpPort, bytes.data(), bytes.size());
  }
  const std::string decode = "tshark -r '" + capture + "' -o rtp.heuristic_rtp:FALSE -d udp.port==" +
                             std::to_string(kRtpPort) + ",rtp -d udp.port==" + std::to_string(kRtcpPort) + ",rtcp";
  const auto rtp = RunCommand(decode + " -Y 'rtp.ssrc==0x1234' -T fields -e udp.length 2>/dev/null");
  ASSERT_EQ(rtp.status, 0) << rtp.output;
  int packets = 0;
  int64_t bytes = 0;
  std::istringstream lines(rtp.output);
  for (std::string line; std::getline(lines, line);) {
    packets++;
    bytes += std::stoll(line) - 8;  // the RTP packet, without the UDP header
  }
  ASSERT_GE(packets, static_cast<int>(kFrames));

  ASSERT_EQ(sent.senders.size(), 2u);
  const corvid::VideoSenderInfo& a = sent.senders[0].ssrc == kSsrcA ? sent.senders[0] : sent.senders[1];
  ASSERT_EQ(a.ssrc, kSsrcA);
  EXPECT_EQ(a.packets_sent, packets);
  EXPECT_EQ(a.bytes_sent, bytes);
  EXPECT_GT(a.framerate_input, 0);
  EXPECT_GT(a.framerate_sent, 0);
  EXPECT_LE(a.framerate_sent, a.framerate_input);
  EXPECT_GT(a.nominal_bitrate, 0);
  EXPECT_GE(a.preferred_bitrate, a.nominal_bitrate);
  ASSERT_EQ(received.receivers.size(), 1u);
  const corvid::VideoReceiverInfo& r = received.receivers[0];
  EXPECT_EQ(r.ssrc, kSsrcA);
  EXPECT_EQ(r.packets_rcvd, packets);
  EXPECT_EQ(r.bytes_rcvd, bytes);
  EXPECT_EQ(r.packets_lost, 0);
  EXPECT_EQ(std::make_pair(r.frame_width, r.frame_height), std::make_pair(kCaptureWidth, kCaptureHeight));

  const auto rtcp = RunCommand(decode + " -Y rtcp -O rtcp -V 2>/dev/null");
  ASSERT_EQ(rtcp.status, 0) << rtcp.output;
  const std::vector<std::string> byes = IdentifiersIn(rtcp.output, "Goodbye");
  EXPECT_NE(std::find(byes.begin(), byes.end(), "0x00001234"), byes.end()) << rtcp.output;
  EXPECT_EQ(std::find(byes.begin(), byes.end(), "0x00005678"), byes.end()) << "a BYE for the stream that stays";
  const std::vector<std::string> named = IdentifiersIn(rtcp.output, "Source description");
  EXPECT_NE(std::find(named.begin(), named.end(), "0x00005678"), named.end()) << "the second stream is not named";
  EXPECT_NE(std::find(named.begin(), named.end(), "0x00001234"), named.end()) << "the first stream is not named";
}

}  // namespace
}  // namespace rellix::test
