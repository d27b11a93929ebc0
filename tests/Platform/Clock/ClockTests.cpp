/*
 * Checks the real clock, the virtual clock that a ScopedVirtualClock puts in its place, and the
 * waits and listeners that follow them. Under the virtual clock time stands still until a test
 * advances it, so hours pass at once and a deadline is met exactly when the test says so.
 */
#include "Platform/Clock/Clock.h"
#include "Platform/Clock/ClockWait.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(ClockTest, RealClockMovesForwardAndWallIsNear1970Offset) {
  int64_t a = plat::Clock::monotonicNanos();
  int64_t b = plat::Clock::monotonicNanos();
  EXPECT_LE(a, b);
  // 1.6e15 microseconds after 1970 falls in September 2020; a wall clock with another epoch or
  // unit would miss it.
  EXPECT_GT(plat::Clock::wallMicros(), 1600000000000000LL);
  EXPECT_FALSE(plat::Clock::isVirtual());
}

TEST(ClockTest, VirtualTimeMovesOnlyByAdvance) {
  plat::ScopedVirtualClock clock(5000000000LL);
  EXPECT_EQ(plat::Clock::monotonicNanos(), 5000000000LL);
  int64_t wall = plat::Clock::wallMicros();
  // Real time passes here, and the virtual clock must not notice.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(plat::Clock::monotonicNanos(), 5000000000LL);
  plat::VirtualClock::advanceSeconds(3600);
  EXPECT_EQ(plat::Clock::monotonicNanos(), 5000000000LL + 3600LL * 1000000000LL);
  EXPECT_EQ(plat::Clock::wallMicros(), wall + 3600LL * 1000000LL);
}

TEST(ClockTest, VirtualWaitEndsWhenDeadlinePassesNotBefore) {
  plat::ScopedVirtualClock clock;
  std::mutex m;
  std::condition_variable cv;
  std::atomic<int> state{0};
  // Taken before the thread starts, so the advances of 9 and 1 seconds land exactly on it:
  // reaching the deadline is enough to end the wait.
  int64_t deadline = plat::Clock::monotonicNanos() + 10LL * 1000000000LL;
  std::thread waiter([&] {
    std::unique_lock<std::mutex> lock(m);
    state = 1;
    bool result = plat::ClockWait::waitUntil(cv, lock, deadline, [] { return false; });
    EXPECT_FALSE(result);
    state = 2;
  });
  while (state.load() != 1) std::this_thread::yield();
  plat::VirtualClock::advanceSeconds(9);
  // Gives a waiter that wrongly wakes at 9 seconds the real time to show it.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(state.load(), 1);
  plat::VirtualClock::advanceSeconds(1);
  waiter.join();
  EXPECT_EQ(state.load(), 2);
}

TEST(ClockTest, WaitReturnsWhenPredicateBecomesTrue) {
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  std::thread setter([&] {
    std::lock_guard<std::mutex> lock(m);
    ready = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(m);
  // Either thread may get the mutex first; if the setter does, its notification is already past
  // and only the predicate tells.
  EXPECT_TRUE(plat::ClockWait::waitUntil(cv, lock, plat::Clock::kForever, [&] { return ready; }));
  lock.unlock();
  setter.join();
}

TEST(ClockTest, ListenersHearAdvancesUntilRemoved) {
  plat::ScopedVirtualClock clock;
  std::atomic<int> calls{0};
  uint64_t token = plat::Clock::addListener([&] { ++calls; });
  plat::VirtualClock::advance(1);
  // Read straight after the advance, so listeners must have been called before it returns.
  EXPECT_EQ(calls.load(), 1);
  plat::Clock::removeListener(token);
  plat::VirtualClock::advance(1);
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
