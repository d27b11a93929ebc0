/*
 * Steps the started tasks until all are blocked, then deletes the finished ones, and tracks the
 * earliest deadline. Tasks report deadline changes through UpdateTaskTimeout; during a pass these
 * are only noted, and the net change is checked once at the end. When a deadline passes,
 * WakeTimedOutTasks unblocks the task and the next pass times it out.
 */
#include "libdrellmobile/base/taskrunner.h"

#include <algorithm>

#include "libdrellmobile/base/task.h"

namespace drell_base {

TaskRunner::TaskRunner() : TaskParent(this), next_timeout_task_(nullptr), tasks_running_(false) {}

TaskRunner::~TaskRunner() {
  // Abort without waking (our owner is going away), then delete them all.
  AbortAllChildren();
  // Passing true skips the deadline report, which calls CurrentTime: the derived runner that
  // implements it is already destroyed. An aborted task is done and blocked, so it is deleted
  // without another step.
  InternalRunTasks(true);
}

void TaskRunner::StartTask(Task* task) {
  tasks_.push_back(task);
  UpdateTaskTimeout(task, 0);
  WakeTasks();
}

void TaskRunner::RunTasks() { InternalRunTasks(false); }

void TaskRunner::WakeTimedOutTasks() {
  int64_t now = CurrentTime();
  // WakeTasks must only schedule a pass: running one here would erase from tasks_ under this loop.
  for (Task* task : tasks_) {
    if (!task->IsDone() && task->timeout_time() > 0 && now >= task->timeout_time()) task->Wake();
  }
}

void TaskRunner::InternalRunTasks(bool in_destructor) {
  if (tasks_running_) return;  // a nested call from inside a task

  int64_t previous_timeout_time = next_task_timeout();
  tasks_running_ = true;

  // Tasks started during a pass are stepped in the same pass.
  bool did_run = true;
  while (did_run) {
    did_run = false;
    // Indexed, because a step may start a task and so reallocate the vector.
    for (size_t i = 0; i < tasks_.size(); ++i) {
      while (!tasks_[i]->Blocked()) {
        tasks_[i]->Step();
        did_run = true;
      }
    }
  }

  bool need_timeout_recalc = false;
  for (size_t i = 0; i < tasks_.size(); ++i) {
    if (!tasks_[i]->IsDone()) continue;
    Task* task = tasks_[i];
    if (next_timeout_task_ && task->unique_id() == next_timeout_task_->unique_id()) {
      next_timeout_task_ = nullptr;
      need_timeout_recalc = true;
    }
    // Emptied before the delete, so a deadline recalculation during the destructor meets null,
    // which it skips.
    tasks_[i] = nullptr;
    delete task;
  }
  tasks_.erase(std::remove(tasks_.begin(), tasks_.end(), nullptr), tasks_.end());

  if (need_timeout_recalc) RecalcNextTimeout(nullptr);
  if (!in_destructor) CheckForTimeoutChange(previous_timeout_time);

  tasks_running_ = false;
}

int64_t TaskRunner::next_task_timeout() const {
  return next_timeout_task_ ? next_timeout_task_->timeout_time() : 0;
}

void TaskRunner::UpdateTaskTimeout(Task* task, int64_t previous_task_timeout_time) {
  int64_t previous_timeout_time = next_task_timeout();
  bool task_is_timeout_task = next_timeout_task_ != nullptr && task->unique_id() == next_timeout_task_->unique_id();
  // The task already holds its new deadline, so next_task_timeout() has returned that instead of
  // the old one.
  if (task_is_timeout_task) previous_timeout_time = previous_task_timeout_time;

  if (task->timeout_time()) {
    if (task_is_timeout_task) {
      // Its deadline may have moved later than another task's.
      RecalcNextTimeout(nullptr);
    } else if (!next_timeout_task_ || task->timeout_time() <= next_timeout_task_->timeout_time()) {
      next_timeout_task_ = task;
    }
  } else if (task_is_timeout_task) {
    RecalcNextTimeout(task);
  }

  if (!tasks_running_) CheckForTimeoutChange(previous_timeout_time);
}

void TaskRunner::RecalcNextTimeout(Task* exclude_task) {
  int64_t next_timeout_time = 0;
  next_timeout_task_ = nullptr;
  for (Task* task : tasks_) {
    if (!task || task->IsDone() || task == exclude_task) continue;
    if (task->timeout_time() > 0 && (next_timeout_time == 0 || task->timeout_time() <= next_timeout_time)) {
      next_timeout_time = task->timeout_time();
      next_timeout_task_ = task;
    }
  }
}

void TaskRunner::CheckForTimeoutChange(int64_t previous_timeout_time) {
  int64_t next_timeout_time = next_task_timeout();
  // With the clock at 4000, a move from 5000 to 3000 or to 0 is reported, while 5000 to 8000 is
  // not, as 5000 is still ahead.
  bool timeout_change = (previous_timeout_time == 0 && next_timeout_time != 0) ||
                        next_timeout_time < previous_timeout_time ||
                        (previous_timeout_time <= CurrentTime() && previous_timeout_time != next_timeout_time);
  if (timeout_change) OnTimeoutChange();
}

}  // namespace drell_base
