/*
 * Exercises a notification center through posts with and without senders, on the posting thread,
 * on queues and from several threads at once. Observers are blocks registered under a name,
 * optionally narrowed to one object or bound to a queue, and the returned token is what removes
 * them. Without a queue the block runs inside the post call; with one it runs later, once that
 * queue gets to it. The blocks write into locals captured by reference, so the checks follow
 * directly after the post, the pump or the join that completes the deliveries.
 */
#include "Platform/Foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/Dispatch/MainLoop.h"

namespace plat {
namespace {

struct Sender {
  int id;
};

TEST(NotificationCenterTests, DeliversByNameAndObjectFilter) {
  NotificationCenter center;
  auto a = std::make_shared<Sender>(Sender{1});
  auto b = std::make_shared<Sender>(Sender{2});
  std::vector<std::string> seen;
  // No object filter here, so posts from a, from b and from nobody arrive; a post without an
  // object is recorded as id 0.
  center.addObserverForName_usingBlock("started", [&](const Notification& n) {
    seen.push_back("any:" + std::to_string(n.objectAs<Sender>() ? n.objectAs<Sender>()->id : 0));
  });
  // The filter is the address of a. Reading "k" without a check is fine because the one post from
  // a carries it.
  center.addObserverForName_object_queue_usingBlock("started", a.get(), nullptr, [&](const Notification& n) {
    seen.push_back("a:" + n.userInfo().at("k").stringValue());
  });
  center.addObserverForName_object_queue_usingBlock("", nullptr, nullptr,
                                                    [&](const Notification& n) { seen.push_back("all:" + n.name()); });

  center.postNotificationName_object_userInfo("started", a, {{"k", "v"}});
  center.postNotificationName_object_userInfo("started", b);
  center.postNotificationName_object_userInfo("stopped");
  center.postNotificationName_object_userInfo("started");
  // Within a post the entries follow registration order. The first post, from a, gives any:1, a:v,
  // all:started; the second, from b, passes over the observer filtered on a.
  EXPECT_EQ(seen, (std::vector<std::string>{"any:1", "a:v", "all:started", "any:2", "all:started", "all:stopped",
                                            "any:0", "all:started"}));
}

TEST(NotificationCenterTests, RemovalStopsDeliveryAlsoFromInsideAnObserver) {
  NotificationCenter center;
  int first = 0, second = 0;
  // Declared before the first observer so its block can capture it by reference; the real token is
  // stored before anything is posted.
  NotificationCenter::Token secondToken = 0;
  NotificationCenter::Token firstToken = center.addObserverForName_usingBlock("n", [&](const Notification&) {
    ++first;
    center.removeObserver(secondToken);  // removed before its turn in this very post
  });
  secondToken = center.addObserverForName_usingBlock("n", [&](const Notification&) { ++second; });
  center.postNotificationName_object_userInfo("n");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  center.removeObserver(firstToken);
  center.removeObserver(firstToken);  // twice is harmless
  center.postNotificationName_object_userInfo("n");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(center.observerCount(), 0u);
  EXPECT_EQ(center.addObserverForName_usingBlock("n", nullptr), 0u);
}

TEST(NotificationCenterTests, QueueObserversRunLaterOnTheirQueue) {
  auto center = NotificationCenter::defaultCenter();
  EXPECT_EQ(center, NotificationCenter::defaultCenter());
  int ran = 0;
  bool onMain = false;
  center->addObserverForName_object_queue_usingBlock("n", nullptr, DispatchQueue::mainQueue(),
                                                     [&](const Notification&) {
                                                       ++ran;
                                                       onMain = DispatchQueue::mainQueue()->isCurrent();
                                                     });
  // Adds 100 rather than 1, so a delivery that slipped through would show up as 101.
  auto removed = center->addObserverForName_object_queue_usingBlock("n", nullptr, DispatchQueue::mainQueue(),
                                                                    [&](const Notification&) { ran += 100; });
  center->postNotificationName_object_userInfo("n");
  EXPECT_EQ(ran, 0);  // never inline
  center->removeObserver(removed);  // a queued delivery that has not run yet is dropped
  pumpMainQueueUntilIdle();
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(onMain);

  auto serial = DispatchQueue::serialQueueWithLabel("observer");
  std::atomic<int> onSerial{0};
  center->addObserverForName_object_queue_usingBlock("s", nullptr, serial, [&](const Notification&) {
    if (serial->isCurrent()) ++onSerial;
  });
  center->postNotificationName_object_userInfo("s");
  // The serial queue works in order, so this empty block returns after the delivery queued before
  // it has run.
  serial->syncForTesting([] {});
  EXPECT_EQ(onSerial.load(), 1);
}

TEST(NotificationCenterTests, ManyThreadsPostAndObserve) {
  NotificationCenter center;
  std::atomic<int> count{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto token = center.addObserverForName_usingBlock("x", [&](const Notification&) { ++count; });
        center.postNotificationName_object_userInfo("x");
        center.removeObserver(token);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Four threads times 200 posts is 800. The count may be higher, since a post can also reach
  // observers that other threads have registered at that moment.
  EXPECT_GE(count.load(), 800);  // each post reaches at least its own observer
  EXPECT_EQ(center.observerCount(), 0u);
}

}  // namespace
}  // namespace plat
