/*
 * Tests operation queues for their concurrency limit, cancelling, waiting and the main-thread
 * variant. Operations wrap blocks, and a queue starts them as its limit allows; latches and
 * condition variables hold blocks in place so that the states in between can be observed without
 * relying on timing. Waiting for a queue or an operation blocks the caller, except that a wait for
 * the main operation queue pumps the main queue itself. Waits that could not end are expected to
 * abort the process, which the death tests check in a child process.
 */
#include "Platform/Foundation/OperationQueue.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Dispatch/MainLoop.h"
#include "tests/Support/Latch.h"

namespace {

using plat::Operation;
using plat::OperationQueue;

using rellix::test::Latch;

TEST(OperationQueueTest, MaxConcurrentCountIsReachedAndNeverExceeded) {
  for (int32_t max : {1, 3}) {
    SCOPED_TRACE(max);
    auto queue = OperationQueue::operationQueue();
    queue->setMaxConcurrentOperationCount(max);
    EXPECT_EQ(queue->maxConcurrentOperationCount(), max);
    std::atomic<int> running{0}, peak{0};
    std::mutex orderMutex;
    std::condition_variable arrivedCv;
    std::vector<int> order;
    for (int i = 0; i < 12; ++i) {
      // The index is copied because the loop moves on before the block runs; the other locals are
      // captured by reference and outlive the blocks thanks to the wait below.
      queue->addOperationWithBlock([&, i] {
        int now = ++running;
        int seen = peak.load();
        // Raises peak to the running count unless another thread has already stored a higher one.
        // A failed exchange reloads seen, so the comparison is repeated against the current value.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        {
          std::unique_lock<std::mutex> lock(orderMutex);
          order.push_back(i);
          // The first `max` ones stay until all of them run at once (not
          // left to timing: a loaded machine starts them slowly); a limit
          // below `max` would leave them waiting out the bound.
          if (i < max) {
            // Peak was raised before the lock was taken, and the notify happens under the lock, so
            // a waiter cannot miss it between its check and its sleep. With max 3, operations 0
            // and 1 sleep until the third one lifts peak to 3; the wait gives up the mutex
            // meanwhile.
            arrivedCv.notify_all();
            arrivedCv.wait_for(lock, std::chrono::seconds(10), [&] { return peak.load() >= max; });
          }
        }
        --running;
      });
    }
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue->operationCount(), 0u);
    EXPECT_EQ(order.size(), 12u);
    EXPECT_EQ(peak.load(), max);
    // With a limit of 1 the operations run one after another in the order added. With 3 they race
    // for orderMutex, so no order is checked.
    if (max == 1) {
      for (int i = 0; i < 12; ++i) EXPECT_EQ(order[i], i);
    }
  }
}

TEST(OperationQueueTest, CancelledOperationsThatHaveNotStartedNeverRun) {
  auto queue = OperationQueue::operationQueue();
  queue->setMaxConcurrentOperationCount(1);
  // The first operation holds the single slot between these two latches, which keeps the later
  // ones waiting while they are cancelled.
  Latch started, release;
  std::atomic<bool> sawCancel{false};
  auto first = Operation::blockOperationWithBlock([&] {
    started.set();
    release.wait();
  });
  std::weak_ptr<Operation> firstWeak = first;
  std::atomic<int> ran{0};
  auto second = Operation::blockOperationWithBlock([&] { ++ran; });
  auto third = Operation::blockOperationWithBlock([&] { ++ran; });
  auto fourth = Operation::blockOperationWithBlock([&] { ++ran; });
  queue->addOperation(first);
  queue->addOperation(second);
  queue->addOperation(third);
  started.wait();
  EXPECT_TRUE(first->isExecuting());
  // Cancelling an operation that has not started finishes it without running its block and takes
  // it off the queue, so the count falls from 3 to 2.
  second->cancel();
  EXPECT_TRUE(second->isFinished());
  EXPECT_FALSE(second->isExecuting());
  EXPECT_EQ(queue->operationCount(), 2u);
  // For the running operation this sets the cancelled flag but does not interrupt its block, which
  // stays in release.wait(). The waiting third one finishes right away.
  queue->cancelAllOperations();
  EXPECT_TRUE(first->isCancelled()) << "a running operation sees the cancel";
  EXPECT_TRUE(third->isFinished());
  fourth->cancel();
  queue->addOperation(fourth);  // added cancelled: finishes at once
  EXPECT_TRUE(fourth->isFinished());
  sawCancel = first->isCancelled();
  release.set();
  queue->waitUntilAllOperationsAreFinished();
  first->waitUntilFinished();
  EXPECT_TRUE(first->isFinished());
  // Stays zero for the second, third and fourth operations: two cancelled while waiting, one
  // before it was added.
  EXPECT_EQ(ran.load(), 0);
  EXPECT_TRUE(sawCancel.load());
  queue->addOperation(first);  // finished: not added again
  EXPECT_EQ(queue->operationCount(), 0u);
}

TEST(OperationQueueTest, RaisingTheCountStartsWaitingOperations) {
  auto queue = OperationQueue::operationQueue();
  queue->setMaxConcurrentOperationCount(1);
  Latch bothRunning;
  std::atomic<int> arrived{0};
  // Neither block can return until both have arrived. With a limit of 1 the first would wait for
  // ever, so the test completes only if raising the count starts the second.
  auto rendezvous = [&] {
    if (++arrived == 2) bothRunning.set();
    bothRunning.wait();
  };
  auto firstOp = Operation::blockOperationWithBlock(rendezvous);
  auto secondOp = Operation::blockOperationWithBlock(rendezvous);
  queue->addOperation(firstOp);
  queue->addOperation(secondOp);
  // The first one has to arrive by itself (on a loaded machine that takes
  // a while); the second must then still wait for the count to rise.
  while (arrived.load() == 0) std::this_thread::yield();
  EXPECT_TRUE(firstOp->isExecuting());
  EXPECT_FALSE(secondOp->isExecuting() || secondOp->isFinished());
  EXPECT_EQ(arrived.load(), 1);
  queue->setMaxConcurrentOperationCount(OperationQueue::kDefaultMaxConcurrentOperationCount);
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(arrived.load(), 2);
}

TEST(OperationQueueTest, OperationsWaitingForOtherOperationsDoNotStarveThePool) {
  // More waiting operations than the pool has threads for its cores: the
  // operations they wait for run on the same pool.
  auto outer = OperationQueue::operationQueue();
  auto inner = OperationQueue::operationQueue();
  // Three operations per core, but at least 8 and at most 60: 4 cores give 12, 32 cores give 60.
  // An unknown core count is reported as 0 and gives 8.
  int n = static_cast<int>(std::max(8u, 3 * std::thread::hardware_concurrency()));
  n = std::min(n, 60);
  std::atomic<int> done{0};
  for (int i = 0; i < n; ++i) {
    outer->addOperationWithBlock([&] {
      auto op = Operation::blockOperationWithBlock([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
      inner->addOperation(op);
      // Holds a pool thread while the inner operation still needs one, so the pool has to make
      // progress with its usual threads blocked.
      op->waitUntilFinished();
      ++done;
    });
  }
  outer->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(done.load(), n);
}

TEST(OperationQueueTest, MainOperationQueueRunsOnTheMainThreadWhenPumped) {
  auto queue = OperationQueue::mainQueue();
  EXPECT_EQ(queue->maxConcurrentOperationCount(), 1);
  std::vector<int> order;
  // Starts true and is combined with and, so a single block off the main thread leaves it false.
  bool onMainThread = true;
  for (int i = 0; i < 3; ++i) {
    queue->addOperationWithBlock([&, i] {
      order.push_back(i);
      onMainThread = onMainThread && plat::isMainThread();
    });
  }
  queue->waitUntilAllOperationsAreFinished();  // pumps the main queue
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(onMainThread);
}

using OperationQueueDeathTest = ::testing::Test;

// The queue is finished only once this operation ends, and the operation ends only once the queue
// is finished.
TEST_F(OperationQueueDeathTest, WaitingForTheQueueFromItsOwnOperationAborts) {
  // This style starts the test binary afresh for the child instead of only forking, which matters
  // because earlier tests may have left threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto queue = OperationQueue::operationQueue();
        queue->addOperationWithBlock([queue] { queue->waitUntilAllOperationsAreFinished(); });
        queue->waitUntilAllOperationsAreFinished();
      },
      "would deadlock");
}

// A main-queue block cannot pump the main queue, so waiting there for the
// main operation queue would hang for ever.
TEST_F(OperationQueueDeathTest, WaitingForTheMainOperationQueueFromAMainQueueBlockAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto queue = OperationQueue::mainQueue();
        plat::DispatchQueue::mainQueue()->async([queue] {
          // The added operation needs the main queue, which this very block occupies until it
          // returns.
          queue->addOperationWithBlock([] {});
          queue->waitUntilAllOperationsAreFinished();
        });
        plat::pumpMainQueue();
      },
      "would deadlock");
  // The same deadlock reached by waiting for one operation instead of the whole queue.
  EXPECT_DEATH(
      {
        auto operation = Operation::blockOperationWithBlock([] {});
        plat::DispatchQueue::mainQueue()->async([operation] {
          OperationQueue::mainQueue()->addOperation(operation);
          operation->waitUntilFinished();
        });
        plat::pumpMainQueue();
      },
      "would deadlock");
}

}  // namespace
