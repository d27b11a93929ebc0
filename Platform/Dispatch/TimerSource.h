// Timer sources: a handler block that fires on a queue after a delay, once or
// repeatedly, on plat::Clock time (virtual in tests: after
// VirtualClock::advance() returns, a firing that became due is already
// enqueued on the source's queue).
//
// A source starts suspended: set the handler and the timer, then resume().
// While resumed and armed it keeps itself alive (the owner may drop it and
// it still fires) until it has fired its last time or is cancelled. After
// cancel() returns the handler never starts again, also when a firing was
// already enqueued, and the handler is released.
//
// Thread-safe: any thread may call any method. The handler runs on the
// source's queue, never beside itself (also on a concurrent queue): a
// firing that comes due while it runs follows when it returns.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "Platform/Dispatch/Block.h"
#include "Platform/Dispatch/Queue.h"

namespace plat {

class TimerScheduler;

class DispatchTimerSource : public std::enable_shared_from_this<DispatchTimerSource> {
 public:
  // A suspended source firing on `queue` (null: the global default queue).
  static std::shared_ptr<DispatchTimerSource> timerSourceWithQueue(std::shared_ptr<DispatchQueue> queue);
  ~DispatchTimerSource();
  DispatchTimerSource(const DispatchTimerSource&) = delete;
  DispatchTimerSource& operator=(const DispatchTimerSource&) = delete;

  void setEventHandler(Block handler);
  // First firing `delayNanos` from now (0 or negative: at once); then every
  // `intervalNanos` when that is positive, otherwise once. Firings missed
  // while the queue was busy (or the virtual clock jumped) are coalesced into
  // one. Leeway is accepted for the callers' sake; firings are never late on
  // purpose. Re-arming replaces the previous schedule.
  void setTimer(int64_t delayNanos, int64_t intervalNanos = 0, int64_t leewayNanos = 0);
  // Sources start suspended; resume() and suspend() nest like a counter.
  void resume();
  void suspend();
  void cancel();
  bool isCancelled() const;

  // Handler runs so far (for logs and tests).
  uint64_t fireCount() const;

  const std::shared_ptr<DispatchQueue>& queue() const { return queue_; }

 private:
  friend class TimerScheduler;
  explicit DispatchTimerSource(std::shared_ptr<DispatchQueue> queue);
  // Brings the scheduler's entry in line with the state: scheduled exactly
  // while armed, resumed and not cancelled.
  void rescheduleLocked();
  void unscheduleLocked();
  void queueFiringLocked();
  void fired(uint64_t ticket, int64_t deadline);  // on the scheduler, when due
  void runHandler(uint64_t generation);

  const std::shared_ptr<DispatchQueue> queue_;
  mutable std::mutex mutex_;
  std::shared_ptr<Block> handler_;
  int64_t deadline_ = 0;
  int64_t interval_ = 0;
  bool armed_ = false;  // setTimer called and a firing is still to come
  bool firingQueued_ = false;
  bool cancelled_ = false;
  int suspendCount_ = 1;
  uint64_t generation_ = 0;  // bumped whenever the schedule changes
  uint64_t fireCount_ = 0;
  bool scheduled_ = false;
  uint64_t scheduledTicket_ = 0;  // the scheduler's name for our entry
  bool pendingWhileSuspended_ = false;  // a firing came due while suspended
  bool handlerRunning_ = false;
  bool firingDuringRun_ = false;  // came due while the handler ran: queued when it returns
};

}  // namespace plat
