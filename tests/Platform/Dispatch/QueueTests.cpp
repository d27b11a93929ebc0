/*
 * Checks the promises of dispatch queues: order and mutual exclusion on serial queues, shared
 * targets, the current queue, the thread pool, lifetime, and the aborts on certain deadlocks.
 * Blocks record what they see in counters or plain variables, latches force the interleaving a
 * test needs, and a sync at the end waits for the queued work. Plain variables are written by
 * blocks and read once a sync or latch has shown that those blocks ran.
 */
#include "Platform/Dispatch/Queue.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Dispatch/MainLoop.h"
#include "tests/Support/Latch.h"

namespace {

using plat::DispatchQueue;

using rellix::test::Latch;

TEST(DispatchQueueTest, AsyncToOwnSerialQueueRunsAfterTheRunningBlockReturns) {
  auto queue = DispatchQueue::serialQueueWithLabel("syncQueue");
  std::vector<std::string> trace;  // touched only on the queue
  queue->async([&] {
    trace.push_back("outer begin");
    queue->async([&] { trace.push_back("inner"); });
    // Give a wrongly inline or concurrent run every chance to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    trace.push_back("outer end");
  });
  queue->syncForTesting([] {});  // the outer block is done: the inner one is queued
  // The first sync was queued before or behind "inner", depending on how far the outer block had
  // come. By its return "inner" is queued, so this second one is sure to come after it.
  queue->syncForTesting([] {});
  EXPECT_EQ(trace, (std::vector<std::string>{"outer begin", "outer end", "inner"}));
}

TEST(DispatchQueueTest, SerialQueueKeepsFifoOrderPerProducer) {
  auto queue = DispatchQueue::serialQueueWithLabel("fifo");
  constexpr int kProducers = 4, kPerProducer = 5000;
  // Starts at -1 so that the first block of a producer passes the same test as the rest: for i = 0
  // the expected predecessor is 0 - 1 = -1.
  std::vector<int> last(kProducers, -1);
  std::atomic<int> outOfOrder{0}, concurrent{0}, maxConcurrent{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        queue->async([&, p, i] {
          // Counts the blocks now inside; on a serial queue this is 1 each time.
          int now = ++concurrent;
          maxConcurrent = std::max(maxConcurrent.load(), now);
          // Order is checked per producer, as blocks of different producers may interleave freely.
          // The vector needs no lock while the queue runs one block at a time.
          if (last[p] != i - 1) ++outOfOrder;
          last[p] = i;
          --concurrent;
        });
      }
    });
  }
  for (auto& t : producers) t.join();
  // The producers are joined, so all 20000 blocks are already queued ahead of this one.
  queue->syncForTesting([] {});
  EXPECT_EQ(outOfOrder.load(), 0);
  EXPECT_EQ(maxConcurrent.load(), 1);
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(last[p], kPerProducer - 1);
}

TEST(DispatchQueueTest, QueuesTargetingOneSerialQueueNeverOverlap) {
  auto target = DispatchQueue::serialQueueWithLabel("target");
  auto a = DispatchQueue::serialQueueWithLabel_targetQueue("a", target);
  auto b = DispatchQueue::serialQueueWithLabel_targetQueue("b", target);
  EXPECT_EQ(a->targetQueue(), target);
  std::atomic<int> inside{0}, overlaps{0}, ran{0};
  auto work = [&] {
    if (++inside > 1) ++overlaps;
    // Giving up the processor while inside makes an overlap more likely to be seen.
    std::this_thread::yield();
    --inside;
    ++ran;
  };
  for (int i = 0; i < 300; ++i) {
    a->async(work);
    b->async(work);
    target->async(work);
  }
  // Each queue gets its own sync, since an empty target would not show that a and b have handed
  // over all their blocks. Together they ran 3 * 300 = 900.
  a->syncForTesting([] {});
  b->syncForTesting([] {});
  target->syncForTesting([] {});
  EXPECT_EQ(ran.load(), 900);
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(DispatchQueueTest, BusyQueueYieldsASharedSerialTargetToItsSiblings) {
  auto target = DispatchQueue::serialQueueWithLabel("sharedTarget");
  auto busy = DispatchQueue::serialQueueWithLabel_targetQueue("busy", target);
  auto sibling = DispatchQueue::serialQueueWithLabel_targetQueue("sibling", target);
  Latch gate;
  constexpr int kBlocks = 5000;
  std::atomic<int> busyRan{0};
  int busyRanWhenSiblingRan = -1;  // written on the target, read after the syncs
  // Holds the target until the backlog and the sibling's block are both queued; otherwise the
  // backlog might be gone before the sibling joined.
  busy->async([&] { gate.wait(); });
  for (int i = 0; i < kBlocks; ++i) busy->async([&] { ++busyRan; });
  sibling->async([&] { busyRanWhenSiblingRan = busyRan.load(); });
  gate.set();
  busy->syncForTesting([] {});
  sibling->syncForTesting([] {});
  EXPECT_EQ(busyRan.load(), kBlocks);
  // -1 would mean that the sibling's block never ran. A value below 5000 shows that it got its
  // turn in the middle of the backlog.
  EXPECT_GE(busyRanWhenSiblingRan, 0);
  EXPECT_LT(busyRanWhenSiblingRan, kBlocks) << "the sibling waited for the whole backlog";
}

TEST(DispatchQueueTest, BlocksOfATargetingQueueReportBothQueuesAsCurrent) {
  auto background = DispatchQueue::globalQueue(plat::QueuePriority::Background);
  auto analytics = DispatchQueue::serialQueueWithLabel("syncAnalyticsQueue");
  analytics->setTargetQueue(background);
  auto other = DispatchQueue::serialQueueWithLabel("other");
  // onOther starts as true, so a false at the end proves that the block wrote it.
  bool onAnalytics = false, onBackground = false, onOther = true;
  std::shared_ptr<DispatchQueue> current;
  analytics->syncForTesting([&] {
    current = DispatchQueue::currentQueue();
    onAnalytics = analytics->isCurrent();
    onBackground = background->isCurrent();
    onOther = other->isCurrent();
  });
  EXPECT_EQ(current, analytics);
  EXPECT_TRUE(onAnalytics);
  EXPECT_TRUE(onBackground);
  EXPECT_FALSE(onOther);
  // Outside any block the test's thread has no current queue.
  EXPECT_EQ(DispatchQueue::currentQueue(), nullptr);
  EXPECT_FALSE(analytics->isCurrent());
}

TEST(DispatchQueueTest, GlobalQueueRunsBlocksConcurrently) {
  auto global = DispatchQueue::globalQueue();
  EXPECT_EQ(global, DispatchQueue::globalQueue(plat::QueuePriority::Default));
  EXPECT_NE(global, DispatchQueue::globalQueue(plat::QueuePriority::Background));
  // Two blocks that each wait for the other finish only if they overlap.
  Latch first, second, done;
  std::atomic<int> finished{0};
  global->async([&] {
    first.set();
    second.wait();
    // The counter is atomic and each block adds one, so exactly one of them sees 2 and opens the
    // latch.
    if (++finished == 2) done.set();
  });
  global->async([&] {
    second.set();
    first.wait();
    if (++finished == 2) done.set();
  });
  done.wait();
  EXPECT_EQ(finished.load(), 2);
}

TEST(DispatchQueueTest, PoolKeepsServingWhileItsThreadsWaitSynchronously) {
  // More synchronous waits on pool threads than the pool has threads for its
  // cores must not starve the blocks they wait for, which need the pool too.
  auto global = DispatchQueue::globalQueue();
  // At least 8, or three per core if that is more: 2 cores give 8, 4 cores give 12. The library
  // may report 0 cores when it cannot tell, and the result is then 8.
  unsigned n = std::max(8u, 3 * std::thread::hardware_concurrency());
  std::vector<std::shared_ptr<DispatchQueue>> queues;
  for (unsigned i = 0; i < n; ++i) queues.push_back(DispatchQueue::serialQueueWithLabel("q" + std::to_string(i)));
  std::atomic<unsigned> done{0};
  Latch finished;
  for (unsigned i = 0; i < n; ++i) {
    // n by value: a block still comparing after the last one finished must
    // not read the test's stack, which is gone by then.
    global->async([&, i, n] {
      // Keeps a pool thread blocked while the serial queue needs another one for its block. With a
      // fixed number of threads all of them could end up waiting here.
      queues[i]->syncForTesting([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
      if (++done == n) finished.set();
    });
  }
  finished.wait();
  EXPECT_EQ(done.load(), n);
}

TEST(DispatchQueueTest, QueueWithPendingBlocksOutlivesItsLastOwnerAndReleasesBlocks) {
  Latch gate, ran;
  auto captured = std::make_shared<int>(7);
  std::weak_ptr<int> capturedWeak = captured;
  std::weak_ptr<DispatchQueue> weakQueue;
  {
    auto queue = DispatchQueue::serialQueueWithLabel("shortLived");
    weakQueue = queue;
    // Keeps the queue busy, so the second block is still pending when the last handle goes away.
    queue->async([&] { gate.wait(); });
    queue->async([&ran, captured = std::move(captured)] { ran.set(); });
  }
  EXPECT_FALSE(weakQueue.expired());
  gate.set();
  // The latch is set from inside the block, before its captures are destroyed, so the release has
  // to be polled for afterwards.
  ran.wait();
  // The drain lets go of the queue and the block's captures right after the run.
  for (int i = 0; i < 1000 && (!weakQueue.expired() || !capturedWeak.expired()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(weakQueue.expired());
  EXPECT_TRUE(capturedWeak.expired());
}

TEST(DispatchQueueTest, MoveOnlyBlocksAndNullQueuesAreAccepted) {
  auto queue = DispatchQueue::serialQueueWithLabel("moveOnly");
  auto value = std::make_unique<int>(41);
  int seen = 0;
  // The closure owns a unique_ptr and cannot be copied, so the queue has to take blocks by move.
  queue->async([&seen, value = std::move(value)] { seen = *value + 1; });
  plat::dispatchSyncForTesting(queue, [] {});
  EXPECT_EQ(seen, 42);
  std::shared_ptr<DispatchQueue> none;
  // With no queue the block is dropped; if it ran, FAIL() would fail the test.
  plat::dispatchAsync(none, [] { FAIL(); });
  plat::dispatchAfter(0, none, [] { FAIL(); });
  queue->async(std::function<void()>());  // an empty block is dropped
  queue->syncForTesting([] {});
  // Neither the empty function nor the finished blocks may be left in the count.
  EXPECT_EQ(queue->pendingCount(), 0u);
  EXPECT_NE(queue->description().find("moveOnly (serial)"), std::string::npos);
}

using DispatchQueueDeathTest = ::testing::Test;

TEST_F(DispatchQueueDeathTest, SyncFromTheQueueItselfOrThroughItsTargetAbortsInsteadOfDeadlocking) {
  // EXPECT_DEATH runs its statement in a child process and matches the text against what that
  // process wrote to stderr, so the abort does not end the test run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto queue = DispatchQueue::serialQueueWithLabel("self");
        queue->syncForTesting([&] { queue->syncForTesting([] {}); });
      },
      "would deadlock");
  // The source's blocks run on the target, which is held by the very block that waits for them.
  EXPECT_DEATH(
      {
        auto target = DispatchQueue::serialQueueWithLabel("target");
        auto source = DispatchQueue::serialQueueWithLabel_targetQueue("source", target);
        target->syncForTesting([&] { source->syncForTesting([] {}); });
      },
      "would deadlock");
  // b already targets a, so pointing a at b would close the ring a, b, a, in which no queue could
  // ever hand its blocks to a thread.
  EXPECT_DEATH(
      {
        auto a = DispatchQueue::serialQueueWithLabel("a");
        auto b = DispatchQueue::serialQueueWithLabel_targetQueue("b", a);
        a->setTargetQueue(b);
      },
      "cycle");
}

TEST(DispatchQueueTest, SyncToAQueueOnTheGlobalQueueFromAnotherQueueWorks) {
  auto outer = DispatchQueue::serialQueueWithLabel("outer");
  auto inner = DispatchQueue::serialQueueWithLabel("inner");
  int value = 0;
  // Nested syncs are fine here because neither queue targets the other: inner can run its block
  // while outer waits.
  outer->syncForTesting([&] { inner->syncForTesting([&] { value = 1; }); });
  EXPECT_EQ(value, 1);
}

}  // namespace
