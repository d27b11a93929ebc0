// Internal to the dispatch layer: what the queue kinds, the timer scheduler
// and the main loop share. Not for callers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/Queue.h"

namespace plat {

class QueueInternals {
 public:
  static void enqueue(DispatchQueue& queue, Block block) { queue.enqueue(std::move(block)); }
  static std::shared_ptr<DispatchQueue> target(const DispatchQueue& queue) { return queue.currentTarget(); }

  // The queues whose blocks the calling thread runs, outermost first.
  static void pushCurrent(DispatchQueue* queue);
  static void popCurrent();
  static bool isOnStack(const DispatchQueue* queue);

  // A pool thread that blocks in a synchronous wait tells the pool, so that
  // the pool can start another thread and the wait cannot starve it.
  static void enterBlockingWait();
  static void leaveBlockingWait();
};

// The main queue's blocks and the main loop's wait state (MainLoop.cpp).
struct MainState {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Block> blocks;
  std::atomic<size_t> batchLeft{0};  // taken by the current drain, not yet started
  bool wake = false;
  bool stop = false;  // runMainLoop() returns at its next turn
  std::mutex hookMutex;
  std::shared_ptr<MainLoop::TurnHook> hook;
  std::mutex drainMutex;  // one draining thread at a time
  // While the main thread sleeps in poll() on watched descriptors (under
  // `mutex`), a poster ends the sleep by writing `kickFd`; the first one to
  // see `pollWaiting` takes it, so one sleep costs at most one write.
  bool pollWaiting = false;
  int kickFd = -1;
  // Under `mutex`: true when the caller must write kickFd after unlocking.
  bool takeKick() { return std::exchange(pollWaiting, false) && kickFd >= 0; }
  // After unlocking: wakes a condition-variable wait, and the poll when
  // takeKick() said so.
  void notify(bool kick);
};
MainState& mainState();

}  // namespace plat
