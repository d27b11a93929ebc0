// A condition variable that waits on a CriticalSectionWrapper's mutex.
// Usable from any thread.
#pragma once

#include <cstdint>

#include <pthread.h>

namespace ostra {

class CriticalSectionWrapper;

// A time-out of this many milliseconds means no time-out.
constexpr unsigned long kOstraInfinite = 0xFFFFFFFF;

class ConditionVariableWrapper {
 public:
  static ConditionVariableWrapper* CreateConditionVariable();
  virtual ~ConditionVariableWrapper() = default;
  virtual void SleepCS(CriticalSectionWrapper& lock) = 0;
  // False only when the deadline passed before a wake.
  virtual bool SleepCS(CriticalSectionWrapper& lock, unsigned long maxTimeInMs) = 0;
  virtual void Wake() = 0;
  virtual void WakeAll() = 0;
};

class ConditionVariablePosix : public ConditionVariableWrapper {
 public:
  ConditionVariablePosix();
  ~ConditionVariablePosix() override;
  void SleepCS(CriticalSectionWrapper& lock) override;
  bool SleepCS(CriticalSectionWrapper& lock, unsigned long maxTimeInMs) override;
  void Wake() override;
  void WakeAll() override;

 private:
  pthread_cond_t cond_;
};

// The wall-clock deadline `ms` from now, as events and condition variables
// wait for it (carrying nanoseconds into seconds).
timespec OstraAbsoluteDeadline(unsigned long ms);

}  // namespace ostra
