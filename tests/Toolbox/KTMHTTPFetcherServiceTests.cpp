#include "Toolbox/KTMHTTPFetcherService.h"

#include "FetcherTestSupport.h"

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/RunLoop.h"

namespace {

using KTMHTTPFetcherServiceTest = FetcherTest;

TEST_F(KTMHTTPFetcherServiceTest, ExtraFetchersWaitAndStartByPriorityThenArrival) {
  rellix::test::ScriptServer server;
  server.script("/slow", R"([{"status": 200, "body": "ok", "delay": 0.2}])");
  auto service = KTMHTTPFetcherService::init();
  service->setMaxRunningFetchersPerHost(2);
  std::vector<std::string> finished;
  std::vector<KTMHTTPFetcher::Ptr> fetchers;
  // Two run; the rest wait and start lowest priority number first, ties
  // in the order they arrived.
  const std::vector<std::pair<std::string, int>> plan = {{"a", 0}, {"b", 0}, {"c", 5}, {"d", 1}, {"e", 1}};
  for (const auto& [name, priority] : plan) {
    auto f = service->fetcherWithURLString(server.url("/slow?" + name));
    f->setServicePriority(priority);
    const std::string n = name;
    f->beginFetchWithCompletionHandler([&finished, n](const auto&, const auto&) { finished.push_back(n); });
    fetchers.push_back(f);
  }
  EXPECT_EQ(service->numberOfRunningFetchers(), 2u);
  EXPECT_EQ(service->numberOfDelayedFetchers(), 3u);
  EXPECT_TRUE(service->isDelayingFetcher(fetchers[2]));
  EXPECT_FALSE(service->isDelayingFetcher(fetchers[0]));
  EXPECT_TRUE(fetchers[2]->isFetching());
  const std::string host = "127.0.0.1";
  EXPECT_EQ(service->runningHosts(), (std::map<std::string, std::vector<KTMHTTPFetcher::Ptr>>{{host, {fetchers[0], fetchers[1]}}}));
  EXPECT_EQ(service->delayedHosts(),
            (std::map<std::string, std::vector<KTMHTTPFetcher::Ptr>>{{host, {fetchers[2], fetchers[3], fetchers[4]}}}));
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return finished.size() == 5; }));
  EXPECT_EQ(service->numberOfFetchers(), 0u);
  // A host whose lists both emptied is not kept.
  EXPECT_TRUE(service->runningHosts().empty());
  EXPECT_TRUE(service->delayedHosts().empty());
  // d and e (priority 1) went before c (priority 5).
  auto position = [&](const std::string& n) { return std::find(finished.begin(), finished.end(), n) - finished.begin(); };
  EXPECT_LT(position("d"), position("c"));
  EXPECT_LT(position("e"), position("c"));
  const auto requests = seen(server);
  ASSERT_EQ(requests.size(), 5u);
  std::vector<std::string> order;
  for (const auto& r : requests) order.push_back(r.find("path")->stringValue());
  // d and e start together when a and b finish, so the server may see
  // their connections in either order; c always comes last.
  std::set<std::string> middle = {order[2].substr(order[2].size() - 1), order[3].substr(order[3].size() - 1)};
  EXPECT_EQ(middle, (std::set<std::string>{"d", "e"}));
  EXPECT_EQ(order[4].substr(order[4].size() - 1), "c");
}

TEST_F(KTMHTTPFetcherServiceTest, APriorityChangedWhileWaitingStillDecidesTheOrder) {
  // The waiting fetchers first share one priority, so the service may take
  // them in arrival order without asking each; a change made while they
  // wait, and a waiting fetcher stopped, must still be seen.
  rellix::test::ScriptServer server;
  server.script("/slow", R"([{"status": 200, "body": "ok", "delay": 0.05}])");
  auto service = KTMHTTPFetcherService::init();
  service->setMaxRunningFetchersPerHost(1);
  std::vector<std::string> finished;
  std::map<std::string, KTMHTTPFetcher::Ptr> fetchers;
  for (const std::string name : {"a", "b", "c", "d", "e", "f"}) {
    auto f = service->fetcherWithURLString(server.url("/slow?" + name));
    f->beginFetchWithCompletionHandler([&finished, name](const auto&, const auto&) { finished.push_back(name); });
    fetchers[name] = f;
  }
  ASSERT_EQ(service->numberOfDelayedFetchers(), 5u);
  fetchers["e"]->setServicePriority(-1);
  fetchers["c"]->stopFetching();
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return finished.size() == 2; }));
  // After e went first the rest share a priority again; d is then moved last.
  fetchers["d"]->setServicePriority(3);
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return finished.size() == 5; }));
  EXPECT_EQ(finished, (std::vector<std::string>{"a", "e", "b", "f", "d"}));
  EXPECT_EQ(service->numberOfFetchers(), 0u);
}

TEST_F(KTMHTTPFetcherServiceTest, AFetcherBegunTwiceWhileWaitingRunsOnceAndLeavesNoEntry) {
  // The stop of a running fetcher looks in the wait list only for one that
  // is still in it: a second begin while waiting puts it there twice, and
  // its stop must take the other entry out too.
  rellix::test::ScriptServer server;
  server.script("/slow", R"([{"status": 200, "body": "ok", "delay": 0.05}])");
  auto service = KTMHTTPFetcherService::init();
  service->setMaxRunningFetchersPerHost(1);
  std::vector<std::string> finished;
  auto first = service->fetcherWithURLString(server.url("/slow?a"));
  first->beginFetchWithCompletionHandler([&](const auto&, const auto&) { finished.push_back("a"); });
  auto twice = service->fetcherWithURLString(server.url("/slow?b"));
  twice->beginFetchWithCompletionHandler([&](const auto&, const auto&) { finished.push_back("b"); });
  twice->beginFetchWithCompletionHandler([&](const auto&, const auto&) { finished.push_back("b again"); });
  auto last = service->fetcherWithURLString(server.url("/slow?c"));
  last->beginFetchWithCompletionHandler([&](const auto&, const auto&) { finished.push_back("c"); });
  EXPECT_EQ(service->numberOfDelayedFetchers(), 3u);
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return finished.size() == 3; }));
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(finished, (std::vector<std::string>{"a", "b again", "c"}));
  EXPECT_EQ(service->numberOfFetchers(), 0u);
  EXPECT_EQ(seen(server).size(), 3u);
}

TEST_F(KTMHTTPFetcherServiceTest, NoLimitOrNoHostMeansNoDelay) {
  rellix::test::ScriptServer server;
  server.script("/x", R"([{"status": 200, "delay": 0.05}])");
  auto service = KTMHTTPFetcherService::init();
  service->setMaxRunningFetchersPerHost(0);
  int done = 0;
  for (int i = 0; i < 12; ++i) {
    service->fetcherWithURLString(server.url("/x"))->beginFetchWithCompletionHandler([&](const auto&, const auto&) { ++done; });
  }
  EXPECT_EQ(service->numberOfDelayedFetchers(), 0u);
  EXPECT_EQ(service->numberOfRunningFetchers(), 12u);
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return done == 12; }));

  service->setMaxRunningFetchersPerHost(1);
  auto hostless = service->fetcherWithURL(plat::URL::URLWithString("file:///nonexistent-for-test"));
  EXPECT_TRUE(service->fetcherShouldBeginFetching(hostless));
  EXPECT_EQ(service->numberOfFetchers(), 0u);
}

// A fetcher the service holds knows its host and run loop; one it let go
// knows neither, and one it never held (no host) keeps the run loop it
// was given.
TEST_F(KTMHTTPFetcherServiceTest, AFetcherTheServiceLetGoHasNoHostOrRunLoop) {
  rellix::test::ScriptServer server;
  server.script("/x", R"([{"status": 200, "body": "ok", "delay": 0.05}, {"status": 200, "body": "ok"}])");
  auto service = KTMHTTPFetcherService::init();
  service->setMaxRunningFetchersPerHost(1);
  std::vector<KTMHTTPFetcher::Ptr> fetchers;
  int done = 0;
  for (int i = 0; i < 2; ++i) {
    fetchers.push_back(service->fetcherWithURLString(server.url("/x")));
    fetchers.back()->beginFetchWithCompletionHandler([&](const auto&, const auto&) { ++done; });
  }
  for (const auto& f : fetchers) {
    EXPECT_EQ(f->serviceHost(), "127.0.0.1");
    EXPECT_EQ(f->thread(), plat::RunLoop::currentRunLoop());
  }
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return done == 2; }));
  for (const auto& f : fetchers) {
    EXPECT_EQ(f->serviceHost(), "");
    EXPECT_FALSE(f->thread());
  }

  auto hostless = service->fetcherWithURL(plat::URL::URLWithString("file:///nonexistent-for-test"));
  hostless->setThread(plat::RunLoop::currentRunLoop());
  service->fetcherDidStop(hostless);
  EXPECT_EQ(hostless->thread(), plat::RunLoop::currentRunLoop());
}

TEST_F(KTMHTTPFetcherServiceTest, StopAllStopsDelayedFetchersWithoutStartingThem) {
  rellix::test::ScriptServer server;
  server.script("/hold", R"([{"status": 200, "delay": 0.3}])");
  auto service = KTMHTTPFetcherService::init();
  service->setMaxRunningFetchersPerHost(1);
  int called = 0;
  for (int i = 0; i < 3; ++i) {
    service->fetcherWithURLString(server.url("/hold"))->beginFetchWithCompletionHandler([&](const auto&, const auto&) { ++called; });
  }
  EXPECT_EQ(service->numberOfDelayedFetchers(), 2u);
  service->stopAllFetchers();
  EXPECT_EQ(service->numberOfFetchers(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(called, 0);
  EXPECT_LE(seen(server).size(), 1u);
}

TEST_F(KTMHTTPFetcherServiceTest, FetchersShareTheServiceConfiguration) {
  rellix::test::ScriptServer server;
  server.script("/ua", R"([{"status": 200, "headers": [["Set-Cookie", "s=1; Path=/"]]}])");
  auto service = KTMHTTPFetcherService::init();
  service->setUserAgent("Rellix/1.0");
  service->setTimeout(7);
  auto f = service->fetcherWithURLString(server.url("/ua"));
  EXPECT_EQ(f->cookieStorageMethod(), kKTMHTTPFetcherCookieStorageMethodFetchHistory);
  EXPECT_DOUBLE_EQ(f->mutableRequest()->timeoutInterval(), 7);
  fetch(f);
  fetch(service->fetcherWithURLString(server.url("/ua")));
  const auto requests = seen(server);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(header(requests[0], "User-Agent").value_or(""), "Rellix/1.0");
  EXPECT_EQ(header(requests[1], "Cookie").value_or(""), "s=1");
  // Cookies of the history stay out of the process-wide store.
  EXPECT_TRUE(KTMHTTPFetcher::staticCookieStorage()->cookiesForURL(plat::URL::URLWithString(server.url("/"))).empty());
  ASSERT_TRUE(service->issuedFetchersWithRequestURL(plat::URL::URLWithString(server.url("/ua"))) == std::nullopt);
}

TEST_F(KTMHTTPFetcherServiceTest, FetchersBegunFromManyThreadsKeepTheLimitAndAllFinish) {
  // Four threads begin fetchers of one service at once, answered on a
  // concurrent queue: the lists and the shared history change from every
  // side, and the limit must hold with every fetch answered once.
  rellix::test::ScriptServer server;
  server.script("/many", R"([{"status": 200, "body": "ok", "delay": 0.01, "headers": [["ETag", "\"v1\""]]}])");
  auto service = KTMHTTPFetcherService::init();
  service->setMaxRunningFetchersPerHost(3);
  service->setShouldRememberETags(true);
  service->setDelegateQueue(plat::OperationQueue::operationQueue());
  constexpr int kThreads = 4, kEach = 15;
  std::atomic<int> done{0}, succeeded{0}, overLimit{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto f = service->fetcherWithURLString(server.url("/many?" + std::to_string(t * kEach + i % 3)));
        f->beginFetchWithCompletionHandler([&](const std::optional<plat::Data>& data, const std::optional<plat::Error>& error) {
          if (service->numberOfRunningFetchers() > 3) ++overLimit;
          if (!error && data && plat::stringFromData(*data) == "ok") ++succeeded;
          ++done;
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(service->numberOfRunningFetchers(), 3u);
  for (int i = 0; i < 3000 && done < kThreads * kEach; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(done, kThreads * kEach);
  EXPECT_EQ(succeeded, kThreads * kEach);
  EXPECT_EQ(overLimit, 0);
  for (int i = 0; i < 500 && service->numberOfFetchers() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(service->numberOfFetchers(), 0u);
  EXPECT_EQ(seen(server).size(), static_cast<size_t>(kThreads * kEach));
  // The history remembered the ETag of every URL fetched, from whichever thread.
  EXPECT_EQ(service->fetchHistory()->cachedETagForRequest(plat::URLRequest(plat::URL::URLWithString(server.url("/many?1")))),
            "\"v1\"");
}

TEST(KTMUserAgentTest, SafeStringsAndTheKeptIdentifier) {
  EXPECT_EQ(KTMUserAgentSafeString(std::string("My App (beta)")).value_or(""), "My_App_beta");
  EXPECT_EQ(KTMUserAgentSafeString(std::string("a/b;c=d\t{e}")).value_or(""), "abcde");
  EXPECT_FALSE(KTMUserAgentSafeString(std::nullopt));
  const std::string first = KTMBundleUserAgentIdentifier("com.kavora.rellix", "2.1 (7)");
  EXPECT_EQ(first, "com.kavora.rellix/2.1_7");
  EXPECT_EQ(KTMBundleUserAgentIdentifier("other.bundle", "9"), first);
  EXPECT_NE(KTMDeviceSystemVersionString().find('/'), std::string::npos);
}

}  // namespace
