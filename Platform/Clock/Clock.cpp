#include "Platform/Clock/Clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <time.h>

#include "Platform/Clock/ClockWait.h"
#include "Platform/Clock/VirtualWallClock.h"

namespace plat {
namespace {

std::atomic<bool> gVirtual{false};
std::atomic<int64_t> gVirtualMonotonic{0};
std::atomic<int64_t> gVirtualWallOffset{0};  // wall micros minus monotonic micros

// Waiters registered while they block, so that advance() can wake them
// under their own mutex (no lost wake-ups), plus free-form listeners.
struct Registry {
  std::mutex mutex;
  std::map<uint64_t, std::pair<std::mutex*, std::condition_variable*>> waiters;
  std::map<uint64_t, Clock::Listener> listeners;
  // Held while listeners run. Recursive: a listener may remove itself (or
  // another) from its call, which takes it again on the same thread.
  std::recursive_mutex listenerCalls;
  uint64_t next = 1;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: used from any thread at exit
  return *r;
}

int64_t realMonotonic() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t realWallMicros() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
}

void wakeEveryone() {
  Registry& r = registry();
  {
    // Held throughout: a waiter cannot unregister (and free its condition
    // variable) while we notify it. try_lock keeps us from deadlocking with a
    // waiter that holds its mutex while it waits for the registry; a wake
    // that slips past a waiter that way is caught by its short re-check.
    std::lock_guard<std::mutex> guard(r.mutex);
    for (auto& [token, w] : r.waiters) {
      if (w.first->try_lock()) {
        w.second->notify_all();
        w.first->unlock();
      } else {
        w.second->notify_all();
      }
    }
  }
  // Listeners run under their own lock so that removeListener() returns only
  // once no call to the removed listener is in flight.
  std::lock_guard<std::recursive_mutex> calls(r.listenerCalls);
  std::map<uint64_t, Clock::Listener> listeners;
  {
    std::lock_guard<std::mutex> guard(r.mutex);
    listeners = r.listeners;
  }
  for (auto& [token, listener] : listeners) {
    bool live;
    {
      std::lock_guard<std::mutex> guard(r.mutex);
      live = r.listeners.count(token) != 0;
    }
    if (live) listener();
  }
}

}  // namespace

int64_t Clock::monotonicNanos() {
  if (gVirtual.load(std::memory_order_acquire)) return gVirtualMonotonic.load(std::memory_order_acquire);
  return realMonotonic();
}

int64_t Clock::wallMicros() {
  if (gVirtual.load(std::memory_order_acquire))
    return gVirtualMonotonic.load(std::memory_order_acquire) / 1000 + gVirtualWallOffset.load();
  return realWallMicros();
}

bool Clock::isVirtual() { return gVirtual.load(std::memory_order_acquire); }

bool ClockWait::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t deadlineNanos,
                          const std::function<bool()>& pred) {
  if (!Clock::isVirtual()) {
    while (!pred()) {
      if (deadlineNanos == Clock::kForever) {
        cv.wait(lock);
        continue;
      }
      int64_t now = realMonotonic();
      if (now >= deadlineNanos) return pred();
      // Wake at least every 50 ms so that a switch to a virtual clock is noticed.
      int64_t wait = std::min<int64_t>(deadlineNanos - now, 50000000LL);
      cv.wait_for(lock, std::chrono::nanoseconds(wait));
      if (Clock::isVirtual()) return ClockWait::waitUntil(cv, lock, deadlineNanos, pred);
    }
    return true;
  }

  Registry& r = registry();
  uint64_t token;
  {
    std::lock_guard<std::mutex> guard(r.mutex);
    token = r.next++;
    r.waiters[token] = {lock.mutex(), &cv};
  }
  bool result;
  for (;;) {
    if (pred()) { result = true; break; }
    if (deadlineNanos != Clock::kForever && Clock::monotonicNanos() >= deadlineNanos) { result = false; break; }
    if (!Clock::isVirtual()) {
      // Back to real time: finish the wait there.
      {
        std::lock_guard<std::mutex> guard(r.mutex);
        r.waiters.erase(token);
      }
      return ClockWait::waitUntil(cv, lock, deadlineNanos, pred);
    }
    // A bounded real wait as a safety net against a wake that raced past us
    // through try_lock; virtual time itself only moves by advance().
    cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  {
    std::lock_guard<std::mutex> guard(r.mutex);
    r.waiters.erase(token);
  }
  return result;
}

uint64_t Clock::addListener(Listener listener) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  uint64_t token = r.next++;
  r.listeners[token] = std::move(listener);
  return token;
}

void Clock::removeListener(uint64_t token) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> calls(r.listenerCalls);
  std::lock_guard<std::mutex> guard(r.mutex);
  r.listeners.erase(token);
}

void VirtualClock::install(int64_t startNanos, int64_t wallStartMicros) {
  gVirtualMonotonic.store(startNanos, std::memory_order_release);
  gVirtualWallOffset.store(wallStartMicros - startNanos / 1000);
  gVirtual.store(true, std::memory_order_release);
  wakeEveryone();
}

void VirtualClockMoveWallClock(int64_t micros) {
  gVirtualWallOffset.fetch_add(micros);
  wakeEveryone();
}

void VirtualClock::uninstall() {
  gVirtual.store(false, std::memory_order_release);
  wakeEveryone();
}

void VirtualClock::advance(int64_t nanos) {
  if (nanos > 0) gVirtualMonotonic.fetch_add(nanos, std::memory_order_acq_rel);
  wakeEveryone();
}

}  // namespace plat
