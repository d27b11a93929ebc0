// GStreamer's rtpbin as an independent peer of our media session on
// loopback: it sends VP8 through rtprtxsend across a relay that drops every
// 20th datagram, our receiver asks for each gap with a generic NACK, and
// rtprtxsend's RFC 4588 answers come back on their own SSRC and payload
// type, which our receiver turns back into the original packets.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "Vyr/Client/VyrClientConnectionLink.h"
#include "Vyr/MediaConnection/VyrConnectionFeedback.h"
#include "tests/Support/GstLaunch.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/UdpRelay.h"
#include "tests/Vyr/Client/ClientFixture.h"
#include "tests/Vyr/MediaConnection/DescriptionHelpers.h"
#include "tests/Vyr/UdpTestTransport.h"

namespace rellix::test {
namespace {

constexpr uint32_t kGstSsrc = 0x1111;
constexpr uint32_t kGstRtxSsrc = 0x2222;
constexpr int32_t kVp8Pt = 96;
constexpr int32_t kVp8RtxPt = 97;
constexpr uint32_t kDropEvery = 20;
constexpr int64_t kRelayDelay = 20 * kMs;
constexpr int64_t kRenackInterval = 100 * kMs;
constexpr size_t kGapsWanted = 30;

// What reached our decoder: sequence numbers, the gaps it asked for, and
// the payload types it saw. Filled on the connection's receive thread.
struct SinkLog {
  std::mutex lock;
  std::condition_variable changed;
  std::set<uint16_t> received;
  std::set<uint16_t> asked;
  std::set<int32_t> payloadTypes;
  std::set<uint32_t> ssrcs;
};

struct SinkDecoder : VyrDecoder {
  SinkLog* log = nullptr;
  bool started = false;
  uint16_t highest = 0;
  std::map<uint16_t, int64_t> missing;  // sequence → last asked
};

const VyrDecoderPlugIn* NackingSinkPlugIn() {
  static const VyrDecoderPlugIn table = [] {
    VyrDecoderPlugIn t;
    t.construct = [](const VyrClientSourceDescription&, const VyrClientFormat& media, VyrClientReceiver* receiver,
                     void* userData) -> VyrDecoder* {
      auto* d = new SinkDecoder;
      VyrDecoderConstruct(d, NackingSinkPlugIn(), media, receiver);
      d->log = static_cast<SinkLog*>(userData);
      return d;
    };
    t.destroy = [](VyrDecoder* d) { delete static_cast<SinkDecoder*>(d); };
    t.processPacket = [](VyrDecoder* base, const VyrRtpHeader& h, const std::vector<uint8_t>&) {
      auto* d = static_cast<SinkDecoder*>(base);
      const int64_t now = plat::Clock::monotonicNanos();
      std::vector<uint16_t> ask;
      d->missing.erase(h.sequenceNumber);
      if (!d->started) {
        d->started = true;
        d->highest = h.sequenceNumber;
      } else if (static_cast<int16_t>(h.sequenceNumber - d->highest) > 0) {
        for (uint16_t s = d->highest + 1; s != h.sequenceNumber; ++s) {
          d->missing[s] = now;
          ask.push_back(s);
        }
        d->highest = h.sequenceNumber;
      }
      for (auto& [s, at] : d->missing) {
        if (now - at >= kRenackInterval) {
          at = now;
          ask.push_back(s);
        }
      }
      {
        std::lock_guard<std::mutex> g(d->log->lock);
        d->log->received.insert(h.sequenceNumber);
        d->log->payloadTypes.insert(h.payloadType);
        d->log->ssrcs.insert(h.ssrc);
        for (uint16_t s : ask) d->log->asked.insert(s);
        d->log->changed.notify_all();
      }
      for (uint16_t s : ask) VyrDecoderPacketNeeded(d, s);
    };
    t.nackWindow = [](VyrDecoder*) { return 512u; };
    return t;
  }();
  return &table;
}

TEST(VyrClientGstreamerTest, RtpbinRtxSendAnswersOurNacks) {
  RELLIX_REQUIRE_PEER("gstreamer");
  VyrRateShaperInitialize();
  VyrPacketCacheInitialize();
  vyr_test::UdpTestTransport transport;
  ASSERT_TRUE(transport.registered());
  VyrTimerLoop timers("client-gst-rtx");
  SinkLog log;

  VyrConnection local;
  vyr_test::MakeDescription(&local, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF,
                            {{kVp8Pt, "VP8"}, {kVp8RtxPt, "rtx", kVp8Pt}});
  auto session = VyrClientMediaSessionConstruct("vyr@loopback", "", &timers);
  ASSERT_TRUE(session);
  VyrMediaConnection connection;
  VyrClientConnectionLink link(session.get(), VYR_CLIENT_SOURCE_VIDEO, &connection);
  ASSERT_TRUE(VyrMediaConnectionConstruct(&connection, VyrClientConnectionLink::Callbacks(), local, "vyr@loopback", "",
                                          0x7777, &timers, 90000, &link, nullptr));
  VyrClientMediaSessionRegisterDecoderPlugIn(session.get(), "VP8", NackingSinkPlugIn(), &log);
  ASSERT_TRUE(VyrClientMediaSessionAddConnection(session.get(), VYR_CLIENT_SOURCE_VIDEO, &link));
  ASSERT_TRUE(VyrClientMediaSessionRegisterRemoteSource(session.get(), VideoSource(kGstSsrc, kGstRtxSsrc), 0));

  const VyrComponentAddress& rtp = VyrConnectionGetComponentByType(&connection.local, VYR_COMPONENT_RTP)->addresses[0];
  const VyrComponentAddress& rtcp =
      VyrConnectionGetComponentByType(&connection.local, VYR_COMPONENT_RTCP)->addresses[0];
  const uint16_t gstRtcp = FreeLoopbackUdpPort();
  UdpRelay toUsRtp(rtp.port, kRelayDelay, kDropEvery), toUsRtcp(rtcp.port, kRelayDelay, 0);
  UdpRelay toGstRtcp(gstRtcp, kRelayDelay, 0);
  VyrConnection peer;
  VyrConnectionConstruct(&peer, 1, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF, nullptr);
  // Our RTP has nowhere to go: we only receive. RTCP (reports and NACKs)
  // goes to rtpbin.
  vyr_test::AddComponent(&peer, VYR_COMPONENT_RTP, toGstRtcp.port());
  vyr_test::AddComponent(&peer, VYR_COMPONENT_RTCP, toGstRtcp.port());
  ASSERT_TRUE(VyrMediaConnectionSetRemoteConnection(&connection, peer, false));
  link.SetEnabled(true);

  const std::string pipeline =
      "rtpbin name=rtpbin rtp-profile=avpf"
      " videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=240,framerate=30/1"
      " ! vp8enc deadline=1 target-bitrate=400000 keyframe-max-dist=30"
      " ! rtpvp8pay pt=" + std::to_string(kVp8Pt) + " ssrc=" + std::to_string(kGstSsrc) + " mtu=500"
      " ! rtprtxsend payload-type-map=application/x-rtp-pt-map,96=(uint)97 ssrc-map=application/x-rtp-ssrc-map,"
      + std::to_string(kGstSsrc) + "=(uint)" + std::to_string(kGstRtxSsrc) + " max-size-packets=1000"
      " ! rtpbin.send_rtp_sink_0"
      " rtpbin.send_rtp_src_0 ! udpsink host=127.0.0.1 port=" + std::to_string(toUsRtp.port()) +
      " sync=false async=false"
      " rtpbin.send_rtcp_src_0 ! udpsink host=127.0.0.1 port=" + std::to_string(toUsRtcp.port()) +
      " sync=false async=false"
      " udpsrc address=127.0.0.1 port=" + std::to_string(gstRtcp) + " ! rtpbin.recv_rtcp_sink_0";
  const pid_t pid = SpawnGstLaunch(pipeline);
  ASSERT_GT(pid, 0);

  // Enough gaps asked for, and each of them filled (or a minute gone).
  auto settled = [&] {
    if (log.asked.size() < kGapsWanted) return false;
    for (uint16_t s : log.asked) {
      if (!log.received.count(s)) return false;
    }
    return true;
  };
  bool done = false;
  {
    std::unique_lock<std::mutex> g(log.lock);
    done = log.changed.wait_for(g, std::chrono::seconds(50), settled);
  }
  StopGstLaunch(pid);
  VyrClientReceiverStats stats;
  const bool haveStats = VyrClientMediaSessionGetReceiverStats(session.get(), kGstSsrc, &stats);
  VyrClientMediaSessionDestruct(std::move(session));
  VyrMediaConnectionDestruct(&connection);
  VyrConnectionDestruct(&peer);
  VyrConnectionDestruct(&local);

  std::lock_guard<std::mutex> g(log.lock);
  size_t filled = 0;
  for (uint16_t s : log.asked) filled += log.received.count(s);
  std::printf("rtpbin rtx: %zu gaps asked for, %zu filled, %u recovered from RTX, relay dropped %lld of %lld\n",
              log.asked.size(), filled, haveStats ? stats.packetsRecovered : 0,
              static_cast<long long>(toUsRtp.dropped()), static_cast<long long>(toUsRtp.received()));
  EXPECT_TRUE(done) << filled << " of " << log.asked.size() << " gaps filled";
  ASSERT_TRUE(haveStats);
  EXPECT_GE(stats.packetsRecovered, filled / 2) << "gaps filled otherwise than by RTX";
  // The decoder sees only the original stream: RTX is undone before it.
  EXPECT_EQ(log.payloadTypes, std::set<int32_t>{kVp8Pt});
  EXPECT_EQ(log.ssrcs, std::set<uint32_t>{kGstSsrc});
}

}  // namespace
}  // namespace rellix::test
