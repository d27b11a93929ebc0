// Events: a set before the wait is not lost, auto-reset, time-outs, and the
// timer thread's absolute deadlines.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "ostra/system_wrappers/event_wrapper.h"
#include "ostra/system_wrappers/tick_util.h"

namespace ostra {
namespace {

TEST(EventWrapperTest, SetBeforeWaitIsKeptAndResetsAutomatically) {
  std::unique_ptr<EventWrapper> event(EventWrapper::Create());
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->Set());
  EXPECT_EQ(kEventSignaled, event->Wait(1000));
  // Auto-reset: the second wait finds the event down.
  EXPECT_EQ(kEventTimeout, event->Wait(20));
  event->Set();
  event->Reset();
  EXPECT_EQ(kEventTimeout, event->Wait(0));
}

TEST(EventWrapperTest, ZeroWaitOnDownEventTimesOutAtOnce) {
  std::unique_ptr<EventWrapper> event(EventWrapper::Create());
  const int64_t start = TickTime::MillisecondTimestamp();
  EXPECT_EQ(kEventTimeout, event->Wait(0));
  EXPECT_LT(TickTime::MillisecondTimestamp() - start, 50);
}

TEST(EventWrapperTest, SetFromAnotherThreadWakesAnInfiniteWait) {
  std::unique_ptr<EventWrapper> event(EventWrapper::Create());
  std::thread setter([&] { event->Set(); });
  EXPECT_EQ(kEventSignaled, event->Wait(0xFFFFFFFF));
  setter.join();
}

TEST(EventWrapperTest, PeriodicTimerDoesNotDriftAndKeepsItsPeriod) {
  std::unique_ptr<EventWrapper> event(EventWrapper::Create());
  ASSERT_TRUE(event->StartTimer(true, 10));
  // A running periodic timer refuses a new period.
  EXPECT_FALSE(event->StartTimer(true, 50));
  const int64_t start = TickTime::MillisecondTimestamp();
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(kEventSignaled, event->Wait(1000));
    // The waiter's own delay must not push later periods back.
    if (i % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  const int64_t elapsed = TickTime::MillisecondTimestamp() - start;
  EXPECT_GE(elapsed, 280);
  EXPECT_LT(elapsed, 450);
  EXPECT_TRUE(event->StopTimer());
  EXPECT_EQ(kEventTimeout, event->Wait(40));
}

TEST(EventWrapperTest, OneShotTimerSetsOnceAndCanBeRestarted) {
  std::unique_ptr<EventWrapper> event(EventWrapper::Create());
  ASSERT_TRUE(event->StartTimer(false, 20));
  EXPECT_EQ(kEventSignaled, event->Wait(1000));
  EXPECT_EQ(kEventTimeout, event->Wait(80));
  // A one-shot timer takes a new period and counts it from now.
  EXPECT_TRUE(event->StartTimer(false, 30));
  EXPECT_EQ(kEventSignaled, event->Wait(1000));
  EXPECT_EQ(kEventTimeout, event->Wait(80));
}

TEST(ClockTest, NtpIsTheWallClockFrom1900AndMonotonicClockAdvances) {
  uint32_t secs = 0, frac = 0;
  Clock::GetRealTimeClock()->CurrentNtp(secs, frac);
  const uint64_t unixNow = static_cast<uint64_t>(time(nullptr));
  EXPECT_NEAR(static_cast<double>(secs), static_cast<double>(unixNow + kNtpJan1970), 2.0);
  EXPECT_EQ(Clock::GetRealTimeClock(), Clock::GetRealTimeClock());
  const int64_t before = Clock::GetRealTimeClock()->TimeInMicroseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(Clock::GetRealTimeClock()->TimeInMicroseconds() - before, 5000);
}

}  // namespace
}  // namespace ostra
