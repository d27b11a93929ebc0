// The video SDK's time: signed 64-bit nanoseconds, of the monotonic clock
// unless a name says wall clock. VYR_TIME_INFINITE, the largest value, means
// no time (never, or "not a real send time" for a retransmission).
//
// No state: any thread.
#pragma once

#include <cstdint>

using VyrTime = int64_t;

constexpr VyrTime VYR_TIME_INFINITE = INT64_MAX;
constexpr VyrTime VYR_TIME_NANOS_PER_MICRO = 1000;
constexpr VyrTime VYR_TIME_NANOS_PER_MILLI = 1000000;
constexpr VyrTime VYR_TIME_NANOS_PER_SECOND = 1000000000;

// The monotonic clock (the platform clock, so a test's virtual clock drives it).
VyrTime VyrTimeGetCurrentTime();
// Nanoseconds since 1970.
VyrTime VyrTimeGetCurrentWallTime();
// The 64-bit NTP form (seconds since 1900 in the high word) of a wall time.
uint64_t VyrTimeToNtp(VyrTime wallTime);
// The middle 32 bits of the NTP form, as RTCP's LSR and DLSR count.
uint32_t VyrTimeToNtpShort(VyrTime wallTime);
// A duration in 1/65536 s units (DLSR, round trip) as nanoseconds.
VyrTime VyrTimeFromNtpShortDuration(uint32_t units);
