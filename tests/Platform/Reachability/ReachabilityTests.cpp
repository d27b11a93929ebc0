#include "Platform/Reachability/Reachability.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "tests/Support/RequirePeer.h"

namespace plat {
namespace {

// Pumps the main queue until `done` or about ten seconds went by.
template <class Pred>
bool pumpUntil(Pred done) {
  for (int i = 0; i < 1000 && !done(); ++i) {
    MainLoop::drainMainQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  MainLoop::drainMainQueue();
  return done();
}

class ReachabilityTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Reachability::setStatusProviderForTesting(nullptr);
    NotificationCenter::defaultCenter()->removeObserver(token);
  }
  NotificationCenter::Token token = 0;
};

TEST_F(ReachabilityTest, AChangePostsOnTheMainQueueAndTheSameStatusPostsNothing) {
  std::atomic<int32_t> fake{NotReachable};
  Reachability::setStatusProviderForTesting([&] { return static_cast<NetworkStatus>(fake.load()); });
  auto monitor = Reachability::reachabilityForInternetConnection();
  ASSERT_TRUE(monitor->startNotifier());
  EXPECT_EQ(monitor->currentReachabilityStatus(), NotReachable);
  int posts = 0;
  token = NotificationCenter::defaultCenter()->addObserverForName_usingBlock(
      kNetworkReachabilityChangedNotification, [&](const Notification& n) {
        EXPECT_EQ(n.object().get(), monitor.get());
        ++posts;
      });
  Reachability::simulateNetworkChangeForTesting();  // unchanged
  MainLoop::drainMainQueue();
  EXPECT_EQ(posts, 0);
  fake = ReachableViaWiFi;
  Reachability::simulateNetworkChangeForTesting();
  EXPECT_EQ(monitor->currentReachabilityStatus(), ReachableViaWiFi);
  EXPECT_EQ(posts, 0);  // not inline
  EXPECT_TRUE(pumpUntil([&] { return posts == 1; }));
  fake = NotReachable;
  Reachability::simulateNetworkChangeForTesting();
  EXPECT_TRUE(pumpUntil([&] { return posts == 2; }));
  monitor->stopNotifier();
  monitor->stopNotifier();  // twice is fine
}

TEST_F(ReachabilityTest, ANetworkWithOnlyLoopbackIsNotReachable) {
  // A child in a network namespace of its own has nothing but a loopback
  // interface (down, at that): the look must say not reachable there.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(2);
    ::_exit(Reachability::statusFromInterfaces() == NotReachable ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  RELLIX_REQUIRE_ENVIRONMENT(WEXITSTATUS(status) != 2, "no permission to make a network namespace");
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ReachabilityTest, ReplacingTheProviderWaitsForACallInFlight) {
  // A listener thread may still be asking the old provider, which reads the
  // test's own variables: the replacement must not return before it is done.
  std::atomic<bool> inCall{false}, release{true}, replaced{false};
  Reachability::setStatusProviderForTesting([&] {
    inCall = true;
    while (!release) std::this_thread::yield();
    return ReachableViaWiFi;
  });
  auto monitor = Reachability::reachabilityForInternetConnection();
  ASSERT_TRUE(monitor->startNotifier());
  inCall = false;
  release = false;
  std::thread change([] { Reachability::simulateNetworkChangeForTesting(); });
  while (!inCall) std::this_thread::yield();
  std::thread replacer([&] {
    Reachability::setStatusProviderForTesting(nullptr);
    replaced = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(replaced);
  release = true;
  replacer.join();
  change.join();
  EXPECT_TRUE(replaced);
  monitor->stopNotifier();
}

TEST_F(ReachabilityTest, AReleasedMonitorStopsItsListener) {
  auto monitor = Reachability::reachabilityForInternetConnection();
  ASSERT_TRUE(monitor->startNotifier());
  monitor.reset();  // joins the listener thread; the sanitizers see a leak otherwise
  Reachability::simulateNetworkChangeForTesting();
  MainLoop::drainMainQueue();
}

}  // namespace
}  // namespace plat
