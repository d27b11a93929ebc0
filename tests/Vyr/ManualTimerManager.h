// A timer manager for step-by-step tests: timers fire only when the test
// calls RunDue(), on the test's thread, in expiry order, at the virtual
// clock's current time. Other threads (a codec's encoder thread feeding a
// shaper) may arm and stop timers meanwhile: the table is locked, never
// while a timer fires.
#pragma once

#include <map>
#include <mutex>

#include "Platform/Clock/Clock.h"
#include "Vyr/Sdk/VyrTimer.h"

namespace rellix::test {

class ManualTimerManager : public VyrTimerManager {
 public:
  uint64_t CreateTimer(std::function<void()> fire) override {
    std::lock_guard<std::mutex> g(lock_);
    timers_[next_] = {std::move(fire), -1};
    return next_++;
  }
  void SetTimer(uint64_t id, int64_t expiry) override {
    std::lock_guard<std::mutex> g(lock_);
    if (timers_.count(id)) timers_[id].expiry = expiry;
  }
  void StopTimer(uint64_t id) override {
    std::lock_guard<std::mutex> g(lock_);
    if (timers_.count(id)) timers_[id].expiry = -1;
  }
  void DestroyTimer(uint64_t id) override {
    std::lock_guard<std::mutex> g(lock_);
    timers_.erase(id);
  }

  // Expiry of the armed timer `id`, or -1.
  int64_t Expiry(uint64_t id) const {
    std::lock_guard<std::mutex> g(lock_);
    return timers_.count(id) ? timers_.at(id).expiry : -1;
  }

  // Fires every timer due now (again while callbacks re-arm them due).
  int RunDue() {
    int fired = 0;
    for (;;) {
      std::function<void()> fire;
      {
        std::lock_guard<std::mutex> g(lock_);
        const int64_t now = plat::Clock::monotonicNanos();
        for (auto& [id, t] : timers_) {
          if (t.expiry >= 0 && t.expiry <= now) {
            t.expiry = -1;
            fire = t.fire;
            break;
          }
        }
      }
      if (!fire) return fired;
      fire();
      fired++;
    }
  }

  // Advances the virtual clock in steps to `nanos` later, firing timers at
  // their expiry times on the way.
  void AdvanceBy(int64_t nanos) {
    int64_t end = plat::Clock::monotonicNanos() + nanos;
    for (;;) {
      RunDue();
      int64_t next = end;
      {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& [id, t] : timers_) {
          if (t.expiry >= 0 && t.expiry < next) next = t.expiry;
        }
      }
      int64_t now = plat::Clock::monotonicNanos();
      if (next > now) plat::VirtualClock::advance(next - now);
      if (next >= end) break;
    }
    RunDue();
  }

 private:
  struct Timer {
    std::function<void()> fire;
    int64_t expiry;
  };
  mutable std::mutex lock_;
  std::map<uint64_t, Timer> timers_;
  uint64_t next_ = 1;
};

}  // namespace rellix::test
