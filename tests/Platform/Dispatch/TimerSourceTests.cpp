/*
 * Drives timer sources with a virtual clock, so that hours pass without waiting. A test sets a
 * handler and a schedule, resumes the source and advances the clock; a firing that comes due goes
 * onto the source's queue, and the handler has run for certain only once that queue is drained.
 * The main queue is pumped by hand, and a serial queue is drained by an empty synchronous block.
 * The concurrent queue has no such barrier here, so its test polls atomics in real time.
 */
#include "Platform/Dispatch/TimerSource.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"

namespace {

using plat::DispatchQueue;
using plat::DispatchTimerSource;
using plat::kNanosPerSecond;

class TimerSourceTest : public ::testing::Test {
 protected:
  // Declared before the queue, so the virtual clock is constructed first and destroyed last.
  plat::ScopedVirtualClock clock_;
  std::shared_ptr<DispatchQueue> main_ = DispatchQueue::mainQueue();
};

TEST_F(TimerSourceTest, OneShotFiresOnceAtItsDeadlineAndOnlyAfterResume) {
  auto source = DispatchTimerSource::timerSourceWithQueue(main_);
  int fired = 0;
  source->setEventHandler([&] { ++fired; });
  source->setTimer(10 * kNanosPerSecond);
  plat::VirtualClock::advance(20 * kNanosPerSecond);
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(fired, 0) << "sources start suspended";

  // Set afresh because 20 seconds have passed: the first deadline, at 10, is already behind, while
  // this one falls at 30.
  source->setTimer(10 * kNanosPerSecond);
  source->resume();
  // One nanosecond short of the deadline must not fire; the single nanosecond added next reaches
  // it exactly, and that is enough.
  plat::VirtualClock::advance(10 * kNanosPerSecond - 1);
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(fired, 0);
  plat::VirtualClock::advance(1);
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(fired, 1);
  plat::VirtualClock::advance(100 * kNanosPerSecond);
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(source->fireCount(), 1u);
}

TEST_F(TimerSourceTest, CancelledSourceNeverRunsItsHandlerAndReleasesIt) {
  struct Case {
    const char* name;
    bool cancelAfterDue;  // the firing already sits on the queue when cancelled
  };
  for (Case c : {Case{"before due", false}, Case{"firing enqueued", true}}) {
    SCOPED_TRACE(c.name);
    auto source = DispatchTimerSource::timerSourceWithQueue(main_);
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> weakToken = token;
    bool fired = false;
    // The handler now holds the only strong reference to the token, so `weakToken` expires exactly
    // when the handler is destroyed.
    source->setEventHandler([&fired, token = std::move(token)] { fired = true; });
    source->setTimer(5 * kNanosPerSecond);
    source->resume();
    if (c.cancelAfterDue) {
      plat::VirtualClock::advance(5 * kNanosPerSecond);
      // Nothing has pumped the main queue yet, so the firing is waiting there and has not run.
      EXPECT_EQ(main_->pendingCount(), 1u);
    }
    source->cancel();
    EXPECT_TRUE(source->isCancelled());
    // Checked before the queue is pumped: cancelling must itself let go of the handler, even with
    // a firing still queued.
    EXPECT_TRUE(weakToken.expired());
    plat::VirtualClock::advance(10 * kNanosPerSecond);
    plat::pumpMainQueueUntilIdle();
    EXPECT_FALSE(fired);
  }
}

TEST_F(TimerSourceTest, RepeatingTimerFiresEveryIntervalAndCoalescesMissedFirings) {
  auto queue = DispatchQueue::serialQueueWithLabel("repeat");
  auto source = DispatchTimerSource::timerSourceWithQueue(queue);
  std::atomic<int> fired{0};
  source->setEventHandler([&] { ++fired; });
  source->setTimer(kNanosPerSecond, kNanosPerSecond);
  source->resume();
  for (int i = 1; i <= 3; ++i) {
    plat::VirtualClock::advance(kNanosPerSecond);
    // The queue is serial, so this empty block runs after the firing queued before it, and the
    // count can then be read.
    queue->syncForTesting([] {});
    EXPECT_EQ(fired.load(), i);
  }
  // An hour at once is one firing, then the schedule goes on from now.
  plat::VirtualClock::advance(3600 * kNanosPerSecond);
  queue->syncForTesting([] {});
  EXPECT_EQ(fired.load(), 4);
  // The late firing came at second 3603, so the next is due at 3604, one interval later.
  plat::VirtualClock::advance(kNanosPerSecond);
  queue->syncForTesting([] {});
  EXPECT_EQ(fired.load(), 5);
  source->suspend();
  // Five intervals pass while suspended, yet the resume below delivers one firing for them, taking
  // the count from 5 to 6.
  plat::VirtualClock::advance(5 * kNanosPerSecond);
  queue->syncForTesting([] {});
  EXPECT_EQ(fired.load(), 5);
  source->resume();  // the firing missed while suspended is delivered
  queue->syncForTesting([] {});
  EXPECT_EQ(fired.load(), 6);
  source->cancel();
  plat::VirtualClock::advance(5 * kNanosPerSecond);
  queue->syncForTesting([] {});
  EXPECT_EQ(fired.load(), 6);
}

TEST_F(TimerSourceTest, ArmedSourceKeepsItselfAliveAfterItsOwnerLetsGo) {
  std::weak_ptr<DispatchTimerSource> weak;
  bool fired = false;
  {
    auto source = DispatchTimerSource::timerSourceWithQueue(main_);
    weak = source;
    source->setEventHandler([&] { fired = true; });
    source->setTimer(60 * kNanosPerSecond);
    source->resume();
  }
  // The test's only strong reference went with the scope above, so the armed source must be kept
  // alive from elsewhere until it fires.
  EXPECT_FALSE(weak.expired());
  plat::VirtualClock::advance(60 * kNanosPerSecond);
  plat::pumpMainQueueUntilIdle();
  EXPECT_TRUE(fired);
  EXPECT_TRUE(weak.expired()) << "a one-shot source is let go after its last firing";
}

TEST_F(TimerSourceTest, RearmingReplacesTheSchedule) {
  auto source = DispatchTimerSource::timerSourceWithQueue(main_);
  int fired = 0;
  source->setEventHandler([&] { ++fired; });
  source->setTimer(5 * kNanosPerSecond);
  source->resume();
  // At second 4 the deadline moves from 5 to 9. The next advance stops at 8, past the old
  // deadline, and must fire nothing.
  plat::VirtualClock::advance(4 * kNanosPerSecond);
  source->setTimer(5 * kNanosPerSecond);
  plat::VirtualClock::advance(4 * kNanosPerSecond);
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(fired, 0);
  plat::VirtualClock::advance(kNanosPerSecond);
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(fired, 1);
  source->cancel();
}

TEST_F(TimerSourceTest, RepeatingIntervalBeyondTheClockFiresOnceThenNever) {
  auto source = DispatchTimerSource::timerSourceWithQueue(main_);
  int fired = 0;
  source->setEventHandler([&] { ++fired; });
  // The first firing is at one second; adding INT64_MAX to that exceeds a signed 64-bit count. The
  // next deadline must not wrap round to a time already past, which would fire again at once.
  source->setTimer(kNanosPerSecond, INT64_MAX);
  source->resume();
  plat::VirtualClock::advance(kNanosPerSecond);
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(fired, 1);
  plat::VirtualClock::advance(1000000 * kNanosPerSecond);
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(fired, 1);
}

// On a concurrent queue a firing that comes due while the handler still
// runs must wait for it, not start a second run beside it.
TEST_F(TimerSourceTest, HandlerNeverRunsBesideItselfOnAConcurrentQueue) {
  auto source = DispatchTimerSource::timerSourceWithQueue(DispatchQueue::globalQueue());
  std::atomic<int> running{0}, overlaps{0}, runs{0};
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  source->setEventHandler([&] {
    if (++running > 1) ++overlaps;
    // Only the first run blocks, so the clock can be advanced while a handler is known to be
    // running.
    if (++runs == 1) {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return release; });
    }
    --running;
  });
  source->setTimer(kNanosPerSecond, kNanosPerSecond);
  source->resume();
  plat::VirtualClock::advance(kNanosPerSecond);
  while (runs.load() == 0) std::this_thread::yield();
  for (int i = 0; i < 3; ++i) plat::VirtualClock::advance(kNanosPerSecond);
  // A second run would start at once on another pool thread.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Three more intervals have come due by now, but none of them counts as a firing while the first
  // run is still inside the handler.
  EXPECT_EQ(source->fireCount(), 1u);
  {
    std::lock_guard<std::mutex> lock(m);
    // Set under the mutex, so the waiting handler cannot miss the change between testing `release`
    // and going to sleep.
    release = true;
  }
  cv.notify_all();
  // Bounded to roughly five seconds of real time, so a second run that never comes fails the check
  // below instead of hanging.
  for (int i = 0; i < 5000 && runs.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(runs.load(), 2) << "the firings that came due meanwhile run once, afterwards";
  source->cancel();
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
