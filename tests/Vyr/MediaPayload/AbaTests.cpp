#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Vyr/MediaPayload/VyrAba.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kSec = 1000 * kMs;

struct Alg {
  VyrAbaAlgorithm a;
  Alg() { VyrAbaAlgorithmConstruct(&a); }
  // Returns the decision; *out gets the result.
  int run(uint32_t m, uint32_t r, int64_t t, int64_t dd, int64_t ad, uint32_t* out) {
    *out = 0;
    return VyrAbaAlgorithmCalculateBandwidth(&a, m, r, "x", out, nullptr, t, dd, ad, 0);
  }
};

TEST(AbaAlgorithmTest, LongTermAverageHalvesNineTimesThenWeighsByTime) {
  Alg g;
  uint32_t out;
  int64_t t = 100 * kSec;
  for (int i = 1; i <= 9; ++i) g.run(1000000, 1000000, t += 15 * kMs, 15 * kMs, 100 * kMs, &out);  // hold
  // (((0+m)/2+m)/2...) nine times.
  int64_t expect = 0;
  for (int i = 0; i < 9; ++i) expect = (expect + 1000000) >> 1;
  EXPECT_EQ(g.a.avgLongTermBandwidth, expect);
  // Tenth: dt 1 ms (< 4,882,812 ns) gives weight 4096.
  int64_t before = g.a.avgLongTermBandwidth;
  g.run(2000000, 1000000, t + kMs, 15 * kMs, 100 * kMs, &out);
  EXPECT_EQ(g.a.avgLongTermBandwidth, (before * 4095 + 2000000 + 2048) / 4096);
  // dt 10 s gives weight 2.
  before = g.a.avgLongTermBandwidth;
  g.run(2000000, 1000000, t + kMs + 10 * kSec, 15 * kMs, 100 * kMs, &out);
  EXPECT_EQ(g.a.avgLongTermBandwidth, (before + 2000000 + 1) / 2);
  // Raised to at least 250 kbit/s.
  Alg low;
  low.run(1000, 1000, kSec, 15 * kMs, 100 * kMs, &out);
  EXPECT_EQ(low.a.avgLongTermBandwidth, 250000);
}

TEST(AbaAlgorithmTest, DelayBandsAtTheirEdges) {
  struct Case {
    int64_t dd;
    int decided;
    const char* what;
  } cases[] = {
      {20 * kMs, 0, "20 ms holds"},          {20 * kMs + 1, 1, "above 20 ms is congestion"},
      {10 * kMs, 0, "10 ms holds"},          {-10 * kMs, 0, "-10 ms holds"},
      {9999999, 1, "9.999 ms: no congestion"}, {-9999999, 1, "-9.999 ms: no congestion"},
  };
  for (const Case& c : cases) {
    Alg g;
    uint32_t out = 0;
    EXPECT_EQ(g.run(1000000, 1000000, 10 * kSec, c.dd, 100 * kMs, &out), c.decided) << c.what;
  }
}

TEST(AbaAlgorithmTest, CongestionLowersByTheClampedPercentOfTheScaledRate) {
  struct Case {
    int64_t dd, ad;
    uint32_t m, r, expect;
  } cases[] = {
      {30 * kMs, 1100 * kMs, 1000000, 2000000, 950000},   // 3 % -> 5 %, ad >= 750 ms: m unscaled
      {440 * kMs, 1210 * kMs, 1000000, 2000000, 750000},  // 40 % -> 25 %
      {900 * kMs, 1000 * kMs, 60000, 2000000, 50000},     // floor 50,000
      {25 * kMs, 500 * kMs, 400000, 2000000, 760000},     // ad 0.5 s doubles m: 5.5 % -> 5 %
      {5000 * kMs, 1000 * kMs, 1000000, 800000, 600000},  // dd far larger: exactly 25 %, min(m', r)
  };
  for (const Case& c : cases) {
    Alg g;
    uint32_t out = 0;
    EXPECT_EQ(g.run(c.m, c.r, 10 * kSec, c.dd, c.ad, &out), 1);
    EXPECT_EQ(out, c.expect) << c.dd << " " << c.ad;
    EXPECT_FALSE(g.a.lastWasNoCongestion);
  }
  // Zero arrival difference counts as one second, with the error line.
  VyrAbaInitialize();
  std::vector<std::string> lines;
  VyrLogSetListener([&](const std::string&, int level, const std::string& text) {
    if (level == VYR_LOG_ERROR) lines.push_back(text);
  });
  Alg z;
  uint32_t out = 0;
  z.run(1000000, 1000000, 10 * kSec, 100 * kMs, 0, &out);
  VyrLogSetListener({});
  EXPECT_EQ(out, 890000u);  // 110 x 100 ms / 1 s = 11 %
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "average_arrival_difference is zero!!! Error in the ABA feedback message.");
}

TEST(AbaAlgorithmTest, DecisionSpacing) {
  uint32_t out;
  // A second congestion 300 ms after the first changes nothing.
  Alg g;
  EXPECT_EQ(g.run(1000000, 1000000, 10 * kSec, 50 * kMs, 1000 * kMs, &out), 1);
  EXPECT_EQ(g.run(1000000, 1000000, 10 * kSec + 300 * kMs, 50 * kMs, 1000 * kMs, &out), 0);
  EXPECT_EQ(g.run(1000000, 1000000, 10 * kSec + 501 * kMs, 50 * kMs, 1000 * kMs, &out), 1);
  // Congestion 100 ms after an increase acts at once.
  Alg h;
  EXPECT_EQ(h.run(1000000, 1000000, 10 * kSec, 0, 1000 * kMs, &out), 1);
  EXPECT_TRUE(h.a.lastWasNoCongestion);
  EXPECT_EQ(h.run(1000000, out, 10 * kSec + 100 * kMs, 50 * kMs, 1000 * kMs, &out), 1);
  // An increase needs 500 ms after any decision.
  EXPECT_EQ(h.run(1000000, out, 10 * kSec + 600 * kMs, 0, 1000 * kMs, &out), 0);
  EXPECT_EQ(h.run(1000000, out, 10 * kSec + 601 * kMs, 0, 1000 * kMs, &out), 1);
}

TEST(AbaAlgorithmTest, ProbingAndRecovery) {
  uint32_t out;
  Alg g;
  EXPECT_EQ(g.run(1000000, 1000000, 10 * kSec, 0, 1000 * kMs, &out), 1);
  EXPECT_EQ(out, 1100000u);
  EXPECT_TRUE(g.a.probing);
  // Where no more than the headroom above the measured rate arrives the
  // rate stays, no line, yet it is a decision.
  VyrAbaInitialize();
  VyrLogSetLevel("VyrAbaAlgorithm", VYR_LOG_DEBUG);
  int lines = 0;
  VyrLogSetListener([&](const std::string& cat, int, const std::string&) { lines += cat == "VyrAbaAlgorithm"; });
  Alg h;
  EXPECT_EQ(h.run(833333, 1000000, 10 * kSec, 0, 1000 * kMs, &out), 1);
  EXPECT_EQ(out, 1000000u);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(h.a.lastChangeTime, 10 * kSec);
  // With m = 500,000 a flat delay is a full queue dropping the rest: the
  // rate comes down to 120 % of what arrives, and says so.
  Alg full;
  EXPECT_EQ(full.run(500000, 1000000, 10 * kSec, 0, 1000 * kMs, &out), 1);
  EXPECT_EQ(out, 600000u);
  EXPECT_EQ(lines, 1);
  // Never below the floor of the congestion rule.
  Alg starved;
  EXPECT_EQ(starved.run(1000, 1000000, 10 * kSec, 0, 1000 * kMs, &out), 1);
  EXPECT_EQ(out, 50000u);
  VyrLogSetListener({});
  VyrLogSetLevel("VyrAbaAlgorithm", VYR_LOG_WARNING);
  // Recovery: a long-term average well above the old rate moves a quarter of the way.
  Alg k;
  k.a.sampleCount = 20;
  k.a.avgLongTermBandwidth = 3000000;
  k.a.lastSampleTime = 10 * kSec - 100 * kMs;
  k.run(1000000, 1000000, 10 * kSec, 0, 1000 * kMs, &out);
  int64_t avg = k.a.avgLongTermBandwidth;  // weight 200
  EXPECT_EQ(avg, (3000000LL * 199 + 1000000 + 100) / 200);
  EXPECT_EQ(out, static_cast<uint32_t>(1000000 + (avg - 1000000) / 4));
  EXPECT_FALSE(k.a.probing);
}

TEST(AbaAlgorithmTest, ResetKeepsThresholdsAndLastKind) {
  Alg g;
  uint32_t out;
  g.a.congestionThreshold = 30 * kMs;
  g.run(1000000, 1000000, 10 * kSec, 0, 1000 * kMs, &out);
  VyrAbaAlgorithmReset(&g.a);
  EXPECT_EQ(g.a.sampleCount, 0u);
  EXPECT_EQ(g.a.lastChangeTime, 0);
  EXPECT_EQ(g.a.avgLongTermBandwidth, 0);
  EXPECT_EQ(g.a.congestionThreshold, 30 * kMs);
  EXPECT_TRUE(g.a.lastWasNoCongestion);
}

// ---------------------------------------------------------------------------

struct Sent {
  uint32_t sendTime, recvRate, loss, abaRate, arrivalDiff, form;
  int32_t delayDiff;
};

struct AbaFixture : ::testing::Test {
  plat::ScopedVirtualClock clock{100 * kSec};
  VyrAba aba;
  std::vector<Sent> sent;
  static void Feedback(void* user, uint32_t sendTime, uint32_t delay, uint32_t recvRate, uint32_t loss,
                       uint32_t abaRate, int32_t dd, uint32_t ad, uint32_t form) {
    EXPECT_EQ(delay, 0u);
    static_cast<AbaFixture*>(user)->sent.push_back({sendTime, recvRate, loss, abaRate, ad, form, dd});
  }
  void SetUp() override { ASSERT_TRUE(VyrAbaConstruct(&aba, &Feedback, "call", this)); }
  void TearDown() override { VyrAbaDestruct(&aba); }
  uint32_t seq = 1;
  // One packet every 10 ms with a constant delay; the virtual clock moves along.
  void stream(int packets, uint32_t rttUs, uint32_t rate, int skipEvery = 0) {
    for (int i = 0; i < packets; ++i) {
      plat::VirtualClock::advance(10 * kMs);
      int64_t now = plat::Clock::monotonicNanos();
      uint32_t s = seq++;
      if (skipEvery && s % skipEvery == 0) continue;
      VyrTfrcData tfrc{rttUs, static_cast<uint32_t>(now / 1000 - 20000)};
      VyrAbaRtpPacketReceived(&aba, tfrc, &s, now, rate, nullptr);
    }
  }
};

TEST_F(AbaFixture, NoFeedbackInTheFirstSecondThenOncePerRoundTrip) {
  stream(100, 200000, 800000);  // 1.0 s
  EXPECT_TRUE(sent.empty());
  stream(1, 200000, 800000);  // 1.01 s after the first packet
  ASSERT_EQ(sent.size(), 1u);
  // From the start rate of 100 Mbit/s the first decision comes down to the
  // headroom above what arrives.
  EXPECT_EQ(sent[0].abaRate, 960000u);
  EXPECT_EQ(sent[0].form, 1u);
  EXPECT_EQ(sent[0].recvRate, 800000u);
  // Next feedback once the 200 ms round trip has passed (then the 500 ms cap).
  stream(20, 200000, 800000);
  EXPECT_EQ(sent.size(), 1u);
  stream(1, 200000, 800000);
  EXPECT_EQ(sent.size(), 2u);
  sent.clear();
  stream(100, 2000000, 800000);  // a 2 s RTT: still every 500 ms
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(AbaFixture, NewLossEventSendsAtOnce) {
  stream(102, 400000, 800000);
  ASSERT_EQ(sent.size(), 1u);
  stream(10, 400000, 800000, 105);  // 105 lost; settled when 108 arrives
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_GT(sent[1].loss, 0u);
}

TEST_F(AbaFixture, DisabledReceiveSendsNothingButStillTracksLoss) {
  aba.receiveEnabled = false;
  stream(200, 100000, 800000, 50);
  EXPECT_TRUE(sent.empty());
  EXPECT_GE(aba.lossEventTracker.numIntervals, 2u);
  EXPECT_EQ(VyrAbaGetRate(&aba), VYR_ABA_NO_RATE);
}

TEST_F(AbaFixture, SenderRunsTheAlgorithmOnFeedbackAndLearnsTheRtt) {
  uint32_t nowUs = static_cast<uint32_t>(plat::Clock::monotonicNanos() / 1000);
  VyrAbaOldFeedbackReceived(&aba, nowUs - 1000, 0, 1000000);
  EXPECT_EQ(VyrAbaGetRtt(&aba), 1000u);
  VyrAbaFeedback fb;
  fb.timestamp = nowUs - 80000;
  fb.delay = 30000;
  fb.rate = 1000000;
  fb.avgDelayDiff = 0;
  fb.avgArrivalDiff = 1000000;
  VyrAbaFeedbackReceived(&aba, fb);
  EXPECT_EQ(VyrAbaGetRtt(&aba), 50000u);
  EXPECT_EQ(VyrAbaGetLocalRate(&aba), 1100000u);
  EXPECT_TRUE(aba.feedbackReceived);
  // Congestion reported 100 ms later lowers at once (after an increase).
  plat::VirtualClock::advance(100 * kMs);
  fb.avgDelayDiff = 50000;  // 50 ms over 1 s: 5.5 % -> 5 %
  VyrAbaFeedbackReceived(&aba, fb);
  EXPECT_EQ(VyrAbaGetLocalRate(&aba), 950000u);
  // A zero arrival difference leaves the rate alone.
  plat::VirtualClock::advance(600 * kMs);
  fb.avgArrivalDiff = 0;
  VyrAbaFeedbackReceived(&aba, fb);
  EXPECT_EQ(VyrAbaGetLocalRate(&aba), 950000u);
  // An RTT above 0xFFFFFF µs stores 0.
  fb.timestamp = static_cast<uint32_t>(plat::Clock::monotonicNanos() / 1000) + 5;
  VyrAbaOldFeedbackReceived(&aba, fb.timestamp, 0, 420000);
  EXPECT_EQ(VyrAbaGetRtt(&aba), 0u);
  EXPECT_EQ(VyrAbaGetLocalRate(&aba), 420000u);
  aba.sendEnabled = false;
  EXPECT_EQ(VyrAbaGetLocalRate(&aba), VYR_ABA_NO_RATE);
}

TEST_F(AbaFixture, ResetReArmsTheGateAndForgetsRates) {
  stream(150, 100000, 800000);
  ASSERT_FALSE(sent.empty());
  aba.feedbackForm = 2;
  VyrAbaReset(&aba);
  EXPECT_EQ(aba.abaRate, VYR_ABA_NO_RATE);
  EXPECT_TRUE(aba.startupGate);
  EXPECT_EQ(aba.feedbackForm, 2u);
  sent.clear();
  stream(100, 100000, 800000);
  EXPECT_TRUE(sent.empty());
  stream(2, 100000, 800000);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form, 2u);
}

}  // namespace
