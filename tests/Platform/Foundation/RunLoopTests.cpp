#include "Platform/Foundation/RunLoop.h"

#include <time.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/Timer.h"

namespace {

using plat::RunLoop;
using plat::Timer;
constexpr int64_t kSecond = 1000000000LL;

// A thread that hands out its run loop and runs it until stopped.
class RunLoopThread {
 public:
  RunLoopThread() {
    std::promise<std::shared_ptr<RunLoop>> ready;
    auto future = ready.get_future();
    thread_ = std::thread([this, &ready] {
      threadId_ = std::this_thread::get_id();
      auto loop = RunLoop::currentRunLoop();
      ready.set_value(loop);
      loop->run();
      returned_ = true;
    });
    loop_ = future.get();
  }
  ~RunLoopThread() {
    loop_->stop();
    thread_.join();
  }
  const std::shared_ptr<RunLoop>& loop() const { return loop_; }
  std::thread::id id() const { return threadId_; }
  bool returned() const { return returned_; }

 private:
  std::thread thread_;
  std::thread::id threadId_;
  std::shared_ptr<RunLoop> loop_;
  std::atomic<bool> returned_{false};
};

template <class Pred>
bool waitFor(Pred pred) {
  for (int i = 0; i < 5000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

TEST(RunLoopTest, BlocksPerformedFromOtherThreadsRunInOrderOnTheLoopsThread) {
  RunLoopThread owner;
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> wrongThread{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < 2; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < 100; ++i) {
        owner.loop()->performBlock([&, p, i] {
          if (std::this_thread::get_id() != owner.id()) ++wrongThread;
          std::lock_guard<std::mutex> lock(mutex);
          order.push_back(p * 1000 + i);
        });
      }
    });
  }
  for (auto& t : posters) t.join();
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return order.size() == 200;
  }));
  EXPECT_EQ(wrongThread.load(), 0);
  int last[2] = {-1, -1};
  for (int v : order) {
    int p = v / 1000, i = v % 1000;
    EXPECT_EQ(i, last[p] + 1);
    last[p] = i;
  }
  EXPECT_EQ(RunLoop::currentRunLoop(), RunLoop::mainRunLoop());
  EXPECT_NE(owner.loop(), RunLoop::mainRunLoop());
}

TEST(RunLoopTest, StopEndsRunAndAStopBeforeRunIsRemembered) {
  auto loop = std::make_shared<std::shared_ptr<RunLoop>>();
  std::atomic<int> result{-1};
  std::thread t([&] {
    auto rl = RunLoop::currentRunLoop();
    rl->stop();
    result = static_cast<int>(rl->runInMode(RunLoop::kDefaultMode, 3600 * kSecond, false));
  });
  t.join();
  EXPECT_EQ(result.load(), static_cast<int>(RunLoop::RunResult::Stopped));
  RunLoopThread owner;
  owner.loop()->performBlock([] {});
  owner.loop()->stop();
  EXPECT_TRUE(waitFor([&] { return owner.returned(); }));
}

class RunLoopVirtualTimeTest : public ::testing::Test {
 protected:
  plat::ScopedVirtualClock clock_;
};

TEST_F(RunLoopVirtualTimeTest, TimersFireOnlyInTheirModes) {
  // A thread of its own, so that the main run loop's common modes stay as they are.
  std::thread([] {
    auto loop = RunLoop::currentRunLoop();
    std::vector<std::string> fired;
    auto add = [&](const char* name, const std::string& mode) {
      auto timer = Timer::timerWithTimeInterval_repeats_block(1.0, false, [&fired, name](auto&) { fired.push_back(name); });
      loop->addTimer_forMode(timer, mode);
      return timer;
    };
    auto defaultTimer = add("default", RunLoop::kDefaultMode);
    auto trackingTimer = add("tracking", "tracking");
    auto commonTimer = add("common", RunLoop::kCommonModes);
    auto commonTimer2 = add("common2", RunLoop::kCommonModes);
    plat::VirtualClock::advance(kSecond);

    EXPECT_EQ(loop->runInMode("other", 0, false), RunLoop::RunResult::TimedOut);
    EXPECT_TRUE(fired.empty());
    loop->runInMode("tracking", 0, false);
    EXPECT_EQ(fired, (std::vector<std::string>{"tracking"}));
    loop->addCommonMode("tracking");  // now the common timers belong to it too
    loop->runInMode("tracking", 0, false);
    EXPECT_EQ(fired, (std::vector<std::string>{"tracking", "common", "common2"}));
    EXPECT_EQ(loop->runOnce(), 1u);
    EXPECT_EQ(fired.back(), "default");
    EXPECT_FALSE(defaultTimer->isValid());
    EXPECT_EQ(loop->runOnce(), 0u);
  }).join();
}

TEST_F(RunLoopVirtualTimeTest, BlocksPerformedForAModeWaitForIt) {
  auto loop = RunLoop::currentRunLoop();
  std::vector<std::string> ran;
  loop->performInModes_block({"modal"}, [&] { ran.push_back("modal"); });
  loop->performBlock([&] {
    ran.push_back("common");
    // Performed from inside a pass: runs on the next pass.
    loop->performBlock([&] { ran.push_back("nested"); });
  });
  loop->performInModes_block({RunLoop::kDefaultMode}, [&] { ran.push_back("default"); });
  EXPECT_EQ(loop->runOnce(), 2u);
  EXPECT_EQ(ran, (std::vector<std::string>{"common", "default"}));
  // A block for the default mode alone is not the common modes' business.
  loop->performInModes_block({RunLoop::kDefaultMode}, [&] { ran.push_back("default again"); });
  EXPECT_EQ(loop->runInMode("modal", 0, true), RunLoop::RunResult::HandledSource);
  EXPECT_EQ(ran, (std::vector<std::string>{"common", "default", "modal"}));
  loop->runOnce();
  EXPECT_EQ(ran, (std::vector<std::string>{"common", "default", "modal", "nested", "default again"}));
}

TEST_F(RunLoopVirtualTimeTest, RunUntilDateOnAThreadReturnsWhenVirtualTimeGetsThere) {
  std::atomic<int> fired{0};
  std::atomic<bool> ready{false}, returned{false};
  int64_t start = plat::Clock::monotonicNanos();
  std::thread t([&] {
    auto loop = RunLoop::currentRunLoop();
    Timer::scheduledTimerWithTimeInterval_repeats_block(2.0, true, [&](auto&) { ++fired; });
    ready = true;
    loop->runUntilDate(start + 5 * kSecond);
    returned = true;
  });
  ASSERT_TRUE(waitFor([&] { return ready.load(); }));
  plat::VirtualClock::advance(2 * kSecond);
  EXPECT_TRUE(waitFor([&] { return fired.load() == 1; }));
  plat::VirtualClock::advance(2 * kSecond);
  EXPECT_TRUE(waitFor([&] { return fired.load() == 2; }));
  EXPECT_FALSE(returned.load());
  plat::VirtualClock::advance(kSecond);
  t.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(fired.load(), 2);
}

TEST_F(RunLoopVirtualTimeTest, TimerInvalidatedFromAnotherThreadNeverFiresAndReleasesItsHandler) {
  RunLoopThread owner;
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> weakToken = token;
  std::atomic<bool> fired{false};
  auto timer = Timer::timerWithTimeInterval_repeats_block(
      10.0, false, [&fired, token = std::move(token)](auto&) { fired = true; });
  owner.loop()->addTimer_forMode(timer, RunLoop::kDefaultMode);
  timer->invalidate();
  EXPECT_TRUE(weakToken.expired());
  plat::VirtualClock::advance(20 * kSecond);
  // A block performed after the advance runs after any due timer would have.
  std::atomic<bool> passed{false};
  owner.loop()->performBlock([&] { passed = true; });
  ASSERT_TRUE(waitFor([&] { return passed.load(); }));
  EXPECT_FALSE(fired.load());
}

TEST_F(RunLoopVirtualTimeTest, MainRunLoopIsDrivenWithTheMainQueue) {
  auto main = RunLoop::mainRunLoop();
  std::vector<std::string> ran;
  Timer::scheduledTimerWithTimeInterval_repeats_block(3.0, false, [&](auto&) { ran.push_back("timer"); });
  main->performBlock([&] { ran.push_back("perform"); });
  plat::DispatchQueue::mainQueue()->async([&] { ran.push_back("main queue"); });
  plat::pumpMainQueue();  // the main loop's turn runs the run loop too
  EXPECT_EQ(ran, (std::vector<std::string>{"perform", "main queue"}));
  plat::VirtualClock::advance(3 * kSecond);
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(ran.back(), "timer");

  // Running the main run loop itself in a common mode runs main-queue blocks.
  plat::DispatchQueue::mainQueue()->async([&] { ran.push_back("via run loop"); });
  main->runOnce();
  EXPECT_EQ(ran.back(), "via run loop");
  plat::DispatchQueue::mainQueue()->async([&] { ran.push_back("not in a private mode"); });
  main->runInMode("private", 0, false);
  EXPECT_EQ(ran.back(), "via run loop");
  plat::pumpMainQueue();
  EXPECT_EQ(ran.back(), "not in a private mode");
}

}  // namespace

namespace {

TEST(RunLoopMainLoopTest, RunMainLoopFiresMainRunLoopTimersOnTheRealClock) {
  int64_t start = plat::Clock::monotonicNanos();
  int64_t firedAt = 0;
  plat::Timer::scheduledTimerWithTimeInterval_repeats_block(0.01, false, [&](auto&) {
    firedAt = plat::Clock::monotonicNanos();
    plat::stopMainLoop();
  });
  plat::runMainLoop();
  EXPECT_GE(firedAt - start, 10 * 1000000LL);
}

// Run from inside a main-queue block, the main run loop cannot run the
// main queue's other blocks; it has to wait for its own work meanwhile, not
// spin on them until its limit.
TEST(RunLoopMainLoopTest, RunInsideAMainQueueBlockWaitsRatherThanSpins) {
  auto threadCpuNanos = [] {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  };
  int64_t cpu = -1;
  bool performed = false;
  plat::DispatchQueue::mainQueue()->async([&] {
    plat::DispatchQueue::mainQueue()->async([] {});  // cannot run in here
    RunLoop::mainRunLoop()->performBlock([&] { performed = true; });
    int64_t before = threadCpuNanos();
    RunLoop::mainRunLoop()->runInMode(RunLoop::kDefaultMode, 100 * 1000000LL, false);
    cpu = threadCpuNanos() - before;
  });
  plat::pumpMainQueue();
  EXPECT_TRUE(performed);
  EXPECT_GE(cpu, 0);
  EXPECT_LT(cpu, 50 * 1000000LL) << "the wait spun";
  plat::pumpMainQueueUntilIdle();
}

}  // namespace
