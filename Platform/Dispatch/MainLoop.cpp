#include "Platform/Dispatch/MainLoop.h"

#include <algorithm>
#include <chrono>
#include <sys/syscall.h>
#include <unistd.h>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/QueueInternals.h"

namespace plat {
namespace {

thread_local bool tDrainingMain = false;

// Runs the hook, if any, outside every lock (it runs timers and blocks).
bool runHook(int64_t& nextDeadline) {
  nextDeadline = Clock::kForever;
  MainState& state = mainState();
  std::shared_ptr<MainLoop::TurnHook> hook;
  {
    std::lock_guard<std::mutex> lock(state.hookMutex);
    hook = state.hook;
  }
  return hook && (*hook)(nextDeadline);
}

int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits as MainLoop::waitForWork does, but also ends at a real-time limit
// (the clock may be virtual).
void waitWithRealLimit(int64_t deadlineNanos, int64_t realLimitNanos) {
  MainState& state = mainState();
  std::unique_lock<std::mutex> lock(state.mutex);
  for (;;) {
    if (!state.blocks.empty() || state.wake) break;
    if (Clock::monotonicNanos() >= deadlineNanos || steadyNanos() >= realLimitNanos) break;
    state.cv.wait_for(lock, std::chrono::nanoseconds(realLimitNanos - steadyNanos()));
  }
  state.wake = false;
}

}  // namespace

MainState& mainState() {
  static MainState* state = new MainState;  // immortal, like the main queue
  return *state;
}

bool isMainThread() {
  // On Linux the initial thread's id is the process id.
  static thread_local bool isMain = syscall(SYS_gettid) == getpid();
  return isMain;
}

void MainLoop::setTurnHook(TurnHook hook) {
  MainState& state = mainState();
  std::lock_guard<std::mutex> lock(state.hookMutex);
  state.hook = hook ? std::make_shared<TurnHook>(std::move(hook)) : nullptr;
}

void MainLoop::wakeUp() {
  MainState& state = mainState();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.wake = true;
  }
  state.cv.notify_all();
}

size_t MainLoop::drainMainQueue() {
  if (tDrainingMain) return 0;
  MainState& state = mainState();
  std::lock_guard<std::mutex> drainLock(state.drainMutex);
  std::deque<Block> batch;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    batch.swap(state.blocks);
    state.batchLeft = batch.size();
  }
  if (batch.empty()) return 0;
  size_t count = batch.size();
  tDrainingMain = true;
  QueueInternals::pushCurrent(DispatchQueue::mainQueue().get());
  while (!batch.empty()) {
    Block block = std::move(batch.front());
    batch.pop_front();
    state.batchLeft.fetch_sub(1, std::memory_order_relaxed);
    block();
  }
  QueueInternals::popCurrent();
  tDrainingMain = false;
  return count;
}

void MainLoop::waitForWork(int64_t deadlineNanos, bool wakeForBlocks) {
  MainState& state = mainState();
  std::unique_lock<std::mutex> lock(state.mutex);
  Clock::waitUntil(state.cv, lock, deadlineNanos,
                   [&] { return (wakeForBlocks && !state.blocks.empty()) || state.wake; });
  state.wake = false;
}

bool MainLoop::hasPendingBlocks() {
  MainState& state = mainState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return !state.blocks.empty();
}

void runMainLoop() {
  MainState& state = mainState();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      if (state.stop) {
        state.stop = false;
        return;
      }
    }
    int64_t next;
    runHook(next);
    MainLoop::drainMainQueue();
    MainLoop::waitForWork(next);
  }
}

void stopMainLoop() {
  MainState& state = mainState();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.stop = true;
    state.wake = true;  // ends the loop's current wait
  }
  state.cv.notify_all();
}

size_t pumpMainQueue() {
  int64_t next;
  runHook(next);
  return MainLoop::drainMainQueue();
}

size_t pumpMainQueueUntilIdle() {
  size_t total = 0;
  for (;;) {
    int64_t next;
    bool hookWorked = runHook(next);
    size_t ran = MainLoop::drainMainQueue();
    total += ran;
    if (!hookWorked && ran == 0) return total;
  }
}

bool pumpMainQueueUntil(const std::function<bool()>& predicate, int64_t realTimeoutNanos) {
  int64_t start = steadyNanos();
  int64_t limit = realTimeoutNanos >= Clock::kForever - start ? Clock::kForever : start + realTimeoutNanos;
  for (;;) {
    if (predicate()) return true;
    int64_t next;
    bool hookWorked = runHook(next);
    size_t ran = MainLoop::drainMainQueue();
    if (predicate()) return true;
    if (steadyNanos() >= limit) return false;
    // The predicate may depend on other threads that do not touch the main
    // queue, so look at it again every couple of milliseconds.
    if (!hookWorked && ran == 0) waitWithRealLimit(next, std::min(limit, steadyNanos() + 2 * kNanosPerMillisecond));
  }
}

}  // namespace plat
