/*
 * Keeps a period mark that advances in whole periods, so late calls cause no drift. Periods missed
 * are saved as a backlog that later UpdateScheduler calls work off one by one, while
 * TimeToNextUpdate reports 0.
 */
#include "ostra/modules/audio_conference_mixer/time_scheduler.h"

#include <algorithm>

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/tick_util.h"

namespace ostra {

TimeScheduler::TimeScheduler(uint32_t periodicityInMs)
    : _crit(CriticalSectionWrapper::CreateCriticalSection()), _periodicityInMs(periodicityInMs) {}

TimeScheduler::~TimeScheduler() { delete _crit; }

int32_t TimeScheduler::UpdateScheduler() {
  CriticalSectionScoped lock(_crit);
  const int64_t now = TickTime::MillisecondTimestamp();
  if (!_isStarted) {
    _isStarted = true;
    _lastPeriodMarkMs = now;
    return 0;
  }
  if (_missedPeriods > 0) {
    _missedPeriods--;
    return 0;
  }
  const int64_t elapsed = now - _lastPeriodMarkMs;
  // With a period of 10, a mark of 100 and now at 135, periods is 3, the mark becomes 130 and 2
  // are owed. An early call still counts as one period.
  const int64_t periods = std::max<int64_t>(1, elapsed / _periodicityInMs);
  _lastPeriodMarkMs += periods * _periodicityInMs;
  _missedPeriods += static_cast<uint32_t>(periods - 1);
  return 0;
}

int32_t TimeScheduler::TimeToNextUpdate(int32_t& updateTimeInMS) const {
  CriticalSectionScoped lock(_crit);
  if (_missedPeriods > 0) {
    updateTimeInMS = 0;
    return 0;
  }
  const int64_t elapsed = TickTime::MillisecondTimestamp() - _lastPeriodMarkMs;
  updateTimeInMS = static_cast<int32_t>(std::max<int64_t>(0, static_cast<int64_t>(_periodicityInMs) - elapsed));
  return 0;
}

}  // namespace ostra
