/*
 * Exercises delayed blocks on serial and main queues, mostly against a virtual clock that the test
 * moves by hand, so hours pass without waiting. A block appends its name to a list or sets a flag;
 * advancing the clock hands the due blocks to their queue, and a sync or a pump lets them run
 * before the result is compared. Without that step a check could come before the block had run.
 * One test measures a real delay, and another switches clocks while delays are pending.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/Queue.h"

namespace {

using plat::DispatchQueue;
using plat::kNanosPerSecond;

// Times here are int64_t nanoseconds.
constexpr int64_t kHour = 3600 * kNanosPerSecond;

class DelayedDispatchTest : public ::testing::Test {
 protected:
  plat::ScopedVirtualClock clock_;
  // Blocks on a serial queue append from another thread than the one that compares, so ran_ is
  // read and written under this lock.
  std::mutex mutex_;
  std::vector<std::string> ran_;

  // The name is captured by copy, because the block runs after record() has returned.
  plat::Block record(std::string name) {
    return [this, name] {
      std::lock_guard<std::mutex> lock(mutex_);
      ran_.push_back(name);
    };
  }
  // Returns a copy, so the comparison happens after the lock is released.
  std::vector<std::string> ran() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ran_;
  }
};

TEST_F(DelayedDispatchTest, ABlockAtADeadlineRunsWhenTheClockReachesItNotLater) {
  auto queue = DispatchQueue::serialQueueWithLabel("deadlines");
  const int64_t start = plat::Clock::monotonicNanos();
  // "2s" goes in before "1s", so the order of the results comes from the deadlines and not from
  // submission.
  queue->asyncAt(start + 2 * kNanosPerSecond, record("2s"));
  queue->asyncAt(start + kNanosPerSecond, record("1s"));
  queue->asyncAt(start - 1, record("past"));
  queue->asyncAt(start, record("now"));
  queue->asyncAt(plat::Clock::kForever, record("never"));
  // The empty block queues behind what is already due, so the return of the sync means those
  // blocks have run.
  queue->syncForTesting([] {});
  EXPECT_EQ(ran(), (std::vector<std::string>{"past", "now"}));
  // Time that passes before a block is handed over does not move its
  // deadline.
  plat::VirtualClock::advance(kNanosPerSecond / 2);
  // The clock stands at start + 0.5 s here. The next half second brings it to start + 1 s exactly,
  // which makes "1s" due and leaves this block 1 ns short.
  queue->asyncAt(start + kNanosPerSecond + 1, record("1s+1"));
  plat::VirtualClock::advance(kNanosPerSecond / 2);
  queue->syncForTesting([] {});
  EXPECT_EQ(ran().back(), "1s");
  plat::VirtualClock::advance(1);
  queue->syncForTesting([] {});
  EXPECT_EQ(ran().back(), "1s+1");
  // Leads from start + 1 s + 1 ns to start + 2 s - 1 ns, the last instant at which "2s" must still
  // be waiting.
  plat::VirtualClock::advance(kNanosPerSecond - 2);
  queue->syncForTesting([] {});
  EXPECT_EQ(ran().back(), "1s+1");
  plat::VirtualClock::advance(1);
  queue->syncForTesting([] {});
  EXPECT_EQ(ran(), (std::vector<std::string>{"past", "now", "1s", "1s+1", "2s"}));
  plat::VirtualClock::advance(100 * kHour);
  queue->syncForTesting([] {});
  EXPECT_EQ(ran().size(), 5u) << "a block for ever is never run";
}

TEST_F(DelayedDispatchTest, DelayedBlocksRunInDeadlineOrderAsVirtualTimeAdvances) {
  auto queue = DispatchQueue::serialQueueWithLabel("syncQueue");
  queue->asyncAfter(3 * kHour, record("3h"));
  queue->asyncAfter(kNanosPerSecond, record("1s"));
  queue->asyncAfter(2 * kHour, record("2h-a"));
  queue->asyncAfter(2 * kHour, record("2h-b"));  // same deadline: submission order
  // A negative delay is due at once, like zero.
  queue->asyncAfter(-5, record("negative"));
  queue->asyncAfter(0, record("zero"));
  // Seven blocks are submitted and the final count is six: this one must not run, however far the
  // clock moves.
  queue->asyncAfter(INT64_MAX, record("never"));

  // Each advance has enqueued what became due by the time it returns, so a
  // sync right after it sees those blocks run, without any real waiting.
  queue->syncForTesting([] {});
  EXPECT_EQ(ran(), (std::vector<std::string>{"negative", "zero"}));
  plat::VirtualClock::advance(kNanosPerSecond - 1);
  queue->syncForTesting([] {});
  EXPECT_EQ(ran().size(), 2u);
  plat::VirtualClock::advance(1);
  queue->syncForTesting([] {});
  EXPECT_EQ(ran().back(), "1s");
  // The total is now 2 h 1 s: past both two-hour blocks, short of "3h".
  plat::VirtualClock::advance(2 * kHour);
  queue->syncForTesting([] {});
  EXPECT_EQ(ran(), (std::vector<std::string>{"negative", "zero", "1s", "2h-a", "2h-b"}));
  plat::VirtualClock::advance(10 * kHour);
  queue->syncForTesting([] {});
  EXPECT_EQ(ran().back(), "3h");
  EXPECT_EQ(ran().size(), 6u);
}

TEST_F(DelayedDispatchTest, OneLargeAdvanceEnqueuesEverythingInDeadlineOrderOnTheMainQueue) {
  auto main = DispatchQueue::mainQueue();
  main->asyncAfter(kHour, record("1h"));
  main->asyncAfter(kNanosPerSecond / 1000, record("1ms"));
  main->asyncAfter(30 * kNanosPerSecond, record("30s"));
  EXPECT_EQ(plat::pumpMainQueueUntilIdle(), 0u);
  plat::VirtualClock::advance(2 * kHour);
  // One pump runs all three, since the advance had queued them before the pump began.
  EXPECT_EQ(plat::pumpMainQueue(), 3u);
  EXPECT_EQ(ran(), (std::vector<std::string>{"1ms", "30s", "1h"}));
}

TEST_F(DelayedDispatchTest, DelayedAndImmediateBlocksShareTheQueueInOrder) {
  // A delayed block that became due queues behind what was already there.
  auto main = DispatchQueue::mainQueue();
  main->asyncAfter(kNanosPerSecond, record("delayed"));
  main->async(record("first"));
  plat::VirtualClock::advance(kNanosPerSecond);
  main->async(record("after"));
  plat::pumpMainQueue();
  EXPECT_EQ(ran(), (std::vector<std::string>{"first", "delayed", "after"}));
}

TEST_F(DelayedDispatchTest, QueueStaysAliveUntilItsDelayedBlockRan) {
  std::weak_ptr<DispatchQueue> weak;
  std::atomic<bool> ran{false};
  {
    auto queue = DispatchQueue::serialQueueWithLabel("delayedOwner");
    weak = queue;
    // Once the local handle is gone, the pending block is what keeps the queue alive.
    queue->asyncAfter(10 * kNanosPerSecond, [&] { ran = true; });
  }
  EXPECT_FALSE(weak.expired());
  plat::VirtualClock::advance(10 * kNanosPerSecond);
  // The queue may already be released if its block has finished, so a failed lock is no error;
  // otherwise the sync waits for the block.
  if (auto queue = weak.lock()) queue->syncForTesting([] {});
  EXPECT_TRUE(ran.load());
}

TEST(DelayedDispatchRealClockTest, DelayIsHonouredOnTheRealClock) {
  auto queue = DispatchQueue::serialQueueWithLabel("real");
  std::atomic<int64_t> ranAt{0};
  // Read before the block is posted, so the measured span cannot come out shorter than the delay
  // itself.
  int64_t start = plat::Clock::monotonicNanos();
  queue->asyncAfter(20 * plat::kNanosPerMillisecond, [&] { ranAt = plat::Clock::monotonicNanos(); });
  // Zero means not run yet. The poll gives up after 2000 sleeps of 1 ms, at least two seconds,
  // instead of hanging.
  for (int i = 0; i < 2000 && ranAt.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_NE(ranAt.load(), 0);
  EXPECT_GE(ranAt.load() - start, 20 * plat::kNanosPerMillisecond);
}

}  // namespace

namespace {

TEST(DelayedDispatchClockSwitchTest, PendingDelaysKeepTheirRemainingTimeAcrossClockSwitches) {
  auto queue = DispatchQueue::serialQueueWithLabel("switch");
  // Held by the blocks themselves: the hour-long one outlives this test.
  auto postedReal = std::make_shared<std::atomic<bool>>(false);
  auto hour = std::make_shared<std::atomic<bool>>(false);
  auto shortOne = std::make_shared<std::atomic<bool>>(false);
  queue->asyncAfter(10 * kNanosPerSecond, [postedReal] { *postedReal = true; });
  {
    plat::ScopedVirtualClock clock;
    queue->asyncAfter(kHour, [hour] { *hour = true; });
    queue->asyncAfter(20 * plat::kNanosPerMillisecond, [shortOne] { *shortOne = true; });
    // Posted on the real clock, it waits its ten seconds in virtual time.
    plat::VirtualClock::advance(10 * kNanosPerSecond - kNanosPerSecond / 10);
    // 9.9 s of the ten have passed. The margin of 0.1 s on either side leaves room for the real
    // time spent before the switch to the virtual clock.
    queue->syncForTesting([] {});
    EXPECT_FALSE(postedReal->load());
    plat::VirtualClock::advance(kNanosPerSecond / 5);
    queue->syncForTesting([] {});
    EXPECT_TRUE(postedReal->load());
    EXPECT_TRUE(shortOne->load());
    // No advance follows, so this block is still pending when the virtual clock goes out of scope
    // and has to finish its wait in real time. Until it runs, shortOne stays true.
    queue->asyncAfter(20 * plat::kNanosPerMillisecond, [shortOne] { *shortOne = false; });
  }
  // Back on the real clock nothing fires at once; the 20 ms block fires 20 ms on.
  queue->syncForTesting([] {});
  EXPECT_FALSE(hour->load());
  for (int i = 0; i < 2000 && shortOne->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(shortOne->load());
  EXPECT_FALSE(hour->load());
}

}  // namespace
