// The receiver: elapsed and wall-clock time, RTX recovery, FIR and NACK on
// the decoder's behalf, and the decoder cache of the session.
#include "tests/Vyr/Client/ClientFixture.h"

namespace rellix::test {
namespace {

constexpr uint32_t kSsrc = 0x5151;
constexpr uint32_t kRtxSsrc = 0x5252;
constexpr int64_t kSec = 1000000000;

struct ElapsedCase {
  const char* name;
  std::vector<uint32_t> stamps;
  int64_t expected;  // after the last stamp
};

class ElapsedTimeTest : public ClientPairTest, public ::testing::WithParamInterface<ElapsedCase> {};

TEST_P(ElapsedTimeTest, SignedDifferenceOfStamps) {
  auto r = VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc), 0);
  ASSERT_TRUE(r);
  VyrTime elapsed = VYR_TIME_INFINITE;
  for (uint32_t ts : GetParam().stamps) elapsed = VyrClientReceiverGetElapsedTime(r.get(), ts, 90000);
  EXPECT_EQ(elapsed, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, ElapsedTimeTest,
    ::testing::Values(ElapsedCase{"FirstIsZero", {123456}, 0}, ElapsedCase{"OneSecond", {1000, 91000}, kSec},
                      ElapsedCase{"ForwardAcrossWrap", {0xFFFFFFFFu - 44999, 45000}, kSec},
                      // Three seconds back is time going back, never a 13-hour jump.
                      ElapsedCase{"ThreeSecondsBack", {900000, 630000}, -3 * kSec},
                      ElapsedCase{"BackAcrossWrap", {45000, 0xFFFFFFFFu - 44999}, -kSec},
                      ElapsedCase{"BackThenOn", {900000, 630000, 720000}, -2 * kSec}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientPairTest, ElapsedTimeWithoutClockRateUses90k) {
  auto r = VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc), 0);
  VyrClientReceiverGetElapsedTime(r.get(), 0, 0);
  EXPECT_EQ(VyrClientReceiverGetElapsedTime(r.get(), 90000, 0), kSec);
}

TEST_F(ClientPairTest, SenderReportMapsWallTime) {
  auto r = VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc), 0);
  VyrRtpHeader h;
  h.ssrc = kSsrc;
  h.payloadType = kTestPt;
  h.sequenceNumber = 10;
  h.timestamp = 5000;
  VyrClientMediaSessionOnRtpReceived(b.get(), VYR_CLIENT_SOURCE_VIDEO, h, std::vector<uint8_t>(10, 0));
  constexpr uint64_t kSeconds1970 = 2208988800ULL;
  VyrClientMediaSessionOnSenderReport(b.get(), kSsrc, (kSeconds1970 + 100) << 32 | 0x80000000u, 5000);
  EXPECT_EQ(VyrClientReceiverGetWallTime(r.get(), 5000 + 90000), 100 * kSec + kSec / 2 + kSec);
  EXPECT_EQ(VyrClientReceiverGetWallTime(r.get(), 5000 - 45000), 100 * kSec);
  VyrClientMediaSessionOnSenderReport(b.get(), kSsrc, 0, 5000);
  EXPECT_EQ(VyrClientReceiverGetWallTime(r.get(), 5000), VYR_TIME_INFINITE);
}

class RtxReceiveTest : public ClientPairTest {
 protected:
  VyrRtpHeader Header(uint32_t ssrc, int32_t pt, uint16_t seq) {
    VyrRtpHeader h;
    h.ssrc = ssrc;
    h.payloadType = static_cast<uint8_t>(pt);
    h.sequenceNumber = seq;
    h.timestamp = 9000;
    return h;
  }
  std::vector<uint8_t> Payload(uint32_t frame, uint8_t layer) {
    std::vector<uint8_t> p(20, 0);
    p[3] = static_cast<uint8_t>(frame);
    p[4] = layer;
    return p;
  }
  std::vector<uint8_t> Rtx(uint16_t original, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> p{static_cast<uint8_t>(original >> 8), static_cast<uint8_t>(original)};
    p.insert(p.end(), body.begin(), body.end());
    return p;
  }
};

TEST_F(RtxReceiveTest, RtxBeforePrimaryIsDropped) {
  ASSERT_TRUE(VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc, kRtxSsrc), 0));
  VyrClientMediaSessionOnRtpReceived(b.get(), 0, Header(kRtxSsrc, kRtxPt, 1), Rtx(40, Payload(1, 0)));
  EXPECT_TRUE(decoded.packets.empty());
  EXPECT_EQ(decoded.decoders, 0u);
}

TEST_F(RtxReceiveTest, RecoveredPacketReachesTheDecoderAsTheOriginal) {
  auto r = VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc, kRtxSsrc), 0);
  VyrClientMediaSessionOnRtpReceived(b.get(), 0, Header(kSsrc, kTestPt, 40), Payload(1, 0));
  VyrClientMediaSessionOnRtpReceived(b.get(), 0, Header(kSsrc, kTestPt, 42), Payload(1, 2));
  ASSERT_TRUE(linkBA.IsNacking(kSsrc, 41));
  // The decoder's NACK window reaches the connection for the source.
  EXPECT_EQ(linkBA.nackWindows[kSsrc], kTestNackWindow);
  VyrClientMediaSessionOnRtpReceived(b.get(), 0, Header(kRtxSsrc, kRtxPt, 7), Rtx(41, Payload(1, 1)));
  ASSERT_EQ(decoded.packets.size(), 3u);
  const ReceivedPacket& p = decoded.packets.back();
  EXPECT_EQ(p.sequence, 41);
  EXPECT_EQ(p.ssrc, kSsrc);
  EXPECT_EQ(p.payloadType, kTestPt);
  EXPECT_EQ(p.layer, 1u);
  EXPECT_FALSE(linkBA.IsNacking(kSsrc, 41));
  EXPECT_EQ(r->stats.packetsRecovered, 1u);
  // A secondary packet of another payload type is not RTX: dropped.
  VyrClientMediaSessionOnRtpReceived(b.get(), 0, Header(kRtxSsrc, kTestPt2, 8), Rtx(43, Payload(1, 1)));
  EXPECT_EQ(decoded.packets.size(), 3u);
  // Too short to carry the original sequence number.
  VyrClientMediaSessionOnRtpReceived(b.get(), 0, Header(kRtxSsrc, kRtxPt, 9), std::vector<uint8_t>{1});
  EXPECT_EQ(decoded.packets.size(), 3u);
}

// A retransmission is taken only for a packet that is asked for: not for one
// never asked for, nor one already received, nor one whose number is far
// from the stream's (which would move the decoder's position there).
TEST_F(RtxReceiveTest, RetransmissionOfAPacketNotAskedForIsDropped) {
  struct Case {
    const char* name;
    uint16_t original;
    bool taken;
  } cases[] = {{"asked for", 41, true},
               {"never asked for", 39, false},
               {"already received", 40, false},
               {"thirty thousand off", 40 + 30000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    decoded.packets.clear();
    auto r = VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc, kRtxSsrc), 0);
    ASSERT_TRUE(r);
    VyrClientMediaSessionOnRtpReceived(b.get(), 0, Header(kSsrc, kTestPt, 40), Payload(1, 0));
    VyrClientMediaSessionOnRtpReceived(b.get(), 0, Header(kSsrc, kTestPt, 44), Payload(1, 4));
    ASSERT_TRUE(linkBA.IsNacking(kSsrc, 41));
    ASSERT_EQ(decoded.packets.size(), 2u);
    VyrClientMediaSessionOnRtpReceived(b.get(), 0, Header(kRtxSsrc, kRtxPt, 7), Rtx(c.original, Payload(1, 9)));
    EXPECT_EQ(decoded.packets.size(), c.taken ? 3u : 2u);
    EXPECT_EQ(r->stats.packetsRecovered, c.taken ? 1u : 0u);
    VyrClientMediaSessionUnregisterRemoteSource(b.get(), kSsrc);
  }
}

// What the receiver hands to its decoder counts as arrived for the source's
// NACK tracking; what it drops does not (a packet of a source not yet
// known, one with no decoder for its payload type), so that it may still
// be asked for. A retransmitted packet is cleared instead.
TEST_F(RtxReceiveTest, OnlyPacketsHandedToTheDecoderAreKept) {
  VyrClientMediaSessionOnRtpReceived(b.get(), 0, Header(kSsrc, kTestPt, 38), Payload(1, 0));
  ASSERT_TRUE(VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc, kRtxSsrc), 0));
  VyrClientMediaSessionOnRtpReceived(b.get(), 0, Header(kSsrc, 111, 39), Payload(1, 0));
  VyrClientMediaSessionOnRtpReceived(b.get(), 0, Header(kSsrc, kTestPt, 40), Payload(1, 0));
  VyrClientMediaSessionOnRtpReceived(b.get(), 0, Header(kSsrc, kTestPt, 42), Payload(1, 2));
  ASSERT_TRUE(linkBA.IsNacking(kSsrc, 41));
  VyrClientMediaSessionOnRtpReceived(b.get(), 0, Header(kRtxSsrc, kRtxPt, 7), Rtx(41, Payload(1, 1)));
  ASSERT_EQ(decoded.packets.size(), 3u);
  const std::vector<std::pair<uint32_t, uint16_t>> kept = {{kSsrc, 40}, {kSsrc, 42}};
  EXPECT_EQ(linkBA.kept, kept);
  EXPECT_FALSE(linkBA.IsNacking(kSsrc, 41));
}

TEST_F(RtxReceiveTest, UnknownPayloadTypeMakesNoDecoder) {
  ASSERT_TRUE(VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc, kRtxSsrc), 0));
  VyrClientMediaSessionOnRtpReceived(b.get(), 0, Header(kSsrc, 111, 1), Payload(1, 0));
  EXPECT_EQ(decoded.decoders, 0u);
  EXPECT_TRUE(decoded.packets.empty());
}

TEST_F(ClientPairTest, FirIsSentOncePerPendingRequest) {
  auto r = VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc), 0);
  EXPECT_TRUE(VyrClientReceiverSendFir(r.get()));
  EXPECT_FALSE(VyrClientReceiverSendFir(r.get()));
  EXPECT_EQ(linkBA.firs.size(), 1u);
  EXPECT_EQ(r->stats.firsSent, 1u);
  EXPECT_TRUE(VyrClientReceiverClearFir(r.get()));
  EXPECT_TRUE(VyrClientReceiverSendFir(r.get()));
  EXPECT_EQ(r->stats.firsSent, 2u);
}

TEST_F(ClientPairTest, NackCountsNewAndRepeatedRequests) {
  auto r = VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc), 0);
  EXPECT_TRUE(VyrClientReceiverSendNack(r.get(), 5));
  EXPECT_TRUE(VyrClientReceiverSendNack(r.get(), 5));
  EXPECT_EQ(r->stats.nacksSent, 2u);
  EXPECT_EQ(r->stats.newNacks, 1u);
}

struct CacheCase {
  const char* name;
  uint32_t limit;
  uint32_t expectedDestroyed;
};

class DecoderCacheTest : public RtxReceiveTest, public ::testing::WithParamInterface<CacheCase> {};

// Three video sources receive in turn.
TEST_P(DecoderCacheTest, LeastRecentlyUsedLosesItsDecoder) {
  b->decoderCacheLimit = GetParam().limit;
  std::vector<std::shared_ptr<VyrClientReceiver>> rs;
  for (uint32_t i = 0; i < 3; ++i) rs.push_back(VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc + i), 0));
  for (uint32_t i = 0; i < 3; ++i) {
    VyrClientMediaSessionOnRtpReceived(b.get(), 0, Header(kSsrc + i, kTestPt, 1), Payload(1, 0));
  }
  EXPECT_EQ(decoded.decoders, 3u);
  EXPECT_EQ(decoded.destroyed, GetParam().expectedDestroyed);
  if (GetParam().expectedDestroyed) {
    EXPECT_EQ(rs[0]->decoder, nullptr);
    EXPECT_NE(rs[2]->decoder, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, DecoderCacheTest,
                         ::testing::Values(CacheCase{"NoLimit", 0, 0}, CacheCase{"Two", 2, 1},
                                           CacheCase{"Three", 3, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rellix::test
