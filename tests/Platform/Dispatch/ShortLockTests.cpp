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

// Joins `threads` once `done` reaches `expected`; after `limit` without it,
// leaves them running (a lost wake-up keeps one asleep for good) and
// answers false instead of hanging the run.
bool JoinWithin(std::vector<std::thread>& threads, const std::atomic<int>& done, int expected,
                std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (done.load() < expected && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  const bool all = done.load() >= expected;
  for (auto& thread : threads) all ? thread.join() : thread.detach();
  return all;
}

// Many threads take the lock for a short and, now and then, a long section
// (long enough that the others stop spinning and sleep): no two are ever
// inside at once and no increment is lost.
TEST(ShortLockTest, NoTwoHoldersAndNoLostUpdatesUnderContention) {
  // On the heap: a thread stuck for good is left running, not joined.
  struct Shared {
    plat::ShortLock lock;
    long counter = 0;  // guarded by `lock` alone
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> finished{0};
    std::atomic<bool> go{false};
  };
  auto* shared = new Shared;
  constexpr int kThreads = 8, kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([shared, t] {
      while (!shared->go.load()) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard<plat::ShortLock> hold(shared->lock);
        if (shared->inside.fetch_add(1) != 0) ++shared->overlaps;
        ++shared->counter;
        if ((i + t) % 500 == 0) std::this_thread::sleep_for(1ms);
        shared->inside.fetch_sub(1);
      }
      ++shared->finished;
    });
  }
  shared->go = true;
  ASSERT_TRUE(JoinWithin(threads, shared->finished, kThreads, 30s)) << "a thread never got the lock";
  EXPECT_EQ(shared->overlaps.load(), 0);
  EXPECT_EQ(shared->counter, long{kThreads} * kRounds);
  EXPECT_TRUE(shared->lock.try_lock());
  shared->lock.unlock();
  delete shared;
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
  ASSERT_TRUE(JoinWithin(waiters, shared->acquired, kWaiters, 10s))
      << shared->acquired.load() << " of " << kWaiters << " waiters woke";
  EXPECT_TRUE(shared->lock.try_lock());
  shared->lock.unlock();
  delete shared;
}

}  // namespace
