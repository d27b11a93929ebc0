#include "Platform/Dispatch/TimerScheduler.h"

#include <thread>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/QueueInternals.h"
#include "Platform/Dispatch/TimerSource.h"

namespace plat {

TimerScheduler& TimerScheduler::shared() {
  // Immortal, with its thread and listener: delayed blocks may still be
  // pending when the process exits.
  static TimerScheduler* scheduler = [] {
    auto* s = new TimerScheduler;
    Clock::addListener([s] { s->fireDue(); });
    std::thread([s] { s->run(); }).detach();
    return s;
  }();
  return *scheduler;
}

TimerScheduler::TimerScheduler() = default;

TimerScheduler::Key TimerScheduler::insertLocked(int64_t deadlineNanos, Entry entry) {
  Key key{deadlineNanos, nextSequence_++};
  bool earliest = entries_.empty() || key < entries_.begin()->first;
  entries_.emplace(key, std::move(entry));
  if (earliest) earlierDeadline_ = true;
  return key;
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

TimerScheduler::Key TimerScheduler::scheduleTimer(int64_t deadlineNanos, std::shared_ptr<DispatchTimerSource> source) {
  Key key;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry entry;
    entry.source = std::move(source);
    key = insertLocked(deadlineNanos, std::move(entry));
    wake = earlierDeadline_;
  }
  if (wake) cv_.notify_one();
  return key;
}

void TimerScheduler::unscheduleTimer(const Key& key) {
  Entry removed;  // released outside the lock: it may hold the last reference to a source
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  removed = std::move(it->second);
  entries_.erase(it);
}

void TimerScheduler::fireDue() {
  std::lock_guard<std::mutex> fireLock(fireMutex_);
  std::vector<std::pair<Key, Entry>> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t now = Clock::monotonicNanos();
    while (!entries_.empty() && entries_.begin()->first.first <= now) {
      due.emplace_back(entries_.begin()->first, std::move(entries_.begin()->second));
      entries_.erase(entries_.begin());
    }
  }
  for (auto& [key, entry] : due) {
    if (entry.source) {
      entry.source->fired(key);
    } else {
      QueueInternals::enqueue(*entry.queue, std::move(entry.block));
    }
  }
}

void TimerScheduler::run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      earlierDeadline_ = false;
      int64_t deadline = entries_.empty() ? Clock::kForever : entries_.begin()->first.first;
      Clock::waitUntil(cv_, lock, deadline, [this] { return earlierDeadline_; });
    }
    fireDue();
  }
}

}  // namespace plat
