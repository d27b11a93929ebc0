#include "Platform/Dispatch/MainLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Clock/ClockWait.h"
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

struct Watch {
  int fd;
  int64_t realDeadline;
  MainLoop::DescriptorReady onReady;
};

// The armed watches; the main thread's alone, so unlocked.
std::vector<Watch>& watches() {
  static auto* list = new std::vector<Watch>;
  return *list;
}

// Made with the first watch. Without one (no descriptors left), a poster
// cannot end the sleep, so the sleep is cut into short slices instead.
void makeKickFd() {
  MainState& state = mainState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.kickFd >= 0) return;
  state.kickFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state.kickFd < 0) return;
  // A virtual clock's advance must end a sleep that waits for it.
  Clock::addListener([] {
    MainState& main = mainState();
    bool kick;
    {
      std::lock_guard<std::mutex> guard(main.mutex);
      kick = main.takeKick();
    }
    if (kick) main.notify(true);
  });
}

constexpr int64_t kNoKickSlice = kNanosPerMillisecond;
// A sleep is bounded while the clock is virtual (its advance kicks, this is
// a safety net) and on a real clock (to notice a switch to a virtual one),
// as ClockWait::waitUntil bounds its own.
constexpr int64_t kVirtualSlice = 20 * kNanosPerMillisecond;
constexpr int64_t kRealSlice = 50 * kNanosPerMillisecond;

// One wait with the watched descriptors in the poll set. Ends as the
// condition-variable wait does (blocks when `wakeForBlocks`, a wake-up, the
// clock at `deadlineNanos`, the steady clock at `realLimitNanos`) or when a
// watch fires; with `look` it only looks and never sleeps. Runs the fired
// watches' callbacks after it; returns how many fired.
size_t pollWait(int64_t deadlineNanos, int64_t realLimitNanos, bool wakeForBlocks, bool look) {
  MainState& state = mainState();
  std::vector<Watch>& list = watches();
  // Reused: a callback that waits again runs only after this wait is done with it.
  static thread_local std::vector<pollfd> fds;
  std::vector<Watch> fired;
  std::unique_lock<std::mutex> lock(state.mutex);
  for (;;) {
    int64_t sleep = 0;
    if (!look && !((wakeForBlocks && !state.blocks.empty()) || state.wake)) {
      const int64_t real = steadyNanos();
      sleep = realLimitNanos == Clock::kForever ? Clock::kForever : realLimitNanos - real;
      for (const Watch& w : list) {
        if (w.realDeadline != Clock::kForever) sleep = std::min(sleep, w.realDeadline - real);
      }
      if (deadlineNanos != Clock::kForever) {
        if (Clock::isVirtual()) {
          if (Clock::monotonicNanos() >= deadlineNanos) sleep = 0;
          sleep = std::min(sleep, kVirtualSlice);
        } else {
          sleep = std::min(sleep, std::min(deadlineNanos - Clock::monotonicNanos(), kRealSlice));
        }
      }
      if (state.kickFd < 0) sleep = std::min(sleep, kNoKickSlice);
      sleep = std::max<int64_t>(sleep, 0);
    }
    state.pollWaiting = sleep > 0;
    const int kickFd = state.kickFd;
    lock.unlock();

    fds.clear();
    fds.push_back({kickFd, POLLIN, 0});  // a negative descriptor is skipped
    for (const Watch& w : list) fds.push_back({w.fd, POLLIN, 0});
    timespec timeout{};
    if (sleep != Clock::kForever) {
      timeout.tv_sec = static_cast<time_t>(sleep / 1000000000LL);
      timeout.tv_nsec = static_cast<long>(sleep % 1000000000LL);
    }
    const int ready = ::ppoll(fds.data(), fds.size(), sleep == Clock::kForever ? nullptr : &timeout, nullptr);
    if (ready > 0 && fds[0].revents) {
      uint64_t count;
      (void)!::read(kickFd, &count, sizeof count);
    }
    const int64_t real = steadyNanos();
    for (size_t i = list.size(); i-- > 0;) {
      const bool readable = ready > 0 && (fds[i + 1].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL));
      if (readable || (list[i].realDeadline != Clock::kForever && real >= list[i].realDeadline)) {
        fired.push_back(std::move(list[i]));
        list.erase(list.begin() + static_cast<ptrdiff_t>(i));
      }
    }

    lock.lock();
    state.pollWaiting = false;
    if (look || sleep == 0 || !fired.empty() || list.empty()) break;
    if ((wakeForBlocks && !state.blocks.empty()) || state.wake) break;
    if (real >= realLimitNanos || Clock::monotonicNanos() >= deadlineNanos) break;
  }
  if (!look) state.wake = false;
  lock.unlock();
  // In the order the watches were armed.
  for (auto it = fired.rbegin(); it != fired.rend(); ++it) it->onReady();
  return fired.size();
}

// Waits as MainLoop::waitForWork does, but also ends at a real-time limit
// (the clock may be virtual).
void waitWithRealLimit(int64_t deadlineNanos, int64_t realLimitNanos) {
  if (isMainThread() && !watches().empty()) {
    pollWait(deadlineNanos, realLimitNanos, true, false);
    return;
  }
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

// A turn that does not wait still looks at the watched descriptors, so that
// a busy main queue or a pumping test does not hold their work back.
size_t MainLoop::pollDescriptors() {
  if (!isMainThread() || watches().empty()) return 0;
  return pollWait(Clock::kForever, Clock::kForever, true, true);
}

void MainState::notify(bool kick) {
  cv.notify_all();
  if (!kick) return;
  const uint64_t one = 1;
  (void)!::write(kickFd, &one, sizeof one);
}

void MainLoop::armDescriptor(int fd, int64_t realDeadlineNanos, DescriptorReady onReady) {
  assert(isMainThread());
  if (mainState().kickFd < 0) makeKickFd();
  for (Watch& w : watches()) {
    if (w.fd == fd) {
      w.realDeadline = realDeadlineNanos;
      w.onReady = std::move(onReady);
      return;
    }
  }
  watches().push_back({fd, realDeadlineNanos, std::move(onReady)});
}

void MainLoop::disarmDescriptor(int fd) {
  auto& list = watches();
  std::erase_if(list, [fd](const Watch& w) { return w.fd == fd; });
}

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
  bool kick;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.wake = true;
    kick = state.takeKick();
  }
  state.notify(kick);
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
  if (isMainThread() && !watches().empty()) {
    pollWait(deadlineNanos, Clock::kForever, wakeForBlocks, false);
    return;
  }
  MainState& state = mainState();
  std::unique_lock<std::mutex> lock(state.mutex);
  ClockWait::waitUntil(state.cv, lock, deadlineNanos,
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
  bool kick;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.stop = true;
    state.wake = true;  // ends the loop's current wait
    kick = state.takeKick();
  }
  state.notify(kick);
}

bool MainLoop::runTurn(int64_t& nextDeadline) {
  const bool fired = MainLoop::pollDescriptors() > 0;
  const bool hookWorked = runHook(nextDeadline);
  const size_t ran = MainLoop::drainMainQueue();
  return fired || hookWorked || ran > 0;
}

bool MainLoop::takeStopRequest() {
  MainState& state = mainState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const bool stop = state.stop;
  state.stop = false;
  return stop;
}

size_t pumpMainQueue() {
  MainLoop::pollDescriptors();
  int64_t next;
  runHook(next);
  return MainLoop::drainMainQueue();
}

size_t pumpMainQueueUntilIdle() {
  size_t total = 0;
  for (;;) {
    const bool fired = MainLoop::pollDescriptors() > 0;
    int64_t next;
    bool hookWorked = runHook(next);
    size_t ran = MainLoop::drainMainQueue();
    total += ran;
    if (!fired && !hookWorked && ran == 0) return total;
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
    if (!hookWorked && ran == 0) {
      waitWithRealLimit(next, std::min(limit, steadyNanos() + 2 * kNanosPerMillisecond));
    } else {
      MainLoop::pollDescriptors();
    }
  }
}

}  // namespace plat
