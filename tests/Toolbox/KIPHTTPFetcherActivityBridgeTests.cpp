/*
 * Posts fetcher notifications by hand, with no fetch running, and checks when the activity
 * indicator shows. The first test goes through the bridge, which turns the notifications into
 * activity; the second calls an indicator directly.
 */
#include "Toolbox/KIPHTTPFetcherActivityBridge.h"

#include <gtest/gtest.h>

#include <thread>

#include "Platform/Dispatch/MainLoop.h"
#include "Toolbox/KTMHTTPFetcher.h"

namespace {

void post(const char* name) { plat::NotificationCenter::defaultCenter()->postNotificationName_object_userInfo(name); }

TEST(KIPHTTPFetcherActivityBridgeTest, OverlappingFetchesAndRetryWaitsKeepItSpinning) {
  KIPNetworkActivityIndicator::reset();
  std::vector<bool> shown;
  KIPNetworkActivityIndicator::setVisibilityHandler([&](bool visible) { shown.push_back(visible); });
  auto bridge = KIPHTTPFetcherActivityBridge::init();
  auto indicator = bridge->indicator();
  post(kKTMHTTPFetcherStartedNotification);
  post(kKTMHTTPFetcherStartedNotification);
  post(kKTMHTTPFetcherStoppedNotification);
  EXPECT_TRUE(indicator->isIndicatorVisible());
  // The second fetch waits for a retry: still activity.
  post(kKTMHTTPFetcherRetryDelayStartedNotification);
  post(kKTMHTTPFetcherStoppedNotification);
  EXPECT_TRUE(indicator->isIndicatorVisible());
  post(kKTMHTTPFetcherRetryDelayStoppedNotification);
  EXPECT_FALSE(indicator->isIndicatorVisible());
  // The six posts take the activity through 1, 2, 1, 2, 1, 0, yet the handler hears only the two
  // edges.
  EXPECT_EQ(shown, (std::vector<bool>{true, false}));

  // From another thread the change lands on the main queue.
  std::thread([] { post(kKTMHTTPFetcherStartedNotification); }).join();
  // The post has returned by now, but its effect still waits for the main queue to be pumped.
  EXPECT_FALSE(indicator->isIndicatorVisible());
  plat::pumpMainQueueUntilIdle();
  EXPECT_TRUE(indicator->isIndicatorVisible());
  post(kKTMHTTPFetcherStoppedNotification);

  bridge.reset();
  post(kKTMHTTPFetcherStartedNotification);
  // With the bridge gone, a start notification no longer reaches the indicator.
  EXPECT_FALSE(indicator->isIndicatorVisible());
  KIPNetworkActivityIndicator::reset();
}

TEST(KIPNetworkActivityIndicatorTest, UnmatchedStopStaysAtZero) {
  KIPNetworkActivityIndicator indicator;
  // If this went to -1, the increment below would only reach 0 and the indicator would stay
  // hidden.
  indicator.decrement();
  EXPECT_EQ(indicator.activityCounter(), 0);
  EXPECT_FALSE(indicator.isIndicatorVisible());
  indicator.increment();
  EXPECT_TRUE(indicator.isIndicatorVisible());
  EXPECT_TRUE(indicator.isNetworkActivityInProgress());
}

}  // namespace
