/*
 * Runs KTMHTTPFetcher against loopback servers and local files, then checks what reaches the
 * completion handler, the notification counters and the server's own record of requests. The usual
 * path is: script the server, configure a fetcher, begin the fetch, pump the main queue until the
 * handler has answered, then assert. Retry tests install a virtual clock before the fetch begins,
 * so long back-off waits pass at once while the HTTP exchange itself stays real. Two things
 * outlive a single fetch and have to be put in order by the tests that depend on them: the static
 * cookie storage and the process's file-size limit.
 */
#include "Toolbox/KTMHTTPFetcher.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "FetcherTestSupport.h"
#include "Platform/Application/BackgroundTasks.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/Support/RequirePeer.h"

namespace {

// Signs requests with "Bearer t<n>", a new n per signing; primes when asked.
class CountingAuthorizer : public KTMFetcherAuthorizationProtocol {
 public:
  // Doubles as the token number: it is incremented before use, so the first request signed carries
  // "Bearer t1" and a server log shows which signing produced a request.
  int signings = 0;
  int primes = 0;
  // The header is set at once, but the selector is called from a later run loop pass, so the
  // fetcher has to cope with an asynchronous answer. The block holds the request and delegate by
  // shared pointer and the authorizer by raw pointer; the authorizer must therefore outlive the
  // pending block.
  void authorizeRequest_delegate_didFinishSelector(const std::shared_ptr<plat::URLRequest>& request,
                                                   std::shared_ptr<void> delegate, FinishedSelector selector) override {
    request->setValue_forHTTPHeaderField("Bearer t" + std::to_string(++signings), "Authorization");
    auto self = this;
    plat::RunLoop::currentRunLoop()->performBlock([self, request, delegate, selector] {
      selector(*self, request, std::nullopt);
    });
  }
  void stopAuthorization() override {}
  void stopAuthorizationForRequest(const std::shared_ptr<plat::URLRequest>&) override {}
  bool isAuthorizingRequest(const std::shared_ptr<plat::URLRequest>&) override { return false; }
  // Goes by the presence of the header alone, so a request with an expired token still counts as
  // authorized.
  bool isAuthorizedRequest(const plat::URLRequest& request) override {
    return request.valueForHTTPHeaderField("Authorization").has_value();
  }
  std::string userEmail() override { return "user@example.com"; }
  bool respondsToPrimeForRefresh() const override { return true; }
  // Only counts the call. The new token comes from the next signing, not from here.
  bool primeForRefresh() override {
    ++primes;
    return true;
  }
};

using KTMHTTPFetcherTest = FetcherTest;

// Builds a limit without applying it. Only the soft limit changes; the hard limit keeps its
// current value, which is what lets an unprivileged process raise the soft limit again afterwards.
rlimit savedLimitFor(rlim_t bytes) {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes;
  return limit;
}

TEST_F(KTMHTTPFetcherTest, FetchesFromNginxAndReportsFailureStatusWithBody) {
  RELLIX_REQUIRE_PEER("nginx");
  rellix::test::NginxServer nginx(true);
  nginx.addFile("hello.txt", "hello\n");
  auto r = fetch(KTMHTTPFetcher::fetcherWithURLString(nginx.url("/hello.txt")));
  EXPECT_FALSE(r->error);
  EXPECT_EQ(r->text(), "hello\n");

  // An HTTP failure status becomes an error whose code is the status itself. The body is not lost:
  // it arrives as the handler's data and the error's user info has an entry for it too.
  auto fetcher = KTMHTTPFetcher::fetcherWithURLString(nginx.url("/absent"));
  r = fetch(fetcher);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->domain(), kKTMHTTPFetcherStatusDomain);
  EXPECT_EQ(r->error->code(), 404);
  EXPECT_NE(r->text().find("404 Not Found"), std::string::npos);
  ASSERT_TRUE(r->error->userInfo().count(kKTMHTTPFetcherStatusDataKey));
  EXPECT_EQ(fetcher->statusCode(), 404);
  EXPECT_EQ(r->calls, 1);
}

// Two 503 answers and a success give three attempts with waits of 1 s and 2 s between them. The
// handler must stay silent until the last attempt.
TEST_F(KTMHTTPFetcherTest, RetriesServiceUnavailableWithBackoffInVirtualTime) {
  rellix::test::ScriptServer server;
  server.script("/flaky", R"([{"status": 503}, {"status": 503}, {"status": 200, "body": "finally"}])");
  plat::ScopedVirtualClock clock;
  NotificationCounter notes;
  auto fetcher = KTMHTTPFetcher::fetcherWithURLString(server.url("/flaky"));
  fetcher->setPostData(plat::dataFromString("payload"));
  fetcher->setRetryEnabled(true);
  fetcher->setMinRetryInterval(1.0);
  // Shared and captured by value, so the handler still has valid storage if a failed ASSERT leaves
  // the test before it runs.
  auto result = std::make_shared<FetchResult>();
  fetcher->beginFetchWithCompletionHandler([result](const auto& data, const auto& error) {
    ++result->calls;
    result->called = true;
    result->data = data;
    result->error = error;
  });
  // Round n=1 has delay 1, round n=2 has delay 2. The wait for the notification comes first
  // because the 503 travels over a real socket; moving the clock before the timer exists would not
  // shorten the wait.
  for (int delay = 1, n = 1; n <= 2; ++n, delay *= 2) {
    ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return notes[kKTMHTTPFetcherRetryDelayStartedNotification] == n; }));
    EXPECT_FALSE(result->called);
    EXPECT_TRUE(fetcher->isFetching());
    // During a wait this already names the following interval: 2 s while waiting 1 s, then 4 s
    // while waiting 2 s.
    EXPECT_DOUBLE_EQ(fetcher->nextRetryInterval(), 2.0 * delay);
    // Brackets the deadline: in the first round the clock stops at 0.99 s, where the timer must
    // not have fired, and then goes to 1.01 s, where it must.
    plat::VirtualClock::advanceSeconds(delay - 0.01);
    plat::pumpMainQueueUntilIdle();
    EXPECT_EQ(notes[kKTMHTTPFetcherRetryDelayStoppedNotification], n - 1);  // not before its time
    plat::VirtualClock::advanceSeconds(0.02);
  }
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return result->called; }));
  // Drains what is still queued, so that a second call of the handler would show in the count
  // below.
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(result->calls, 1);
  EXPECT_FALSE(result->error);
  EXPECT_EQ(result->text(), "finally");
  EXPECT_EQ(fetcher->retryCount(), 2u);
  EXPECT_EQ(notes[kKTMHTTPFetcherRetryDelayStartedNotification], 2);
  EXPECT_EQ(notes[kKTMHTTPFetcherRetryDelayStoppedNotification], 2);
  // Started and stopped are posted per attempt, not per fetch: one first try plus two retries.
  EXPECT_EQ(notes[kKTMHTTPFetcherStartedNotification], 3);
  EXPECT_EQ(notes[kKTMHTTPFetcherStoppedNotification], 3);
  const auto requests = seen(server);
  ASSERT_EQ(requests.size(), 3u);
  // The last attempt is still a POST, so the method implied by the post data survives the retries.
  EXPECT_EQ(requests[2].find("method")->stringValue(), "POST");
}

// Checks where the doubling ends. GET waits 1, 2, 4, 8, 16 and 32 s, six retries, as 64 is no
// longer below 60. PUT goes on through 64, 128, 256 and 512 s, ten retries, as 1024 is no longer
// below 600.
TEST_F(KTMHTTPFetcherTest, RetriesGiveUpAtTheMethodsMaximum) {
  struct Case {
    const char* method;
    uint32_t retries;  // with a minimum of 1 s: 1, 2, 4, ... while below 60 s (GET) or 600 s (PUT)
  } cases[] = {{"GET", 6}, {"PUT", 10}};
  rellix::test::ScriptServer server;
  // This single scripted answer has to serve every attempt: 7 for GET and 11 for PUT, the first
  // try included.
  server.script("/down", R"([{"status": 503}])");
  for (const auto& c : cases) {
    plat::ScopedVirtualClock clock;
    plat::URLRequest request(plat::URL::URLWithString(server.url("/down")));
    request.setHTTPMethod(c.method);
    auto fetcher = KTMHTTPFetcher::fetcherWithRequest(request);
    fetcher->setRetryEnabled(true);
    fetcher->setMinRetryInterval(1.0);
    auto result = std::make_shared<FetchResult>();
    fetcher->beginFetchWithCompletionHandler([result](const auto&, const auto& error) {
      result->called = true;
      result->error = error;
    });
    // Created anew for each method, so the comparison with waits starts from zero again.
    NotificationCounter notes;
    // One round per wait, plus a last one that finds the handler called. The bound of 20 ends the
    // loop if retries never stop, and the retry count then fails the test.
    for (int waits = 1; !result->called && waits < 20; ++waits) {
      ASSERT_TRUE(plat::pumpMainQueueUntil([&] {
        return result->called || notes[kKTMHTTPFetcherRetryDelayStartedNotification] == waits;
      }));
      // Longer than the longest wait expected here, 512 s, so one step is enough to end whichever
      // wait is running.
      plat::VirtualClock::advanceSeconds(1000);
    }
    plat::pumpMainQueueUntilIdle();
    EXPECT_EQ(fetcher->retryCount(), c.retries) << c.method;
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->code(), 503);
  }
}

// A 401 is handled without setRetryEnabled: the authorizer is primed, the request is signed again
// and sent once more. The two token numbers prove that the second request did not reuse the first
// header.
TEST_F(KTMHTTPFetcherTest, UnauthorizedIsRetriedOnceWithFreshAuthorization) {
  rellix::test::ScriptServer server;
  server.script("/me", R"([{"status": 401, "body": "expired"}, {"status": 200, "body": "me"}])");
  auto authorizer = std::make_shared<CountingAuthorizer>();
  auto fetcher = KTMHTTPFetcher::fetcherWithURLString(server.url("/me"));
  fetcher->setAuthorizer(authorizer);
  auto r = fetch(fetcher);
  EXPECT_FALSE(r->error);
  EXPECT_EQ(r->text(), "me");
  EXPECT_EQ(authorizer->primes, 1);
  auto requests = seen(server);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(header(requests[0], "Authorization").value_or(""), "Bearer t1");
  EXPECT_EQ(header(requests[1], "Authorization").value_or(""), "Bearer t2");

  // Now the refusal is permanent. The fetch has to end with the 401 as its error after the renewed
  // attempt, not go on refreshing, and the handler still gets one call.
  server.script("/me", R"([{"status": 401, "body": "no"}])");
  auto second = KTMHTTPFetcher::fetcherWithURLString(server.url("/me"));
  second->setAuthorizer(authorizer);
  r = fetch(second);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code(), 401);
  EXPECT_EQ(r->calls, 1);
}

TEST_F(KTMHTTPFetcherTest, NotModifiedIsAnsweredFromTheFetchHistory) {
  RELLIX_REQUIRE_PEER("nginx");
  rellix::test::NginxServer nginx;
  nginx.addFile("doc.json", "{\"v\": 1}");
  auto history = std::make_shared<KTMHTTPFetchHistory>(1 << 20, true);
  auto first = KTMHTTPFetcher::fetcherWithURLString(nginx.url("/doc.json"));
  first->setFetchHistory(history);
  auto r = fetch(first);
  ASSERT_FALSE(r->error);

  // A separate fetcher that shares only the history with the first, so the If-None-Match header
  // and the body must both come from what the history kept.
  auto second = KTMHTTPFetcher::fetcherWithURLString(nginx.url("/doc.json"));
  second->setFetchHistory(history);
  r = fetch(second);
  ASSERT_FALSE(r->error) << r->error->description();
  EXPECT_EQ(r->text(), "{\"v\": 1}");
  // The caller sees 200 and the full body although the server answered 304; code using the fetcher
  // does not need to handle 304 when a history is set.
  EXPECT_EQ(second->statusCode(), 200);
  EXPECT_TRUE(second->mutableRequest()->valueForHTTPHeaderField("If-None-Match"));
  EXPECT_EQ(second->response()->valueForHeaderField("Content-Length").value_or("?"), "?");  // it was a 304
}

TEST_F(KTMHTTPFetcherTest, RedirectsKeepHTTPSAndNeverCarryCredentialsToAnotherHost) {
  rellix::test::ScriptServer tls(true);
  // https → http on the same server: the fetch stays on https.
  tls.script("/start", "[{\"status\": 302, \"headers\": [[\"Location\", \"http://127.0.0.1:" + std::to_string(tls.port()) +
                           "/end\"]]}]");
  // The redirect names http but keeps the TLS server's port, so this body can be reached only if
  // the fetcher puts https back before following it.
  tls.script("/end", R"([{"status": 200, "body": "secure end"}])");
  auto fetcher = KTMHTTPFetcher::fetcherWithURLString(tls.url("/start"));
  auto r = fetch(fetcher);
  ASSERT_FALSE(r->error) << r->error->description();
  EXPECT_EQ(r->text(), "secure end");
  EXPECT_EQ(fetcher->mutableRequest()->url().scheme(), "https");

  // Same host: authorization and cookies go along; another host: neither.
  rellix::test::ScriptServer server;
  // The storage is shared by the whole process, and a cookie left from another fetch would break
  // the exact comparison of the Cookie header below.
  KTMHTTPFetcher::staticCookieStorage()->removeAllCookies();
  // The same server and port under the name localhost: the host changes for the fetcher, while one
  // server still records the whole chain.
  const std::string away = server.url("/landing", "localhost");
  server.script("/hop", "[{\"status\": 302, \"headers\": [[\"Set-Cookie\", \"sid=first-host; Path=/\"], [\"Location\", \"/hop2\"]]}]");
  server.script("/hop2", "[{\"status\": 307, \"headers\": [[\"Location\", \"" + away + "\"]]}]");
  server.script("/landing", R"([{"status": 200, "body": "landed"}])");
  auto travelling = KTMHTTPFetcher::fetcherWithURLString(server.url("/hop"));
  // Set by hand on the request with no authorizer involved, so the header's fate on redirects
  // depends on the fetcher and the loading beneath it, not on a new signing.
  travelling->mutableRequest()->setValue_forHTTPHeaderField("Bearer secret-token", "Authorization");
  r = fetch(travelling);
  ASSERT_FALSE(r->error) << r->error->description();
  EXPECT_EQ(r->text(), "landed");
  const auto requests = seen(server);
  // In order these are /hop, /hop2 and /landing. The second must carry the cookie set by the first
  // response, and the third must carry neither header.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(header(requests[1], "Authorization").value_or(""), "Bearer secret-token");
  EXPECT_EQ(header(requests[1], "Cookie").value_or(""), "sid=first-host");
  EXPECT_FALSE(header(requests[2], "Authorization"));
  EXPECT_FALSE(header(requests[2], "Cookie"));
}

TEST_F(KTMHTTPFetcherTest, StopDuringRetryWaitRemovesTheTimerWithoutCallback) {
  rellix::test::ScriptServer server;
  server.script("/busy", R"([{"status": 503}])");
  plat::ScopedVirtualClock clock;
  NotificationCounter notes;
  auto fetcher = KTMHTTPFetcher::fetcherWithURLString(server.url("/busy"));
  fetcher->setRetryEnabled(true);
  bool called = false;
  fetcher->beginFetchWithCompletionHandler([&](const auto&, const auto&) { called = true; });
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return notes[kKTMHTTPFetcherRetryDelayStartedNotification] == 1; }));
  // Stopping posts the delay-stopped notification before it returns: the next check passes without
  // pumping the queue. It also ends the fetching state, which otherwise stays true throughout a
  // retry wait.
  fetcher->stopFetching();
  EXPECT_EQ(notes[kKTMHTTPFetcherRetryDelayStoppedNotification], 1);
  EXPECT_FALSE(fetcher->isFetching());
  // Gives a timer left behind the chance to fire; the flag and the server's request count would
  // then reveal it.
  plat::VirtualClock::advanceSeconds(10);
  plat::pumpMainQueueUntilIdle();
  EXPECT_FALSE(called);
  EXPECT_EQ(seen(server).size(), 1u);
}

TEST_F(KTMHTTPFetcherTest, FailureToBeginIsReportedAfterBeginReturns) {
  // Without a delegate queue the answer comes on the run loop, with one on
  // the queue: never inside the begin call itself.
  for (const bool withQueue : {false, true}) {
    SCOPED_TRACE(withQueue ? "delegate queue" : "run loop");
    // With no request there is nothing to send, so begin fails without a server being needed.
    auto fetcher = KTMHTTPFetcher::fetcherWithRequest(std::nullopt);
    if (withQueue) fetcher->setDelegateQueue(plat::OperationQueue::operationQueue());
    // Guards error, which is written on the queue's thread in the second round and read on the
    // main thread.
    std::mutex m;
    std::optional<plat::Error> error;
    std::atomic<bool> returned{false}, calledBeforeReturn{false}, answered{false}, onMain{false};
    // A queue's thread may well answer before the caller gets to note its
    // return: only an answer on the caller's own stack is wrong.
    const auto caller = std::this_thread::get_id();
    const bool began = fetcher->beginFetchWithCompletionHandler([&](const auto&, const auto& e) {
      calledBeforeReturn = !returned && std::this_thread::get_id() == caller;
      onMain = plat::isMainThread();
      std::lock_guard<std::mutex> lock(m);
      error = e;
      answered = true;
    });
    returned = true;
    // The false result does not replace the callback: the handler is still called, so a caller
    // that handles both would handle the failure twice.
    EXPECT_FALSE(began);
    ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return answered.load(); }));
    EXPECT_FALSE(calledBeforeReturn);
    EXPECT_EQ(onMain.load(), !withQueue);
    // The handler sets answered while still holding the lock, so taking it here waits until the
    // handler has left its critical section.
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(error->domain(), kKTMHTTPFetcherErrorDomain);
    EXPECT_EQ(error->code(), kKTMHTTPFetcherErrorDownloadFailed);
  }
}

// The fetcher's own failures, each made to happen for real: a challenge
// with no credential to answer it, the background allowance running out
// mid-fetch (with and without a delegate queue), and a download file that
// refuses to grow (the file-size limit of the process).
TEST_F(KTMHTTPFetcherTest, OwnErrorPathsAnswerOnceWithTheirCode) {
  // One row per failure. A null script selects the large body, and a null setUp or duringFetch
  // means that step is skipped.
  struct Case {
    const char* name;
    const char* script;
    std::function<void(const KTMHTTPFetcher::Ptr&)> setUp;
    std::function<void()> duringFetch;  // once the fetch has started
    const char* domain;
    int64_t code;
  };
  // Read before a row can lower the limit, and put back after every row, including those that
  // never touched it.
  rlimit savedLimit{};
  ::getrlimit(RLIMIT_FSIZE, &savedLimit);
  // Far above the 4096-byte limit set below, and sent in chunks of 65536 bytes, so not even the
  // first chunk fits into the file.
  const std::string big(200000, 'b');
  const std::vector<Case> cases = {
      {"challenge without a credential",
       R"([{"status": 401, "headers": [["WWW-Authenticate", "Basic realm=\"fetcher-test\""]], "body": "no"}])",
       nullptr, nullptr, kKTMHTTPFetcherErrorDomain, kKTMHTTPFetcherErrorAuthenticationChallengeFailed},
      {"background time runs out", R"([{"stall": true}])",
       [](const KTMHTTPFetcher::Ptr& f) { f->setShouldFetchInBackground(true); },
       [] { plat::BackgroundTasks::expireBackgroundTasks(); }, kKTMHTTPFetcherErrorDomain,
       kKTMHTTPFetcherErrorBackgroundExpiration},
      {"background time runs out, delegate queue", R"([{"stall": true}])",
       [](const KTMHTTPFetcher::Ptr& f) {
         f->setShouldFetchInBackground(true);
         f->setDelegateQueue(plat::OperationQueue::operationQueue());
       },
       [] { plat::BackgroundTasks::expireBackgroundTasks(); }, kKTMHTTPFetcherErrorDomain,
       kKTMHTTPFetcherErrorBackgroundExpiration},
      {"download file cannot be written", nullptr,
       [this](const KTMHTTPFetcher::Ptr& f) {
         // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Once it
         // is ignored, the write fails with an error instead, which the fetcher can report.
         f->setDownloadPath(root_ + "/refused.bin");
         ::signal(SIGXFSZ, SIG_IGN);
         // The limit holds for the whole process, not just for this download, so it must not stay
         // in force longer than the fetch needs.
         rlimit small = savedLimitFor(4096);
         ::setrlimit(RLIMIT_FSIZE, &small);
       },
       nullptr, kKTMHTTPFetcherStatusDomain, kKTMHTTPFetcherErrorFileHandleException},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rellix::test::ScriptServer server;
    if (c.script) {
      server.script("/e", c.script);
    } else {
      server.script("/e", "[{\"status\": 200, \"body\": \"" + big + "\", \"chunk_size\": 65536}]");
    }
    NotificationCounter notes;
    auto fetcher = KTMHTTPFetcher::fetcherWithURLString(server.url("/e"));
    if (c.setUp) c.setUp(fetcher);
    std::mutex m;
    std::optional<plat::Error> error;
    std::atomic<int> calls{0};
    // The handler refers to locals of this round and may run on a queue's thread, hence the lock
    // and the atomic counter.
    ASSERT_TRUE(fetcher->beginFetchWithCompletionHandler([&](const auto&, const auto& e) {
      std::lock_guard<std::mutex> lock(m);
      error = e;
      ++calls;
    }));
    // Runs straight after begin has returned, before the main queue is pumped, so the background
    // task must already be registered by then.
    if (c.duringFetch) c.duringFetch();
    // EXPECT rather than ASSERT: a missing answer must not leave the test before the file-size
    // limit is restored below.
    EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return calls.load() > 0; }));
    ::setrlimit(RLIMIT_FSIZE, &savedLimit);
    // The predicate is never true, so this pumps for the full time given, and its result carries
    // no information.
    plat::pumpMainQueueUntil([] { return false; }, 50LL * 1000000LL);  // room for a second answer
    EXPECT_EQ(calls.load(), 1);
    std::lock_guard<std::mutex> lock(m);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), c.domain);
    EXPECT_EQ(error->code(), c.code);
    if (c.code == kKTMHTTPFetcherErrorAuthenticationChallengeFailed) {
      EXPECT_TRUE(error->userInfo().count(kKTMHTTPFetcherErrorChallengeKey));
    }
    // Compared with each other instead of a fixed number: whatever was announced as started must
    // also be announced as stopped, on the failure paths too.
    EXPECT_EQ(notes[kKTMHTTPFetcherStartedNotification], notes[kKTMHTTPFetcherStoppedNotification]);
    EXPECT_TRUE(fetcher->temporaryDownloadPath().empty());
    EXPECT_FALSE(fetcher->isFetching());
  }
  // Checked after all rows: neither expiry nor another failure may leave a background task open.
  EXPECT_EQ(plat::BackgroundTasks::activeBackgroundTaskCount(), 0u);
}

#if RELLIX_AFFINITY_CHECKS
// A fetch begun on the main thread without a delegate queue owns that
// thread: a connection message arriving on any other aborts in Debug.
TEST_F(KTMHTTPFetcherTest, ConnectionMessagesOffTheBeginningThreadAbortInDebug) {
  // The threadsafe style runs the test binary again for the child instead of relying on a bare
  // fork, which matters in a process that may already have other threads. Code ahead of the death
  // statement is therefore executed in the child as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const rellix::test::ChildFoldersInside children(root_);
  // The fetch begins on the main thread, then another thread delivers data to it by hand. The
  // stray connection is created unstarted and serves only as the argument. If nothing aborts, the
  // statement simply returns and the test fails; an abort must also print "main thread".
  EXPECT_DEATH(
      {
        // No server: a child process of the dying one would hold its pipe open.
        const std::string url = "http://127.0.0.1:" + std::to_string(rellix::test::freeLoopbackPort()) + "/";
        auto fetcher = KTMHTTPFetcher::fetcherWithURLString(url);
        fetcher->beginFetchWithCompletionHandler([](const auto&, const auto&) {});
        auto stray = plat::URLConnection::connectionWithRequest_delegate_startImmediately(
            plat::URLRequest(plat::URL::URLWithString(url)), nullptr, false);
        std::thread([&] { fetcher->connection_didReceiveData(*stray, plat::Data{1}); }).join();
      },
      "main thread");
}
#endif

TEST_F(KTMHTTPFetcherTest, DownloadsIntoAFileOrFailsWhenItCannotBePutInPlace) {
  RELLIX_REQUIRE_PEER("nginx");
  rellix::test::NginxServer nginx;
  const std::string body(100000, 'd');
  nginx.addFile("big.bin", body);
  const std::string target = root_ + "/download.bin";
  auto fetcher = KTMHTTPFetcher::fetcherWithURLString(nginx.url("/big.bin"));
  fetcher->setDownloadPath(target);
  auto r = fetch(fetcher);
  ASSERT_FALSE(r->error);
  EXPECT_FALSE(r->data);  // the body went to the file
  // The length is still counted when the handler gets no data, so it can be used to check a
  // download that went to a file.
  EXPECT_EQ(fetcher->downloadedLength(), body.size());
  EXPECT_EQ(plat::files::readTextFile(target).value_or(""), body);

  auto misplaced = KTMHTTPFetcher::fetcherWithURLString(nginx.url("/big.bin"));
  // The parent folders do not exist and the fetcher is not expected to create them.
  misplaced->setDownloadPath(root_ + "/no/such/folder/download.bin");
  r = fetch(misplaced);
  ASSERT_TRUE(r->error);
  // File trouble is reported in the same domain as an HTTP failure status, so the domain alone
  // does not tell a refusal by the server from a local problem; the code has to be compared too.
  EXPECT_EQ(r->error->domain(), kKTMHTTPFetcherStatusDomain);
  EXPECT_EQ(r->error->code(), kKTMHTTPFetcherErrorFileHandleException);
  EXPECT_TRUE(misplaced->temporaryDownloadPath().empty());
}

TEST_F(KTMHTTPFetcherTest, CookieMethodsKeepOrLeaveCookies) {
  RELLIX_REQUIRE_PEER("nginx");
  rellix::test::NginxServer nginx;
  KTMHTTPFetcher::staticCookieStorage()->removeAllCookies();
  // Fetched only for the cookie it leaves in the static storage. The next fetcher shares nothing
  // else with it, yet sends that cookie.
  fetch(KTMHTTPFetcher::fetcherWithURLString(nginx.url("/set-cookie")));
  auto r = fetch(KTMHTTPFetcher::fetcherWithURLString(nginx.url("/show-cookie")));
  EXPECT_EQ(r->text(), "cookie=nginxsid=abc123");

  auto none = KTMHTTPFetcher::fetcherWithURLString(nginx.url("/show-cookie"));
  // The cookie is still stored at this point; the method merely keeps it out of this request, and
  // the echoed value is empty.
  none->setCookieStorageMethod(kKTMHTTPFetcherCookieStorageMethodNone);
  r = fetch(none);
  EXPECT_EQ(r->text(), "cookie=");

  auto history = std::make_shared<KTMHTTPFetchHistory>();
  auto own = KTMHTTPFetcher::fetcherWithURLString(nginx.url("/show-cookie"));
  own->setFetchHistory(history);
  // Setting a history also switches the cookie method. This new history has not seen the cookie
  // held by the static storage, so none is sent.
  EXPECT_EQ(own->cookieStorageMethod(), kKTMHTTPFetcherCookieStorageMethodFetchHistory);
  r = fetch(own);
  EXPECT_EQ(r->text(), "cookie=");
}

TEST_F(KTMHTTPFetcherTest, NonHTTPResponseCountsAsSuccess) {
  const std::string path = root_ + "/local.txt";
  ASSERT_TRUE(plat::files::writeAtomically(path, std::string_view("local file")));
  auto fetcher = KTMHTTPFetcher::fetcherWithURL(plat::URL::fileURLWithPath(path));
  auto r = fetch(fetcher);
  EXPECT_FALSE(r->error);
  // A file URL brings no HTTP status. Zero must not be taken for a failure, and code that tests
  // for 200 would reject such a fetch.
  EXPECT_EQ(fetcher->statusCode(), 0);
  EXPECT_EQ(r->text(), "local file");
}

TEST_F(KTMHTTPFetcherTest, TimeOutAndLostConnectionAreURLErrors) {
  rellix::test::ScriptServer server;
  server.script("/stall", R"([{"stall": true}])");
  server.script("/cut", R"([{"close": true}])");
  auto slow = KTMHTTPFetcher::fetcherWithURLString(server.url("/stall"));
  // Real seconds, as no virtual clock is installed here; the value sets how long the test takes.
  slow->mutableRequest()->setTimeoutInterval(0.3);
  auto r = fetch(slow);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->domain(), plat::kURLErrorDomain);
  EXPECT_EQ(r->error->code(), plat::kURLErrorTimedOut);
  r = fetch(KTMHTTPFetcher::fetcherWithURLString(server.url("/cut")));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code(), plat::kURLErrorNetworkConnectionLost);
}

// Both ways of being told may be used on one fetch. The selector gets its call first, and both
// calls come from the queue.
TEST_F(KTMHTTPFetcherTest, DelegateSelectorRunsBeforeTheClosureOnTheDelegateQueue) {
  rellix::test::ScriptServer server;
  server.script("/q", R"([{"status": 200, "body": "queued"}])");
  auto fetcher = KTMHTTPFetcher::fetcherWithURLString(server.url("/q"));
  fetcher->setDelegateQueue(plat::OperationQueue::operationQueue());
  std::mutex m;
  std::vector<std::string> order;
  std::atomic<bool> done{false}, onMain{false};
  auto delegate = std::make_shared<int>(0);
  fetcher->setCompletionBlock([&](const auto&, const auto&) {
    std::lock_guard<std::mutex> lock(m);
    order.push_back("closure");
    // Set after the entry is added, so once the waiting loop sees it, the closure's entry is in
    // the list.
    done = true;
  });
  fetcher->beginFetchWithDelegate_didFinishSelector(delegate, [&](const KTMHTTPFetcher::Ptr&, const auto& data, const auto&) {
    std::lock_guard<std::mutex> lock(m);
    order.push_back("selector:" + plat::stringFromData(*data));
    if (plat::isMainThread()) onMain = true;
  });
  // Sleeps without pumping the main queue, for about 4 s at least (2000 times 2 ms) before giving
  // up. A fetch with a delegate queue must complete even while the main thread is not running its
  // loop.
  for (int i = 0; i < 2000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(done);
  EXPECT_FALSE(onMain);
  EXPECT_EQ(order, (std::vector<std::string>{"selector:queued", "closure"}));
}

}  // namespace
