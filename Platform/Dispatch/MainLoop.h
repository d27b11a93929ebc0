// The process's main loop: it runs the main queue's blocks on the main thread
// and, through a turn hook, the main thread's run loop (timers and performed
// blocks of Platform/Foundation's RunLoop), so that both are driven together.
//
// The application binary calls runMainLoop() on its main thread; tests, which
// have no loop running, pump instead. Pumps and the loop belong to the main
// thread; stopMainLoop() and MainLoop::wakeUp() may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace plat {

// Runs the main loop on the calling (main) thread until stopMainLoop().
void runMainLoop();
// Makes runMainLoop() return after its current turn. Any thread.
void stopMainLoop();
bool isMainThread();

// Test pumps (main thread).
// One turn: the run-loop hook, then every block on the main queue that is
// there when the turn starts; blocks they enqueue wait for the next turn.
// Returns the number of main-queue blocks run.
size_t pumpMainQueue();
// Turns until the main queue is empty and the hook has nothing due. Does not
// wait for delayed blocks that are not yet due. Returns the blocks run.
size_t pumpMainQueueUntilIdle();
// Turns, waiting for work between turns, until `predicate` holds or
// `realTimeoutNanos` of real (not virtual) time have passed; returns the
// predicate's last value. For tests that wait on other threads.
bool pumpMainQueueUntil(const std::function<bool()>& predicate,
                        int64_t realTimeoutNanos = 10LL * 1000000000LL);

// What the run-loop layer needs of the main loop.
class MainLoop {
 public:
  // Called at the start of every turn on the main thread: run what is due and
  // store the next deadline (plat::Clock nanoseconds, Clock::kForever for
  // none) in `nextDeadline`. Returns true when it did any work. One hook; a
  // second call replaces the first.
  using TurnHook = std::function<bool(int64_t& nextDeadline)>;
  static void setTurnHook(TurnHook hook);
  // Ends the current or next wait of the main loop. Any thread.
  static void wakeUp();
  // Runs the main-queue blocks that are there now; 0 when called inside a
  // main-queue block (the main queue stays serial). Main thread.
  static size_t drainMainQueue();
  // Waits until the main queue has blocks (unless `wakeForBlocks` is false),
  // wakeUp() or stopMainLoop() was called, or the clock reaches
  // `deadlineNanos`. Main thread.
  static void waitForWork(int64_t deadlineNanos, bool wakeForBlocks = true);
  static bool hasPendingBlocks();
  // One turn of the main loop without its wait: the descriptor watches, the
  // run-loop hook and the main-queue blocks there now. `nextDeadline`
  // receives the hook's next deadline; true when anything ran. For a loop
  // of its own (the display window's) that waits with waitForWork().
  static bool runTurn(int64_t& nextDeadline);
  // True once after stopMainLoop() was called (and clears it), so that such
  // a loop ends where runMainLoop() would. Main thread.
  static bool takeStopRequest();

  // Descriptor watches, so that what runs its sockets on the main thread is
  // woken by them directly, not through another thread. Main thread only.
  // An armed watch ends the main loop's waits when `fd` turns readable or
  // the steady clock (real time, std::chrono::steady_clock nanoseconds)
  // reaches `realDeadlineNanos` (Clock::kForever for none); `onReady` then
  // runs once, on the main thread after that wait, and the watch is gone
  // until it is armed again. Arming a watched descriptor again replaces its
  // deadline and callback. While any watch is armed, every turn looks at
  // the descriptors, also when it does not wait.
  using DescriptorReady = std::function<void()>;
  static void armDescriptor(int fd, int64_t realDeadlineNanos, DescriptorReady onReady);
  static void disarmDescriptor(int fd);
  // Looks at the armed descriptors without waiting and runs the watches that
  // fired; their number. For turns that do not wait. Main thread.
  static size_t pollDescriptors();
};

}  // namespace plat
