/*
 * Implements an event as an up/down state guarded by a mutex and a condition variable; a
 * successful wait takes the state down again. A timer is a thread that sleeps on a second, private
 * event until the next deadline and then sets the outer event. Setting the private event cuts that
 * sleep short, which is how StartTimer restarts a one-shot timer and StopTimer ends the thread.
 */
#include <cerrno>

#include <sys/time.h>

#include "ostra/system_wrappers/condition_variable_wrapper.h"
#include "ostra/system_wrappers/event_wrapper.h"
#include "ostra/system_wrappers/thread_wrapper.h"

namespace ostra {

EventWrapper* EventWrapper::Create() { return EventPosix::Make(); }

EventPosix* EventPosix::Make() {
  auto* event = new EventPosix();
  // A half-built event may be deleted: constructed_ is still false, so the destructor leaves the
  // mutex and condition alone.
  if (event->Construct() != 0) {
    delete event;
    return nullptr;
  }
  return event;
}

int EventPosix::Construct() {
  if (pthread_mutex_init(&mutex_, nullptr) != 0) return -1;
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  int result = pthread_cond_init(&cond_, &attr);
  pthread_condattr_destroy(&attr);
  if (result != 0) {
    pthread_mutex_destroy(&mutex_);
    return -1;
  }
  constructed_ = true;
  return 0;
}

EventPosix::~EventPosix() {
  // Comes first because the timer thread uses the mutex and condition destroyed below.
  StopTimer();
  if (constructed_) {
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
  }
}

bool EventPosix::Set() {
  if (pthread_mutex_lock(&mutex_) != 0) return false;
  state_ = kUp;
  // Wakes all waiters, but the first to get the mutex takes the state down and the rest wait on.
  // With no waiter the state stays up for the next Wait, and several sets count as one.
  pthread_cond_broadcast(&cond_);
  pthread_mutex_unlock(&mutex_);
  return true;
}

bool EventPosix::Reset() {
  if (pthread_mutex_lock(&mutex_) != 0) return false;
  state_ = kDown;
  pthread_mutex_unlock(&mutex_);
  return true;
}

EventTypeWrapper EventPosix::Wait(unsigned long maxTime) {
  if (maxTime == kOstraInfinite) {
    if (pthread_mutex_lock(&mutex_) != 0) return kEventError;
    int result = 0;
    // A spurious wake-up is no set: keep waiting while the state stays down.
    while (state_ == kDown && result == 0) result = pthread_cond_wait(&cond_, &mutex_);
    state_ = kDown;
    pthread_mutex_unlock(&mutex_);
    return result == 0 ? kEventSignaled : kEventError;
  }
  // An absolute deadline keeps spurious wake-ups from lengthening the wait.
  return Wait(OstraAbsoluteDeadline(maxTime));
}

EventTypeWrapper EventPosix::Wait(const timespec& deadline) {
  if (pthread_mutex_lock(&mutex_) != 0) return kEventError;
  int result = 0;
  while (state_ == kDown && result == 0) result = pthread_cond_timedwait(&cond_, &mutex_, &deadline);
  state_ = kDown;
  pthread_mutex_unlock(&mutex_);
  if (result == 0) return kEventSignaled;
  return result == ETIMEDOUT ? kEventTimeout : kEventError;
}

bool EventPosix::StartTimer(bool periodic, unsigned long time) {
  if (timerThread_ != nullptr) {
    if (periodic_) return false;  // a running periodic timer keeps its period
    // The timer thread reads the run's period and start under the mutex.
    pthread_mutex_lock(&mutex_);
    time_ = time;
    // Zero seconds marks the start time as unset, so Process takes a new one and counts from 1
    // again. The Set below wakes the thread from its old deadline.
    tCreate_.tv_sec = 0;
    pthread_mutex_unlock(&mutex_);
    timerEvent_->Set();
    return true;
  }
  timerEvent_ = EventPosix::Make();
  if (timerEvent_ == nullptr) return false;
  timerThread_ = ThreadWrapper::CreateThread(Run, this, kRealtimePriority, "Ostra_event_timer_thread");
  if (timerThread_ == nullptr) {
    delete timerEvent_;
    timerEvent_ = nullptr;
    return false;
  }
  // Stored before the thread starts, because Process reads them.
  periodic_ = periodic;
  time_ = time;
  unsigned int id = 0;
  return timerThread_->Start(id);
}

bool EventPosix::Run(void* obj) { return static_cast<EventPosix*>(obj)->Process(); }

bool EventPosix::Process() {
  pthread_mutex_lock(&mutex_);
  if (tCreate_.tv_sec == 0) {
    timeval now;
    gettimeofday(&now, nullptr);
    tCreate_.tv_sec = now.tv_sec;
    tCreate_.tv_nsec = now.tv_usec * 1000;
    count_ = 0;
  }
  ++count_;
  // Deadlines are counted from the start, not from the last wake-up, so delays do not add up. With
  // a start at 100.9 s and a 20 ms period, the seventh is 140 ms later, at 101.04 s.
  unsigned long long totalMs = static_cast<unsigned long long>(time_) * count_;
  timespec deadline;
  deadline.tv_sec = tCreate_.tv_sec + static_cast<time_t>(totalMs / 1000);
  long long nanos = tCreate_.tv_nsec + static_cast<long long>(totalMs % 1000) * 1000000;
  if (nanos >= 1000000000) {
    deadline.tv_sec += 1;
    nanos -= 1000000000;
  }
  deadline.tv_nsec = static_cast<long>(nanos);
  const unsigned long count = count_;
  // Must be released before the wait and before Set, which locks this same non-recursive mutex.
  pthread_mutex_unlock(&mutex_);
  switch (timerEvent_->Wait(deadline)) {
    case kEventSignaled:
      return true;
    case kEventError:
      return false;
    case kEventTimeout:
      break;
  }
  // A one-shot timer fires on its first deadline only; later passes just wait until a restart
  // resets the count.
  if (periodic_ || count == 1) Set();
  return true;
}

bool EventPosix::StopTimer() {
  if (timerThread_ != nullptr) {
    timerThread_->SetNotAlive();
    timerEvent_->Set();
    if (!timerThread_->Stop()) return false;
    delete timerThread_;
    timerThread_ = nullptr;
  }
  // Deleted only after the thread has stopped, since Process waits on it.
  delete timerEvent_;
  timerEvent_ = nullptr;
  tCreate_.tv_sec = 0;
  count_ = 0;
  return true;
}

}  // namespace ostra
