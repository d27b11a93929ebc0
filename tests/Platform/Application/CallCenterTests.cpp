/*
 * Checks that reported calls show up in the list of current calls and reach the event handler. The
 * list is read straight after each report, while the handler's events are waited for, so they may
 * arrive on another thread. Device calls are shared by the whole process, so both tests clear them
 * first.
 */
#include "Platform/Application/CallCenter.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace plat {
namespace {

TEST(CallCenterTest, ReportedCallsChangeTheListAndReachTheHandlerInOrder) {
  CallCenter::resetDeviceCallsForTesting();
  auto centre = CallCenter::create();
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<CellularCallState> seen;
  centre->setCallEventHandler([&](const CellularCall& call) {
    // Guards the list of states, which the test's own thread reads as well.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(call.callId, "a");
    seen.push_back(call.callState);
    cv.notify_all();
  });
  centre->reportCall("a", CellularCallState::Incoming);
  ASSERT_EQ(centre->currentCalls().size(), 1u);
  EXPECT_EQ(centre->currentCalls()[0].callState, CellularCallState::Incoming);
  centre->reportCall("a", CellularCallState::Connected);
  EXPECT_EQ(centre->currentCalls()[0].callState, CellularCallState::Connected);
  centre->reportCall("a", CellularCallState::Disconnected);
  EXPECT_TRUE(centre->currentCalls().empty());
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate also covers events that came before the wait began; the time limit only matters
  // on failure.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() == 3; }));
  EXPECT_EQ(seen, (std::vector<CellularCallState>{CellularCallState::Incoming, CellularCallState::Connected,
                                                   CellularCallState::Disconnected}));
}

TEST(CallCenterTest, DeviceCallsReachEveryCentreAndLaterOnes) {
  CallCenter::resetDeviceCallsForTesting();
  auto first = CallCenter::create();
  CallCenter::reportDeviceCall("x", CellularCallState::Dialing);
  // Created after the report, yet it must list the call too.
  auto second = CallCenter::create();
  ASSERT_EQ(first->currentCalls().size(), 1u);
  ASSERT_EQ(second->currentCalls().size(), 1u);
  EXPECT_EQ(second->currentCalls()[0].callState, CellularCallState::Dialing);
  // Otherwise the call would still be listed by centres made in later tests.
  CallCenter::resetDeviceCallsForTesting();
}

}  // namespace
}  // namespace plat
