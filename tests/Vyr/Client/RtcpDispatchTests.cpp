// Received RTCP as the connection link hands it to the session, message by
// message.
#include "Vyr/Client/VyrClientConnectionLink.h"
#include "Vyr/Rtp/VyrRtcpCompound.h"
#include "Vyr/Rtp/VyrRtcpPacket.h"
#include "tests/Vyr/Client/ClientFixture.h"

namespace rellix::test {
namespace {

constexpr uint32_t kSsrc = 0x9191;
constexpr uint32_t kRtxSsrc = 0x9292;
constexpr uint32_t kRemote = 0x9393;
constexpr uint8_t kFirFormat = 4;

class RtcpDispatchTest : public ClientPairTest {
 protected:
  void SetUp() override {
    ClientPairTest::SetUp();
    sender = StartSender(kSsrc, kRtxSsrc);
    receiver = VyrClientMediaSessionRegisterRemoteSource(a.get(), VideoSource(kRemote), 0);
    ASSERT_TRUE(sender && receiver);
  }
  // Dispatch reads only the message; the connection is never touched.
  VyrClientConnectionLink Link() { return VyrClientConnectionLink(a.get(), VYR_CLIENT_SOURCE_VIDEO, nullptr); }
  std::shared_ptr<VyrClientSender> sender;
  std::shared_ptr<VyrClientReceiver> receiver;
};

TEST_F(RtcpDispatchTest, ReportBlocksReachTheirSender) {
  VyrRtcpMessage rr;
  rr.packetType = VYR_RTCP_RR;
  VyrRtcpReportBlock block;
  block.ssrc = kSsrc;
  block.fractionLost = 26;
  block.cumulativeLost = -3;
  rr.reportBlocks = {block};
  Link().Dispatch(rr);
  EXPECT_EQ(sender->stats.fractionLost, 26u);
  EXPECT_EQ(sender->stats.packetsLost, -3);
}

TEST_F(RtcpDispatchTest, SenderReportMapsTheRemoteSource) {
  VyrRtpHeader h;
  h.ssrc = kRemote;
  h.payloadType = kTestPt;
  VyrClientMediaSessionOnRtpReceived(a.get(), VYR_CLIENT_SOURCE_VIDEO, h, std::vector<uint8_t>(8, 0));
  VyrRtcpMessage sr;
  sr.packetType = VYR_RTCP_SR;
  sr.senderSsrc = kRemote;
  sr.senderInfo.ntpTime = (2208988800ULL + 10) << 32;
  sr.senderInfo.rtpTimestamp = 0;
  Link().Dispatch(sr);
  EXPECT_EQ(VyrClientReceiverGetWallTime(receiver.get(), 90000), 11 * 1000000000LL);
}

TEST_F(RtcpDispatchTest, FeedbackMessages) {
  SendFrame(kSsrc, 0);
  Pump(20 * kMs);
  const uint32_t intras = codec.intraRequests;
  VyrRtcpMessage fir;
  fir.packetType = VYR_RTCP_PSFB;
  fir.format = kFirFormat;
  fir.firs = {VyrRtcpFirEntry{kSsrc, 5}};
  Link().Dispatch(fir);
  EXPECT_EQ(codec.intraRequests, intras + 1);

  VyrRtcpMessage albr;
  albr.packetType = VYR_RTCP_PSFB;
  albr.format = VYR_RTCP_PSFB_AFB;
  albr.afb.kind = VYR_RTCP_PSFB_AFB_ALBR;
  albr.afb.bitrate = 640000;
  Link().Dispatch(albr);
  EXPECT_EQ(VyrClientMediaSessionGetLinkBitRateLimit(a.get()), 640000u);

  const size_t before = linkAB.sent.size();
  VyrRtcpMessage nack;
  nack.packetType = VYR_RTCP_RTPFB;
  nack.format = VYR_RTCP_RTPFB_NACK;
  VyrRtcpGenericNack entry;
  entry.mediaSsrc = kSsrc;
  entry.pid = linkAB.sent[0].header.sequenceNumber;
  entry.blp = 0x0001;
  nack.nacks = {entry};
  Link().Dispatch(nack);
  Pump(20 * kMs);
  ASSERT_EQ(linkAB.sent.size(), before + 2);
  EXPECT_EQ(linkAB.sent[before].header.ssrc, kRtxSsrc);
  EXPECT_EQ(linkAB.sent[before + 1].header.ssrc, kRtxSsrc);
}

// Vendor bandwidth feedback reaches the estimator's sending end, and only a
// message that parsed whole does; each taken one hands the link the round
// trip it implies.
TEST_F(RtcpDispatchTest, VendorBandwidthFeedback) {
  const uint32_t nowMicros = static_cast<uint32_t>(plat::Clock::monotonicNanos() / 1000);
  const uint32_t sentMicros = nowMicros - 80000;
  struct Case {
    const char* what;
    uint8_t packetType;
    uint8_t format;
    uint16_t kind;
    bool parsed;
    bool taken;
  };
  const Case cases[] = {
      {"old RTPFB form", VYR_RTCP_RTPFB, VYR_RTCP_RTPFB_ABAFB, 0, true, true},
      {"old form, malformed", VYR_RTCP_RTPFB, VYR_RTCP_RTPFB_ABAFB, 0, false, false},
      {"application-layer ABAFB", VYR_RTCP_PSFB, VYR_RTCP_PSFB_AFB, VYR_RTCP_PSFB_AFB_ABAFB, true, true},
      {"ABAFB, malformed", VYR_RTCP_PSFB, VYR_RTCP_PSFB_AFB, VYR_RTCP_PSFB_AFB_ABAFB, false, false},
      {"another vendor's AFB", VYR_RTCP_PSFB, VYR_RTCP_PSFB_AFB, VYR_RTCP_PSFB_AFB_unknown, true, false},
  };
  for (const auto& c : cases) {
    linkAB.roundTrips.clear();
    VyrRtcpMessage m;
    m.packetType = c.packetType;
    m.format = c.format;
    m.hasVendorFeedback = c.parsed;
    m.rtpfbAbafb.timestamp = sentMicros;
    m.rtpfbAbafb.bandwidth = 450000;
    m.afb.kind = c.kind;
    m.afb.timestamp = sentMicros;
    m.afb.rate = 800000;
    m.afb.abaRate = 800000;
    m.afb.avgArrivalDiff = 33000;
    Link().Dispatch(m);
    ASSERT_EQ(linkAB.roundTrips.size(), c.taken ? 1u : 0u) << c.what;
    if (c.taken) {
      EXPECT_EQ(linkAB.roundTrips[0], 80000u) << c.what;
    }
  }
  // The old form sets the rate outright; the ABAFB ran the algorithm on it.
  EXPECT_TRUE(a->aba.feedbackReceived);
  EXPECT_NE(VyrAbaGetLocalRate(&a->aba), VYR_ABA_NO_RATE);
}

}  // namespace
}  // namespace rellix::test
