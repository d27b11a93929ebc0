// Per-thread run loops with modes, timers (Timer.h) and blocks performed on a
// run loop from any thread. Event-driven code (URL loading, its retry timers)
// delivers "on the run loop of the thread that started it": take
// RunLoop::currentRunLoop() on that thread and performInModes_block() on it
// from wherever the event arrives; the thread runs its loop to receive them.
//
// The main thread's run loop is also driven by the process's main loop
// (Platform/Dispatch/MainLoop.h) together with the main queue, and when it is
// run itself in a common mode it runs the main queue's blocks too.
//
// A run loop belongs to its thread: only that thread runs it. Adding timers,
// performing blocks, stop() and wakeUp() are thread-safe. Times are
// plat::Clock monotonic nanoseconds (virtual in tests).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Block.h"

namespace plat {

class Timer;

class RunLoop : public std::enable_shared_from_this<RunLoop> {
 public:
  // Plain character constants rather than std::string objects, so that they
  // outlive static destruction (pool threads may still run at exit).
  static constexpr const char* kDefaultMode = "RunLoopDefaultMode";
  // Pseudo-mode: a timer or block added for it is active in every common
  // mode (the default mode and those added with addCommonMode).
  static constexpr const char* kCommonModes = "RunLoopCommonModes";

  enum class RunResult {
    Stopped,        // stop() was called
    TimedOut,       // the limit was reached
    HandledSource,  // returnAfterSourceHandled and a timer or block ran
  };

  // The calling thread's run loop, made on first use and released when the
  // thread ends.
  static std::shared_ptr<RunLoop> currentRunLoop();
  // The main thread's run loop (immortal); any thread may fetch it.
  static std::shared_ptr<RunLoop> mainRunLoop();

  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  bool isMainRunLoop() const { return isMain_; }
  // The mode of the innermost run in progress, or empty when not running.
  std::string currentMode() const;
  void addCommonMode(const std::string& mode);

  // The run loop keeps the timer until it is invalidated (or a one-shot timer
  // has fired). Adding one timer in several modes is fine.
  void addTimer_forMode(const std::shared_ptr<Timer>& timer, const std::string& mode);
  // Runs `block` on this run loop's thread the next time the loop runs in
  // one of `modes` (kCommonModes allowed); blocks run in the order performed.
  void performInModes_block(const std::vector<std::string>& modes, Block block);
  // The same in the common modes.
  void performBlock(Block block);

  // Runs the loop in `mode` until `timeoutNanos` from now, stop(), or - with
  // returnAfterSourceHandled - the first pass that ran a timer or block. A
  // timeout of 0 runs what is due now and returns. Nested runs are allowed
  // (stop() ends the innermost one).
  RunResult runInMode(const std::string& mode, int64_t timeoutNanos, bool returnAfterSourceHandled);
  // One pass in `mode`: waits until something is handled or `limitDateNanos`
  // (Clock time). Returns false when stopped before anything ran.
  bool runMode_beforeDate(const std::string& mode, int64_t limitDateNanos);
  // Default mode until `limitDateNanos` (Clock time) or stop().
  void runUntilDate(int64_t limitDateNanos);
  // Runs whatever is due now in the default mode, without waiting. Returns
  // the number of timers fired and blocks performed.
  size_t runOnce();
  // Default mode until stop().
  void run();
  // Ends the innermost run in progress; when none is, the next run returns
  // at once. Any thread.
  void stop();
  void wakeUp();

  // "RunLoop <thread> mode: ... timers: N pending blocks: M" for logs.
  std::string description() const;

 private:
  friend class Timer;
  struct PerformItem {
    // Posts for the common or the default mode alone, the usual cases, keep
    // no list: a copy of the mode names cost two allocations per post.
    enum class Only : uint8_t { Listed, CommonModes, DefaultMode };
    Only only = Only::Listed;
    std::vector<std::string> modes;
    Block block;
    bool runsIn(const std::string& mode, const std::set<std::string>& commonModes) const;
  };
  struct TimerEntry {
    std::shared_ptr<Timer> timer;
    std::set<std::string> modes;
  };

  explicit RunLoop(bool isMain);
  static bool modeMatches(const std::set<std::string>& itemModes, const std::string& mode,
                          const std::set<std::string>& commonModes);
  // The same for a performed block's few modes, without building a set.
  static bool modeMatches(const std::vector<std::string>& itemModes, const std::string& mode,
                          const std::set<std::string>& commonModes);
  // One pass: fires due timers and runs pending blocks of `mode`; returns how
  // many ran and stores the next timer deadline.
  size_t handleDue(const std::string& mode, int64_t& nextDeadline);
  void waitForWork(int64_t deadlineNanos, bool serviceMainQueue);
  void timerChanged();
  void removeTimer(const Timer* timer);

  const bool isMain_;
  std::thread::id thread_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::set<std::string> commonModes_;
  std::vector<TimerEntry> timers_;
  std::deque<PerformItem> performs_;
  std::vector<std::string> modeStack_;  // the runs in progress, innermost last
  bool stopRequested_ = false;
  bool wakeRequested_ = false;
};

}  // namespace plat
