// GStreamer's rtpbin and a media connection exchange RTP and RTCP through
// a relay that delays every datagram by 40 ms and drops every 20th RTP
// packet each way: rtpbin's receiver reports give our round trip (the
// relay's 80 ms) and its loss of our stream; our reports give rtpbin its
// round trip (which its debug log states) and our statistics its stream's
// loss; both losses are the relay's 5 %.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "tests/Support/GstLaunch.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/UdpRelay.h"
#include "tests/Vyr/MediaConnection/MediaConnectionFixture.h"

namespace {

constexpr int64_t kRelayDelay = 40 * VYR_TIME_NANOS_PER_MILLI;
constexpr uint32_t kDropEvery = 20;
constexpr int kPacketsEachWay = 400;

// rtpbin states each round trip it takes from a report as
// "round trip SSSS:FFFF" (seconds and 1/65536 s) at debug level 5.
int64_t MinimumRoundTripInLog(const std::string& path) {
  std::ifstream log(path);
  int64_t best = INT64_MAX;
  const std::string mark = "round trip ";
  for (std::string line; std::getline(log, line);) {
    const size_t at = line.find(mark);
    if (at == std::string::npos || line.size() < at + mark.size() + 9) continue;
    const std::string text = line.substr(at + mark.size(), 9);
    unsigned seconds = 0, fraction = 0;
    if (std::sscanf(text.c_str(), "%4x:%4x", &seconds, &fraction) != 2) continue;
    const int64_t nanos = ((static_cast<int64_t>(seconds) << 16 | fraction) * VYR_TIME_NANOS_PER_SECOND) >> 16;
    if (nanos > 0) best = std::min(best, nanos);
  }
  return best;
}

// What rtpbin reported about our stream, and the round trips it gave us.
struct Reports {
  std::mutex lock;
  std::condition_variable changed;
  uint32_t peerSsrc = 0;
  int64_t peerPackets = 0;
  int reportsOnOurSr = 0;
  VyrRtcpReportBlock last;
  int64_t minRoundTrip = INT64_MAX;
  VyrMediaConnection* connection = nullptr;
  uint32_t ourSsrc = 0;
};

Reports* gReports = nullptr;

void OnRtp(VyrMediaConnection*, const VyrRtpHeader& header, const uint8_t*, size_t, VyrTime) {
  std::lock_guard<std::mutex> guard(gReports->lock);
  gReports->peerSsrc = header.ssrc;
  gReports->peerPackets++;
  gReports->changed.notify_all();
}

void OnRtcp(VyrMediaConnection* c, const VyrRtcpMessage& message) {
  if (message.packetType != VYR_RTCP_SR && message.packetType != VYR_RTCP_RR) return;
  for (const auto& block : message.reportBlocks) {
    if (block.ssrc != gReports->ourSsrc || block.lastSenderReport == 0) continue;
    int64_t rtt = VYR_RTCP_UNKNOWN_ROUND_TRIP;
    VyrRtcpSessionGetReportAboutUs(c->rtpSession.rtcp(), message.senderSsrc, nullptr, &rtt);
    std::lock_guard<std::mutex> guard(gReports->lock);
    gReports->reportsOnOurSr++;
    gReports->last = block;
    if (rtt >= 0) gReports->minRoundTrip = std::min(gReports->minRoundTrip, rtt);
    gReports->changed.notify_all();
  }
}

TEST(VyrMediaConnectionGstreamerTest, LossAndRoundTripAgreeWithRtpbinAcrossALossyDelayedRelay) {
  RELLIX_REQUIRE_PEER("gstreamer");
  vyr_test::UdpTestTransport transport;
  ASSERT_TRUE(transport.registered());
  VyrTimerLoop timers("VyrGstTest");
  Reports reports;
  gReports = &reports;

  VyrConnection local;
  vyr_test::MakeDescription(&local, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF, {{96, "X-VYR"}});
  VyrMediaConnection ours;
  VyrMediaConnectionCallbacks callbacks;
  callbacks.rtpReceived = OnRtp;
  callbacks.rtcpReceived = OnRtcp;
  VyrRtpHeaderGenerator generator;
  reports.ourSsrc = generator.ssrc();
  ASSERT_TRUE(VyrMediaConnectionConstruct(&ours, callbacks, local, "vyr@loopback", "", generator.ssrc(), &timers,
                                          90000, nullptr, nullptr));
  reports.connection = &ours;
  const VyrComponentAddress& rtp = VyrConnectionGetComponentByType(&ours.local, VYR_COMPONENT_RTP)->addresses[0];
  const VyrComponentAddress& rtcp = VyrConnectionGetComponentByType(&ours.local, VYR_COMPONENT_RTCP)->addresses[0];

  const uint16_t gstRtp = rellix::test::FreeLoopbackUdpPort(), gstRtcp = rellix::test::FreeLoopbackUdpPort();
  rellix::test::UdpRelay toGstRtp(gstRtp, kRelayDelay, kDropEvery), toGstRtcp(gstRtcp, kRelayDelay, 0);
  rellix::test::UdpRelay toUsRtp(rtp.port, kRelayDelay, kDropEvery), toUsRtcp(rtcp.port, kRelayDelay, 0);

  VyrConnection peer;
  VyrConnectionConstruct(&peer, 1, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF, nullptr);
  vyr_test::AddComponent(&peer, VYR_COMPONENT_RTP, toGstRtp.port());
  vyr_test::AddComponent(&peer, VYR_COMPONENT_RTCP, toGstRtcp.port());
  ASSERT_TRUE(VyrMediaConnectionSetRemoteConnection(&ours, peer, true));
  ours.rtpSession.SetRtcpInterval(VYR_TIME_NANOS_PER_SECOND);

  const std::string pipeline =
      "rtpbin name=rtpbin"
      " udpsrc address=127.0.0.1 port=" + std::to_string(gstRtp) +
      " caps=application/x-rtp,media=video,clock-rate=90000,encoding-name=X-VYR,payload=96"
      " ! rtpbin.recv_rtp_sink_0"
      " udpsrc address=127.0.0.1 port=" + std::to_string(gstRtcp) + " ! rtpbin.recv_rtcp_sink_0"
      " audiotestsrc is-live=true samplesperbuffer=160 ! audio/x-raw,rate=8000,channels=1 ! mulawenc"
      " ! rtppcmupay ! rtpbin.send_rtp_sink_0"
      " rtpbin.send_rtp_src_0 ! udpsink host=127.0.0.1 port=" + std::to_string(toUsRtp.port()) +
      " sync=false async=false"
      " rtpbin.send_rtcp_src_0 ! udpsink host=127.0.0.1 port=" + std::to_string(toUsRtcp.port()) +
      " sync=false async=false"
      " rtpbin. ! fakesink async=false";
  rellix::test::TemporaryFolder folder("vyr-gst");
  const std::string debugLog = folder.path() + "/rtpbin.log";
  const pid_t pid = rellix::test::SpawnGstLaunch(
      pipeline, {"GST_DEBUG=rtpsource:5", "GST_DEBUG_NO_COLOR=1", "GST_DEBUG_FILE=" + debugLog});
  ASSERT_GT(pid, 0);
  auto finish = [&] { rellix::test::StopGstLaunch(pid); };

  // Its first packets tell us its pipeline is up: our stream starts then,
  // so that its count and ours begin at our first packet.
  {
    std::unique_lock<std::mutex> guard(reports.lock);
    if (!reports.changed.wait_for(guard, std::chrono::seconds(20), [&] { return reports.peerPackets > 0; })) {
      guard.unlock();
      finish();
      FAIL() << "no RTP from rtpbin";
    }
  }
  std::atomic<bool> stop{false};
  VyrAba aba;
  VyrAbaConstruct(&aba, nullptr, "gst", nullptr);
  const uint16_t firstSequence = generator.nextSequenceNumber();
  std::atomic<int> sent{0};
  std::thread sender([&] {
    const uint8_t payload[160] = {};
    auto next = std::chrono::steady_clock::now();
    for (uint32_t i = 0; !stop; ++i) {
      VyrRtpHeader header = generator.Next(96, false, i * 1800);
      VyrMediaConnectionSendRtp(&ours, header, nullptr, payload, sizeof(payload), VyrTimeGetCurrentTime(), 0, &aba);
      sent++;
      next += std::chrono::milliseconds(20);  // the stream's own pace, 50 packets a second
      std::this_thread::sleep_until(next);
    }
  });
  bool enough = false;
  {
    std::unique_lock<std::mutex> guard(reports.lock);
    enough = reports.changed.wait_for(guard, std::chrono::seconds(45), [&] {
      return sent.load() >= kPacketsEachWay && reports.peerPackets >= kPacketsEachWay && reports.reportsOnOurSr >= 3;
    });
  }
  stop = true;
  sender.join();
  finish();

  VyrRtcpReportBlock theirs;
  int64_t minRoundTrip = 0;
  uint32_t peerSsrc = 0;
  {
    std::lock_guard<std::mutex> guard(reports.lock);
    theirs = reports.last;
    minRoundTrip = reports.minRoundTrip;
    peerSsrc = reports.peerSsrc;
  }
  ASSERT_TRUE(enough) << "sent " << sent.load() << ", reports on our SR " << reports.reportsOnOurSr;
  const double theirExpected = static_cast<double>((theirs.extendedHighestSequence - firstSequence) & 0xFFFF) + 1;
  const double theirLoss = theirs.cumulativeLost / theirExpected;
  double ourLoss = 0;
  {
    VyrRtcpSession* rtcp = ours.rtpSession.rtcp();
    std::lock_guard<std::recursive_mutex> guard(rtcp->lock);
    const auto& stats = rtcp->members.at(peerSsrc).receive;
    const double expected = static_cast<double>(VyrRtcpReceiveStatisticsExtendedMax(stats) - stats.baseSequence) + 1;
    ourLoss = static_cast<double>(VyrRtcpReceiveStatisticsCumulativeLost(stats)) / expected;
  }
  const double relayLoss = 1.0 / kDropEvery;
  std::printf("loss: rtpbin's of ours %.4f, ours of rtpbin's %.4f; our round trip %.2f ms, rtpbin's %.2f ms\n",
              theirLoss, ourLoss, minRoundTrip / 1e6, MinimumRoundTripInLog(debugLog) / 1e6);
  EXPECT_NEAR(theirLoss, relayLoss, 0.01) << "rtpbin's loss of our stream";
  EXPECT_NEAR(ourLoss, relayLoss, 0.01) << "our loss of rtpbin's stream";
  EXPECT_NEAR(ourLoss, theirLoss, 0.01);
  // The least round trip is the relay's 80 ms, less the reports' 1/65536 s
  // steps, plus what the relay's and the peers' threads are woken late:
  // under a loaded sanitizer build, a few milliseconds. A report read
  // without its delay since the last report, or in the wrong unit, is off by
  // far more.
  const double relayRoundTripMs = 2.0 * kRelayDelay / VYR_TIME_NANOS_PER_MILLI;
  constexpr double kStepMs = 0.1, kMostLateMs = 10.0;
  EXPECT_GE(minRoundTrip / 1e6, relayRoundTripMs - kStepMs) << "ours: the relay's 80 ms at least";
  EXPECT_LE(minRoundTrip / 1e6, relayRoundTripMs + kMostLateMs) << "ours: within 10 ms above the relay's 80 ms";
  const int64_t theirRoundTrip = MinimumRoundTripInLog(debugLog);
  ASSERT_NE(theirRoundTrip, INT64_MAX) << "rtpbin stated no round trip from our reports";
  EXPECT_GE(theirRoundTrip / 1e6, relayRoundTripMs - kStepMs) << "rtpbin's: the relay's 80 ms at least";
  EXPECT_LE(theirRoundTrip / 1e6, relayRoundTripMs + kMostLateMs) << "rtpbin's: within 10 ms above the relay's 80 ms";
  VyrAbaDestruct(&aba);
  VyrMediaConnectionDestruct(&ours);
  VyrConnectionDestruct(&peer);
  VyrConnectionDestruct(&local);
  gReports = nullptr;
}

}  // namespace
