// Internal to the dispatch layer: the one scheduler of delayed blocks and
// timer-source firings. A thread waits for the earliest deadline on
// plat::Clock; under a virtual clock a Clock listener also enqueues what
// became due on the advancing thread, so that advance() returns only after
// every due block sits on its queue. Entries are enqueued in deadline order
// (submission order among equal deadlines).
//
// When the clock switches between real and virtual time, pending deadlines
// are moved into the new time base with their remaining delay kept: a block
// due in ten virtual seconds when a test ends is due ten real seconds later,
// not at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "Platform/Dispatch/Block.h"
#include "Platform/Dispatch/Queue.h"

namespace plat {

class DispatchTimerSource;

class TimerScheduler {
 public:
  using Ticket = uint64_t;  // names one scheduled entry; never 0

  static TimerScheduler& shared();

  void scheduleBlock(int64_t deadlineNanos, std::shared_ptr<DispatchQueue> queue, Block block);
  Ticket scheduleTimer(int64_t deadlineNanos, std::shared_ptr<DispatchTimerSource> source);
  void unscheduleTimer(Ticket ticket);

  // Enqueues everything due by now. Any thread.
  void fireDue();

 private:
  struct Entry {
    int64_t deadline = 0;
    std::shared_ptr<DispatchQueue> queue;
    Block block;
    std::shared_ptr<DispatchTimerSource> source;
  };

  TimerScheduler();
  Ticket insertLocked(int64_t deadlineNanos, Entry entry);
  void rebaseIfClockChangedLocked();
  void run();

  std::mutex fireMutex_;  // held while taking and enqueuing due entries, so they stay in order
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<Ticket, Entry> entries_;
  std::set<std::pair<int64_t, Ticket>> order_;  // (deadline, ticket): tickets grow, so ties keep submission order
  Ticket nextTicket_ = 1;
  bool earlierDeadline_ = false;
  bool virtualBase_ = false;    // the time base the deadlines are in
  int64_t lastVirtualNow_ = 0;  // virtual time last seen, for the switch back to real time
};

}  // namespace plat
