#include "Platform/Net/URLConnection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Net/HTTPCookieStorage.h"
#include "Platform/Net/InputStream.h"
#include "Platform/Net/URLLoader.h"
#include "tests/Platform/Net/URLConnectionFixture.h"
#include "tests/Support/TestServers.h"
#include "tests/Support/RequirePeer.h"

namespace plat {
namespace {

using url_connection_test::Recorder;
using url_connection_test::URLConnectionTest;

TEST_F(URLConnectionTest, NginxServesFilesOverHTTPAndVerifiedTLS) {
  RELLIX_REQUIRE_PEER("nginx");
  for (bool tls : {false, true}) {
    rellix::test::NginxServer nginx(tls);
    nginx.addFile("hello.txt", "hello from nginx\n");
    std::string big(300000, 'z');
    nginx.addFile("gzip/big.txt", big);

    auto r = load(get(nginx.url("/hello.txt")));
    ASSERT_TRUE(r->finished) << (r->error ? r->error->description() : "");
    ASSERT_EQ(r->responses.size(), 1u);
    EXPECT_EQ(r->responses[0].statusCode(), 200);
    EXPECT_EQ(r->responses[0].MIMEType(), "text/plain");
    EXPECT_EQ(text(r->body), "hello from nginx\n");

    // Compressed on the wire, handed out decoded.
    r = load(get(nginx.url("/gzip/big.txt")));
    ASSERT_TRUE(r->finished);
    EXPECT_EQ(r->responses[0].valueForHeaderField("Content-Encoding").value_or(""), "gzip");
    EXPECT_TRUE(text(r->body) == big) << r->body.size();

    r = load(get(nginx.url("/missing.txt")));
    ASSERT_TRUE(r->finished);
    EXPECT_EQ(r->responses[0].statusCode(), 404);
  }
}

TEST_F(URLConnectionTest, TLSPeersAreVerified) {
  rellix::test::ScriptServer server(true);
  server.script("/x", R"([{"status": 200, "body": "secret"}])");
  URLConnection::setAdditionalCertificateAuthorityFile("");
  auto r = load(get(server.url("/x")));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->domain(), kURLErrorDomain);
  EXPECT_EQ(r->error->code(), kURLErrorServerCertificateUntrusted);
  EXPECT_TRUE(r->body.empty());

  // Trusted CA, but a name the certificate does not hold.
  URLConnection::setAdditionalCertificateAuthorityFile(rellix::test::testCA().caFile);
  rellix::test::ScriptServer other(true, "127.0.0.2");
  other.script("/x", R"([{"status": 200, "body": "secret"}])");
  r = load(get(other.url("/x")));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code(), kURLErrorServerCertificateUntrusted);

  r = load(get(server.url("/x", "localhost")));
  ASSERT_TRUE(r->finished);
  EXPECT_EQ(text(r->body), "secret");
}

TEST_F(URLConnectionTest, FailuresCarryURLErrorCodes) {
  rellix::test::ScriptServer server;
  server.script("/stall", R"([{"stall": true}])");
  server.script("/close", R"([{"close": true}])");
  server.script("/lost", R"([{"stall": true}])");

  URLRequest stall = get(server.url("/stall"));
  stall.setTimeoutInterval(0.3);
  const auto began = std::chrono::steady_clock::now();
  auto r = load(stall);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code(), kURLErrorTimedOut);
  EXPECT_EQ(r->responses.size(), 1u);  // the header came, the body never did
  // Activity is stamped from a coarse clock: the time-out may come late,
  // never before the interval has passed since the header.
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(300));

  r = load(get(server.url("/close")));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code(), kURLErrorNetworkConnectionLost);

  r = load(get("http://127.0.0.1:" + std::to_string(rellix::test::freeLoopbackPort()) + "/"));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code(), kURLErrorCannotConnectToHost);

  r = load(get("gopher://127.0.0.1/"));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code(), kURLErrorUnsupportedURL);
}

// The idle time-out counts from the last bytes that moved: a body that
// trickles in, each piece well within the interval, arrives whole even
// though the whole answer takes several intervals, on the main thread's
// transfers and the workers' alike.
TEST_F(URLConnectionTest, BytesThatKeepComingKeepALoadAlive) {
  rellix::test::ScriptServer server;
  const std::string body(120, 'b');  // 120 pieces of a byte, 5 ms apart: 0.6 s
  for (const bool onQueue : {false, true}) {
    SCOPED_TRACE(onQueue ? "delegate queue" : "main run loop");
    server.script("/trickle", "[{\"status\": 200, \"body\": \"" + body + "\", \"chunk_size\": 1}]");
    URLRequest request = get(server.url("/trickle"));
    request.setTimeoutInterval(0.25);
    auto recorder = std::make_shared<Recorder>();
    auto queue = onQueue ? OperationQueue::operationQueue() : nullptr;
    const auto began = std::chrono::steady_clock::now();
    auto connection = URLConnection::connectionWithRequest_delegate_startImmediately(request, recorder, false);
    if (queue) connection->setDelegateQueue(queue);
    connection->start();
    ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->done.load(); }));
    if (queue) queue->waitUntilAllOperationsAreFinished();
    ASSERT_TRUE(recorder->finished) << (recorder->error ? recorder->error->description() : "");
    EXPECT_EQ(text(recorder->body), body);
    // It did outlast the interval, or the case shows nothing.
    EXPECT_GT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(250));
  }
}

// A transfer let go without its answer (a path that forgot it) fails its
// connection with the unknown error instead of leaving it waiting; one
// that answered, or whose connection is gone, says nothing more.
TEST_F(URLConnectionTest, ATransferDroppedUnansweredFailsItsConnection) {
  rellix::test::ScriptServer server;
  server.script("/stall", R"([{"stall": true}])");
  for (const bool answeredFirst : {false, true}) {
    SCOPED_TRACE(answeredFirst ? "answered" : "dropped");
    auto recorder = std::make_shared<Recorder>();
    auto connection =
        URLConnection::connectionWithRequest_delegate_startImmediately(get(server.url("/stall")), recorder, true);
    {
      auto transfer = std::make_shared<URLTransfer>();
      transfer->answerTo = connection;
      if (answeredFirst) transfer->answer(0, std::nullopt);
    }
    if (answeredFirst) {
      // Nothing came of it: the load still waits on its own transfer.
      pumpMainQueueUntilIdle();
      EXPECT_FALSE(recorder->done.load());
      EXPECT_FALSE(recorder->error);
    } else {
      ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->done.load(); }));
      ASSERT_TRUE(recorder->error);
      EXPECT_EQ(recorder->error->code(), kURLErrorUnknown);
    }
    connection->cancel();
  }
  // No connection to tell: letting it go is all.
  std::make_shared<URLTransfer>().reset();
}

// A loader whose workers could not make their epoll set or their wake-up
// descriptor (the process ran out of descriptors) must fail every transfer
// at once, never leave one waiting on a worker that cannot run. The main
// thread's transfers need only an epoll set (the main loop wakes itself),
// and with no worker to take its loads past its own few, the main thread
// runs those too.
TEST_F(URLConnectionTest, WorkersWithoutEpollOrEventfdFailEveryTransfer) {
  rellix::test::ScriptServer server;
  server.script("/x", R"([{"status": 200, "body": "x"}])");
  const auto refused = [] {
    errno = EMFILE;
    return -1;
  };
  struct Case {
    const char* name;
    URLLoader::Resources resources;
    bool mainThreadFails;
  };
  const URLLoader::Resources system = URLLoader::systemResources();
  const std::vector<Case> cases = {
      {"no epoll", {refused, system.makeEventFd}, true},
      {"no eventfd", {system.makeEpoll, refused}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loader = std::make_unique<URLLoader>(c.resources, 2);
    URLLoader::setSharedForTesting(loader.get());
    for (const bool onQueue : {false, true}) {
      SCOPED_TRACE(onQueue ? "delegate queue" : "main run loop");
      const auto queue = onQueue ? OperationQueue::operationQueue() : nullptr;
      std::vector<std::shared_ptr<Recorder>> recorders;
      std::vector<std::shared_ptr<URLConnection>> connections;
      for (int i = 0; i < 6; ++i) {
        recorders.push_back(std::make_shared<Recorder>());
        connections.push_back(URLConnection::connectionWithRequest_delegate_startImmediately(get(server.url("/x")),
                                                                                             recorders.back(), false));
        if (queue) connections.back()->setDelegateQueue(queue);
        connections.back()->start();
      }
      const bool answered = pumpMainQueueUntil([&] {
        return std::all_of(recorders.begin(), recorders.end(), [](const auto& r) { return r->done.load(); });
      });
      if (queue) queue->waitUntilAllOperationsAreFinished();
      ASSERT_TRUE(answered);
      const bool fails = onQueue || c.mainThreadFails;
      for (const auto& r : recorders) {
        if (!fails) {
          EXPECT_TRUE(r->finished);
          EXPECT_FALSE(r->error);
          continue;
        }
        ASSERT_TRUE(r->error);
        EXPECT_EQ(r->error->domain(), kURLErrorDomain);
        EXPECT_EQ(r->error->code(), kURLErrorUnknown);
        EXPECT_NE(r->error->localizedDescription().find("could not start"), std::string::npos);
        EXPECT_FALSE(r->finished);
      }
    }
    URLLoader::setSharedForTesting(nullptr);
  }
  // The process's own loader still works afterwards.
  auto r = load(get(server.url("/x")));
  EXPECT_TRUE(r->finished);
}

// A worker is woken only when it waits, and the main thread's transfers only
// run when the main loop sees their sockets: a request handed over just as
// either goes to sleep must still start. Each request here starts from the last
// one's end, when nothing else is left to do: a lost wake-up would hold each
// one until the idle wait ran out (about a second). A delegate queue puts
// the chain on a worker; the main run loop keeps it on the main thread.
TEST_F(URLConnectionTest, RequestsHandedToAnIdleLoaderStartAtOnce) {
  rellix::test::ScriptServer server;
  server.script("/x", R"([{"status": 200, "body": "x"}])");
  // A loader whose worker runs may not go: this one lives on, as the shared one does.
  static URLLoader* const loader = new URLLoader(URLLoader::systemResources(), 1);
  URLLoader::setSharedForTesting(loader);
  class Chain : public URLConnectionDelegate {
   public:
    explicit Chain(std::function<void(bool)> done) : done_(std::move(done)) {}
    void connectionDidFinishLoading(URLConnection&) override { done_(true); }
    void connection_didFailWithError(URLConnection&, const Error&) override { done_(false); }

   private:
    std::function<void(bool)> done_;
  };
  for (const bool onQueue : {true, false}) {
    SCOPED_TRACE(onQueue ? "delegate queue" : "main run loop");
    constexpr int kChain = 20;
    std::atomic<int> finished{0}, failed{0};
    const auto queue = onQueue ? OperationQueue::operationQueue() : nullptr;
    std::function<void()> next;
    auto chain = std::make_shared<Chain>([&](bool ok) {
      ++(ok ? finished : failed);
      if (finished + failed < kChain) next();
    });
    next = [&] {
      auto c = URLConnection::connectionWithRequest_delegate_startImmediately(get(server.url("/x")), chain, false);
      if (queue) c->setDelegateQueue(queue);
      c->start();
    };
    next();
    const bool done = pumpMainQueueUntil([&] { return finished + failed == kChain; }, 10LL * 1000000000LL);
    if (queue) queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(done) << finished << " of " << kChain << " finished";
    EXPECT_EQ(failed, 0);
  }
  URLLoader::setSharedForTesting(nullptr);
}

// Loads started together on the main thread: a few share its transfer
// handle, the rest go to the workers, a handful to each. Each must still get
// only its own answer, whole, in order and on the main thread, while the
// others' bytes come in between.
TEST_F(URLConnectionTest, LoadsTogetherOnTheMainThreadKeepTheirOwnMessages) {
  rellix::test::ScriptServer server;
  constexpr int kLoads = 24;
  std::vector<std::string> bodies;
  for (int i = 0; i < kLoads; ++i) {
    std::string body;
    for (int j = 0; j < 300; ++j) body += std::to_string(i) + ":" + std::to_string(j) + ",";
    bodies.push_back(body);
    // Some come in pieces, some late, some at once, so that their bytes mix.
    const std::string extra = i % 3 == 0 ? ", \"chunk_size\": 700" : i % 3 == 1 ? ", \"delay\": 0.05" : "";
    server.script("/p" + std::to_string(i), "[{\"status\": 200, \"body\": \"" + body + "\"" + extra + "}]");
  }
  std::vector<std::shared_ptr<Recorder>> recorders;
  std::vector<std::shared_ptr<URLConnection>> connections;
  for (int i = 0; i < kLoads; ++i) {
    recorders.push_back(std::make_shared<Recorder>());
    connections.push_back(URLConnection::connectionWithRequest_delegate_startImmediately(
        get(server.url("/p" + std::to_string(i))), recorders.back(), true));
  }
  ASSERT_TRUE(pumpMainQueueUntil(
      [&] { return std::all_of(recorders.begin(), recorders.end(), [](const auto& r) { return r->done.load(); }); }));
  for (int i = 0; i < kLoads; ++i) {
    SCOPED_TRACE(i);
    const auto& r = *recorders[i];
    ASSERT_TRUE(r.finished) << (r.error ? r.error->description() : "");
    ASSERT_EQ(r.responses.size(), 1u);
    EXPECT_EQ(r.responses[0].url().absoluteString(), server.url("/p" + std::to_string(i)));
    EXPECT_EQ(text(r.body), bodies[i]);
    EXPECT_FALSE(r.dataBeforeResponse);
    EXPECT_FALSE(r.offMainThread);
    EXPECT_EQ(r.messagesAfterEnd, 0);
  }
}

// cancel() may come from another thread while the main thread runs the
// transfer: from then on no message arrives, and the main thread's later
// loads still work.
TEST_F(URLConnectionTest, CancelFromAnotherThreadSilencesAMainThreadLoad) {
  rellix::test::ScriptServer server;
  std::string body;
  for (int i = 0; i < 2000; ++i) body += std::to_string(i) + ",";
  server.script("/slow", "[{\"status\": 200, \"body\": \"" + body + "\", \"chunk_size\": 500}]");
  server.script("/x", R"([{"status": 200, "body": "after"}])");
  auto recorder = std::make_shared<Recorder>();
  auto connection =
      URLConnection::connectionWithRequest_delegate_startImmediately(get(server.url("/slow")), recorder, true);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return !recorder->responses.empty(); }));
  std::thread([&] { connection->cancel(); }).join();
  const int before = recorder->messages;
  // Long enough for the rest of the body (about 50 pieces, 5 ms apart) to come.
  pumpMainQueueUntil([] { return false; }, 400LL * 1000000LL);
  EXPECT_EQ(recorder->messages, before);
  EXPECT_FALSE(recorder->finished);
  EXPECT_FALSE(recorder->error);

  auto r = load(get(server.url("/x")));
  ASSERT_TRUE(r->finished);
  EXPECT_EQ(text(r->body), "after");
}

}  // namespace
}  // namespace plat
