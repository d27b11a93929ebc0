// The base library's clocks. Times are unsigned 32-bit milliseconds that wrap
// about every 49.7 days, so they are only ever compared through the wrap-safe
// helpers below. Both clocks read plat::Clock, so a test's virtual clock
// drives message delays, socket-server waits and task time-outs alike.
//
// Callable from any thread.
#pragma once

#include <cstdint>

namespace drell_base {

// Monotonic nanoseconds.
int64_t TimeNanos();
// Monotonic milliseconds, truncated to 32 bits (wraps).
uint32_t Time();
// Time() + elapsed, wrapping.
uint32_t TimeAfter(int32_t elapsed);
// later - earlier as a signed 32-bit value.
int32_t TimeDiff(uint32_t later, uint32_t earlier);
// True when `later` is after `earlier` (wrap-safe).
bool TimeIsLater(uint32_t earlier, uint32_t later);
// Milliseconds from now until `later` (negative when past).
inline int32_t TimeUntil(uint32_t later) { return TimeDiff(later, Time()); }
// Milliseconds since `earlier`.
inline int32_t TimeSince(uint32_t earlier) { return TimeDiff(Time(), earlier); }

}  // namespace drell_base
