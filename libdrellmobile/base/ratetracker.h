// Counts units (bytes, packets) and reports the rate per second over the
// whole seconds elapsed since the last report. The clock is overridable.
//
// Plain value of its owner's thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drell_base {

class RateTracker {
 public:
  RateTracker();
  virtual ~RateTracker() {}

  size_t total_units() const { return total_units_; }
  size_t units_second();
  void Update(size_t units);

 protected:
  // The millisecond clock.
  virtual uint32_t Time() const;

 private:
  size_t total_units_;
  size_t units_second_;
  uint32_t last_units_second_time_;
  size_t last_units_second_calc_;
};

// At most `max` units per period of `period` seconds.
class RateLimiter {
 public:
  RateLimiter(size_t max, double period);

  bool CanUse(size_t desired, double time);
  void Use(size_t used, double time);
  size_t used_in_period() const { return used_in_period_; }
  size_t max_per_period() const { return max_per_period_; }

 private:
  size_t max_per_period_;
  double period_length_;
  size_t used_in_period_;
  double period_start_;
  double period_end_;
};

}  // namespace drell_base
