// A node of the cooperative task tree: the runner at the root, tasks below.
// A node knows its parent and the runner and keeps the set of its live
// children (the runner owns and deletes the tasks).
//
// Signaling thread only, like every task.
#pragma once

#include <memory>
#include <set>

namespace drell_base {

class Task;
class TaskRunner;

class TaskParent {
 public:
  TaskParent(Task* derived_instance, TaskParent* parent);
  explicit TaskParent(TaskRunner* derived_instance);
  virtual ~TaskParent();

  TaskParent* GetParent() { return parent_; }
  TaskRunner* GetRunner() { return runner_; }

  bool AllChildrenDone();
  bool AnyChildError();
  // Aborts every child without waking the runner.
  void AbortAllChildren();

 protected:
  friend class Task;
  void OnStopped(Task* task);
  void AddChild(Task* child);

 private:
  void Initialize();

  TaskParent* parent_;
  TaskRunner* runner_;
  bool child_error_;
  typedef std::set<Task*> ChildSet;
  std::unique_ptr<ChildSet> children_;
};

}  // namespace drell_base
