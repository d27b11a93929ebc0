// The process's one clock. Queues, run loops, timers, the base library's
// message queues and the task runner all read time here, so that a test can
// swap in a virtual clock and run timers of seconds or hours without waiting.
//
// Thread-safe: any thread may read the clock or wait on it.
#pragma once

#include <cstdint>
#include <functional>

namespace plat {

class Clock {
 public:
  // Monotonic time in nanoseconds; virtual time when a virtual clock is set.
  static int64_t monotonicNanos();
  static int64_t monotonicMillis() { return monotonicNanos() / 1000000; }
  // Wall-clock time in microseconds since 1970 (moves with virtual time too).
  static int64_t wallMicros();

  static bool isVirtual();

  // The deadline that waits for the predicate alone (ClockWait.h waits on
  // this clock).
  static constexpr int64_t kForever = INT64_MAX;

  // Listeners are told (on the advancing thread) after virtual time moves, so
  // that waits outside condition variables (poll()) can wake and recheck.
  using Listener = std::function<void()>;
  static uint64_t addListener(Listener listener);
  static void removeListener(uint64_t token);
};

// Test-only virtual clock. Installing it freezes time at `startNanos`; time
// then moves only by advance(). Uninstall returns to the real clock.
class VirtualClock {
 public:
  static void install(int64_t startNanos = 1000000000LL, int64_t wallStartMicros = 1600000000000000LL);
  static void uninstall();
  static void advance(int64_t nanos);
  static void advanceSeconds(double seconds) { advance(static_cast<int64_t>(seconds * 1e9)); }
};

// RAII helper for tests.
class ScopedVirtualClock {
 public:
  explicit ScopedVirtualClock(int64_t startNanos = 1000000000LL) { VirtualClock::install(startNanos); }
  ~ScopedVirtualClock() { VirtualClock::uninstall(); }
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
};

}  // namespace plat
