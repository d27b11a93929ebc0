#include "Platform/Dispatch/TimerSource.h"

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/QueueInternals.h"
#include "Platform/Dispatch/TimerScheduler.h"

namespace plat {

std::shared_ptr<DispatchTimerSource> DispatchTimerSource::timerSourceWithQueue(std::shared_ptr<DispatchQueue> queue) {
  if (!queue) queue = DispatchQueue::globalQueue();
  return std::shared_ptr<DispatchTimerSource>(new DispatchTimerSource(std::move(queue)));
}

DispatchTimerSource::DispatchTimerSource(std::shared_ptr<DispatchQueue> queue) : queue_(std::move(queue)) {}

DispatchTimerSource::~DispatchTimerSource() = default;

void DispatchTimerSource::setEventHandler(Block handler) {
  std::shared_ptr<Block> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_) return;
    old = std::move(handler_);
    handler_ = std::make_shared<Block>(std::move(handler));
  }
}

void DispatchTimerSource::setTimer(int64_t delayNanos, int64_t intervalNanos, int64_t /*leewayNanos*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_) return;
  int64_t now = Clock::monotonicNanos();
  if (delayNanos < 0) delayNanos = 0;
  deadline_ = delayNanos >= Clock::kForever - now ? Clock::kForever : now + delayNanos;
  interval_ = intervalNanos > 0 ? intervalNanos : 0;
  armed_ = deadline_ != Clock::kForever;
  ++generation_;  // a firing queued for the old schedule is dropped
  firingQueued_ = false;
  pendingWhileSuspended_ = false;
  firingDuringRun_ = false;
  rescheduleLocked();
}

void DispatchTimerSource::resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_ || suspendCount_ == 0) return;
  if (--suspendCount_ > 0) return;
  if (pendingWhileSuspended_) {  // a firing that reached the queue while suspended
    pendingWhileSuspended_ = false;
    queueFiringLocked();
  }
  rescheduleLocked();
}

void DispatchTimerSource::suspend() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_) return;
  ++suspendCount_;
  unscheduleLocked();
}

void DispatchTimerSource::cancel() {
  std::shared_ptr<Block> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    armed_ = false;
    handler = std::move(handler_);
    unscheduleLocked();
  }
  // The handler is released here, outside the lock (unless a firing that
  // already started still holds it).
}

bool DispatchTimerSource::isCancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

uint64_t DispatchTimerSource::fireCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fireCount_;
}

void DispatchTimerSource::unscheduleLocked() {
  if (!scheduled_) return;
  scheduled_ = false;
  TimerScheduler::shared().unscheduleTimer(scheduledTicket_);
}

void DispatchTimerSource::rescheduleLocked() {
  unscheduleLocked();
  if (!armed_ || cancelled_ || suspendCount_ > 0) return;
  // A deadline that has passed (a delay of 0, a resume after the time came)
  // fires now rather than through the scheduler thread, so that the firing
  // is on the queue when the call returns.
  int64_t now = Clock::monotonicNanos();
  if (deadline_ <= now) {
    queueFiringLocked();
    if (interval_ == 0) {
      armed_ = false;
      return;
    }
    int64_t steps = (now - deadline_) / interval_ + 1;
    if (steps > (Clock::kForever - deadline_) / interval_) {  // the next firing is beyond the clock
      armed_ = false;
      return;
    }
    deadline_ += steps * interval_;
  }
  scheduledTicket_ = TimerScheduler::shared().scheduleTimer(deadline_, shared_from_this());
  scheduled_ = true;
}

void DispatchTimerSource::queueFiringLocked() {
  if (firingQueued_) return;  // coalesce with the firing already waiting on the queue
  if (handlerRunning_) {
    // Never a second run beside the one in progress (a concurrent queue
    // would start it at once): it follows when the handler returns.
    firingDuringRun_ = true;
    return;
  }
  firingQueued_ = true;
  uint64_t generation = generation_;
  QueueInternals::enqueue(*queue_, Block([self = shared_from_this(), generation] { self->runHandler(generation); }));
}

void DispatchTimerSource::fired(uint64_t ticket, int64_t deadline) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!scheduled_ || ticket != scheduledTicket_) return;  // superseded by a re-arm, suspend or cancel
  scheduled_ = false;
  deadline_ = deadline;  // the scheduler's, which follows a switch of the clock's time base
  rescheduleLocked();
}

void DispatchTimerSource::runHandler(uint64_t generation) {
  std::shared_ptr<Block> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_) return;
    firingQueued_ = false;
    if (cancelled_) return;
    if (suspendCount_ > 0) {
      pendingWhileSuspended_ = true;
      return;
    }
    handler = handler_;
    ++fireCount_;
    handlerRunning_ = true;
  }
  if (handler) (*handler)();
  handler.reset();  // a handler replaced meanwhile goes now, outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  handlerRunning_ = false;
  if (firingDuringRun_) {
    firingDuringRun_ = false;
    if (!cancelled_) queueFiringLocked();
  }
}

}  // namespace plat
