// A one-shot gate for tests: one side sets it, others wait for it. The wait
// has a generous real-time limit that only matters when something is broken,
// so a lost wake-up fails the test instead of hanging the suite.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace rellix::test {

class Latch {
 public:
  static constexpr std::chrono::seconds kDefaultLimit{10};

  void set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    cv_.notify_all();
  }
  // True once set; false when `limit` passed first.
  bool wait(std::chrono::milliseconds limit = kDefaultLimit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return set_; });
  }
  bool isSet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace rellix::test
