// Two sessions exchanging video through the test codec: registration and
// start, the shaper, NACK answered with RTX under loss, and decoders found
// by payload type.
#include <map>

#include "tests/Vyr/Client/ClientFixture.h"

namespace rellix::test {
namespace {

constexpr uint32_t kSsrc = 0x1111;
constexpr uint32_t kRtxSsrc = 0x2222;

class ExchangeTest : public ClientPairTest {};

TEST_F(ExchangeTest, FramesArriveInOrderThroughTheShaper) {
  ASSERT_TRUE(VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc, kRtxSsrc), 0));
  std::vector<uint32_t> frames;
  b->callbacks.frameDelivered = [&](uint32_t ssrc, uint32_t, int32_t pt, const VyrVideoFrame& f) {
    EXPECT_EQ(ssrc, kSsrc);
    EXPECT_EQ(pt, kTestPt);
    frames.push_back(static_cast<uint32_t>(f.elapsedTime));
  };
  ASSERT_TRUE(StartSender(kSsrc, kRtxSsrc));
  EXPECT_TRUE(linkAB.IsEnabled());
  for (uint32_t n = 0; n < 30; ++n) {
    ASSERT_EQ(SendFrame(kSsrc, n), VYR_CLIENT_FRAME_SENT);
    Pump(33 * kMs);
  }
  Pump(200 * kMs);
  ASSERT_EQ(frames.size(), 30u);
  for (uint32_t n = 0; n < 30; ++n) EXPECT_EQ(frames[n], n);
  // Every packet went through the shaper once, on the primary SSRC.
  ASSERT_EQ(linkAB.sent.size(), 90u);
  for (size_t i = 1; i < linkAB.sent.size(); ++i) {
    EXPECT_EQ(static_cast<uint16_t>(linkAB.sent[i].header.sequenceNumber - linkAB.sent[i - 1].header.sequenceNumber),
              1);
    EXPECT_EQ(linkAB.sent[i].header.ssrc, kSsrc);
  }
  EXPECT_TRUE(linkBA.nacks.empty());
}

// 5 % loss each way, 100 ms round trip: every lost packet of a cached frame
// comes back by RTX, and no packet is resent twice within one round trip
// although the receiver asks again every 20 ms.
TEST_F(ExchangeTest, LostPacketsAreResentOnceARoundTrip) {
  constexpr int64_t kOneWay = 50 * kMs;
  constexpr int64_t kRtt = 2 * kOneWay;
  linkAB.oneWay = linkBA.oneWay = kOneWay;
  VyrClientMediaSessionSetRttMicros(a.get(), static_cast<uint32_t>(kRtt / 1000));
  std::mt19937 random(7);
  std::set<uint16_t> lostOriginals;
  linkAB.loss = [&](const VyrRtpHeader& h) {
    const bool lost = random() % 100 < 5;
    if (lost && h.ssrc == kSsrc) lostOriginals.insert(h.sequenceNumber);
    return lost;
  };
  ASSERT_TRUE(VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc, kRtxSsrc), 0));
  ASSERT_TRUE(StartSender(kSsrc, kRtxSsrc));
  for (uint32_t n = 0; n < 150; ++n) {
    ASSERT_EQ(SendFrame(kSsrc, n), VYR_CLIENT_FRAME_SENT);
    Pump(33 * kMs);
  }
  Pump(2000 * kMs);
  ASSERT_FALSE(lostOriginals.empty());
  // Resends by original sequence number, with their send times.
  std::map<uint16_t, std::vector<int64_t>> resends;
  for (const auto& p : linkAB.sent) {
    if (p.header.ssrc != kRtxSsrc) continue;
    EXPECT_EQ(p.header.payloadType, kRtxPt);
    ASSERT_GE(p.payload.size(), 2u);
    resends[static_cast<uint16_t>(p.payload[0] << 8 | p.payload[1])].push_back(p.sentAt);
  }
  std::set<uint16_t> received;
  for (const auto& p : decoded.packets) {
    EXPECT_EQ(p.ssrc, kSsrc);
    received.insert(p.sequence);
  }
  for (uint16_t seq : lostOriginals) {
    EXPECT_TRUE(received.count(seq)) << "lost packet " << seq << " never recovered";
    ASSERT_TRUE(resends.count(seq)) << "lost packet " << seq << " never resent";
  }
  for (const auto& [seq, times] : resends) {
    EXPECT_TRUE(lostOriginals.count(seq)) << "packet " << seq << " resent though it arrived";
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], kRtt) << "packet " << seq;
  }
  EXPECT_EQ(decoded.layersOfFrame.size(), 150u);
  for (const auto& [frame, layers] : decoded.layersOfFrame) EXPECT_EQ(layers.size(), 3u) << "frame " << frame;
}

TEST_F(ExchangeTest, DecoderFollowsThePayloadType) {
  ASSERT_TRUE(VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc, kRtxSsrc), 0));
  std::vector<int32_t> deliveredTypes;
  b->callbacks.frameDelivered = [&](uint32_t, uint32_t, int32_t pt, const VyrVideoFrame&) {
    deliveredTypes.push_back(pt);
  };
  ASSERT_TRUE(StartSender(kSsrc, kRtxSsrc));
  ASSERT_EQ(SendFrame(kSsrc, 0), VYR_CLIENT_FRAME_SENT);
  Pump(50 * kMs);
  ASSERT_TRUE(VyrClientMediaSessionSelectCodec(a.get(), kSsrc, {kTestPt2, "TEST2", 90000, 1, -1}));
  ASSERT_EQ(SendFrame(kSsrc, 1), VYR_CLIENT_FRAME_SENT);
  Pump(50 * kMs);
  EXPECT_EQ(deliveredTypes, (std::vector<int32_t>{kTestPt, kTestPt2}));
  EXPECT_EQ(decoded.decoders, 2u);
  EXPECT_EQ(decoded.destroyed, 1u);
  EXPECT_EQ(codec.encoders, 2u);
}

}  // namespace
}  // namespace rellix::test
