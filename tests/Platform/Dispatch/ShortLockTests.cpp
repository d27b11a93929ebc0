#include "Platform/Dispatch/ShortLock.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Many threads take the lock for a short and, now and then, a long section
// (long enough that the others stop spinning and sleep): no two are ever
// inside at once and no increment is lost.
TEST(ShortLockTest, NoTwoHoldersAndNoLostUpdatesUnderContention) {
  plat::ShortLock lock;
  long counter = 0;  // guarded by `lock` alone
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<bool> go{false};
  constexpr int kThreads = 8, kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard<plat::ShortLock> hold(lock);
        if (inside.fetch_add(1) != 0) ++overlaps;
        ++counter;
        if ((i + t) % 500 == 0) std::this_thread::sleep_for(1ms);
        inside.fetch_sub(1);
      }
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, long{kThreads} * kRounds);
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

TEST(ShortLockTest, TryLockFailsWhileHeldOnAnyThreadAndSucceedsAfter) {
  plat::ShortLock lock;
  ASSERT_TRUE(lock.try_lock());
  EXPECT_FALSE(lock.try_lock());
  EXPECT_FALSE(std::async(std::launch::async, [&] { return lock.try_lock(); }).get());
  lock.unlock();
  EXPECT_TRUE(std::async(std::launch::async, [&] {
                bool got = lock.try_lock();
                if (got) lock.unlock();
                return got;
              }).get());
}

// Waiters that went to sleep behind a long holder are each woken in turn:
// every release after a sleeper must wake the next one, also when the one
// releasing never slept itself. A lost wake-up shows as a waiter that is
// still blocked well after the lock was given back.
TEST(ShortLockTest, EverySleepingWaiterIsWokenInTurnAndTheLockEndsFree) {
  // On the heap: a waiter stuck for good is left running, not joined.
  struct Shared {
    plat::ShortLock lock;
    std::atomic<int> acquired{0};
  };
  auto* shared = new Shared;
  constexpr int kWaiters = 4;
  shared->lock.lock();
  std::vector<std::thread> waiters;
  for (int w = 0; w < kWaiters; ++w) {
    waiters.emplace_back([shared] {
      shared->lock.lock();
      ++shared->acquired;
      std::this_thread::sleep_for(2ms);
      shared->lock.unlock();
    });
  }
  std::this_thread::sleep_for(100ms);  // well past their spinning: all asleep
  EXPECT_EQ(shared->acquired.load(), 0);
  shared->lock.unlock();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (shared->acquired.load() < kWaiters && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(shared->acquired.load(), kWaiters);
  if (shared->acquired.load() < kWaiters) {
    for (auto& waiter : waiters) waiter.detach();
    return;  // `shared` stays for the stuck waiter
  }
  for (auto& waiter : waiters) waiter.join();
  EXPECT_TRUE(shared->lock.try_lock());
  shared->lock.unlock();
  delete shared;
}

}  // namespace
