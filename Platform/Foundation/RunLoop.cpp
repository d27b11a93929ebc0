/*
 * Runs one thread's timers and posted blocks: any thread may add them under a mode, and the owning
 * thread makes passes that run what is due in its current mode, sleeping in between. One mutex
 * guards the entries, mode stack and flags, and it is released before a block or handler runs, so
 * those may call back into the loop. Where both locks are held, the loop's is taken before the
 * timer's. The main loop sleeps and wakes through MainLoop, the others through their own condition
 * variable.
 */
#include "Platform/Foundation/RunLoop.h"

#include <algorithm>
#include <sstream>

#include "Platform/Clock/Clock.h"
#include "Platform/Clock/ClockWait.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/Timer.h"

namespace plat {
namespace {

thread_local std::shared_ptr<RunLoop> tRunLoop;  // released when the thread ends

int64_t saturatingAdd(int64_t a, int64_t b) {
  // Tests before adding, as signed overflow is undefined: with b = 10 and a = kForever - 4, a
  // exceeds kForever - 10 and the result is kForever. run() relies on this, passing kForever as
  // its timeout.
  if (b > 0 && a > Clock::kForever - b) return Clock::kForever;
  return a + b;
}

}  // namespace

RunLoop::RunLoop(bool isMain) : isMain_(isMain), commonModes_{kDefaultMode} {}

RunLoop::~RunLoop() = default;

std::shared_ptr<RunLoop> RunLoop::currentRunLoop() {
  if (isMainThread()) return mainRunLoop();
  if (!tRunLoop) {
    tRunLoop = std::shared_ptr<RunLoop>(new RunLoop(false));
    tRunLoop->thread_ = std::this_thread::get_id();
  }
  return tRunLoop;
}

std::shared_ptr<RunLoop> RunLoop::mainRunLoop() {
  // Immortal, like the main queue it is driven with. The main loop's turns
  // run its default-mode timers and blocks.
  static auto* loop = [] {
    auto* holder = new std::shared_ptr<RunLoop>(new RunLoop(true));
    RunLoop* raw = holder->get();
    // The bare pointer stays valid because holder is never deleted. The mode is pushed so that
    // currentMode() is right inside handlers, and the lock is dropped before handleDue(), which
    // takes the same non-recursive mutex.
    MainLoop::setTurnHook([raw](int64_t& nextDeadline) {
      {
        std::lock_guard<std::mutex> lock(raw->mutex_);
        raw->modeStack_.push_back(kDefaultMode);
      }
      size_t handled = raw->handleDue(kDefaultMode, nextDeadline);
      {
        std::lock_guard<std::mutex> lock(raw->mutex_);
        raw->modeStack_.pop_back();
      }
      return handled > 0;
    });
    return holder;
  }();
  return *loop;
}

std::string RunLoop::currentMode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return modeStack_.empty() ? std::string() : modeStack_.back();
}

void RunLoop::addCommonMode(const std::string& mode) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    commonModes_.insert(mode);
  }
  // Items held under kCommonModes may have just become eligible in the mode now running, so a
  // sleeping loop must look again.
  wakeUp();
}

bool RunLoop::modeMatches(const std::set<std::string>& itemModes, const std::string& mode,
                          const std::set<std::string>& commonModes) {
  if (itemModes.count(mode)) return true;
  return itemModes.count(kCommonModes) && commonModes.count(mode);
}

bool RunLoop::modeMatches(const std::vector<std::string>& itemModes, const std::string& mode,
                          const std::set<std::string>& commonModes) {
  bool common = false;
  for (const std::string& m : itemModes) {
    if (m == mode) return true;
    if (m == kCommonModes) common = true;
  }
  return common && commonModes.count(mode);
}

bool RunLoop::PerformItem::runsIn(const std::string& mode, const std::set<std::string>& commonModes) const {
  switch (only) {
    case Only::CommonModes: return mode == kCommonModes || commonModes.count(mode);
    case Only::DefaultMode: return mode == kDefaultMode;
    case Only::Listed: break;
  }
  return modeMatches(modes, mode, commonModes);
}

void RunLoop::addTimer_forMode(const std::shared_ptr<Timer>& timer, const std::string& mode) {
  if (!timer || !timer->isValid()) return;
  bool added = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const TimerEntry& e) { return e.timer == timer; });
    if (it == timers_.end()) {
      timers_.push_back(TimerEntry{timer, {mode}});
      added = true;
    } else {
      it->modes.insert(mode);
    }
  }
  // A timer already held here skips this, so the loop is not listed twice. The back reference is
  // weak because the loop owns the timer. An invalidate() that got in before this step found no
  // loop to leave, hence the second validity check below.
  if (added) {
    std::lock_guard<std::mutex> lock(timer->mutex_);
    timer->runLoops_.push_back(weak_from_this());
  }
  // It may have been invalidated meanwhile on another thread.
  if (!timer->isValid()) removeTimer(timer.get());
  wakeUp();
}

void RunLoop::performInModes_block(const std::vector<std::string>& modes, Block block) {
  if (!block || modes.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    using Only = PerformItem::Only;
    // {kDefaultMode} becomes DefaultMode with an empty list, while a list of two modes stays
    // Listed and keeps its names.
    const Only only = modes.size() != 1         ? Only::Listed
                      : modes[0] == kCommonModes ? Only::CommonModes
                      : modes[0] == kDefaultMode ? Only::DefaultMode
                                                 : Only::Listed;
    performs_.push_back(PerformItem{only, only == Only::Listed ? modes : std::vector<std::string>{}, std::move(block)});
  }
  wakeUp();
}

void RunLoop::performBlock(Block block) { performInModes_block({kCommonModes}, std::move(block)); }

void RunLoop::removeTimer(const Timer* timer) {
  // Dropping the last reference can destroy what the handler captured, and such a destructor could
  // call back into this loop and deadlock.
  std::shared_ptr<Timer> removed;  // released outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(timers_.begin(), timers_.end(), [&](const TimerEntry& e) { return e.timer.get() == timer; });
  // Normal for a fired one-shot timer: its own invalidate() has removed it before handleDue() asks
  // again.
  if (it == timers_.end()) return;
  removed = std::move(it->timer);
  timers_.erase(it);
}

void RunLoop::timerChanged() { wakeUp(); }

size_t RunLoop::handleDue(const std::string& mode, int64_t& nextDeadline) {
  // One reading serves the whole pass, so a timer that comes due while blocks run waits for the
  // next pass.
  int64_t now = Clock::monotonicNanos();
  std::vector<Block> blocks;
  std::vector<std::pair<int64_t, std::shared_ptr<Timer>>> dueTimers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only blocks performed before this pass: what they perform waits a pass.
    for (auto it = performs_.begin(); it != performs_.end();) {
      if (it->runsIn(mode, commonModes_)) {
        blocks.push_back(std::move(it->block));
        it = performs_.erase(it);
      } else {
        ++it;
      }
    }
    for (const TimerEntry& entry : timers_) {
      if (!modeMatches(entry.modes, mode, commonModes_)) continue;
      int64_t date = entry.timer->fireDateNanos();
      // The copied pointer keeps the timer alive if an earlier handler makes the loop drop it.
      if (date <= now) dueTimers.emplace_back(date, entry.timer);
    }
  }
  // Earliest date first; being stable, the sort leaves timers with equal dates in the order they
  // were added.
  std::stable_sort(dueTimers.begin(), dueTimers.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t handled = blocks.size();
  for (Block& block : blocks) {
    block();
    block.reset();
  }
  for (auto& [date, timer] : dueTimers) {
    if (!timer->isValid()) continue;
    ++handled;
    if (!timer->fireDue(now)) removeTimer(timer.get());
  }

  // Worked out afresh, since the blocks and handlers may have added, moved or removed timers.
  nextDeadline = Clock::kForever;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const TimerEntry& entry : timers_) {
    if (modeMatches(entry.modes, mode, commonModes_))
      nextDeadline = std::min(nextDeadline, entry.timer->fireDateNanos());
  }
  for (const PerformItem& item : performs_) {
    if (item.runsIn(mode, commonModes_)) {
      // A matching block is already waiting, so the deadline is now and the loop does not sleep
      // past it.
      nextDeadline = std::min(nextDeadline, now);
      break;
    }
  }
  return handled;
}

void RunLoop::waitForWork(int64_t deadlineNanos, bool serviceMainQueue) {
  if (isMain_) {
    // The main loop's wait, so that main-queue blocks end it too.
    MainLoop::waitForWork(deadlineNanos, serviceMainQueue);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Both flags are set under mutex_, so a wake arriving between the pass and this wait is still
  // seen. stopRequested_ is left set for runInMode() to consume.
  ClockWait::waitUntil(cv_, lock, deadlineNanos, [this] { return wakeRequested_ || stopRequested_; });
  wakeRequested_ = false;
}

RunLoop::RunResult RunLoop::runInMode(const std::string& mode, int64_t timeoutNanos, bool returnAfterSourceHandled) {
  int64_t limit = timeoutNanos <= 0 ? Clock::monotonicNanos() : saturatingAdd(Clock::monotonicNanos(), timeoutNanos);
  bool serviceMainQueue;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Consumes a stop() made before this run began. The mode is not pushed yet, so there is
    // nothing to pop.
    if (stopRequested_) {
      stopRequested_ = false;
      return RunResult::Stopped;
    }
    modeStack_.push_back(mode);
    // Inside a main-queue block the main queue's blocks cannot run (it
    // stays serial), so they must not end the waits either: the loop would
    // spin on them until its limit.
    serviceMainQueue = isMain_ && isMainThread() && !DispatchQueue::mainQueue()->isCurrent() &&
                       (mode == kCommonModes || commonModes_.count(mode));
  }
  RunResult result;
  bool waited = false;
  for (;;) {
    // A wait looks at the main loop's descriptors; a turn without one must too.
    if (isMain_ && !waited) MainLoop::pollDescriptors();
    size_t handled = serviceMainQueue ? MainLoop::drainMainQueue() : 0;
    int64_t next;
    handled += handleDue(mode, next);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Clearing the flag ends this run alone; an enclosing run carries on. The test precedes the
      // handled count, so Stopped wins over HandledSource even when the pass ran something.
      if (stopRequested_) {
        stopRequested_ = false;
        result = RunResult::Stopped;
        break;
      }
    }
    if (handled > 0 && returnAfterSourceHandled) {
      result = RunResult::HandledSource;
      break;
    }
    // Checked after the pass, so a timeout of 0 still runs once what is due.
    if (Clock::monotonicNanos() >= limit) {
      result = RunResult::TimedOut;
      break;
    }
    // A pass that ran something is followed by another without sleeping, as that work may have
    // queued more.
    waited = handled == 0;
    if (waited) waitForWork(std::min(next, limit), serviceMainQueue);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  modeStack_.pop_back();
  return result;
}

bool RunLoop::runMode_beforeDate(const std::string& mode, int64_t limitDateNanos) {
  int64_t timeout = limitDateNanos - Clock::monotonicNanos();
  return runInMode(mode, timeout > 0 ? timeout : 0, true) != RunResult::Stopped;
}

void RunLoop::runUntilDate(int64_t limitDateNanos) {
  int64_t timeout = limitDateNanos - Clock::monotonicNanos();
  runInMode(kDefaultMode, timeout > 0 ? timeout : 0, false);
}

// Unlike runInMode(), this neither tests nor clears stopRequested_, so a pending stop() still ends
// the next run.
size_t RunLoop::runOnce() {
  bool serviceMainQueue = isMain_ && isMainThread();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    modeStack_.push_back(kDefaultMode);
  }
  size_t handled = serviceMainQueue ? MainLoop::drainMainQueue() : 0;
  int64_t next;
  handled += handleDue(kDefaultMode, next);
  std::lock_guard<std::mutex> lock(mutex_);
  modeStack_.pop_back();
  return handled;
}

void RunLoop::run() { runInMode(kDefaultMode, Clock::kForever, false); }

void RunLoop::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
  }
  wakeUp();
}

void RunLoop::wakeUp() {
  if (isMain_) {
    MainLoop::wakeUp();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag keeps a wake that comes while nobody is waiting; the notification alone would be
    // lost.
    wakeRequested_ = true;
  }
  cv_.notify_all();
}

std::string RunLoop::description() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::ostringstream out;
  out << "RunLoop " << (isMain_ ? "main" : "thread ") ;
  if (!isMain_) out << thread_;
  out << " mode: " << (modeStack_.empty() ? "(none)" : modeStack_.back()) << " timers: " << timers_.size()
      << " pending blocks: " << performs_.size();
  return out.str();
}

}  // namespace plat
