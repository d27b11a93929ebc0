// The bandwidth reallocation's split and the target distribution.
#include "tests/Vyr/Client/ClientFixture.h"

#include <thread>

namespace rellix::test {
namespace {

VyrReallocationInput VideoAndData(uint32_t bandwidth) {
  VyrReallocationInput in;
  in.maxSendBandwidth = bandwidth;
  in.availableBandwidth = 100000000;
  for (uint32_t t : {0u, 2u}) {
    in.hasConnection[t] = true;
    in.enabled[t] = 1;
  }
  in.maxRate[0] = in.rangeMax[0] = 1500000;
  in.rangeMin[0] = 200000;
  in.maxRate[2] = in.rangeMax[2] = 500000;
  in.rangeMin[2] = 10000;
  in.videoFrameRate = 30;
  return in;
}

TEST(ReallocationTest, NothingEnabledChangesNothing) {
  VyrReallocationInput in;
  in.maxSendBandwidth = in.availableBandwidth = 1000000;
  in.hasConnection[0] = true;
  EXPECT_FALSE(VyrBandwidthReallocationCompute(in).ran);
}

TEST(ReallocationTest, NoBandwidthChangesNothing) {
  VyrReallocationInput in = VideoAndData(0);
  const VyrReallocationResult r = VyrBandwidthReallocationCompute(in);
  EXPECT_TRUE(r.noBandwidth);
  EXPECT_FALSE(r.ran);
}

TEST(ReallocationTest, LinkLimitBoundsTheSplit) {
  VyrReallocationInput in = VideoAndData(2000000);
  in.enabled[2] = 0;
  in.linkLimit = 700000;
  EXPECT_EQ(VyrBandwidthReallocationCompute(in).alloc[0], 700000u);
}

TEST(ReallocationTest, VideoMinimumAboveBandwidthGivesDataAFifth) {
  VyrReallocationInput in = VideoAndData(150000);
  const VyrReallocationResult r = VyrBandwidthReallocationCompute(in);
  EXPECT_EQ(r.alloc[2], 30000u);
  EXPECT_EQ(r.alloc[0], 120000u);
}

TEST(ReallocationTest, ZeroDataDelayHalvesThePreviousOne) {
  VyrReallocationInput in = VideoAndData(1000000);
  in.dataQualityLevel = 3;
  in.previousDataDelay = 400;
  uint32_t expected = 400;
  for (int run = 0; run < 4; ++run) {
    const VyrReallocationResult r = VyrBandwidthReallocationCompute(in);
    expected /= 2;
    EXPECT_EQ(r.dataDelay, expected);
    in.previousDataDelay = r.dataDelay;
  }
}

// The video encoder's target from the video queue's delay (threshold three
// frame times, 99 ms at 30 frame/s): the whole share while the queue is
// within it, cut by delay / (6 × threshold) above it, nothing past six
// thresholds; raised to the encoder's minimum only while the queue is calm
// (under 50 ms); and a calm queue leaves video 110 % of its target, the rest
// going to data.
TEST(ReallocationTest, VideoEncodeTargetFollowsTheVideoQueue) {
  struct Case {
    const char* what;
    uint32_t bandwidth;
    uint32_t videoMax;
    uint32_t queueDelay;
    uint32_t cutPercent;    // of video's share, when no fixed target below
    uint32_t encode;        // fixed target, or 0 to take cutPercent
    uint32_t videoAlloc;    // 0: not checked
    uint32_t dataAlloc;     // 0: not checked
  };
  const Case cases[] = {
      {"calm queue: the whole share", 1000000, 1500000, 0, 100, 0, 0, 0},
      {"at the threshold: the whole share", 1000000, 1500000, 99, 100, 0, 0, 0},
      {"twice the threshold: cut by a third", 1000000, 1500000, 198, 67, 0, 0, 0},
      {"past six thresholds: nothing", 1000000, 1500000, 700, 0, 0, 0, 0},
      {"share under the minimum, calm: raised to it", 150000, 1500000, 0, 0, 200000, 120000, 30000},
      {"share under the minimum, queue not calm: left", 150000, 1500000, 60, 0, 120000, 120000, 30000},
      {"low maximum, calm: video keeps 110 % of it", 1000000, 300000, 0, 0, 300000, 330000, 670000},
      {"low maximum, queue not calm: the share stays", 1000000, 300000, 60, 0, 300000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VyrReallocationInput in = VideoAndData(c.bandwidth);
    in.maxRate[0] = c.videoMax;
    in.rangeMax[0] = c.videoMax;
    in.videoQueueDelay = c.queueDelay;
    const VyrReallocationResult r = VyrBandwidthReallocationCompute(in);
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.videoDelayThreshold, 99u);
    if (c.encode != 0) {
      EXPECT_EQ(r.encode[0], c.encode);
    } else {
      EXPECT_EQ(r.encode[0], r.alloc[0] * c.cutPercent / 100);
    }
    if (c.videoAlloc != 0) {
      EXPECT_EQ(r.alloc[0], c.videoAlloc);
    }
    if (c.dataAlloc != 0) {
      EXPECT_EQ(r.alloc[2], c.dataAlloc);
    }
  }
  // Without data, the headroom has nobody to give the rest to.
  VyrReallocationInput alone = VideoAndData(1000000);
  alone.enabled[2] = 0;
  alone.maxRate[0] = alone.rangeMax[0] = 300000;
  const VyrReallocationResult r = VyrBandwidthReallocationCompute(alone);
  EXPECT_EQ(r.encode[0], 300000u);
  EXPECT_EQ(r.alloc[0], 1000000u);
}

struct DelayCase {
  uint32_t x;
  uint32_t y;
};

TEST(ReallocationTest, DelayTable) {
  for (DelayCase c : {DelayCase{0, 5}, {1, 5}, {2, 10}, {3, 13}, {5, 20}, {17, 24}, {30, 30}, {40, 40}, {55, 55},
                      {75, 67}, {90, 75}, {95, 87}, {100, 100}, {150, 100}}) {
    EXPECT_EQ(VyrBandwidthDelayTable(c.x), c.y) << "x " << c.x;
  }
}

TEST(ReallocationTest, DataPercent) {
  struct Case {
    uint32_t delay, level, percent;
  };
  for (Case c : {Case{0, 4, 0}, {VYR_REALLOCATION_UNKNOWN_DELAY, 4, 100}, {300, 2, 100}, {15, 4, 5},
                 {300, 4, 30}, {2000, 4, 100}}) {
    EXPECT_EQ(VyrBandwidthDataPercent(c.delay, c.level), c.percent) << "delay " << c.delay;
  }
}

TEST(ReallocationTest, VideoDelayThreshold) {
  struct Case {
    uint32_t fps, threshold;
  };
  for (Case c : {Case{30, 99}, {10, 250}, {1, 0}, {100, 0}, {2, 250}, {99, 30}}) {
    EXPECT_EQ(VyrBandwidthVideoDelayThreshold(c.fps), c.threshold) << "fps " << c.fps;
  }
}

TEST(ReallocationTest, RtcpBandwidthHasAFloor) {
  VyrReallocationInput in = VideoAndData(20000);
  in.enabled[2] = 0;
  const VyrReallocationResult r = VyrBandwidthReallocationCompute(in);
  EXPECT_EQ(r.rtcp[0], VYR_REALLOCATION_MIN_RTCP_BANDWIDTH);
  EXPECT_EQ(r.rtcp[2], VYR_REALLOCATION_MIN_RTCP_BANDWIDTH);
  in.maxSendBandwidth = 4000000;
  EXPECT_EQ(VyrBandwidthReallocationCompute(in).rtcp[0], 4000000u / 20);
}

struct ShareCase {
  const char* name;
  std::vector<VyrTargetShare> shares;
  uint32_t target;
  std::vector<uint32_t> allocs;
};

class DistributeTest : public ::testing::TestWithParam<ShareCase> {};

TEST_P(DistributeTest, SharesFollowMaximaAndMinima) {
  std::vector<VyrTargetShare> shares = GetParam().shares;
  ASSERT_TRUE(VyrBandwidthDistributeTarget(&shares, GetParam().target));
  std::vector<uint32_t> allocs;
  for (const auto& s : shares) allocs.push_back(s.alloc);
  EXPECT_EQ(allocs, GetParam().allocs);
}

const VyrTargetShare kSmall{100000, 1000000, 0, 0, false, 0};
const VyrTargetShare kLarge{200000, 3000000, 0, 0, false, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, DistributeTest,
    ::testing::Values(ShareCase{"SingleWhole", {kSmall}, 600000, {600000}},
                      ShareCase{"SingleCappedAtMax", {kSmall}, 5000000, {1000000}},
                      ShareCase{"SingleBelowMinGetsNothing", {kSmall}, 50000, {0}},
                      ShareCase{"TwoByMaxima", {kSmall, kLarge}, 2000000, {500000, 1500000}},
                      ShareCase{"MinimumBorrowedFromTheOther", {kSmall, kLarge}, 320000, {100000, 220000}},
                      ShareCase{"ReserveOfTheCappedGoesOn", {kSmall, kLarge}, 8000000, {1000000, 3000000}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReallocationTest, NoMaximaDistributesNothing) {
  std::vector<VyrTargetShare> shares{VyrTargetShare{}};
  EXPECT_FALSE(VyrBandwidthDistributeTarget(&shares, 100000));
}

class PauseTest : public ClientPairTest {};

// Pausing and resuming are edges, not levels: a sender starved for many
// rounds hears one pause, and one resume when it can send again.
TEST_F(PauseTest, BelowMinimumPausesOnceUntilTheShareReturns) {
  constexpr uint32_t kSsrc = 0x3131;
  codec.minRate = 300000;
  ASSERT_TRUE(StartSender(kSsrc, 0));
  ASSERT_EQ(SendFrame(kSsrc, 0), VYR_CLIENT_FRAME_SENT);
  for (int run = 0; run < 3; ++run) {
    VyrClientMediaSessionSetTargetEncodeBitRate(a.get(), VYR_CLIENT_SOURCE_VIDEO, 200000);
    EXPECT_EQ(codec.pauses, 1u);
    EXPECT_EQ(SendFrame(kSsrc, 1), VYR_CLIENT_FRAME_PAUSED);
  }
  EXPECT_EQ(codec.resumes, 0u);
  VyrClientMediaSessionSetTargetEncodeBitRate(a.get(), VYR_CLIENT_SOURCE_VIDEO, 2000000);
  EXPECT_EQ(codec.resumes, 1u);
  EXPECT_EQ(SendFrame(kSsrc, 2), VYR_CLIENT_FRAME_SENT);
  EXPECT_EQ(codec.lastTarget, 2000000u);
}

}  // namespace
}  // namespace rellix::test

namespace rellix::test {
namespace {

class ReallocationTimerTest : public ClientPairTest {};

// A cap set on another thread while a reallocation runs does not wait for
// it (a wait here would never end: the running one is waiting on that
// thread), and the running one runs again with the new cap.
TEST_F(ReallocationTimerTest, ACapSetDuringARunReturnsAndIsRunByTheRunningOne) {
  constexpr uint32_t kSsrc = 0x4242;
  ASSERT_TRUE(StartSender(kSsrc, 0));
  bool capped = false;
  codec.onTarget = [&](uint32_t) {
    if (capped) return;
    capped = true;
    std::thread other([&] { VyrClientMediaSessionSetMaxSendBandwidth(a.get(), 600000); });
    other.join();
  };
  VyrClientMediaSessionSetMaxSendBandwidth(a.get(), 1500000);
  codec.onTarget = nullptr;
  ASSERT_TRUE(capped);
  const uint32_t afterRun = codec.lastTarget;
  VyrBandwidthReallocationCalculate(a.get());
  EXPECT_EQ(codec.lastTarget, afterRun) << "the cap set meanwhile was left for a later run";
  EXPECT_LE(codec.lastTarget, 600000u);
}

// The timer reruns the split every 100 ms, so a bandwidth change that did
// not run it itself reaches the shaper and the encoder by the next tick.
TEST_F(ReallocationTimerTest, RunsEvery100Milliseconds) {
  constexpr uint32_t kSsrc = 0x4141;
  ASSERT_TRUE(StartSender(kSsrc, 0));
  VyrClientMediaSessionStartReallocation(a.get());
  EXPECT_EQ(codec.lastTarget, codec.maxRate);
  a->maxSendBandwidth = 700000;  // stored without a run
  Pump(90 * kMs);
  EXPECT_EQ(codec.lastTarget, codec.maxRate);
  EXPECT_NE(VyrRateShaperGroupGetAvailableBandwidth(a->shapers.get(), VYR_CLIENT_SOURCE_VIDEO), 700000u);
  Pump(20 * kMs);
  EXPECT_EQ(codec.lastTarget, 700000u);
  EXPECT_EQ(VyrRateShaperGroupGetAvailableBandwidth(a->shapers.get(), VYR_CLIENT_SOURCE_VIDEO), 700000u);
  a->maxSendBandwidth = 600000;
  Pump(100 * kMs);
  EXPECT_EQ(codec.lastTarget, 600000u);
}

}  // namespace
}  // namespace rellix::test
