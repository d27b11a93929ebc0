// The root of the task tree. The owner supplies WakeTasks (schedule a call of
// RunTasks soon) and CurrentTime (the clock of task deadlines, in
// milliseconds); it may act on OnTimeoutChange, told whenever the earliest
// deadline among the tasks changes.
//
// Signaling thread only: tasks, the runner and RunTasks all run there.
#pragma once

#include <cstdint>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/taskparent.h"

namespace drell_base {

class Task;

class TaskRunner : public TaskParent, public sigslot::has_slots<> {
 public:
  TaskRunner();
  ~TaskRunner() override;

  virtual void WakeTasks() = 0;
  // Milliseconds; a task adds its time-out in seconds x 1000.
  virtual int64_t CurrentTime() = 0;

  void StartTask(Task* task);
  void RunTasks();
  // Wakes the blocked tasks whose deadline has passed, so that the next
  // RunTasks times them out (a blocked task is otherwise not stepped).
  void WakeTimedOutTasks();

  void UpdateTaskTimeout(Task* task, int64_t previous_task_timeout_time);

  // The earliest deadline among the live tasks, 0 for none.
  int64_t next_task_timeout() const;

  size_t task_count_for_testing() const { return tasks_.size(); }

 protected:
  virtual void OnTimeoutChange() {}

 private:
  void InternalRunTasks(bool in_destructor);
  void CheckForTimeoutChange(int64_t previous_timeout_time);
  void RecalcNextTimeout(Task* exclude_task);

  std::vector<Task*> tasks_;
  Task* next_timeout_task_;
  bool tasks_running_;
};

}  // namespace drell_base
