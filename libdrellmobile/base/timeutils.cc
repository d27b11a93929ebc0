/*
 * Derives wrapping 32-bit millisecond times from the monotonic nanosecond clock.
 */
#include "libdrellmobile/base/timeutils.h"

#include "Platform/Clock/Clock.h"

namespace drell_base {

int64_t TimeNanos() { return plat::Clock::monotonicNanos(); }

uint32_t Time() { return static_cast<uint32_t>(TimeNanos() / 1000000); }

uint32_t TimeAfter(int32_t elapsed) { return Time() + static_cast<uint32_t>(elapsed); }

int32_t TimeDiff(uint32_t later, uint32_t earlier) { return static_cast<int32_t>(later - earlier); }

// From 0xFFFFFFF0 to 0x10 the difference is 32, so the result is true; the times must lie less
// than 2^31 ms apart.
bool TimeIsLater(uint32_t earlier, uint32_t later) { return static_cast<int32_t>(later - earlier) > 0; }

}  // namespace drell_base
