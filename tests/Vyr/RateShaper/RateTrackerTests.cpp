/*
 * Drives three trackers with explicit nanosecond times, so the expected rates follow from
 * arithmetic and not from how fast the test runs. The byte rate tracker sums samples in time
 * buckets over a window, the frame tracker counts distinct frame numbers of the last second, and
 * the clock tracker relates timestamp ticks to elapsed time. Each test constructs its tracker,
 * feeds it with times that never go back, queries it at or after the last update and destructs it.
 */
#include <gtest/gtest.h>

#include "Vyr/RateShaper/VyrRateTracker.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kStart = 5000 * kMs;

TEST(RateTrackerTest, RateOverTheWholeWindow) {
  VyrRateTracker t;
  VyrRateTrackerConstruct(&t, 1000 * kMs);
  EXPECT_EQ(VyrRateTrackerGetRate(&t, kStart), 0u);
  uint32_t halfway = 0;
  for (int i = 0; i < 200; ++i) {
    VyrRateTrackerUpdate(&t, 1000, kStart + i * 10 * kMs);
    // At i = 49 fifty samples of 1000 are in. Divided by the full one-second window they give
    // 50000, not the 100000 that the elapsed half second would suggest.
    if (i == 49) halfway = VyrRateTrackerGetRate(&t, kStart + i * 10 * kMs);
  }
  EXPECT_EQ(halfway, 50000u) << "the first half second counts over the whole window";
  uint32_t rate = VyrRateTrackerGetRate(&t, kStart + 199 * 10 * kMs);
  // One sample of 1000 every 10 ms is 100000 a second. The tolerance of 2000 is two samples, which
  // leaves room for whole buckets entering or leaving at the window's edge.
  EXPECT_NEAR(rate, 100000u, 2000u);
  // After a silence longer than the window everything is gone.
  EXPECT_EQ(VyrRateTrackerGetRate(&t, kStart + 4000 * kMs), 0u);
  VyrRateTrackerDestruct(&t);
}

TEST(RateTrackerTest, BucketsSamplesAndMaximum) {
  VyrRateTracker t;
  VyrRateTrackerConstruct(&t, 1000 * kMs);
  VyrRateTrackerUpdate(&t, 5, kStart);
  VyrRateTrackerUpdate(&t, 9, kStart + 20 * kMs);  // 20 ms: still the head bucket
  EXPECT_EQ(t.bucketCount, 1u);
  EXPECT_EQ(VyrRateTrackerGetMaxSample(&t, kStart + 20 * kMs), 9u);
  VyrRateTrackerUpdate(&t, 1, kStart + 45 * kMs);  // 45 ms after the head's first: new bucket
  EXPECT_EQ(t.bucketCount, 2u);
  // The average is per sample, (5 + 9 + 1) / 3 = 5. Dividing by the two buckets would give 7.
  EXPECT_EQ(VyrRateTrackerGetAverageSample(&t, kStart + 45 * kMs), 5u);
  // The ring of 50 buckets keeps only the window's samples.
  for (int i = 0; i < 200; ++i) VyrRateTrackerUpdate(&t, 1, kStart + 100 * kMs + i * 25 * kMs);
  EXPECT_LE(t.bucketCount, 50u);
  // The last sample lies at 5075 ms, so the 9 from 20 ms has long left the window and no longer
  // counts as the maximum.
  EXPECT_EQ(VyrRateTrackerGetMaxSample(&t, kStart + 100 * kMs + 199 * 25 * kMs), 1u);
  VyrRateTrackerDestruct(&t);
}

TEST(FrameRateTrackerTest, CountsDistinctFramesOfTheLastSecond) {
  VyrFrameRateTracker t;
  ASSERT_TRUE(VyrFrameRateTrackerConstruct(&t));
  for (uint32_t i = 0; i < 121; ++i) VyrFrameRateTrackerUpdateWithTime(&t, 1000 + i, kStart + i * kMs);
  VyrFrameRateTrackerUpdateWithTime(&t, 1120, kStart + 121 * kMs);  // a duplicate
  EXPECT_EQ(VyrFrameRateTrackerGetRateWithTime(&t, kStart + 121 * kMs), 120u);
  // Frames exactly one second old still count: 60..120 ms.
  EXPECT_EQ(VyrFrameRateTrackerGetRateWithTime(&t, kStart + 1060 * kMs), 61u);
  EXPECT_EQ(VyrFrameRateTrackerGetRateWithTime(&t, kStart + 5000 * kMs), 0u);
  VyrFrameRateTrackerDestruct(&t);
}

TEST(ClockRateTrackerTest, TicksPerSecondAcrossTheWrap) {
  VyrClockRateTracker t;
  VyrClockRateTrackerConstruct(&t, 8);
  uint32_t ts = 0xFFFFFFFFu - 200000;
  for (int i = 0; i < 10; ++i) VyrClockRateTrackerUpdate(&t, ts + i * 9000, kStart + i * 100 * kMs);
  EXPECT_EQ(t.samples.size(), 8u);
  // 9000 ticks every 100 ms make 90000 a second. Only eight of the ten updates are still held,
  // which does not change the result because the spacing is even.
  EXPECT_EQ(VyrClockRateTrackerGetRate(&t, ts + 10 * 9000, kStart + 1000 * kMs), 90000u);
  VyrClockRateTrackerDestruct(&t);
}

}  // namespace
