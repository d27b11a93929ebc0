/*
 * Implements the condition variable on a pthread condition and the mutex inside the caller's
 * CriticalSectionPosix. A caller enters the lock, tests its own state and sleeps; the wait
 * releases the mutex and holds it again on return. Timed sleeps turn their relative time into an
 * absolute deadline first.
 */
#include <cerrno>

#include <sys/time.h>

#include "ostra/system_wrappers/condition_variable_wrapper.h"
#include "ostra/system_wrappers/critical_section_posix.h"

namespace ostra {

timespec OstraAbsoluteDeadline(unsigned long ms) {
  timeval now;
  gettimeofday(&now, nullptr);
  timespec deadline;
  deadline.tv_sec = now.tv_sec + static_cast<time_t>(ms / 1000);
  deadline.tv_nsec = now.tv_usec * 1000 + static_cast<long>(ms % 1000) * 1000000;
  // One carry is enough, since both parts are below a second: 10.6 s plus 1500 ms gives 11 s and
  // 1100000000 ns, hence 12.1 s.
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  return deadline;
}

ConditionVariableWrapper* ConditionVariableWrapper::CreateConditionVariable() { return new ConditionVariablePosix(); }

ConditionVariablePosix::ConditionVariablePosix() { pthread_cond_init(&cond_, nullptr); }

ConditionVariablePosix::~ConditionVariablePosix() { pthread_cond_destroy(&cond_); }

void ConditionVariablePosix::SleepCS(CriticalSectionWrapper& lock) {
  auto& cs = static_cast<CriticalSectionPosix&>(lock);
  pthread_cond_wait(&cond_, cs.mutex());
}

bool ConditionVariablePosix::SleepCS(CriticalSectionWrapper& lock, unsigned long maxTimeInMs) {
  auto& cs = static_cast<CriticalSectionPosix&>(lock);
  if (maxTimeInMs == kOstraInfinite) {
    pthread_cond_wait(&cond_, cs.mutex());
    return true;
  }
  timespec deadline = OstraAbsoluteDeadline(maxTimeInMs);
  // True may also be a spurious wake-up, so callers must test their condition again.
  return pthread_cond_timedwait(&cond_, cs.mutex(), &deadline) != ETIMEDOUT;
}

void ConditionVariablePosix::Wake() { pthread_cond_signal(&cond_); }

void ConditionVariablePosix::WakeAll() { pthread_cond_broadcast(&cond_); }

}  // namespace ostra
