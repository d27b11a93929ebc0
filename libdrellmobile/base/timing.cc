/*
 * Converts the platform's wall and monotonic clocks to seconds.
 */
#include "libdrellmobile/base/timing.h"

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/timeutils.h"

namespace drell_base {

double Timing::WallTimeNow() {
  int64_t micros = plat::Clock::wallMicros();
  // For example, 2500000 microseconds give 2 + 0.5 = 2.5.
  return static_cast<double>(micros / 1000000) + static_cast<double>(micros % 1000000) * 1e-6;
}

double Timing::TimerNow() { return static_cast<double>(TimeNanos()) / 1e9; }

}  // namespace drell_base
