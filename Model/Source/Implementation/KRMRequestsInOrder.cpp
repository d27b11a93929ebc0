/*
 * Runs queued steps one at a time: each step's done callback starts the next, and running_ stays
 * true until the queue is found empty.
 */
#include "Model/Source/Implementation/KRMRequestsInOrder.h"

void KRMRequestsInOrder::enqueue(Step step) {
  waiting_.push_back(std::move(step));
  if (!running_) runNext();
}

void KRMRequestsInOrder::runNext() {
  if (waiting_.empty()) {
    running_ = false;
    return;
  }
  running_ = true;
  // Taken off the queue before it runs, because a step may call done at once and re-enter
  // runNext().
  Step step = std::move(waiting_.front());
  waiting_.pop_front();
  // A step that answers twice moves the line on only once.
  auto once = std::make_shared<bool>(false);
  std::weak_ptr<KRMRequestsInOrder> weak = weak_from_this();
  step([weak, once] {
    if (*once) return;
    *once = true;
    if (auto self = weak.lock()) self->runNext();
  });
}
