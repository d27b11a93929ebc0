// The bounded queue, the thread pool and the named thread: full queues wait
// or refuse, a stop releases a waiting push with a failure, queued tasks run
// in their order and still run after a stop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Vyr/Sdk/VyrThread.h"
#include "tests/Support/Latch.h"

namespace {

TEST(VyrQueueTest, AFullQueueRefusesTryPushAndStopFailsAWaitingPush) {
  VyrQueue<int> queue(2);
  ASSERT_TRUE(queue.Push(1));
  ASSERT_TRUE(queue.TryPush(2));
  EXPECT_FALSE(queue.TryPush(3));
  std::atomic<int> pushed{-1};
  std::thread waiter([&] { pushed = queue.Push(4) ? 1 : 0; });
  queue.Stop();
  waiter.join();
  EXPECT_EQ(pushed.load(), 0) << "a push into a full queue waits, and fails once stopped";
  // What was queued before the stop still comes out, then "stopped".
  EXPECT_EQ(queue.Pop(), 1);
  EXPECT_EQ(queue.Pop(), 2);
  EXPECT_EQ(queue.Pop(), std::nullopt);
}

TEST(VyrQueueTest, AWaitingPushGoesInOncePopMakesRoom) {
  VyrQueue<int> queue(1);
  ASSERT_TRUE(queue.Push(1));
  std::atomic<bool> pushed{false};
  std::thread waiter([&] { pushed = queue.Push(2); });
  EXPECT_EQ(queue.Pop(), 1);
  EXPECT_EQ(queue.Pop(), 2);
  waiter.join();
  EXPECT_TRUE(pushed.load());
}

TEST(VyrThreadPoolTest, TasksRunInQueueOrderAndTryExecuteRefusesWhenFull) {
  rellix::test::Latch started, release;
  std::vector<int> order;
  {
    VyrThreadPool pool("VyrPoolTest", 1, 2);
    ASSERT_TRUE(pool.Execute([&] {
      started.set();
      release.wait();
    }));
    ASSERT_TRUE(started.wait());
    ASSERT_TRUE(pool.TryExecute([&] { order.push_back(1); }));
    ASSERT_TRUE(pool.TryExecute([&] { order.push_back(2); }));
    EXPECT_FALSE(pool.TryExecute([&] { order.push_back(3); })) << "the queue holds two";
    release.set();
    pool.Stop();
    EXPECT_FALSE(pool.Execute([] {})) << "a stopped pool takes no task";
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(VyrThreadTest, RunsItsFunctionOnceWithItsArgument) {
  std::atomic<int> runs{0};
  VyrThread thread("VyrThreadTest", VYR_THREAD_PRIORITY_NORMAL,
                   [](void* argument) { static_cast<std::atomic<int>*>(argument)->fetch_add(1); }, &runs);
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.Start());
  thread.Join();
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
