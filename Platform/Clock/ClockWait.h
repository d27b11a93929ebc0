// Waiting on a condition variable against the process's clock, real or
// virtual. Apart from Clock.h, so that the clock's many readers do not pull
// in the thread headers.
//
// Thread-safe: any thread may wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "Platform/Clock/Clock.h"

namespace plat {

class ClockWait {
 public:
  // Blocks on `cv` (with `lock` held on entry and exit) until `pred()` holds
  // or the clock reaches `deadlineNanos` (monotonic). A deadline of
  // Clock::kForever waits for the predicate alone. Returns pred()'s final
  // value. Under a virtual clock the wait ends when the clock is advanced
  // past the deadline, never by real time.
  static bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t deadlineNanos,
                        const std::function<bool()>& pred);
};

}  // namespace plat
