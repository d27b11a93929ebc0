// The plain baseline the queue benchmarks compare with: one std::thread that
// takes closures from a deque under a mutex and condition variable, and the
// waiting side of a round trip.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace bench {

// The baseline: one worker thread, one deque, one condition variable.
class PlainWorker {
 public:
  PlainWorker() : thread_([this] { run(); }) {}
  ~PlainWorker() {
    post(nullptr);
    thread_.join();
  }
  void post(std::function<void()> f) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(f));
    }
    cv_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return !items_.empty(); });
        f = std::move(items_.front());
        items_.pop_front();
      }
      if (!f) return;
      f();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> items_;
  std::thread thread_;
};

// Waiting side of a round trip: the poster blocks until the block has run.
class Signal {
 public:
  void set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
  }
  void waitAndReset() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return done_; });
    done_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
};

}  // namespace bench
