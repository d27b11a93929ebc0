/*
 * Follows a background task from the grant it takes at creation to the point where that grant
 * ends. The block runs on the task's queue once the delay has passed, and a cancel on the main
 * queue then ends the grant and marks the task done. Tests therefore advance the clock, drain the
 * sync queue and pump the main queue, in that order. Cancelling early or expiring the grant
 * reaches the same end without running the block.
 */
#include "Common/Source/KRCBackgroundTask.h"

#include <gtest/gtest.h>

#include <atomic>

#include "Common/Source/KRCAsyncQueues.h"
#include "Platform/Application/BackgroundTasks.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/Queue.h"

namespace {

class KRCBackgroundTaskTest : public ::testing::Test {
 protected:
  plat::ScopedVirtualClock clock_;
  std::shared_ptr<KRCAsyncQueues> queues_ = KRCAsyncQueues::initWithConfigForTesting(true);
  // An empty synchronous block returns only after the work queued before it has run, so counters
  // can be read right after.
  void drainSync() { queues_->syncDispatchForTestingOnSyncQueue([] {}); }
};

TEST_F(KRCBackgroundTaskTest, RunsOnItsQueueAfterTheDelayAndIsDoneAfterTheMainQueueCancel) {
  std::atomic<int> runs{0};
  std::atomic<bool> onSyncQueue{false};
  auto syncQueue = queues_->queueWithAffinity(KRCThreadAffinitySync);
  // The delay is in seconds: at 9999 ms the block has not run, and the last millisecond of the 10
  // s makes it due.
  auto task = queues_->backgroundTaskWithThreadAffinity_afterDelay_debugContainerName_debugTaskName_taskBlock(
      KRCThreadAffinitySync, 10, "Syncer", "forwardSync", [&] {
        onSyncQueue = syncQueue->isCurrent();
        ++runs;
      });
  uint32_t grant = task->backgroundTaskIdentifier();
  EXPECT_TRUE(plat::BackgroundTasks::isBackgroundTaskActive(grant));
  EXPECT_FALSE(task->isDone());

  plat::VirtualClock::advance(9999 * plat::kNanosPerMillisecond);
  drainSync();
  EXPECT_EQ(runs.load(), 0);

  plat::VirtualClock::advance(1 * plat::kNanosPerMillisecond);
  drainSync();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_TRUE(onSyncQueue.load());
  EXPECT_FALSE(task->isDone());  // until the main queue's cancel has run
  EXPECT_TRUE(plat::BackgroundTasks::isBackgroundTaskActive(grant));

  plat::pumpMainQueueUntilIdle();
  EXPECT_TRUE(task->isDone());
  EXPECT_FALSE(plat::BackgroundTasks::isBackgroundTaskActive(grant));
}

TEST_F(KRCBackgroundTaskTest, CancelBeforeItFiresEndsTheGrantAndTheBlockNeverRuns) {
  std::atomic<int> runs{0};
  auto task = KRCBackgroundTask::initWithQueue_delayTimeInterval_debugName_taskBlock(
      queues_->queueWithAffinity(KRCThreadAffinitySync), 1, "t", [&] { ++runs; });
  // Read before the cancel, which resets the task's identifier to 0; the old value is needed to
  // ask about the grant afterwards.
  uint32_t grant = task->backgroundTaskIdentifier();
  task->cancel();
  EXPECT_TRUE(task->isDone());
  EXPECT_FALSE(plat::BackgroundTasks::isBackgroundTaskActive(grant));
  task->cancel();  // second cancel: nothing
  plat::VirtualClock::advanceSeconds(5);
  drainSync();
  EXPECT_EQ(runs.load(), 0);
}

TEST_F(KRCBackgroundTaskTest, ExpirationOfTheGrantCancelsTheTask) {
  std::atomic<int> runs{0};
  auto task = KRCBackgroundTask::initWithQueue_delayTimeInterval_debugName_taskBlock(
      queues_->queueWithAffinity(KRCThreadAffinitySync), 60, "t", [&] { ++runs; });
  plat::BackgroundTasks::expireBackgroundTasks();
  plat::pumpMainQueueUntilIdle();
  EXPECT_TRUE(task->isDone());
  // Twice the 60 s delay, so a timer that was still set would have fired.
  plat::VirtualClock::advanceSeconds(120);
  drainSync();
  EXPECT_EQ(runs.load(), 0);
}

TEST_F(KRCBackgroundTaskTest, ReleasingARunningTaskDoesNotCancelIt) {
  std::atomic<int> runs{0};
  // Kept outside the scope because the grant's number is needed after the task has been released.
  uint32_t grant;
  {
    auto task = queues_->backgroundTaskWithThreadAffinity_afterDelay_debugContainerName_debugTaskName_taskBlock(
        KRCThreadAffinitySync, 1, "A", "B", [&] { ++runs; });
    grant = task->backgroundTaskIdentifier();
  }
  plat::VirtualClock::advanceSeconds(1);
  drainSync();
  EXPECT_EQ(runs.load(), 1);
  // Nobody holds the task any more, so nothing ends its grant: the owner is
  // expected to keep a task until it is done.
  EXPECT_TRUE(plat::BackgroundTasks::isBackgroundTaskActive(grant));
  // Grants are kept for the whole process, so this one is ended by hand and does not stay active
  // into later tests.
  plat::BackgroundTasks::endBackgroundTask(grant);
}

TEST_F(KRCBackgroundTaskTest, DescriptionShowsClassNameAndGrant) {
  auto task = queues_->backgroundTaskWithThreadAffinity_afterDelay_debugContainerName_debugTaskName_taskBlock(
      KRCThreadAffinitySync, 30, "A", "B", [] {});
  EXPECT_EQ(task->description(), "KRCBackgroundTask(A-B) taskId: " + std::to_string(task->backgroundTaskIdentifier()));
  task->cancel();
  EXPECT_EQ(task->description(), "KRCBackgroundTask(A-B) taskId: 0");
}

}  // namespace
