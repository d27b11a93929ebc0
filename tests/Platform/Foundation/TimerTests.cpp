#include "Platform/Foundation/Timer.h"

#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/RunLoop.h"

namespace {

using plat::RunLoop;
using plat::Timer;
constexpr int64_t kSecond = 1000000000LL;

class TimerTest : public ::testing::Test {
 protected:
  plat::ScopedVirtualClock clock_;
  std::shared_ptr<RunLoop> loop_ = RunLoop::currentRunLoop();
};

TEST_F(TimerTest, OneShotTimerFiresOnceAtItsDateWithItselfAndThenIsInvalid) {
  std::shared_ptr<Timer> seen;
  int fired = 0;
  auto timer = Timer::scheduledTimerWithTimeInterval_repeats_block(
      90 * 60.0, false, [&](const std::shared_ptr<Timer>& t) {
        ++fired;
        seen = t;
      });
  EXPECT_EQ(timer->fireDateNanos(), plat::Clock::monotonicNanos() + 90 * 60 * kSecond);
  EXPECT_EQ(timer->timeInterval(), 0.0);
  plat::VirtualClock::advance(90 * 60 * kSecond - 1);
  loop_->runOnce();
  EXPECT_EQ(fired, 0);
  plat::VirtualClock::advance(1);
  loop_->runOnce();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(seen, timer);
  EXPECT_FALSE(timer->isValid());
  plat::VirtualClock::advance(90 * 60 * kSecond);
  loop_->runOnce();
  EXPECT_EQ(fired, 1);
}

TEST_F(TimerTest, RepeatingTimerSkipsMissedDatesAndStopsWhenInvalidatedFromItsHandler) {
  int fired = 0;
  auto timer = Timer::scheduledTimerWithTimeInterval_repeats_block(10.0, true, [&](const std::shared_ptr<Timer>& t) {
    if (++fired == 3) t->invalidate();
  });
  int64_t first = timer->fireDateNanos();
  plat::VirtualClock::advance(10 * kSecond);
  loop_->runOnce();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(timer->fireDateNanos(), first + 10 * kSecond);
  plat::VirtualClock::advance(35 * kSecond);  // three dates went by: one firing
  loop_->runOnce();
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(timer->fireDateNanos(), first + 40 * kSecond);
  plat::VirtualClock::advance(5 * kSecond);
  loop_->runOnce();
  EXPECT_EQ(fired, 3);
  EXPECT_FALSE(timer->isValid());
  plat::VirtualClock::advance(100 * kSecond);
  EXPECT_EQ(loop_->runOnce(), 0u);
}

TEST_F(TimerTest, FireAndSetFireDate) {
  int fired = 0;
  auto timer = Timer::timerWithFireDate_interval_repeats_block(plat::Clock::monotonicNanos() + 100 * kSecond, 0.0,
                                                               true, [&](auto&) { ++fired; });
  EXPECT_DOUBLE_EQ(timer->timeInterval(), 0.0001) << "a zero interval would spin";
  loop_->addTimer_forMode(timer, RunLoop::kDefaultMode);
  timer->fire();  // now, without moving its date
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(timer->isValid());
  timer->setFireDateNanos(plat::Clock::monotonicNanos() + kSecond);
  plat::VirtualClock::advance(kSecond);
  loop_->runOnce();
  EXPECT_EQ(fired, 2);
  timer->invalidate();
  timer->fire();
  EXPECT_EQ(fired, 2);
}

TEST_F(TimerTest, RepeatingTimerWithAnIntervalBeyondTheClockFiresOnceThenNever) {
  int fired = 0;
  auto timer = Timer::timerWithFireDate_interval_repeats_block(plat::Clock::monotonicNanos() + kSecond, 1e12, true,
                                                               [&](auto&) { ++fired; });
  loop_->addTimer_forMode(timer, RunLoop::kDefaultMode);
  plat::VirtualClock::advance(kSecond);
  loop_->runOnce();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(timer->fireDateNanos(), plat::Clock::kForever);
  plat::VirtualClock::advance(1000000 * kSecond);
  loop_->runOnce();
  EXPECT_EQ(fired, 1);
}

}  // namespace
