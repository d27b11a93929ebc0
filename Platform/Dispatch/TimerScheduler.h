// Internal to the dispatch layer: the one scheduler of delayed blocks and
// timer-source firings. A thread waits for the earliest deadline on
// plat::Clock; under a virtual clock a Clock listener also enqueues what
// became due on the advancing thread, so that advance() returns only after
// every due block sits on its queue. Entries are enqueued in deadline order
// (submission order among equal deadlines).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "Platform/Dispatch/Block.h"
#include "Platform/Dispatch/Queue.h"

namespace plat {

class DispatchTimerSource;

class TimerScheduler {
 public:
  using Key = std::pair<int64_t, uint64_t>;  // deadline, sequence

  static TimerScheduler& shared();

  void scheduleBlock(int64_t deadlineNanos, std::shared_ptr<DispatchQueue> queue, Block block);
  Key scheduleTimer(int64_t deadlineNanos, std::shared_ptr<DispatchTimerSource> source);
  void unscheduleTimer(const Key& key);

  // Enqueues everything due by now. Any thread.
  void fireDue();

 private:
  struct Entry {
    std::shared_ptr<DispatchQueue> queue;
    Block block;
    std::shared_ptr<DispatchTimerSource> source;
  };

  TimerScheduler();
  Key insertLocked(int64_t deadlineNanos, Entry entry);
  void run();

  std::mutex fireMutex_;  // held while taking and enqueuing due entries, so they stay in order
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<Key, Entry> entries_;
  uint64_t nextSequence_ = 1;
  bool earlierDeadline_ = false;
};

}  // namespace plat
