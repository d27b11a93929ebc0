/*
 * Checks that an AffinityChecker ties an object to one context, a thread or a serial queue, and
 * tells whether the caller is on it. A checker starts unbound and is bound explicitly or by the
 * first question put to it, so the order of calls in a test decides what it is bound to. The two
 * helpers ask from a fresh thread and from a queue, while the test body itself asks from the main
 * thread. The death tests cover the macro that aborts on a wrong context.
 */
#include "Platform/Dispatch/Affinity.h"

#include <thread>

#include <gtest/gtest.h>

#include "Platform/Dispatch/Queue.h"

namespace {

using plat::AffinityChecker;
using plat::DispatchQueue;

// The join comes before the result is read. Asking is not neutral: an unbound checker is bound to
// this short-lived thread by it.
bool onThread(const AffinityChecker& checker) {
  bool result = true;
  std::thread([&] { result = checker.isOnBoundContext(); }).join();
  return result;
}

// The call waits for the block, so the locals it captures by reference are still there when it
// runs.
bool onQueue(const std::shared_ptr<DispatchQueue>& queue, const AffinityChecker& checker) {
  bool result = true;
  queue->syncForTesting([&] { result = checker.isOnBoundContext(); });
  return result;
}

TEST(AffinityCheckerTest, BindsAtFirstUseToTheThreadAndRefusesOthers) {
  AffinityChecker checker;
  // isBound() only looks; the isOnBoundContext() after it is what binds.
  EXPECT_FALSE(checker.isBound());
  EXPECT_TRUE(checker.isOnBoundContext());
  EXPECT_TRUE(checker.isBound());
  EXPECT_EQ(checker.boundContextDescription(), "main thread");
  EXPECT_FALSE(onThread(checker));
  EXPECT_FALSE(onQueue(DispatchQueue::serialQueueWithLabel("affinity.other"), checker));
  EXPECT_TRUE(checker.isOnBoundContext());
}

// A serial queue's blocks run on whichever pool thread is free: the queue,
// not the thread, is the context, also when it runs through a target.
TEST(AffinityCheckerTest, SerialQueueIsTheContextWhateverThreadRunsIt) {
  auto target = DispatchQueue::serialQueueWithLabel("affinity.target");
  auto queue = DispatchQueue::serialQueueWithLabel_targetQueue("affinity.queue", target);
  AffinityChecker checker;
  queue->syncForTesting([&] { checker.bindToCurrentContext(); });
  EXPECT_EQ(checker.boundContextDescription(), "serial queue 'affinity.queue'");
  // Repeated to give the pool a chance to run the queue on different threads; the answer must not
  // change with them.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(onQueue(queue, checker));
  EXPECT_FALSE(checker.isOnBoundContext());
  EXPECT_FALSE(onQueue(target, checker));  // the target also runs other queues' blocks
  EXPECT_FALSE(onQueue(DispatchQueue::serialQueueWithLabel("affinity.queue"), checker));  // same label, other queue
}

TEST(AffinityCheckerTest, ExplicitBindingDetachAndRebind) {
  auto queue = DispatchQueue::serialQueueWithLabel("affinity.explicit");
  AffinityChecker checker;
  checker.bindToQueue(queue);  // made here, lives on the queue
  // Already bound to the queue, so asking from the main thread does not bind it anew.
  EXPECT_FALSE(checker.isOnBoundContext());
  EXPECT_TRUE(onQueue(queue, checker));

  checker.detach();
  EXPECT_FALSE(checker.isBound());
  EXPECT_TRUE(onThread(checker));  // binds to that thread, which has ended
  // The binding stays with the ended thread; it does not pass to the next caller.
  EXPECT_FALSE(checker.isOnBoundContext());

  checker.bindToCurrentContext();
  EXPECT_TRUE(checker.isOnBoundContext());

  checker.bindToQueue(DispatchQueue::mainQueue());
  EXPECT_TRUE(checker.isOnBoundContext());  // the main queue is the main thread
  EXPECT_FALSE(onQueue(queue, checker));
}

TEST(AffinityCheckerTest, ReleasedQueueMatchesNothing) {
  AffinityChecker checker;
  {
    auto queue = DispatchQueue::serialQueueWithLabel("affinity.released");
    checker.bindToQueue(queue);
  }
  // The checker does not keep its queue alive. Once the queue is gone the binding remains but
  // matches no one, rather than falling back to unbound and binding to this thread.
  EXPECT_FALSE(checker.isOnBoundContext());
  EXPECT_EQ(checker.boundContextDescription(), "serial queue 'affinity.released' (released)");
}

TEST(AffinityCheckerTest, CopyStartsUnboundAndAssignmentKeepsTheBinding) {
  auto queue = DispatchQueue::serialQueueWithLabel("affinity.copy");
  AffinityChecker original;
  original.bindToQueue(queue);
  AffinityChecker copy(original);
  // A copy is another object, which may live elsewhere, so it finds its own context.
  EXPECT_FALSE(copy.isBound());
  AffinityChecker assigned;
  assigned.bindToCurrentContext();
  assigned = original;
  // True only because the main-thread binding was kept: had the assignment brought over the
  // original's queue, this would fail.
  EXPECT_TRUE(assigned.isOnBoundContext());
}

#if RELLIX_AFFINITY_CHECKS
class AffinityDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style runs the test program afresh for each death test instead of going on from
  // a bare fork, which matters once queue threads are running.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(AffinityDeathTest, CheckFromAnotherContextAbortsNamingBoth) {
  EXPECT_DEATH(
      {
        auto queue = DispatchQueue::serialQueueWithLabel("affinity.owner");
        AffinityChecker checker;
        checker.bindToQueue(queue);
        RELLIX_CHECK_AFFINITY(checker);
      },
      "AffinityTests.cpp:.*belongs to serial queue 'affinity.owner' but was called on main thread");
  EXPECT_DEATH(
      {
        AffinityChecker checker;
        RELLIX_CHECK_AFFINITY(checker);  // binds to the main thread
        auto queue = DispatchQueue::serialQueueWithLabel("affinity.caller");
        queue->syncForTesting([&] { RELLIX_CHECK_AFFINITY(checker); });
      },
      "belongs to main thread but was called on serial queue 'affinity.caller'");
  // A plain thread is named by its number, which differs from run to run, hence the pattern.
  EXPECT_DEATH(
      {
        AffinityChecker checker;
        RELLIX_CHECK_AFFINITY(checker);
        std::thread([&] { RELLIX_CHECK_AFFINITY(checker); }).join();
      },
      "belongs to main thread but was called on thread [0-9]+ '");
}

// Blocks of a concurrent queue can run at the same time, so being on it would not keep two callers
// apart.
TEST_F(AffinityDeathTest, BindingToAConcurrentQueueIsRefused) {
  EXPECT_DEATH(AffinityChecker().bindToQueue(DispatchQueue::globalQueue()), "concurrent queue");
}
#endif

// Stands outside the #if, so the macro has to compile and pass with the checks on or off.
TEST(AffinityCheckerTest, CheckOnTheBoundContextPasses) {
  AffinityChecker checker;
  RELLIX_CHECK_AFFINITY(checker);
  RELLIX_CHECK_AFFINITY(checker);
  SUCCEED();
}

}  // namespace
