/*
 * Sends sixteen threads through one token at the same moment and checks that the block runs once
 * and that no caller returns before it has finished.
 */
#include "Platform/Dispatch/Once.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(DispatchOnceTest, RunsOnceUnderContentionAndEveryCallerSeesItDone) {
  plat::OnceToken token;
  std::atomic<int> runs{0};
  // Holds the threads back until all are started, so that they compete.
  std::atomic<bool> go{false};
  int value = 0;  // written once, read by all after dispatchOnce returns
  std::atomic<int> sawValue{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      plat::dispatchOnce(token, [&] {
        ++runs;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // keep the others waiting
        value = 42;
      });
      // A caller let through during the 20 ms sleep would still see 0 here.
      if (value == 42) ++sawValue;
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(sawValue.load(), 16);
  EXPECT_TRUE(token.isDone());
  plat::dispatchOnce(token, [&] { ++runs; });
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
