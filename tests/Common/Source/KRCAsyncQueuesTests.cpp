/*
 * Exercises the queues object from its callers' side: which queue an affinity yields, and how
 * closures posted to the signaling thread are delayed, cancelled, replaced, waited for and
 * released. In the fixture tests time is virtual, so a delayed post comes due only when the test
 * advances the clock; RoundTrip or a latch then lets the signaling thread catch up before results
 * are read. Main queue work runs when the test pumps it. Sleeps in real time appear only where a
 * waiting thread is given the chance to return too early.
 */
#include "Common/Source/KRCAsyncQueues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/Queue.h"
#include "libdrellmobile/base/thread.h"
#include "tests/Support/Latch.h"

namespace {

using rellix::test::Latch;

// Returns once the signaling thread has run everything posted before and
// every delayed post that was due. Two trips: a delayed post that comes due
// joins the ready list behind a plain post already there.
void RoundTrip(KRCAsyncQueues* queues) {
  for (int trip = 0; trip < 2; ++trip) {
    Latch latch;
    queues->dispatchOnSignalingThread([&] { latch.set(); });
    // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper; the
    // calling test goes on.
    ASSERT_TRUE(latch.wait());
  }
}

class KRCAsyncQueuesTest : public ::testing::Test {
 protected:
  // Declared before the queues so that virtual time is in force when they are created and, as
  // members are destroyed in reverse order, until they are gone.
  plat::ScopedVirtualClock clock_;
  // With true, the callback affinity has a queue of its own, labelled callbackDispatchQueue;
  // without the testing configuration it is the main queue.
  std::shared_ptr<KRCAsyncQueues> queues_ = KRCAsyncQueues::initWithConfigForTesting(true);
};

TEST(KRCAsyncQueuesSharedTest, SharedObjectIsOneWithARunningNamedSignalingThread) {
  auto shared = KRCSharedAsyncQueues();
  EXPECT_EQ(shared, KRCSharedAsyncQueues());
  EXPECT_FALSE(shared->configuredForTesting());
  EXPECT_EQ(shared->queueWithAffinity(KRCThreadAffinityCallback), plat::DispatchQueue::mainQueue());
  drell_base::Thread* thread = shared->underlyingSignalingThreadRaw();
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(thread->started());
  EXPECT_EQ(thread->name(), "Signaling Thread");
  // The same thread as callers without the call stack see it.
  EXPECT_TRUE(shared->signalingThreadStarted());
  EXPECT_EQ(shared->signalingThreadName(), "Signaling Thread");
  EXPECT_FALSE(shared->isOnSignalingThread());
  rellix::test::Latch answered;
  std::atomic<bool> onSignaling{false};
  shared->dispatchOnSignalingThread([&] {
    onSignaling = shared->isOnSignalingThread();
    answered.set();
  });
  ASSERT_TRUE(answered.wait());
  EXPECT_TRUE(onSignaling);
  EXPECT_EQ(shared->socketServerRaw(), thread->socketserver());
  EXPECT_NE(shared->taskRunnerRaw(), nullptr);

  // The first delayed post of the process gets id 2, the next 3.
  EXPECT_EQ(shared->dispatchAfterDelay_onSignalingThread(60, [] {}), 2u);
  EXPECT_EQ(shared->dispatchAfterDelay_onSignalingThread(60, [] {}), 3u);
  // The shared object outlives this test, so the two 60-second posts are taken back rather than
  // left pending.
  shared->cancelDispatchOnSignalingThread(2);
  shared->cancelDispatchOnSignalingThread(3);
}

TEST_F(KRCAsyncQueuesTest, QueuesByAffinity) {
  // Null is the answer for no affinity, for the signaling thread, which is a Thread and not a
  // dispatch queue, and for a number such as 9 that stands for no queue. Callers must handle it.
  EXPECT_EQ(queues_->queueWithAffinity(KRCThreadAffinityNone), nullptr);
  EXPECT_EQ(queues_->queueWithAffinity(KRCThreadAffinitySignalingThread), nullptr);
  EXPECT_EQ(queues_->queueWithAffinity(9), nullptr);
  EXPECT_EQ(queues_->queueWithAffinity(KRCThreadAffinityMain), plat::DispatchQueue::mainQueue());
  EXPECT_EQ(queues_->queueWithAffinity(KRCThreadAffinityCallback)->label(), "callbackDispatchQueue");
  EXPECT_EQ(queues_->queueWithAffinity(KRCThreadAffinitySync)->label(), "syncQueue");
  EXPECT_EQ(queues_->queueWithAffinity(KRCThreadAffinitySyncKVexo)->label(), "syncKVexoQueue");
  EXPECT_EQ(queues_->queueWithAffinity(KRCThreadAffinitySyncMedia)->label(), "syncMediaQueue");
  EXPECT_EQ(queues_->queueWithAffinity(KRCThreadAffinityWorker), plat::DispatchQueue::globalQueue());
  auto analytics = queues_->queueWithAffinity(KRCThreadAffinityAnalytics);
  EXPECT_EQ(analytics->label(), "syncAnalyticsQueue");
  EXPECT_EQ(analytics->targetQueue(), plat::DispatchQueue::globalQueue(plat::QueuePriority::Background));
}

TEST_F(KRCAsyncQueuesTest, DispatchIsNeverInlineAlsoToTheCallersOwnQueue) {
  std::vector<int> order;
  queues_->syncDispatchForTestingOnSyncQueue([&] {
    queues_->dispatchOnSyncQueue([&] { order.push_back(2); });
    order.push_back(1);
  });
  // An empty synchronous block serves as a barrier: the inner post went in behind the block that
  // made it, so this one returns only after the 2 has been pushed. That also makes reading the
  // unlocked vector sound.
  queues_->syncDispatchForTestingOnSyncQueue([] {});
  EXPECT_EQ(order, (std::vector<int>{1, 2}));

  // And on the signaling thread.
  std::vector<int> signalingOrder;
  // Set by the inner closure, the last to run, so both pushes are complete before the vector is
  // read.
  Latch done;
  queues_->dispatchOnSignalingThread([&] {
    queues_->dispatchOnSignalingThread([&] {
      signalingOrder.push_back(2);
      done.set();
    });
    signalingOrder.push_back(1);
  });
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(signalingOrder, (std::vector<int>{1, 2}));
}

TEST_F(KRCAsyncQueuesTest, MainQueueDelayZeroRunsOnTheNextTurn) {
  bool ran = false;
  queues_->dispatchAfterDelay_onMainQueue(0, [&] { ran = true; });
  EXPECT_FALSE(ran);
  plat::pumpMainQueue();
  EXPECT_TRUE(ran);

  bool later = false;
  // The main queue variant takes its delay in nanoseconds, while the signaling thread variant
  // takes seconds as a floating point number.
  queues_->dispatchAfterDelay_onMainQueue(2 * plat::kNanosPerSecond, [&] { later = true; });
  // Idle means nothing is due at the present virtual time; a post still waiting for its time does
  // not keep the pump going.
  plat::pumpMainQueueUntilIdle();
  EXPECT_FALSE(later);
  plat::VirtualClock::advanceSeconds(2);
  plat::pumpMainQueueUntilIdle();
  EXPECT_TRUE(later);
}

TEST_F(KRCAsyncQueuesTest, SignalingDelaysAreTruncatedToWholeMilliseconds) {
  Latch soon;
  queues_->dispatchAfterDelay_onSignalingThread(0.0009, [&] { soon.set(); });
  EXPECT_TRUE(soon.wait());  // 0 ms: due at once, no clock movement needed

  Latch later;
  // 1.5 s becomes 1500 ms, so at 1499 ms the post is still waiting and one more millisecond makes
  // it due.
  queues_->dispatchAfterDelay_onSignalingThread(1.5, [&] { later.set(); });
  plat::VirtualClock::advance(1499 * plat::kNanosPerMillisecond);
  RoundTrip(queues_.get());
  EXPECT_FALSE(later.isSet());
  // The round trip's own posts have been taken out by now, so the one message left is the delayed
  // one.
  EXPECT_EQ(queues_->underlyingSignalingThreadRaw()->PendingCount(), 1u);
  plat::VirtualClock::advance(1 * plat::kNanosPerMillisecond);
  EXPECT_TRUE(later.wait());
}

TEST_F(KRCAsyncQueuesTest, CancelAndReplaceIgnoreIdsBelowTwo) {
  // Hold the thread so that plain posts (id 1) stay pending meanwhile.
  Latch hold, release;
  queues_->dispatchOnSignalingThread([&] {
    hold.set();
    release.wait();
  });
  ASSERT_TRUE(hold.wait());
  std::atomic<int> plainRuns{0};
  queues_->dispatchOnSignalingThread([&] { ++plainRuns; });
  queues_->cancelDispatchOnSignalingThread(0);
  queues_->cancelDispatchOnSignalingThread(1);
  std::atomic<bool> replaced{false};
  // Replacing an id below two does not fall back to a fresh post: the new block is dropped and
  // never runs.
  queues_->replaceDispatchOnSignalingThread_afterDelay_withDispatchBlock(1, 0, [&] { replaced = true; });
  queues_->replaceDispatchOnSignalingThread_afterDelay_withDispatchBlock(0, 0, [&] { replaced = true; });
  // The holding closure has already been taken out, so the 1 is the plain post alone: neither
  // cancel removed it and neither replace added to it.
  EXPECT_EQ(queues_->underlyingSignalingThreadRaw()->PendingCount(), 1u);
  release.set();
  RoundTrip(queues_.get());
  EXPECT_EQ(plainRuns.load(), 1);
  EXPECT_FALSE(replaced.load());
}

TEST_F(KRCAsyncQueuesTest, CancelReleasesThePendingClosureUnrun) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  std::atomic<bool> ran{false};
  // The closure copies the token. Once the local reference is reset, the closure holds the last
  // one, and the weak pointer expires exactly when the closure is destroyed.
  uint32_t id = queues_->dispatchAfterDelay_onSignalingThread(5, [&ran, token] { ran = true; });
  token.reset();
  EXPECT_FALSE(watch.expired());
  queues_->cancelDispatchOnSignalingThread(id);
  // Checked without a round trip: the closure must be gone by the time cancel returns, not when
  // the thread next wakes.
  EXPECT_TRUE(watch.expired());
  plat::VirtualClock::advanceSeconds(10);
  RoundTrip(queues_.get());
  EXPECT_FALSE(ran.load());
  queues_->cancelDispatchOnSignalingThread(id);  // already gone: nothing
}

TEST_F(KRCAsyncQueuesTest, ReplacingAPendingIdRunsOnlyTheNewBlockOnceAtTheNewTime) {
  auto oldToken = std::make_shared<int>(0);
  std::weak_ptr<int> oldWatch = oldToken;
  std::atomic<int> oldRuns{0}, newRuns{0};
  uint32_t id = queues_->dispatchAfterDelay_onSignalingThread(1, [&oldRuns, oldToken] { ++oldRuns; });
  oldToken.reset();
  // The new delay counts from this call, not from the first post. At 2 s the old time of 1 s has
  // passed and the new one of 3 s has not, so neither block may have run; at 3 s only the new one
  // does.
  queues_->replaceDispatchOnSignalingThread_afterDelay_withDispatchBlock(id, 3, [&] { ++newRuns; });
  EXPECT_TRUE(oldWatch.expired());  // the old closure is released

  plat::VirtualClock::advanceSeconds(2);
  RoundTrip(queues_.get());
  EXPECT_EQ(oldRuns.load(), 0);
  EXPECT_EQ(newRuns.load(), 0);

  plat::VirtualClock::advanceSeconds(1);
  RoundTrip(queues_.get());
  EXPECT_EQ(newRuns.load(), 1);
  // Going far past both times shows that the id fires once and that no trace of the old post
  // remains.
  plat::VirtualClock::advanceSeconds(10);
  RoundTrip(queues_.get());
  EXPECT_EQ(newRuns.load(), 1);
  EXPECT_EQ(oldRuns.load(), 0);
}

TEST_F(KRCAsyncQueuesTest, WaitForSignalingThreadFinishWaitsForADelayedPost) {
  std::atomic<bool> ran{false};
  queues_->dispatchAfterDelay_onSignalingThread(30, [&] { ran = true; });
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    queues_->waitForSignalingThreadFinish();
    returned = true;
  });
  // Real time, which does not move the virtual clock: it only gives the waiter a chance to return
  // wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  // One millisecond short of the 30 s delay; the next advance completes it.
  plat::VirtualClock::advanceSeconds(29.999);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned.load());
  plat::VirtualClock::advanceSeconds(0.001);
  // The join is part of the check, since a wait that never ended would hang here. It also keeps
  // the captured locals alive until both threads are done with them.
  waiter.join();
  EXPECT_TRUE(ran.load());
}

// The pending count drops as soon as the thread takes a message out; the
// wait still lasts until the closure it is running has returned.
TEST_F(KRCAsyncQueuesTest, WaitForSignalingThreadFinishWaitsForTheRunningClosure) {
  Latch running, release;
  std::atomic<bool> finished{false};
  queues_->dispatchOnSignalingThread([&] {
    running.set();
    release.wait();
    finished = true;
  });
  ASSERT_TRUE(running.wait());
  EXPECT_EQ(queues_->underlyingSignalingThreadRaw()->PendingCount(), 0u);
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    queues_->waitForSignalingThreadFinish();
    returned = true;
    // Checked in the waiter right after the wait returns. After the join it would say little, as
    // the closure would have been released by then in either case.
    EXPECT_TRUE(finished.load());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  release.set();
  waiter.join();
  EXPECT_TRUE(returned.load());
}

// The closure running when the wait begins posts another before it returns:
// nothing was pending when the wait looked, but it lasts until that one ran.
TEST_F(KRCAsyncQueuesTest, WaitForSignalingThreadFinishWaitsForWhatTheRunningClosurePosts) {
  Latch running, release;
  std::atomic<bool> laterPosted{false};
  std::atomic<bool> laterRan{false};
  queues_->dispatchOnSignalingThread([&] {
    running.set();
    release.wait();
    queues_->dispatchAfterDelay_onSignalingThread(1, [&] { laterRan = true; });
    laterPosted = true;
  });
  ASSERT_TRUE(running.wait());
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    queues_->waitForSignalingThreadFinish();
    returned = true;
    EXPECT_TRUE(laterRan.load());
  });
  // Nothing else is queued: the first thing pending is what the wait posted
  // behind the running closure.
  drell_base::Thread* thread = queues_->underlyingSignalingThreadRaw();
  while (thread->PendingCount() == 0) std::this_thread::yield();
  // Releasing only now makes sure that the wait began before the closure posts its successor;
  // otherwise the wait could simply find that post pending and the case would not be covered.
  release.set();
  while (!laterPosted.load()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  // The successor was posted with a 1 s delay while the clock stood still, so this advance makes
  // it due and lets the wait end.
  plat::VirtualClock::advanceSeconds(1);
  waiter.join();
  EXPECT_TRUE(laterRan.load());
}

TEST_F(KRCAsyncQueuesTest, DelayedIdsAreHandedOutInOrderAcrossThreads) {
  std::vector<std::thread> posters;
  std::mutex m;
  std::vector<uint32_t> ids;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        // The clock does not move in this test, so none of the 100-second posts comes due and all
        // can be cancelled at the end.
        uint32_t id = queues_->dispatchAfterDelay_onSignalingThread(100, [] {});
        // The lock is taken after the id was handed out, so ids may be stored out of order; hence
        // the sort before comparing.
        std::lock_guard<std::mutex> lock(m);
        ids.push_back(id);
      }
    });
  }
  for (auto& p : posters) p.join();
  std::sort(ids.begin(), ids.end());
  // Four threads with 50 posts each must give exactly 2 to 201: a duplicate or a gap shifts what
  // follows. The count starts at 2 again for this new object.
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], 2 + i);
  for (uint32_t id : ids) queues_->cancelDispatchOnSignalingThread(id);
  EXPECT_EQ(queues_->underlyingSignalingThreadRaw()->PendingCount(), 0u);
}

TEST(KRCAsyncQueuesTeardownTest, DestroyingTheObjectReleasesPendingClosures) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  {
    auto queues = KRCAsyncQueues::initWithConfigForTesting(true);
    queues->dispatchAfterDelay_onSignalingThread(60, [token] {});
    // From here the pending closure holds the only reference. Its 60 s will not pass within the
    // scope, so expiry afterwards means it was destroyed with the object.
    token.reset();
  }
  EXPECT_TRUE(watch.expired());
}

}  // namespace
