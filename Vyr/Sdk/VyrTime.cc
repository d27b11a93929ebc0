#include "Vyr/Sdk/VyrTime.h"

#include "Platform/Clock/Clock.h"

namespace {
// Seconds from 1900 (NTP's era) to 1970.
constexpr uint64_t kNtpUnixOffsetSeconds = 2208988800ULL;
}  // namespace

VyrTime VyrTimeGetCurrentTime() { return plat::Clock::monotonicNanos(); }

VyrTime VyrTimeGetCurrentWallTime() { return plat::Clock::wallMicros() * VYR_TIME_NANOS_PER_MICRO; }

uint64_t VyrTimeToNtp(VyrTime wallTime) {
  const uint64_t seconds = static_cast<uint64_t>(wallTime / VYR_TIME_NANOS_PER_SECOND) + kNtpUnixOffsetSeconds;
  const uint64_t nanos = static_cast<uint64_t>(wallTime % VYR_TIME_NANOS_PER_SECOND);
  const uint64_t fraction = (nanos << 32) / static_cast<uint64_t>(VYR_TIME_NANOS_PER_SECOND);
  return (seconds << 32) | fraction;
}

uint32_t VyrTimeToNtpShort(VyrTime wallTime) { return static_cast<uint32_t>(VyrTimeToNtp(wallTime) >> 16); }

VyrTime VyrTimeFromNtpShortDuration(uint32_t units) {
  return static_cast<VyrTime>((static_cast<uint64_t>(units) * VYR_TIME_NANOS_PER_SECOND) >> 16);
}
