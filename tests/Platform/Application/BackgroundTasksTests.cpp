/*
 * Checks how background task grants are counted, ended and expired. The grants belong to static
 * functions and so are shared by the whole process: the exact counts hold only if each test leaves
 * none open. Expiration only queues the handlers, and they run when the main queue is pumped.
 */
#include "Platform/Application/BackgroundTasks.h"

#include <gtest/gtest.h>

#include "Platform/Dispatch/MainLoop.h"

namespace plat {
namespace {

TEST(BackgroundTasksTest, GrantsAreTrackedUntilEnded) {
  BackgroundTaskIdentifier a = BackgroundTasks::beginBackgroundTaskWithExpirationHandler([] {});
  BackgroundTaskIdentifier b = BackgroundTasks::beginBackgroundTaskWithExpirationHandler([] {});
  EXPECT_NE(a, kInvalidBackgroundTaskIdentifier);
  EXPECT_NE(a, b);
  EXPECT_EQ(BackgroundTasks::activeBackgroundTaskCount(), 2u);
  BackgroundTasks::endBackgroundTask(a);
  BackgroundTasks::endBackgroundTask(a);  // twice: ignored
  // Neither the repeated end nor the invalid identifier may touch the other grant, which is still
  // active below.
  BackgroundTasks::endBackgroundTask(kInvalidBackgroundTaskIdentifier);
  EXPECT_FALSE(BackgroundTasks::isBackgroundTaskActive(a));
  EXPECT_TRUE(BackgroundTasks::isBackgroundTaskActive(b));
  BackgroundTasks::endBackgroundTask(b);
  EXPECT_EQ(BackgroundTasks::activeBackgroundTaskCount(), 0u);
}

TEST(BackgroundTasksTest, ExpirationRunsHandlersOnTheMainQueueAndEndsTheGrants) {
  std::vector<int> ran;
  BackgroundTaskIdentifier ended_by_handler = 0;
  // Captures the identifier by reference, because it is assigned only after the begin call
  // returns. The handler runs later and so sees the real value.
  ended_by_handler = BackgroundTasks::beginBackgroundTaskWithExpirationHandler([&] {
    ran.push_back(1);
    BackgroundTasks::endBackgroundTask(ended_by_handler);
  });
  BackgroundTaskIdentifier left_open = BackgroundTasks::beginBackgroundTaskWithExpirationHandler([&] {
    ran.push_back(2);
  });
  BackgroundTaskIdentifier ended_early = BackgroundTasks::beginBackgroundTaskWithExpirationHandler([&] {
    ran.push_back(3);
  });
  BackgroundTasks::expireBackgroundTasks();
  EXPECT_TRUE(ran.empty());  // not inline: on the main queue
  // Ended after the expiration was requested but before the queue runs, so its handler must be
  // dropped: 3 is missing from the result.
  BackgroundTasks::endBackgroundTask(ended_early);
  pumpMainQueueUntilIdle();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_FALSE(BackgroundTasks::isBackgroundTaskActive(left_open));
  EXPECT_EQ(BackgroundTasks::activeBackgroundTaskCount(), 0u);
}

}  // namespace
}  // namespace plat
