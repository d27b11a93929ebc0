// Threads (run until false, stop, names), the recursive lock, the
// reader-writer lock, the atomic counter and the CPU reader.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ostra/system_wrappers/atomic32.h"
#include "ostra/system_wrappers/cpu_wrapper.h"
#include "ostra/system_wrappers/critical_section_posix.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/rw_lock_wrapper.h"
#include "ostra/system_wrappers/sleep.h"
#include "ostra/system_wrappers/thread_wrapper.h"

namespace ostra {
namespace {

struct Runs {
  // Atomic because the thread under test counts while the test reads.
  std::atomic<int> count{0};
  // A plain int, so it must be set before the thread starts.
  int stopAfter = 1;
};

bool CountUntil(void* obj) {
  auto* runs = static_cast<Runs*>(obj);
  // True asks for another call, false ends the thread. With `stopAfter` at 3, the counts 1 and 2
  // return true and 3 returns false.
  return ++runs->count < runs->stopAfter;
}

bool RunForever(void* obj) {
  ++static_cast<Runs*>(obj)->count;
  // The pause keeps the loop from using up a core. As the function always returns true, the end
  // has to come from outside.
  SleepMs(1);
  return true;
}

TEST(ThreadWrapperTest, RunFunctionReturningFalseEndsTheThread) {
  Runs runs;
  runs.stopAfter = 3;
  std::unique_ptr<ThreadWrapper> thread(ThreadWrapper::CreateThread(CountUntil, &runs, kNormalPriority, "counter"));
  ASSERT_TRUE(thread);
  unsigned int id = 12345;
  for (int round = 0; round < 2; ++round) {
    // An ended thread may start again.
    runs.count = 0;
    ASSERT_TRUE(thread->Start(id));
    // Start takes the id by reference but is expected to leave it as it was, and the odd starting
    // value makes a change visible.
    EXPECT_EQ(12345u, id);
    while (runs.count.load() < 3) SleepMs(1);
    // Gives a wrong fourth call time to happen before the count is checked.
    SleepMs(20);
    // It ended by itself: not called a fourth time.
    EXPECT_EQ(3, runs.count.load());
    // Stop succeeds on a thread that has already ended, and the second round can then start the
    // same object again.
    EXPECT_TRUE(thread->Stop());
  }
}

TEST(ThreadWrapperTest, StopEndsARunningThreadAndNotAliveToo) {
  Runs runs;
  std::unique_ptr<ThreadWrapper> thread(ThreadWrapper::CreateThread(RunForever, &runs, kRealtimePriority, nullptr));
  unsigned int id = 0;
  ASSERT_TRUE(thread->Start(id));
  while (runs.count.load() < 3) SleepMs(1);
  EXPECT_TRUE(thread->Stop());
  // Read after Stop has returned. If Stop came back while the function could still run, the count
  // would grow during the sleep below.
  const int after = runs.count.load();
  SleepMs(20);
  EXPECT_EQ(after, runs.count.load());

  ASSERT_TRUE(thread->Start(id));
  thread->SetNotAlive();
  // Stop must still succeed after SetNotAlive has already told the thread to end.
  EXPECT_TRUE(thread->Stop());
  EXPECT_FALSE(thread->SetAffinity(nullptr, 0));
}

TEST(ThreadWrapperTest, LongNameKeepsItsFirst63Characters) {
  Runs runs;
  const std::string name(100, 'n');
  // Built directly and not through the factory, because name() is read from the concrete class.
  // The thread is never started.
  ThreadPosix thread(CountUntil, &runs, kNormalPriority, name.c_str());
  EXPECT_EQ(std::string(63, 'n'), thread.name());
}

TEST(CriticalSectionTest, SameThreadMayEnterARecursiveLockAgainOthersWait) {
  std::unique_ptr<CriticalSectionWrapper> lock(CriticalSectionWrapper::CreateRecursiveCriticalSection());
  int shared = 0;
  {
    CriticalSectionScoped outer(lock.get());
    // The same thread enters a second time. With a lock that isn't recursive this line would not
    // get past the first holder.
    CriticalSectionScoped inner(lock.get());
    shared = 1;
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        CriticalSectionScoped guard(lock.get());
        ++shared;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The 1 set under the nested lock plus 4 x 1000 increments. `shared` is a plain int, so a lock
  // that let two threads in could lose some and end lower.
  EXPECT_EQ(4001, shared);
}

TEST(CriticalSectionTest, APlainLockKeepsOthersOutAndRefusesItsHoldersTry) {
  std::unique_ptr<CriticalSectionWrapper> lock(CriticalSectionWrapper::CreateCriticalSection());
  int shared = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        CriticalSectionScoped guard(lock.get());
        ++shared;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(4000, shared);
  CriticalSectionPosix plain(CriticalSectionPosix::Kind::kPlain);
  ASSERT_TRUE(plain.TryEnter());
  // TryEnter reports failure to the holder itself instead of blocking, so the single Leave below
  // is enough to free the lock.
  EXPECT_FALSE(plain.TryEnter()) << "a plain lock is not entered twice";
  plain.Leave();
  EXPECT_TRUE(plain.TryEnter());
  plain.Leave();
}

#ifndef NDEBUG
// A holder entering its plain lock again is a bug: Debug builds say so and
// abort instead of hanging.
TEST(CriticalSectionDeathTest, AHolderEnteringItsPlainLockAgainAborts) {
  // In this style the child process runs the test binary afresh up to the death statement, which
  // suits a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::unique_ptr<CriticalSectionWrapper> lock(CriticalSectionWrapper::CreateCriticalSection());
        CriticalSectionScoped outer(lock.get());
        CriticalSectionScoped inner(lock.get());
      },
      "a plain lock was entered again by the thread that holds it");
}
#endif

// The base library's spinning lock relies on TryEnter: again on the holder,
// never elsewhere while held, and once more after the last Leave.
TEST(CriticalSectionTest, TryEnterSucceedsOnTheHolderAndFailsElsewhereUntilLeft) {
  CriticalSectionPosix lock(CriticalSectionPosix::Kind::kRecursive);
  ASSERT_TRUE(lock.TryEnter());
  ASSERT_TRUE(lock.TryEnter());
  // The attempt needs a thread of its own, since the holder's would succeed. The join comes before
  // `entered` is read, and a successful attempt is undone by the thread that made it.
  auto tryElsewhere = [&lock] {
    bool entered = false;
    std::thread other([&] {
      entered = lock.TryEnter();
      if (entered) lock.Leave();
    });
    other.join();
    return entered;
  };
  EXPECT_FALSE(tryElsewhere());
  lock.Leave();
  // Two enters need two leaves: after the first Leave the depth is 1, and other threads are still
  // kept out.
  EXPECT_FALSE(tryElsewhere());
  lock.Leave();
  EXPECT_TRUE(tryElsewhere());
}

TEST(RWLockTest, ReadersShareWritersExclude) {
  std::unique_ptr<RWLockWrapper> lock(RWLockWrapper::CreateRWLock());
  ASSERT_TRUE(lock);
  {
    ReadLockScoped first(*lock);
    ReadLockScoped second(*lock);  // two readers at once do not deadlock
  }
  int value = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        WriteLockScoped guard(*lock);
        ++value;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 4 x 500 increments of a plain int, so the total is right only if writers exclude one another.
  EXPECT_EQ(2000, value);
}

TEST(Atomic32Test, IncrementAndDecrementReturnTheNewValueUnderContention) {
  Atomic32 counter(5);
  // Both operators return the value after the change: 5 becomes 6, then 5 again.
  EXPECT_EQ(6, ++counter);
  EXPECT_EQ(5, --counter);
  counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) ++counter;
    });
  }
  for (auto& thread : threads) thread.join();
  // 4 x 10000. No lock guards the counter, so a lost update would show as a smaller total.
  EXPECT_EQ(40000, counter.Value());
}

TEST(CpuWrapperTest, ReportsEveryCoreWithinRange) {
  std::unique_ptr<CpuWrapper> cpu(CpuWrapper::CreateCpu());
  uint32_t cores = 0;
  uint32_t* loads = nullptr;
  SleepMs(510);
  const int32_t average = cpu->CpuUsageMultiCore(cores, loads);
  // Asserted, not expected: after a failed reading the core count and the array could not be
  // relied on below.
  ASSERT_GE(average, 0);
  EXPECT_GE(cores, 1u);
  ASSERT_NE(nullptr, loads);
  // `loads` has one entry per core, with `cores` giving its length. The test reads it while `cpu`
  // is alive and does not free it.
  for (uint32_t i = 0; i < cores; ++i) EXPECT_LE(loads[i], 110u);
  EXPECT_EQ(-1, cpu->CpuUsage(1u));
}

}  // namespace
}  // namespace ostra
