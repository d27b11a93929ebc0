/*
 * Keeps a node's set of live children: a task enters its parent's set on construction and leaves
 * it through OnStopped, which also records a child in the error state.
 */
#include "libdrellmobile/base/taskparent.h"

#include "libdrellmobile/base/task.h"
#include "libdrellmobile/base/taskrunner.h"

namespace drell_base {

TaskParent::TaskParent(Task* derived_instance, TaskParent* parent)
    : parent_(parent), runner_(parent->GetRunner()), child_error_(false) {
  Initialize();
  // The Task part is not constructed yet, so AddChild may only store the pointer.
  parent->AddChild(derived_instance);
}

TaskParent::TaskParent(TaskRunner* derived_instance) : parent_(nullptr), runner_(derived_instance), child_error_(false) {
  Initialize();
}

TaskParent::~TaskParent() {}

void TaskParent::Initialize() { children_ = std::make_unique<ChildSet>(); }

void TaskParent::AddChild(Task* child) { children_->insert(child); }

bool TaskParent::AllChildrenDone() {
  for (Task* child : *children_) {
    if (!child->IsDone()) return false;
  }
  // Stopped children have left the set, so an empty set counts as all done.
  return true;
}

bool TaskParent::AnyChildError() { return child_error_; }

void TaskParent::AbortAllChildren() {
  if (children_->empty()) return;
  // A child's Stop removes it from the live set: walk a copy.
  ChildSet copy = *children_;
  for (Task* child : copy) child->Abort(true);
}

void TaskParent::OnStopped(Task* task) {
  if (task->HasError()) child_error_ = true;
  children_->erase(task);
}

}  // namespace drell_base
