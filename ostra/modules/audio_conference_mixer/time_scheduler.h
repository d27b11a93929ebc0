// The mixer's 10 ms period keeper. Called from the process path and the
// module process thread; guarded by its own lock.
#pragma once

#include <cstdint>

namespace ostra {

class CriticalSectionWrapper;

class TimeScheduler {
 public:
  explicit TimeScheduler(uint32_t periodicityInMs);
  ~TimeScheduler();
  TimeScheduler(const TimeScheduler&) = delete;
  TimeScheduler& operator=(const TimeScheduler&) = delete;

  int32_t UpdateScheduler();
  int32_t TimeToNextUpdate(int32_t& updateTimeInMS) const;

 private:
  CriticalSectionWrapper* _crit;
  bool _isStarted = false;
  int64_t _lastPeriodMarkMs = 0;
  uint32_t _periodicityInMs;
  uint32_t _missedPeriods = 0;
};

}  // namespace ostra
