// Run-loop timers: a handler that fires on the run loop it was added to,
// once or repeatedly, at fire dates in plat::Clock monotonic nanoseconds
// (virtual in tests). A repeating timer that missed firings (a busy loop, a
// virtual-clock jump) fires once and moves to its next date after now.
//
// Thread-safe: invalidate() and the getters may be called from any thread;
// the handler runs on the run loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

class RunLoop;

class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Handler = std::function<void(const std::shared_ptr<Timer>& timer)>;

  // A timer first firing `seconds` from now; not yet on any run loop.
  // Intervals at or below zero become 0.1 ms.
  static std::shared_ptr<Timer> timerWithTimeInterval_repeats_block(double seconds, bool repeats, Handler handler);
  // The same, added to the current thread's run loop in the default mode.
  static std::shared_ptr<Timer> scheduledTimerWithTimeInterval_repeats_block(double seconds, bool repeats,
                                                                             Handler handler);
  // A timer first firing at `fireDateNanos`, then every `intervalSeconds` when
  // it repeats.
  static std::shared_ptr<Timer> timerWithFireDate_interval_repeats_block(int64_t fireDateNanos, double intervalSeconds,
                                                                         bool repeats, Handler handler);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Runs the handler now, on the calling thread; a one-shot timer is then
  // invalidated. Does nothing to an invalid timer.
  void fire();
  // Removes the timer from its run loops; the handler never runs afterwards
  // and is released. Any thread.
  void invalidate();
  bool isValid() const;

  int64_t fireDateNanos() const;
  void setFireDateNanos(int64_t fireDateNanos);
  double timeInterval() const;  // 0 for a one-shot timer
  bool repeats() const { return repeats_; }

 private:
  friend class RunLoop;
  Timer(int64_t fireDateNanos, double intervalSeconds, bool repeats, Handler handler);
  // On the run loop's thread, when its fire date has come: runs the handler
  // and moves a repeating timer on. Returns false when it is now invalid.
  bool fireDue(int64_t now);

  const bool repeats_;
  const int64_t intervalNanos_;
  mutable std::mutex mutex_;
  int64_t fireDate_;
  bool valid_ = true;
  std::shared_ptr<Handler> handler_;
  std::vector<std::weak_ptr<RunLoop>> runLoops_;
};

}  // namespace plat
