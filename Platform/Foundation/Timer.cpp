/*
 * Pairs a handler with a fire date that run loops check on each pass. fireDue() is the loop's path
 * and moves a repeating timer on, while fire() runs the handler by hand and leaves the date alone.
 * The timer's mutex is released before a handler or a run loop is called, because a loop reads
 * fire dates with its own mutex held. Invalidation is final.
 */
#include "Platform/Foundation/Timer.h"

#include <cmath>

#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/RunLoop.h"

namespace plat {
namespace {

constexpr int64_t kMinimumIntervalNanos = 100000;  // 0.1 ms, so a zero interval cannot spin

int64_t secondsToNanos(double seconds) {
  // The negated test makes NaN give 0 as well.
  if (!(seconds > 0)) return 0;
  // 9.2e9 seconds is 9.2e18 ns, just under the int64_t limit of about 9.22e18; casting a larger
  // value would be undefined.
  if (seconds >= 9.2e9) return Clock::kForever;
  return static_cast<int64_t>(seconds * 1e9);
}

int64_t dateAfter(double seconds) {
  int64_t now = Clock::monotonicNanos();
  int64_t delay = secondsToNanos(seconds);
  return delay >= Clock::kForever - now ? Clock::kForever : now + delay;
}

// The first date after `now` of the series date, date + interval, ...;
// kForever when that is beyond the clock (a huge interval).
int64_t nextDateAfter(int64_t date, int64_t now, int64_t interval) {
  // Needs date <= now and a positive interval. With date 100, now 350 and interval 100, steps is 2
  // + 1 = 3 and the result 400; now = 300 also gives 400, strictly later.
  int64_t steps = (now - date) / interval + 1;
  if (steps > (Clock::kForever - date) / interval) return Clock::kForever;
  return date + steps * interval;
}

}  // namespace

Timer::Timer(int64_t fireDateNanos, double intervalSeconds, bool repeats, Handler handler)
    : repeats_(repeats),
      intervalNanos_(repeats ? std::max(kMinimumIntervalNanos, secondsToNanos(intervalSeconds)) : 0),
      fireDate_(fireDateNanos),
      handler_(handler ? std::make_shared<Handler>(std::move(handler)) : nullptr) {}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::timerWithTimeInterval_repeats_block(double seconds, bool repeats, Handler handler) {
  return std::shared_ptr<Timer>(new Timer(dateAfter(seconds), seconds, repeats, std::move(handler)));
}

std::shared_ptr<Timer> Timer::scheduledTimerWithTimeInterval_repeats_block(double seconds, bool repeats,
                                                                           Handler handler) {
  auto timer = timerWithTimeInterval_repeats_block(seconds, repeats, std::move(handler));
  RunLoop::currentRunLoop()->addTimer_forMode(timer, RunLoop::kDefaultMode);
  return timer;
}

std::shared_ptr<Timer> Timer::timerWithFireDate_interval_repeats_block(int64_t fireDateNanos, double intervalSeconds,
                                                                       bool repeats, Handler handler) {
  return std::shared_ptr<Timer>(new Timer(fireDateNanos, intervalSeconds, repeats, std::move(handler)));
}

void Timer::fire() {
  std::shared_ptr<Handler> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_) return;
    // The shared copy keeps the function alive while it runs, even if it invalidates its own
    // timer.
    handler = handler_;
  }
  if (handler && *handler) (*handler)(shared_from_this());
  if (!repeats_) invalidate();
}

bool Timer::fireDue(int64_t now) {
  std::shared_ptr<Handler> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_) return false;
    if (fireDate_ > now) return true;  // moved on meanwhile
    handler = handler_;
    if (repeats_) {
      // Skip the dates that went by: one firing, then the next date after now.
      fireDate_ = nextDateAfter(fireDate_, now, intervalNanos_);
    }
  }
  if (handler && *handler) (*handler)(shared_from_this());
  if (!repeats_) invalidate();
  return isValid();
}

void Timer::invalidate() {
  std::shared_ptr<Handler> handler;  // released outside the lock
  std::vector<std::weak_ptr<RunLoop>> runLoops;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_) return;
    valid_ = false;
    handler = std::move(handler_);
    runLoops.swap(runLoops_);
  }
  // removeTimer() locks the loop; calling it under this timer's mutex would reverse the order used
  // in handleDue() and could deadlock.
  for (auto& weak : runLoops) {
    if (auto runLoop = weak.lock()) runLoop->removeTimer(this);
  }
}

bool Timer::isValid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return valid_;
}

int64_t Timer::fireDateNanos() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fireDate_;
}

void Timer::setFireDateNanos(int64_t fireDateNanos) {
  std::vector<std::weak_ptr<RunLoop>> runLoops;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_) return;
    fireDate_ = fireDateNanos;
    runLoops = runLoops_;
  }
  for (auto& weak : runLoops) {
    // Wakes a loop sleeping towards the old date so that it computes its deadline again.
    if (auto runLoop = weak.lock()) runLoop->timerChanged();
  }
}

double Timer::timeInterval() const { return static_cast<double>(intervalNanos_) / 1e9; }

}  // namespace plat
