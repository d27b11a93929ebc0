#include "Common/Source/KRCTaskRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Common/Source/KRCAsyncQueues.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/Queue.h"
#include "libdrellmobile/base/task.h"

namespace {

// Runs `f` on the signaling thread and waits until it ran.
void OnSignaling(KRCAsyncQueues* queues, std::function<void()> f) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  queues->dispatchOnSignalingThread([&] {
    f();
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
}

// Waits for an answer that never comes: blocks in its start state.
class UnansweredTask : public drell_base::Task {
 public:
  UnansweredTask(drell_base::TaskParent* parent, std::atomic<int>* timeouts) : Task(parent), timeouts_(timeouts) {}

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }
  int OnTimeout() override {
    ++*timeouts_;
    return STATE_DONE;
  }

 private:
  std::atomic<int>* timeouts_;
};

// Has a state of its own whose step does not check the time-out (it
// overrides Process for it), so its deadline stays passed after a step.
class OwnStateTask : public drell_base::Task {
 public:
  OwnStateTask(drell_base::TaskParent* parent, std::atomic<int>* steps) : Task(parent), steps_(steps) {}

 protected:
  int ProcessStart() override { return STATE_NEXT; }
  int Process(int state) override {
    if (state != STATE_NEXT) return Task::Process(state);
    ++*steps_;
    return STATE_BLOCKED;
  }

 private:
  std::atomic<int>* steps_;
};

// Reads the runner's clock when it stops, as a task that logs its duration.
class TimedStopTask : public drell_base::Task {
 public:
  TimedStopTask(drell_base::TaskParent* parent, int64_t* elapsed) : Task(parent), elapsed_(elapsed) {}

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }
  void Stop() override {
    *elapsed_ = ElapsedTime();
    Task::Stop();
  }

 private:
  int64_t* elapsed_;
};

TEST(KRCTaskRunnerTeardownTest, TasksStoppedAtTeardownMayStillReadTheClock) {
  plat::ScopedVirtualClock clock;
  int64_t elapsed = -1;
  {
    auto queues = KRCAsyncQueues::initWithConfigForTesting(true);
    OnSignaling(queues.get(), [&] { (new TimedStopTask(queues->taskRunnerRaw(), &elapsed))->Start(); });
    plat::VirtualClock::advanceSeconds(2);
  }
  EXPECT_EQ(elapsed, 2000);
}

class KRCTaskRunnerTest : public ::testing::Test {
 protected:
  plat::ScopedVirtualClock clock_;
  std::shared_ptr<KRCAsyncQueues> queues_ = KRCAsyncQueues::initWithConfigForTesting(true);
  KRCTaskRunner* runner() { return queues_->taskRunnerRaw(); }
};

TEST_F(KRCTaskRunnerTest, ClockCountsMilliseconds) {
  int64_t before = runner()->CurrentTime();
  plat::VirtualClock::advanceSeconds(1.5);
  EXPECT_EQ(runner()->CurrentTime() - before, 1500);
}

TEST_F(KRCTaskRunnerTest, FifteenSecondTimeoutFiresInVirtualTimeWithNothingElseWaking) {
  std::atomic<int> timeouts{0};
  OnSignaling(queues_.get(), [&] {
    auto* task = new UnansweredTask(runner(), &timeouts);
    task->set_timeout_seconds(15);
    task->Start();
  });
  // The start posted a RunTasks: it stepped the task into its blocked state
  // and armed the deadline.
  OnSignaling(queues_.get(), [] {});
  OnSignaling(queues_.get(), [&] { EXPECT_NE(runner()->timeoutDispatchId(), 0u); });
  EXPECT_EQ(timeouts.load(), 0);

  plat::VirtualClock::advance(14999 * plat::kNanosPerMillisecond);
  OnSignaling(queues_.get(), [] {});
  EXPECT_EQ(timeouts.load(), 0);

  plat::VirtualClock::advance(1 * plat::kNanosPerMillisecond);
  for (int i = 0; i < 1000 && timeouts.load() == 0; ++i) OnSignaling(queues_.get(), [] {});
  EXPECT_EQ(timeouts.load(), 1);
  OnSignaling(queues_.get(), [&] {
    EXPECT_EQ(runner()->task_count_for_testing(), 0u);
    EXPECT_EQ(runner()->timeoutDispatchId(), 0u);
  });
  // Nothing left pending: no stray deadline post.
  queues_->waitForSignalingThreadFinish();
}

TEST_F(KRCTaskRunnerTest, LaterDeadlineIsArmedAfterTheEarlierOneFired) {
  std::atomic<int> timeouts{0};
  OnSignaling(queues_.get(), [&] {
    auto* first = new UnansweredTask(runner(), &timeouts);
    first->set_timeout_seconds(5);
    first->Start();
    auto* second = new UnansweredTask(runner(), &timeouts);
    second->set_timeout_seconds(20);
    second->Start();
  });
  OnSignaling(queues_.get(), [] {});
  plat::VirtualClock::advanceSeconds(5);
  for (int i = 0; i < 1000 && timeouts.load() < 1; ++i) OnSignaling(queues_.get(), [] {});
  EXPECT_EQ(timeouts.load(), 1);
  // Let the firing message finish (it re-arms for the later deadline) before
  // the clock moves on.
  OnSignaling(queues_.get(), [&] { EXPECT_NE(runner()->timeoutDispatchId(), 0u); });
  plat::VirtualClock::advanceSeconds(15);
  for (int i = 0; i < 1000 && timeouts.load() < 2; ++i) OnSignaling(queues_.get(), [] {});
  EXPECT_EQ(timeouts.load(), 2);
}

TEST_F(KRCTaskRunnerTest, PassedDeadlineThatAStepIgnoresDoesNotSpinTheThread) {
  std::atomic<int> steps{0};
  std::atomic<int> timeouts{0};
  OwnStateTask* deaf = nullptr;
  OnSignaling(queues_.get(), [&] {
    deaf = new OwnStateTask(runner(), &steps);
    deaf->set_timeout_seconds(1);
    deaf->Start();
  });
  OnSignaling(queues_.get(), [] {});
  EXPECT_EQ(steps.load(), 1);

  plat::VirtualClock::advanceSeconds(2);
  for (int i = 0; i < 1000 && steps.load() < 2; ++i) OnSignaling(queues_.get(), [] {});
  EXPECT_EQ(steps.load(), 2);  // woken once at its deadline
  // Without the clock moving, nothing keeps waking it.
  for (int i = 0; i < 50; ++i) OnSignaling(queues_.get(), [] {});
  EXPECT_EQ(steps.load(), 2);

  // A later deadline of another task still fires meanwhile.
  OnSignaling(queues_.get(), [&] {
    auto* task = new UnansweredTask(runner(), &timeouts);
    task->set_timeout_seconds(3);
    task->Start();
  });
  OnSignaling(queues_.get(), [] {});
  plat::VirtualClock::advanceSeconds(4);
  for (int i = 0; i < 1000 && timeouts.load() == 0; ++i) OnSignaling(queues_.get(), [] {});
  EXPECT_EQ(timeouts.load(), 1);

  OnSignaling(queues_.get(), [&] { deaf->Abort(); });
  OnSignaling(queues_.get(), [] {});
  queues_->waitForSignalingThreadFinish();
}

TEST_F(KRCTaskRunnerTest, AnsweredTaskCancelsItsDeadlinePost) {
  std::atomic<int> timeouts{0};
  UnansweredTask* task = nullptr;
  OnSignaling(queues_.get(), [&] {
    task = new UnansweredTask(runner(), &timeouts);
    task->set_timeout_seconds(15);
    task->Start();
  });
  OnSignaling(queues_.get(), [] {});
  OnSignaling(queues_.get(), [&] { task->Abort(); });  // finished otherwise
  OnSignaling(queues_.get(), [] {});
  // No deadline post is left to wait for.
  queues_->waitForSignalingThreadFinish();
  EXPECT_EQ(timeouts.load(), 0);
}

}  // namespace
