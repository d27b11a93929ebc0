/*
 * Checks millisecond time arithmetic, the clocks under virtual time, and the rate tracker and
 * limiter with times the tests supply.
 */
#include "libdrellmobile/base/timeutils.h"

#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/ratetracker.h"
#include "libdrellmobile/base/timing.h"

namespace drell_base {
namespace {

TEST(TimeUtilsTest, ComparisonsAreWrapSafe) {
  uint32_t before = 0xFFFFFFFFu - 15;  // 16 ms before the wrap
  uint32_t after = 16;                 // 16 ms after it
  EXPECT_TRUE(TimeIsLater(before, after));
  EXPECT_FALSE(TimeIsLater(after, before));
  // Computed modulo 2^32 and read as signed: 16 - 0xFFFFFFF0 gives 32.
  EXPECT_EQ(TimeDiff(after, before), 32);
  EXPECT_EQ(TimeDiff(before, after), -32);
  EXPECT_FALSE(TimeIsLater(after, after));
}

TEST(TimeUtilsTest, ClocksFollowTheVirtualClock) {
  plat::ScopedVirtualClock clock(5 * 1000000000LL);
  EXPECT_EQ(Time(), 5000u);
  EXPECT_EQ(TimeAfter(250), 5250u);
  // The virtual clock counts nanoseconds, so this is 1.5 s.
  plat::VirtualClock::advance(1500 * 1000000LL);
  EXPECT_EQ(Time(), 6500u);
  EXPECT_EQ(TimeUntil(7000), 500);
  Timing timing;
  EXPECT_DOUBLE_EQ(timing.TimerNow(), 6.5);
}

class FakeClockRateTracker : public RateTracker {
 public:
  uint32_t now = 1000;

 protected:
  uint32_t Time() const override { return now; }
};

TEST(RateTrackerTest, RateOverWholeSecondsKeepsTheFraction) {
  FakeClockRateTracker tracker;
  EXPECT_EQ(tracker.units_second(), 0u);  // first call sets the reference
  tracker.Update(2500);
  tracker.now += 2500;
  EXPECT_EQ(tracker.units_second(), 1000u);
  // The reference moved by 2 s: 500 ms and 500 units are carried over.
  tracker.now += 500;
  // The reference is now 3000 and the time 4000: the 500 carried units over one second give 500.
  EXPECT_EQ(tracker.units_second(), 500u);
  EXPECT_EQ(tracker.total_units(), 2500u);
}

TEST(RateLimiterTest, PeriodLimit) {
  RateLimiter limiter(100, 1.0);
  EXPECT_TRUE(limiter.CanUse(60, 5.0));
  limiter.Use(60, 5.0);
  EXPECT_FALSE(limiter.CanUse(60, 5.0));
  // 60 + 40 reaches the limit of 100 exactly, which is still allowed.
  EXPECT_TRUE(limiter.CanUse(40, 5.5));
  EXPECT_TRUE(limiter.CanUse(60, 6.1));  // past the period end
  // More than a whole period's allowance is refused even in a fresh period.
  EXPECT_FALSE(limiter.CanUse(101, 7.0));
}

}  // namespace
}  // namespace drell_base
