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

}  // namespace
}  // namespace rellix::test
