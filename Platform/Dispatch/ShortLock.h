// A mutual-exclusion lock for critical sections that only read or write a
// few fields. Taking and releasing a free one is one atomic operation each,
// inline; a thread that finds it held spins briefly, then sleeps on the
// lock word (futex-backed through std::atomic wait) until the holder wakes
// it. A plain std::mutex costs several times that in calls and checks,
// which shows where an object takes its lock for every accessor.
//
// Not recursive: taking it twice on one thread deadlocks, as std::mutex
// does. Meets BasicLockable and Lockable, so std::lock_guard, unique_lock
// and scoped_lock take it. Thread-safe.
#pragma once

#include <atomic>

namespace plat {

class ShortLock {
 public:
  constexpr ShortLock() = default;
  ShortLock(const ShortLock&) = delete;
  ShortLock& operator=(const ShortLock&) = delete;

  void lock() {
    int expected = kFree;
    if (state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
        [[likely]] {
      return;
    }
    lockContended();
  }
  bool try_lock() {
    int expected = kFree;
    return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void unlock() {
    // Someone may be asleep on the word only when it reads "waiting".
    if (state_.exchange(kFree, std::memory_order_release) == kWaiting) [[unlikely]] state_.notify_one();
  }

 private:
  // kWaiting: held, and a thread may be sleeping on the word.
  static constexpr int kFree = 0, kHeld = 1, kWaiting = 2;

  void lockContended() {
    // A holder of a short section is usually gone within a few hundred cycles.
    for (int spins = 0; spins < 64; ++spins) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      int expected = kFree;
      if (state_.load(std::memory_order_relaxed) == kFree &&
          state_.compare_exchange_weak(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
        return;
      }
    }
    // From here on the lock is taken as "waiting", so that its release
    // wakes the next sleeper even when this thread got it without sleeping.
    while (state_.exchange(kWaiting, std::memory_order_acquire) != kFree) state_.wait(kWaiting, std::memory_order_relaxed);
  }

  std::atomic<int> state_{kFree};
};

}  // namespace plat
