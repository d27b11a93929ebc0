#include "Platform/Dispatch/MainLoop.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/Queue.h"

namespace {

using plat::DispatchQueue;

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
  DispatchQueue::globalQueue()->async([&, main] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    main->async([&] { ++delivered; });
  });
  EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return delivered == 1; }));
  EXPECT_FALSE(plat::pumpMainQueueUntil([] { return false; }, 20 * plat::kNanosPerMillisecond));
}

TEST(MainLoopTest, SyncToTheMainQueueFromAnotherThreadWaitsForThePump) {
  auto main = DispatchQueue::mainQueue();
  std::atomic<bool> returned{false};
  bool ran = false;
  std::thread worker([&] {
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
  callback->async([&] { onMainThread = plat::isMainThread() && main->isCurrent() && callback->isCurrent(); });
  plat::pumpMainQueueUntilIdle();
  EXPECT_TRUE(onMainThread);
}

TEST(MainLoopTest, RunMainLoopRunsBlocksAndTheHookUntilStopped) {
  auto main = DispatchQueue::mainQueue();
  std::atomic<int> hookTurns{0};
  plat::MainLoop::setTurnHook([&](int64_t& next) {
    ++hookTurns;
    next = plat::Clock::kForever;
    return false;
  });
  std::vector<int> order;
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
  plat::MainLoop::setTurnHook(nullptr);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_GE(hookTurns.load(), 1);
}

using MainLoopDeathTest = ::testing::Test;

TEST_F(MainLoopDeathTest, SyncToTheMainQueueFromAMainQueueBlockAborts) {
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
