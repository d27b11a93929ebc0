#include "Platform/Dispatch/TimerScheduler.h"

#include <pthread.h>
#include <thread>
#include <time.h>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Clock/ClockWait.h"
#include "Platform/Dispatch/QueueInternals.h"
#include "Platform/Dispatch/ThreadStart.h"
#include "Platform/Dispatch/TimerSource.h"

namespace plat {
namespace {

int64_t realMonotonicNanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

TimerScheduler& TimerScheduler::shared() {
  // Immortal, with its thread and listener: delayed blocks may still be
  // pending when the process exits.
  static TimerScheduler* scheduler = [] {
    auto* s = new TimerScheduler;
    Clock::addListener([s] { s->fireDue(); });
    std::thread([s] {
      threadDidStart();
      s->run();
    }).detach();
    return s;
  }();
  return *scheduler;
}

TimerScheduler::TimerScheduler() {
  virtualBase_ = Clock::isVirtual();
  if (virtualBase_) lastVirtualNow_ = Clock::monotonicNanos();
}

void TimerScheduler::rebaseIfClockChangedLocked() {
  bool isVirtual = Clock::isVirtual();
  int64_t now = Clock::monotonicNanos();
  if (isVirtual == virtualBase_) {
    if (isVirtual) lastVirtualNow_ = now;
    return;
  }
  // Advances call our listener, so lastVirtualNow_ is the virtual time at the
  // switch; the real time at the switch is (very nearly) now.
  int64_t oldNow = virtualBase_ ? lastVirtualNow_ : realMonotonicNanos();
  virtualBase_ = isVirtual;
  if (isVirtual) lastVirtualNow_ = now;
  std::set<std::pair<int64_t, Ticket>> order;
  for (auto& [ticket, entry] : entries_) {
    if (entry.deadline != Clock::kForever) {
      int64_t remaining = entry.deadline - oldNow;
      entry.deadline = remaining >= Clock::kForever - now ? Clock::kForever : now + remaining;
    }
    order.emplace(entry.deadline, ticket);
  }
  order_.swap(order);
  earlierDeadline_ = true;
}

TimerScheduler::Ticket TimerScheduler::insertLocked(int64_t deadlineNanos, Entry entry) {
  rebaseIfClockChangedLocked();
  Ticket ticket = nextTicket_++;
  entry.deadline = deadlineNanos;
  bool earliest = order_.empty() || std::make_pair(deadlineNanos, ticket) < *order_.begin();
  entries_.emplace(ticket, std::move(entry));
  order_.emplace(deadlineNanos, ticket);
  if (earliest) earlierDeadline_ = true;
  return ticket;
}

void TimerScheduler::scheduleBlock(int64_t deadlineNanos, std::shared_ptr<DispatchQueue> queue, Block block) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry entry;
    entry.queue = std::move(queue);
    entry.block = std::move(block);
    insertLocked(deadlineNanos, std::move(entry));
    wake = earlierDeadline_;
  }
  if (wake) cv_.notify_one();
}

TimerScheduler::Ticket TimerScheduler::scheduleTimer(int64_t deadlineNanos,
                                                     std::shared_ptr<DispatchTimerSource> source) {
  Ticket ticket;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry entry;
    entry.source = std::move(source);
    ticket = insertLocked(deadlineNanos, std::move(entry));
    wake = earlierDeadline_;
  }
  if (wake) cv_.notify_one();
  return ticket;
}

void TimerScheduler::unscheduleTimer(Ticket ticket) {
  Entry removed;  // released outside the lock: it may hold the last reference to a source
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(ticket);
  if (it == entries_.end()) return;
  order_.erase({it->second.deadline, ticket});
  removed = std::move(it->second);
  entries_.erase(it);
}

void TimerScheduler::fireDue() {
  std::lock_guard<std::mutex> fireLock(fireMutex_);
  std::vector<std::pair<Ticket, Entry>> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rebaseIfClockChangedLocked();
    int64_t now = Clock::monotonicNanos();
    while (!order_.empty() && order_.begin()->first <= now) {
      Ticket ticket = order_.begin()->second;
      order_.erase(order_.begin());
      auto it = entries_.find(ticket);
      due.emplace_back(ticket, std::move(it->second));
      entries_.erase(it);
    }
  }
  for (auto& [ticket, entry] : due) {
    if (entry.source) {
      entry.source->fired(ticket, entry.deadline);
    } else {
      QueueInternals::enqueue(*entry.queue, std::move(entry.block));
    }
  }
}

void TimerScheduler::run() {
  pthread_setname_np(pthread_self(), "plat.timers");
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      earlierDeadline_ = false;
      int64_t deadline = order_.empty() ? Clock::kForever : order_.begin()->first;
      ClockWait::waitUntil(cv_, lock, deadline, [this] { return earlierDeadline_; });
    }
    fireDue();
  }
}

}  // namespace plat
