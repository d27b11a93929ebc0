// iSAC's bandwidth protocol: the send-side averages of received indices, the
// receive-side estimate from packet sizes and timing, delay spikes, the
// jitter terms, the frame-length switch and the rate model's minimum size.
#include "tests/ostra/codecs/IsacTestSupport.h"

namespace {

IsacfixBandwidthEstimator Fresh() {
  IsacfixBandwidthEstimator e;
  OstraIsacfix_InitBandwidthEstimator(&e);
  return e;
}

TEST(IsacBandwidthTest, ReceivedIndicesMoveTheSendAveragesByATenth) {
  auto e = Fresh();
  double previous = OstraIsacfix_GetSendBandwidth(&e);
  for (int packet = 0; packet < 30; ++packet) {
    ASSERT_EQ(OstraIsacfix_UpdateSendEstimate(&e, 23), 0);
    const double now = e.send_bandwidth_average / 128.0;
    EXPECT_NEAR(now - previous, 0.1 * (32000 - previous), 30) << packet;
    previous = now;
  }
  EXPECT_GE(OstraIsacfix_GetSendMaxDelay(&e), 24) << "index 23 carries the 25-ms delay";
  for (int packet = 0; packet < 60; ++packet) OstraIsacfix_UpdateSendEstimate(&e, 12);
  EXPECT_NEAR(OstraIsacfix_GetSendBandwidth(&e), 10000, 60) << "index 12 is 10000 bit/s";
  EXPECT_GE(OstraIsacfix_GetSendMaxDelay(&e), 24);
  for (int packet = 0; packet < 60; ++packet) OstraIsacfix_UpdateSendEstimate(&e, 11);
  EXPECT_NEAR(OstraIsacfix_GetSendBandwidth(&e), 32000, 60);
  EXPECT_LE(OstraIsacfix_GetSendMaxDelay(&e), 6);
  EXPECT_EQ(OstraIsacfix_UpdateSendEstimate(&e, 24), -6240);
}

TEST(IsacBandwidthTest, FrameLengthSwitchAndTargetLevel) {
  struct Case {
    int32_t bottleneck;
    int16_t current, next;
  } cases[] = {{27000, 960, 480}, {26999, 960, 960}, {18000, 480, 480}, {17999, 480, 960},
               {32000, 480, 480}, {10000, 960, 960}, {20000, 320, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(OstraIsacfix_GetNewFrameLength(c.bottleneck, c.current), c.next) << c.bottleneck << " " << c.current;
  EXPECT_EQ(OstraIsacfix_GetLpcTargetLevel(28156, 480), static_cast<int16_t>(((28156 * 500) >> 10) + 43036));
  EXPECT_EQ(OstraIsacfix_GetLpcTargetLevel(28156, 320), -1);
}

// Packets of a steady size at their own pace: the first ten only set the
// time base, then the estimate settles near the packets' rate.
TEST(IsacBandwidthTest, ReceiveEstimateFollowsTheArrivingRate) {
  int32_t previous = 0;
  for (int bytes : {40, 80, 110}) {
    auto e = Fresh();
    uint32_t t = 1000;
    for (uint16_t seq = 1; seq < 400; ++seq, t += 480) {
      ASSERT_EQ(OstraIsacfix_UpdateBandwidthEstimator(&e, seq, 30, t, t, static_cast<int16_t>(bytes), 11), 0);
      OstraIsacfix_GetDownlinkIndex(&e);  // the endpoint sends a packet of its own each frame
      if (seq == 10) {
        EXPECT_EQ(e.receive_bandwidth, 20000) << "still on the start value";
      }
    }
    // 30-ms packets of n bytes and 35 of headers: 8000 (n + 35) / 30 bit/s in
    // all. The header rate switches only on a frame-size change after the
    // time base is set, so a stream that is 30 ms from its first packet
    // keeps the start value's 4666.
    EXPECT_EQ(e.header_rate, 4666);
    const double expected = std::min(8000.0 * (bytes + 35) / 30 - 4666, 32000.0);
    EXPECT_GT(e.receive_bandwidth, 0.6 * expected) << bytes;
    EXPECT_LT(e.receive_bandwidth, 1.05 * expected) << bytes;
    EXPECT_GT(e.receive_bandwidth, previous) << "larger packets, higher estimate";
    previous = e.receive_bandwidth;
    const int32_t down = OstraIsacfix_GetDownlinkBandwidth(&e);
    EXPECT_GE(down, 10000);
    EXPECT_LE(down, 32000);
  }
}

TEST(IsacBandwidthTest, DelaySpikeCutsTheEstimateAndWaits) {
  auto e = Fresh();
  uint32_t t = 0;
  uint16_t seq = 1;
  for (; seq < 200; ++seq, t += 480) OstraIsacfix_UpdateBandwidthEstimator(&e, seq, 30, t, t, 110, 11);
  const int32_t before = e.receive_bandwidth;
  // The same send spacing, but this packet arrives 0.6 s late.
  ASSERT_EQ(OstraIsacfix_UpdateBandwidthEstimator(&e, seq, 30, t, t + 9600, 110, 11), 0);
  EXPECT_EQ(e.in_wait, 1);
  EXPECT_NEAR(e.receive_bandwidth, (int64_t{717} * before) >> 10, 2);
  // An arrival delta equal to the frame never counts as a spike.
  auto steady = Fresh();
  for (uint16_t s = 1; s < 100; ++s) {
    OstraIsacfix_UpdateBandwidthEstimator(&steady, s, 30, 480u * s, 480u * s, 60, 11);
    ASSERT_EQ(steady.in_wait, 0);
  }
}

TEST(IsacBandwidthTest, ArrivalsRunningBackwardsRestartTheWindow) {
  auto e = Fresh();
  for (uint16_t seq = 1; seq < 50; ++seq) OstraIsacfix_UpdateBandwidthEstimator(&e, seq, 30, 480u * seq, 480u * seq + 100000, 60, 11);
  const uint32_t inverse = e.inverse_bandwidth;
  ASSERT_EQ(OstraIsacfix_UpdateBandwidthEstimator(&e, 50, 30, 480u * 50, 5, 60, 11), 0);
  EXPECT_EQ(e.prev_arrival, 5u);
  EXPECT_EQ(e.packets_received, 0);
  EXPECT_EQ(e.inverse_bandwidth, inverse) << "no update from a negative delta";
}

// After a long run of deltas that match the expectation the absolute jitter
// can reach 0: the downlink figure stays defined.
TEST(IsacBandwidthTest, ZeroJitterDoesNotDivideByZero) {
  auto e = Fresh();
  e.short_abs_jitter = 0;
  e.short_jitter = 12345;
  EXPECT_EQ(OstraIsacfix_GetDownlinkBandwidth(&e), 20000);
  e.short_jitter = 0;
  const int16_t index = OstraIsacfix_GetDownlinkIndex(&e);
  EXPECT_GE(index, 0);
  EXPECT_LE(index, 23);
}

TEST(IsacBandwidthTest, DownlinkIndexQuantizesTheEstimate) {
  auto e = Fresh();
  e.receive_bandwidth = 32000;
  int16_t index = 0;
  for (int i = 0; i < 100; ++i) index = OstraIsacfix_GetDownlinkIndex(&e);
  EXPECT_EQ(index % 12, 11);
  e.receive_bandwidth = 10000;
  for (int i = 0; i < 100; ++i) index = OstraIsacfix_GetDownlinkIndex(&e);
  EXPECT_EQ(index % 12, 0);
}

TEST(IsacBandwidthTest, RateModelSetsTheMinimumSize) {
  IsacfixRateModel model;
  OstraIsacfix_InitRateModel(&model);
  int first = 0;
  for (int packet = 0; packet < 15; ++packet) {
    const int min_bytes = OstraIsacfix_GetMinBytes(&model, 50, 480, 20000, 10);
    if (packet < 10) {
      EXPECT_EQ(min_bytes, 0) << packet;
    }
    if (packet >= 10) first = std::max(first, min_bytes);
  }
  EXPECT_EQ(first, ((((10240000 + 256) >> 9) * 480) / 128000));
  EXPECT_EQ(OstraIsacfix_GetMinBytes(&model, 50, 480, 20000, 10), 0) << "no burst pending";
  OstraIsacfix_UpdateRateModel(&model, 10, 480, 20000);
  EXPECT_EQ(model.initial_counter, 0);
  EXPECT_GE(model.still_buffered, 0);
}

}  // namespace

namespace {

using namespace isac_test;

// Two adaptive endpoints, each one's packets carrying its estimate of the
// other's path. A sends over a link of `link_bps`, B back over a fast one;
// A's send rate comes down on a slow link, and B's stays up.
double SettledSendRate(int link_bps, double* other_rate) {
  Instance a = Make(0), b = Make(0);
  const auto voice = Voice(16000 * 16);
  uint8_t payload[600];
  int16_t pcm[960], type;
  uint16_t seq_a = 1, seq_b = 1;
  double link_free_at = 0;  // seconds
  double a_rate_sum = 0, b_rate_sum = 0;
  int samples = 0;
  for (size_t at = 0; at + 160 <= voice.size(); at += 160) {
    const double now = at / 16000.0;
    const uint32_t ts = static_cast<uint32_t>(at);
    const int16_t na = OstraIsacfix_Encode(a.get(), voice.data() + at, payload);
    EXPECT_GE(na, 0);
    if (na > 0) {
      // The packet queues behind the previous one on A's slow link.
      const double start = std::max(now, link_free_at);
      link_free_at = start + (na + 35) * 8.0 / link_bps;
      const uint32_t arrival = static_cast<uint32_t>(link_free_at * 16000);
      EXPECT_EQ(OstraIsacfix_UpdateBwEstimate(b.get(), payload, na, seq_a++, ts, arrival), 0);
      OstraIsacfix_Decode(b.get(), payload, na, pcm, &type);
    }
    const int16_t nb = OstraIsacfix_Encode(b.get(), voice.data() + at, payload);
    EXPECT_GE(nb, 0);
    if (nb > 0) {
      EXPECT_EQ(OstraIsacfix_UpdateBwEstimate(a.get(), payload, nb, seq_b++, ts, ts + 160), 0);
      OstraIsacfix_Decode(a.get(), payload, nb, pcm, &type);
    }
    if (now > 10) {
      a_rate_sum += OstraIsacfix_GetUplinkBw(a.get());
      b_rate_sum += OstraIsacfix_GetUplinkBw(b.get());
      ++samples;
    }
  }
  *other_rate = b_rate_sum / samples;
  return a_rate_sum / samples;
}

TEST(IsacBandwidthTest, EndpointsAdaptToEachOthersPath) {
  double b_slow = 0, b_fast = 0;
  const double a_slow = SettledSendRate(18000, &b_slow);
  const double a_fast = SettledSendRate(200000, &b_fast);
  EXPECT_LT(a_slow, 18000) << "A's send rate comes down to its link";
  // On a fast link the estimate follows what A actually sends, which the
  // padding keeps near the estimate: it stays well above the slow case.
  EXPECT_GT(a_fast, 20000);
  EXPECT_GT(a_fast - a_slow, 6000);
  EXPECT_GT(b_slow, 20000) << "B's own path is fast either way";
  EXPECT_GT(b_fast, 20000);
}

}  // namespace
