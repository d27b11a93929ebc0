/*
 * Checks the main queue and the loop that serves it, with the test's own thread acting as the main
 * thread. Main-queue blocks run when that thread pumps, runs the loop or syncs, so each test posts
 * work, often from a second thread, then pumps and looks at what happened. The later tests let the
 * loop watch the reading end of a pipe and check what ends its wait: input, a deadline, or a post
 * from another thread. The main queue is shared by all the tests, so leftovers are drained where
 * they could disturb the next step.
 */
#include "Platform/Dispatch/MainLoop.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/Queue.h"

namespace {

using plat::DispatchQueue;

// A pump runs what was queued when it began. The outer block is the one block of the first pump;
// the two it posts while running wait for the second, in posting order.
TEST(MainLoopTest, DelayZeroOnTheMainQueueRunsOnTheNextTurnNotInsideTheCurrentBlock) {
  auto main = DispatchQueue::mainQueue();
  std::vector<std::string> trace;
  main->async([&] {
    trace.push_back("outer begin");
    main->asyncAfter(0, [&] { trace.push_back("delay 0"); });
    main->async([&] { trace.push_back("async"); });
    trace.push_back("outer end");
  });
  EXPECT_EQ(plat::pumpMainQueue(), 1u);
  EXPECT_EQ(trace, (std::vector<std::string>{"outer begin", "outer end"}));
  EXPECT_EQ(plat::pumpMainQueue(), 2u);
  EXPECT_EQ(trace, (std::vector<std::string>{"outer begin", "outer end", "delay 0", "async"}));
}

// The posting thread is joined before the pump, so the block can run on no thread but the one that
// pumps.
TEST(MainLoopTest, MainQueueBlocksRunOnTheMainThreadAsTheCurrentQueue) {
  auto main = DispatchQueue::mainQueue();
  EXPECT_TRUE(plat::isMainThread());
  bool onMain = false, mainThread = false;
  std::thread([&] {
    EXPECT_FALSE(plat::isMainThread());
    main->async([&] {
      onMain = DispatchQueue::currentQueue() == main && main->isCurrent();
      mainThread = plat::isMainThread();
    });
  }).join();
  plat::pumpMainQueueUntilIdle();
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(mainThread);
}

TEST(MainLoopTest, PumpUntilWaitsForWorkPostedFromOtherThreads) {
  auto main = DispatchQueue::mainQueue();
  int delivered = 0;
  // main is copied into the closure because the pool thread uses it by itself; delivered can be a
  // plain int, as both its increment and the predicate run on the main thread.
  DispatchQueue::globalQueue()->async([&, main] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    main->async([&] { ++delivered; });
  });
  EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return delivered == 1; }));
  // A predicate that stays false makes the pump give up after 20 ms and return false.
  EXPECT_FALSE(plat::pumpMainQueueUntil([] { return false; }, 20 * plat::kNanosPerMillisecond));
}

TEST(MainLoopTest, SyncToTheMainQueueFromAnotherThreadWaitsForThePump) {
  auto main = DispatchQueue::mainQueue();
  std::atomic<bool> returned{false};
  bool ran = false;
  std::thread worker([&] {
    // Blocks the worker until the main thread pumps. That is why the test pumps first and joins
    // afterwards; joining first would leave both threads waiting.
    main->syncForTesting([&] { ran = true; });
    returned = true;
  });
  EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(ran);
  // From the main thread itself (outside a main-queue block) the sync pumps.
  int value = 0;
  main->syncForTesting([&] { value = 3; });
  EXPECT_EQ(value, 3);
}

TEST(MainLoopTest, SerialQueueTargetingTheMainQueueRunsThere) {
  auto main = DispatchQueue::mainQueue();
  auto callback = DispatchQueue::serialQueueWithLabel_targetQueue("callbackDispatchQueue", main);
  bool onMainThread = false;
  // All three hold at once: a block of the callback queue has both that queue and its target as
  // current, on the main thread.
  callback->async([&] { onMainThread = plat::isMainThread() && main->isCurrent() && callback->isCurrent(); });
  plat::pumpMainQueueUntilIdle();
  EXPECT_TRUE(onMainThread);
}

TEST(MainLoopTest, RunMainLoopRunsBlocksAndTheHookUntilStopped) {
  auto main = DispatchQueue::mainQueue();
  std::atomic<int> hookTurns{0};
  // The hook asks for no turn of its own by setting next to kForever, yet the loop must still wake
  // for the block delayed by 5 ms, or it would never be stopped.
  plat::MainLoop::setTurnHook([&](int64_t& next) {
    ++hookTurns;
    next = plat::Clock::kForever;
    return false;
  });
  std::vector<int> order;
  // Posted before the stopper thread exists, which fixes 1 ahead of 2. The vector needs no lock,
  // since the blocks run on the main thread whoever posts them.
  main->async([&] { order.push_back(1); });
  std::thread stopper([&] {
    main->async([&] { order.push_back(2); });
    main->asyncAfter(5 * plat::kNanosPerMillisecond, [&] {
      order.push_back(3);
      plat::stopMainLoop();
    });
  });
  plat::runMainLoop();
  stopper.join();
  // The hook refers to a local counter, so it has to be removed before the test returns.
  plat::MainLoop::setTurnHook(nullptr);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_GE(hookTurns.load(), 1);
}

// A pipe whose reading end the main loop watches; the tests fill it.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC | O_NONBLOCK), 0); }
  ~Pipe() {
    // Disarm first: once closed, the descriptor number can be reused by the system, and a watch
    // left behind would then look at some other file.
    plat::MainLoop::disarmDescriptor(fds_[0]);
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int readEnd() const { return fds_[0]; }
  // Nothing here reads the byte back, so after one fill the reading end stays readable for the
  // life of the pipe.
  void fill() { EXPECT_EQ(::write(fds_[1], "x", 1), 1); }

 private:
  int fds_[2] = {-1, -1};
};

// Gives both the deadline of a watch and the time it fired, so the two can be compared on one
// clock.
int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Ends the main loop's earlier wake-ups, so that a wait tells only what
// happens from now on.
void settle() {
  plat::pumpMainQueueUntilIdle();
  // A deadline of now lets the wait take in a pending wake-up without sleeping.
  plat::MainLoop::waitForWork(plat::Clock::monotonicNanos());
}

TEST(MainLoopTest, AReadableWatchedDescriptorEndsTheWaitAndFiresOnceOnTheMainThread) {
  Pipe pipe;
  settle();
  int fired = 0;
  bool onMain = false;
  plat::MainLoop::armDescriptor(pipe.readEnd(), plat::Clock::kForever, [&] {
    ++fired;
    onMain = plat::isMainThread();
  });
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pipe.fill();
  });
  // The wait may end for other reasons than the descriptor, so it is repeated until the callback
  // ran or ten seconds are over.
  const int64_t limit = plat::Clock::monotonicNanos() + 10LL * 1000000000LL;
  while (fired == 0 && plat::Clock::monotonicNanos() < limit) plat::MainLoop::waitForWork(limit);
  writer.join();
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(onMain);
  // Still readable, but the watch went with its callback.
  plat::pumpMainQueueUntilIdle();
  plat::MainLoop::waitForWork(plat::Clock::monotonicNanos() + 5 * plat::kNanosPerMillisecond);
  EXPECT_EQ(fired, 1);
}

TEST(MainLoopTest, AWatchFiresAtItsDeadlineWithoutInput) {
  Pipe pipe;
  settle();
  int fired = 0;
  int64_t firedAt = 0;
  const int64_t due = steadyNanos() + 10 * plat::kNanosPerMillisecond;
  // The pipe is never filled, which leaves the deadline as the one thing that can fire the
  // callback.
  plat::MainLoop::armDescriptor(pipe.readEnd(), due, [&] {
    ++fired;
    firedAt = steadyNanos();
  });
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return fired > 0; }));
  EXPECT_EQ(fired, 1);
  EXPECT_GE(firedAt, due);
}

// Turns that never wait (a main queue that stays busy) must still look.
TEST(MainLoopTest, AWatchedDescriptorIsSeenWhileTheMainQueueStaysBusy) {
  auto main = DispatchQueue::mainQueue();
  for (const bool mainLoop : {false, true}) {
    SCOPED_TRACE(mainLoop ? "main loop" : "pumps");
    Pipe pipe;
    settle();
    pipe.fill();
    bool fired = false;
    int turns = 0;
    plat::MainLoop::armDescriptor(pipe.readEnd(), plat::Clock::kForever, [&] {
      fired = true;
      if (mainLoop) plat::stopMainLoop();
    });
    // Each run posts itself again, so the queue is not empty when a turn ends. The closure refers
    // to again and to other locals of this pass, so the chain must be finished before they go out
    // of scope; the turn limit bounds it if the watch never fires.
    std::function<void()> again = [&] {
      ++turns;
      if (!fired && turns < 100000) main->async(again);
    };
    main->async(again);
    if (mainLoop) {
      plat::runMainLoop();
    } else {
      for (int i = 0; i < 1000 && !fired; ++i) plat::pumpMainQueue();
    }
    EXPECT_TRUE(fired);
    fired = true;  // the chain ends
    // Runs the last posted link, which sees fired set and posts nothing more.
    plat::pumpMainQueueUntilIdle();
  }
}

// Another thread's post must end a sleep on descriptors at once: the wait
// here has no deadline, so a lost wake-up would last until the watchdog
// fills the pipe.
TEST(MainLoopTest, PostsFromOtherThreadsEndASleepOnWatchedDescriptors) {
  auto main = DispatchQueue::mainQueue();
  const std::vector<std::pair<std::string, std::function<void()>>> posts = {
      {"main-queue block", [main] { main->async([] {}); }},
      {"wake-up", [] { plat::MainLoop::wakeUp(); }},
  };
  for (const auto& [name, post] : posts) {
    SCOPED_TRACE(name);
    Pipe pipe;
    settle();
    bool fired = false;
    plat::MainLoop::armDescriptor(pipe.readEnd(), plat::Clock::kForever, [&] { fired = true; });
    std::atomic<bool> returned{false};
    std::thread poster([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      post();
      // The watchdog allows at least 5 s (500 sleeps of 10 ms) before it fills the pipe, so a lost
      // wake-up shows as a failed check and not as a hang.
      for (int i = 0; i < 500 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!returned) pipe.fill();
    });
    plat::MainLoop::waitForWork(plat::Clock::kForever);
    returned = true;
    poster.join();
    EXPECT_FALSE(fired) << "only the watchdog ended the wait";
    // Takes out the empty block that the first case posted, so it cannot end the wait of the next
    // case.
    plat::pumpMainQueueUntilIdle();
  }
}

using MainLoopDeathTest = ::testing::Test;

TEST_F(MainLoopDeathTest, SyncToTheMainQueueFromAMainQueueBlockAborts) {
  // The threadsafe style runs the test binary afresh for the child process, instead of carrying on
  // from a fork of a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto main = DispatchQueue::mainQueue();
        main->async([main] { main->syncForTesting([] {}); });
        plat::pumpMainQueue();
      },
      "would deadlock");
}

}  // namespace
