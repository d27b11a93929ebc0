/*
 * Drives Task and TaskRunner on one thread with a clock that moves only when a test sets it. Tasks
 * append to a shared log when they start, stop, time out or are deleted, and the tests read that
 * log together with the wake count and the runner's earliest deadline. Tests create tasks with new
 * and leave deletion to the runner, either after a pass in which they finished or when the runner
 * itself is destroyed. A task pointer is therefore dead after the RunTasks call that finishes it,
 * and the log has to outlive the runner.
 */
#include "libdrellmobile/base/task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "libdrellmobile/base/taskrunner.h"

namespace drell_base {
namespace {

// A runner with a hand-driven clock; wake-ups are counted and the test calls
// RunTasks itself, as the signaling thread would.
class FakeRunner : public TaskRunner {
 public:
  ~FakeRunner() override {}
  void WakeTasks() override { ++wakes; }
  int64_t CurrentTime() override { return now; }
  void OnTimeoutChange() override { timeout_changes.push_back(next_task_timeout()); }

  int wakes = 0;
  int64_t now = 1000;
  std::vector<int64_t> timeout_changes;
};

// Blocks in its start state until woken `steps_until_done` times.
class BlockingTask : public Task {
 public:
  // With steps_until_done at 0 the first step finishes the task; with the default 1 the first step
  // blocks and the step after a wake finishes it.
  BlockingTask(TaskParent* parent, std::vector<std::string>* log, std::string name, int steps_until_done = 1)
      : Task(parent), log_(log), name_(std::move(name)), remaining_(steps_until_done) {}
  ~BlockingTask() override { log_->push_back(name_ + ":deleted"); }

  std::function<void()> on_start;
  using Task::Error;
  using Task::GetStateName;

 protected:
  int ProcessStart() override {
    log_->push_back(name_ + ":start");
    if (on_start) {
      // Moved out and cleared before the call, because ProcessStart is entered again after each
      // wake and the hook must run once.
      auto f = on_start;
      on_start = nullptr;
      f();
    }
    // The count drops on each entry: starting from 1, the first step sees 1 > 0 and blocks, the
    // second sees 0 and finishes.
    if (remaining_-- > 0) return STATE_BLOCKED;
    return STATE_DONE;
  }
  void Stop() override {
    log_->push_back(name_ + ":stop");
    Task::Stop();
  }
  // Finishes the task whatever remaining_ still holds, so one timeout is enough.
  int OnTimeout() override {
    log_->push_back(name_ + ":timeout");
    return STATE_DONE;
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
  int remaining_;
};

class TaskTest : public ::testing::Test {
 protected:
  // Declared before runner_ so that it is destroyed after it: tasks deleted by the runner's
  // destructor still write here.
  std::vector<std::string> log_;
  FakeRunner runner_;
};

TEST_F(TaskTest, BlockedTaskWaitsForWakeThenFinishesAndIsDeleted) {
  auto* task = new BlockingTask(&runner_, &log_, "t");
  task->Start();
  EXPECT_EQ(runner_.wakes, 1);
  runner_.RunTasks();
  EXPECT_EQ(log_, (std::vector<std::string>{"t:start"}));
  EXPECT_TRUE(task->Blocked());
  runner_.RunTasks();  // not stepped again while blocked
  EXPECT_EQ(log_.size(), 1u);

  task->Wake();
  EXPECT_EQ(runner_.wakes, 2);
  task->Wake();  // not blocked any more: nothing
  EXPECT_EQ(runner_.wakes, 2);
  runner_.RunTasks();
  // The second t:start is the same state run again after the wake, not a new task.
  EXPECT_EQ(log_, (std::vector<std::string>{"t:start", "t:start", "t:stop", "t:deleted"}));
  EXPECT_EQ(runner_.task_count_for_testing(), 0u);
}

TEST_F(TaskTest, TaskStartedInsideAStepRunsInTheSamePass) {
  auto* first = new BlockingTask(&runner_, &log_, "a", 0);
  first->on_start = [&] { (new BlockingTask(&runner_, &log_, "b", 0))->Start(); };
  first->Start();
  runner_.RunTasks();
  // Both tasks stop before either is deleted, so deletion waits until the pass has stepped
  // everything, including b, which joined midway.
  EXPECT_EQ(log_, (std::vector<std::string>{"a:start", "a:stop", "b:start", "b:stop", "a:deleted", "b:deleted"}));
}

TEST_F(TaskTest, ErrorOnABlockedTaskEndsItInTheErrorStateOnce) {
  auto* parent = new BlockingTask(&runner_, &log_, "p");
  auto* task = new BlockingTask(parent, &log_, "t");
  parent->Start();
  task->Start();
  runner_.RunTasks();
  task->Error();
  task->Error();
  runner_.RunTasks();
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "t:stop"), 1);
  // The child is already deleted here, so the error has to be remembered by the parent.
  EXPECT_TRUE(parent->AnyChildError());
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "t:deleted"), 1);
}

TEST_F(TaskTest, AbortStopsChildrenFirstWithoutWakingForThem) {
  auto* parent = new BlockingTask(&runner_, &log_, "p");
  auto* child = new BlockingTask(parent, &log_, "c");
  parent->Start();
  child->Start();
  runner_.RunTasks();
  log_.clear();
  int wakes_before = runner_.wakes;
  parent->Abort();
  EXPECT_EQ(runner_.wakes, wakes_before + 1);  // one wake, for the parent
  // Checked before RunTasks: the stops happen inside Abort itself, while deletion waits for the
  // next pass.
  EXPECT_EQ(log_, (std::vector<std::string>{"p:stop", "c:stop"}));
  EXPECT_TRUE(child->IsDone());
  runner_.RunTasks();
  EXPECT_EQ(runner_.task_count_for_testing(), 0u);
}

TEST_F(TaskTest, TimeoutFiresAtTheFirstStepAtOrAfterTheDeadline) {
  // With 100 blocking steps, only the timeout can end this task within the test.
  auto* task = new BlockingTask(&runner_, &log_, "t", 100);
  task->Start();
  runner_.RunTasks();  // INIT -> START; the deadline is set on that change
  task->set_timeout_seconds(15);
  // Seconds become milliseconds: 1000 + 15 * 1000 = 16000.
  int64_t deadline = runner_.now + 15000;
  EXPECT_EQ(task->timeout_time(), deadline);
  EXPECT_EQ(runner_.next_task_timeout(), deadline);
  ASSERT_FALSE(runner_.timeout_changes.empty());
  EXPECT_EQ(runner_.timeout_changes.back(), deadline);

  runner_.now = deadline - 1;
  runner_.WakeTimedOutTasks();
  runner_.RunTasks();
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "t:timeout"), 0);

  runner_.now = deadline;
  runner_.WakeTimedOutTasks();  // blocked tasks are not stepped otherwise
  runner_.RunTasks();
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "t:timeout"), 1);
  EXPECT_EQ(runner_.task_count_for_testing(), 0u);
  EXPECT_EQ(runner_.next_task_timeout(), 0);
}

TEST_F(TaskTest, ZeroTimeoutRemovesTheDeadline) {
  auto* task = new BlockingTask(&runner_, &log_, "t", 100);
  task->Start();
  runner_.RunTasks();
  task->set_timeout_seconds(15);
  task->set_timeout_seconds(0);
  EXPECT_EQ(task->timeout_time(), 0);
  EXPECT_EQ(runner_.next_task_timeout(), 0);
}

TEST_F(TaskTest, EarliestDeadlineFollowsADeadlineMovedLater) {
  auto* a = new BlockingTask(&runner_, &log_, "a", 100);
  auto* b = new BlockingTask(&runner_, &log_, "b", 100);
  a->Start();
  b->Start();
  runner_.RunTasks();
  a->set_timeout_seconds(5);
  b->set_timeout_seconds(10);
  EXPECT_EQ(runner_.next_task_timeout(), runner_.now + 5000);
  // The deadlines go from 6000 and 11000 to 21000 and 11000, so the runner must search all tasks
  // again, not just compare with the old minimum.
  a->set_timeout_seconds(20);  // a is now later than b
  EXPECT_EQ(runner_.next_task_timeout(), runner_.now + 10000);
}

TEST_F(TaskTest, StateNames) {
  auto* task = new BlockingTask(&runner_, &log_, "t");
  EXPECT_EQ(task->GetStateName(-1), "BLOCKED");
  EXPECT_EQ(task->GetStateName(4), "RESPONSE");
  EXPECT_EQ(task->GetStateName(7), "??");
  task->Start();
}

TEST(TaskRunnerTest, DestroyingTheRunnerDeletesEveryTask) {
  std::vector<std::string> log;
  {
    FakeRunner runner;
    auto* parent = new BlockingTask(&runner, &log, "p");
    (new BlockingTask(parent, &log, "c"))->Start();
    parent->Start();
    runner.RunTasks();
  }
  // Exactly one deletion each: the child must not be deleted by both its parent and the runner.
  EXPECT_EQ(std::count(log.begin(), log.end(), "p:deleted"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "c:deleted"), 1);
}

}  // namespace
}  // namespace drell_base
