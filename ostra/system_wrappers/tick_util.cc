/*
 * Reads the monotonic clock for timestamps and the system clock for NTP time.
 */
#include "ostra/system_wrappers/tick_util.h"

#include <sys/time.h>

#include <ctime>

namespace ostra {

int64_t TickTime::NanosecondTimestamp() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

Clock* Clock::GetRealTimeClock() {
  static Clock* const clock = new RealTimeClock();
  return clock;
}

void RealTimeClock::CurrentNtp(uint32_t& secs, uint32_t& frac) {
  timeval tv;
  gettimeofday(&tv, nullptr);
  secs = static_cast<uint32_t>(tv.tv_sec) + kNtpJan1970;
  // Microseconds become a share of 2^32: 250000 gives 0.25 and so 1073741824.
  frac = static_cast<uint32_t>(tv.tv_usec / 1e6 * kMagicNtpFractionalUnit);
}

}  // namespace ostra
