// A bounded queue: Push waits while it is full and fails once it is
// stopped; Pop waits for an item and answers "stopped" once the queue is
// stopped and empty, so that what was queued before the stop still comes out.
//
// Thread-safe: any thread may push, pop and stop.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

template <class T>
class VyrQueue {
 public:
  explicit VyrQueue(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  bool Push(T item) {
    std::unique_lock<std::mutex> guard(lock_);
    notFull_.wait(guard, [&] { return stopped_ || items_.size() < capacity_; });
    if (stopped_) return false;
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
    return true;
  }

  bool TryPush(T item) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
    return true;
  }

  // An item, or nullopt once stopped with nothing left.
  std::optional<T> Pop() {
    std::unique_lock<std::mutex> guard(lock_);
    notEmpty_.wait(guard, [&] { return stopped_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return item;
  }

  void Stop() {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

  size_t size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return items_.size();
  }

 private:
  const size_t capacity_;
  mutable std::mutex lock_;
  std::condition_variable notEmpty_, notFull_;
  std::deque<T> items_;
  bool stopped_ = false;
};
