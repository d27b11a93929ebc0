// Server requests that must reach the server in the order they were made:
// each waits until the one before it was answered, so that the last one
// asked for is also the last one the server applies.
//
// Owned by one serial queue: enqueue and the steps' done calls run there.
#pragma once

#include <deque>
#include <functional>
#include <memory>

class KRMRequestsInOrder : public std::enable_shared_from_this<KRMRequestsInOrder> {
 public:
  // A step sends its request and calls `done` (on the owning queue) once
  // the answer came, or once it knows none will come.
  using Step = std::function<void(std::function<void()> done)>;
  static std::shared_ptr<KRMRequestsInOrder> init() {
    return std::shared_ptr<KRMRequestsInOrder>(new KRMRequestsInOrder());
  }
  // Runs the step now when nothing is under way, else after the ones before it.
  void enqueue(Step step);
  bool isRunning() const { return running_; }
  size_t waitingCount() const { return waiting_.size(); }

 private:
  KRMRequestsInOrder() = default;
  void runNext();

  bool running_ = false;
  std::deque<Step> waiting_;
};
