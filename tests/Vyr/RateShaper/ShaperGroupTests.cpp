// The media session's shaper group on the virtual clock: which entries
// exist, what index 5 reaches, the erase across queues and the statistics
// trackers with their stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Vyr/RateShaper/VyrRateShaperGroup.h"
#include "tests/Vyr/ManualTimerManager.h"

namespace {

constexpr int64_t kMs = 1000000;

struct Counts {
  std::vector<intptr_t> sent, dropped;
};
int Sent(void* user, void* packet, uint32_t, uint32_t) {
  static_cast<Counts*>(user)->sent.push_back(reinterpret_cast<intptr_t>(packet));
  return 0;
}
void Dropped(void* user, void* packet) { static_cast<Counts*>(user)->dropped.push_back(reinterpret_cast<intptr_t>(packet)); }

class ShaperGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(VyrRateShaperInitialize());
    const VyrRateShaperConfig configs[3] = {VyrRateShaperDefaultConfig(0), VyrRateShaperDefaultConfig(1),
                                            VyrRateShaperDefaultConfig(2)};
    group = VyrRateShaperGroupConstruct(&timers, &counts, Sent, Dropped, configs);
    ASSERT_TRUE(group);
  }
  void TearDown() override { VyrRateShaperGroupDestruct(std::move(group)); }
  bool Feed(uint32_t media, intptr_t id, uint32_t queue = VYR_RATE_SHAPER_NORM, uint32_t srcId = 1,
            uint32_t rtpTs = 0) {
    return VyrRateShaperGroupFeed(group.get(), media, reinterpret_cast<void*>(id), 1000, rtpTs ? rtpTs : 100 + id,
                                  static_cast<uint16_t>(id), queue, 2, srcId);
  }

  plat::ScopedVirtualClock clock;
  rellix::test::ManualTimerManager timers;
  Counts counts;
  std::unique_ptr<VyrRateShaperGroup> group;
};

TEST_F(ShaperGroupTest, EntriesByMediaType) {
  // Video and data shape; audio's capacity 0 gives a present but disabled
  // shaper; 3 and 4 do not exist.
  for (uint32_t media : {0u, 1u, 2u}) EXPECT_NE(VyrRateShaperGroupGetShaper(group.get(), media), nullptr) << media;
  for (uint32_t media : {3u, 4u, 5u}) EXPECT_EQ(VyrRateShaperGroupGetShaper(group.get(), media), nullptr) << media;
  EXPECT_TRUE(Feed(0, 1));
  EXPECT_FALSE(Feed(1, 2));
  EXPECT_TRUE(Feed(2, 3));
  EXPECT_FALSE(Feed(3, 4));
  EXPECT_FALSE(Feed(4, 5));
  VyrRateShaperGroupSetAvailableBandwidth(group.get(), 0, 500000);
  VyrRateShaperGroupSetAvailableBandwidth(group.get(), 4, 7);
  EXPECT_EQ(VyrRateShaperGroupGetAvailableBandwidth(group.get(), 0), 500000u);
  EXPECT_EQ(VyrRateShaperGroupGetAvailableBandwidth(group.get(), 2), 100000000u);
  EXPECT_EQ(VyrRateShaperGroupGetAvailableBandwidth(group.get(), 4), 0u);
  EXPECT_EQ(VyrRateShaperGroupGetQueueDelay(group.get(), 3, VYR_RATE_SHAPER_NORM, 0, 0, plat::Clock::monotonicNanos()), 0u);
}

// Category-2 packets of source 7 in all three queues: the erase takes those
// before the protected one and spares it and the other source.
TEST_F(ShaperGroupTest, EraseSourceReachesEveryQueueButSparesTheProtectedPacket) {
  VyrRateShaperGroupSetAvailableBandwidth(group.get(), 0, 8000);  // one packet a second: all stay queued
  ASSERT_TRUE(Feed(0, 1, VYR_RATE_SHAPER_LOW, 7));
  ASSERT_TRUE(Feed(0, 2, VYR_RATE_SHAPER_NORM, 7));
  ASSERT_TRUE(Feed(0, 3, VYR_RATE_SHAPER_HIGH, 7, 555));
  ASSERT_TRUE(Feed(0, 4, VYR_RATE_SHAPER_NORM, 8));
  const uint32_t before = counts.sent.size();
  EXPECT_EQ(VyrRateShaperGroupEraseSource(group.get(), 0, 7, 555, 3), 2u);
  EXPECT_EQ(VyrRateShaperGroupEraseSource(group.get(), 3, 7, 0, 0), 0u);
  timers.AdvanceBy(10000 * kMs);
  std::vector<intptr_t> sent(counts.sent.begin() + before, counts.sent.end());
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<intptr_t>{3, 4}));
}

TEST_F(ShaperGroupTest, StopAllStopsEveryShaperAndTheStatistics) {
  const int64_t t0 = plat::Clock::monotonicNanos();
  VyrRateShaperGroupUpdateRate(group.get(), 0, 3, 400000, t0);
  VyrRateShaperGroupUpdateRate(group.get(), 5, 9, 800000, t0);
  VyrRateShaperGroupUpdateRate(group.get(), 4, 0, 1000, t0);  // entry never built
  plat::VirtualClock::advance(500 * kMs);
  const int64_t t1 = plat::Clock::monotonicNanos();
  // Slot 3 of video and the all-media tracker, which any other pair (0, 9)
  // reaches as well; the video's other slots saw nothing.
  EXPECT_GT(VyrRateShaperGroupGetRate(group.get(), 0, 3, t1), 0u);
  EXPECT_EQ(VyrRateShaperGroupGetRate(group.get(), 0, 4, t1), 0u);
  const uint32_t all = VyrRateShaperGroupGetRate(group.get(), 5, 9, t1);
  EXPECT_GT(all, VyrRateShaperGroupGetRate(group.get(), 0, 3, t1));
  EXPECT_EQ(VyrRateShaperGroupGetRate(group.get(), 0, 9, t1), all);
  EXPECT_EQ(VyrRateShaperGroupGetRate(group.get(), 4, 0, t1), 0u);

  // Stopping one entry leaves the others and the statistics running.
  VyrRateShaperGroupStop(group.get(), 2);
  EXPECT_FALSE(Feed(2, 1));
  EXPECT_TRUE(Feed(0, 2));
  EXPECT_EQ(VyrRateShaperGroupGetRate(group.get(), 5, 9, t1), all);
  VyrRateShaperGroupStart(group.get(), 2);
  EXPECT_TRUE(Feed(2, 3));

  VyrRateShaperGroupStop(group.get(), VYR_RATE_SHAPER_GROUP_MEDIA);
  EXPECT_FALSE(Feed(0, 4));
  EXPECT_FALSE(Feed(2, 5));
  EXPECT_EQ(VyrRateShaperGroupGetRate(group.get(), 0, 3, t1), 0u);
  EXPECT_EQ(VyrRateShaperGroupGetRate(group.get(), 5, 9, t1), 0u);
  VyrRateShaperGroupUpdateRate(group.get(), 5, 9, 800000, t1);
  // The next releases flush what was queued to the drop callback.
  timers.AdvanceBy(1000 * kMs);
  EXPECT_EQ(counts.dropped.size() + counts.sent.size(), 2u);
}

TEST(ShaperGroup, FailedConstructionLeavesNothing) {
  ASSERT_TRUE(VyrRateShaperInitialize());
  const VyrRateShaperConfig configs[3] = {VyrRateShaperDefaultConfig(0), VyrRateShaperDefaultConfig(1),
                                          VyrRateShaperDefaultConfig(2)};
  // No timer manager: the video shaper cannot be built.
  EXPECT_EQ(VyrRateShaperGroupConstruct(nullptr, nullptr, Sent, Dropped, configs), nullptr);
}

}  // namespace
