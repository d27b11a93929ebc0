/*
 * Derives a per-second rate from a running total and tracks use of a per-period budget. Update
 * only adds to the total; units_second averages and moves its own reference point, so reading the
 * rate changes state. RateLimiter has no clock: callers pass the time, ask CanUse, then record
 * with Use, which refuses nothing.
 */
#include "libdrellmobile/base/ratetracker.h"

#include "libdrellmobile/base/timeutils.h"

namespace drell_base {

namespace {
const uint32_t kNoReference = static_cast<uint32_t>(-1);
}

RateTracker::RateTracker()
    : total_units_(0), units_second_(0), last_units_second_time_(kNoReference), last_units_second_calc_(0) {}

void RateTracker::Update(size_t units) { total_units_ += units; }

uint32_t RateTracker::Time() const { return drell_base::Time(); }

size_t RateTracker::units_second() {
  uint32_t current_time = Time();
  if (last_units_second_time_ != kNoReference) {
    int delta = TimeDiff(current_time, last_units_second_time_);
    if (delta >= 1000) {
      int fraction_time = delta % 1000;
      int seconds = delta / 1000;
      int64_t counted = static_cast<int64_t>(total_units_ - last_units_second_calc_);
      // 1000 units in 2500 ms: the odd 500 ms hold back 200 units, the rate is 800 / 2 = 400, and
      // those 200 count in the next report.
      int64_t fraction_units = counted * fraction_time / delta;
      units_second_ = static_cast<size_t>(counted - fraction_units) / static_cast<size_t>(seconds);
      last_units_second_time_ = current_time - static_cast<uint32_t>(fraction_time);
      last_units_second_calc_ = total_units_ - static_cast<size_t>(fraction_units);
    }
  }
  // The first call only sets the reference, so units counted before it never enter a rate.
  if (last_units_second_time_ == kNoReference) {
    last_units_second_time_ = current_time;
    last_units_second_calc_ = total_units_;
  }
  return units_second_;
}

RateLimiter::RateLimiter(size_t max, double period)
    : max_per_period_(max), period_length_(period), used_in_period_(0), period_start_(0.0), period_end_(period) {}

bool RateLimiter::CanUse(size_t desired, double time) {
  return (time > period_end_ && desired <= max_per_period_) || (used_in_period_ + desired) <= max_per_period_;
}

void RateLimiter::Use(size_t used, double time) {
  // A time equal to period_end_ still belongs to the old period.
  if (time > period_end_) {
    period_start_ = time;
    period_end_ = time + period_length_;
    used_in_period_ = 0;
  }
  used_in_period_ += used;
}

}  // namespace drell_base
