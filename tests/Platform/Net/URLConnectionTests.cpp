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
#include "tests/Support/TestServers.h"
#include "tests/Support/RequirePeer.h"

namespace plat {
namespace {

// Records every message; answers redirects and challenges as told.
class Recorder : public URLConnectionDelegate {
 public:
  enum class RedirectAnswer { Follow, Refuse };
  RedirectAnswer redirectAnswer = RedirectAnswer::Follow;
  std::optional<URLCredential> credential;
  bool cancelInResponse = false;

  std::vector<URLRequest> proposals;
  std::vector<URLResponse> responses;
  std::vector<int32_t> challengeFailureCounts;
  Data body;
  int64_t totalSent = 0, expectedSent = 0;
  bool finished = false;
  std::optional<Error> error;
  std::atomic<bool> done{false};
  std::atomic<bool> offMainThread{false};
  int messagesAfterEnd = 0;
  std::atomic<int> messages{0};
  bool dataBeforeResponse = false;

  std::optional<URLRequest> connection_willSendRequest_redirectResponse(URLConnection&, const URLRequest& request,
                                                                        const URLResponse& redirect) override {
    note();
    proposals.push_back(request);
    responses.push_back(redirect);
    if (redirectAnswer == RedirectAnswer::Refuse) return std::nullopt;
    return request;
  }
  void connection_didReceiveResponse(URLConnection& c, const URLResponse& response) override {
    note();
    responses.push_back(response);
    if (cancelInResponse) {
      c.cancel();
      done = true;
    }
  }
  void connection_didReceiveAuthenticationChallenge(URLConnection& c, const URLAuthenticationChallenge& ch) override {
    note();
    challengeFailureCounts.push_back(ch.previousFailureCount());
    if (credential && ch.previousFailureCount() == 0) {
      c.useCredential_forAuthenticationChallenge(*credential, ch);
    } else {
      c.continueWithoutCredentialForAuthenticationChallenge(ch);
    }
  }
  void connection_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(URLConnection&, int64_t, int64_t total,
                                                                              int64_t expected) override {
    note();
    totalSent = total;
    expectedSent = expected;
  }
  void connection_didReceiveData(URLConnection&, const Data& data) override {
    note();
    if (responses.empty()) dataBeforeResponse = true;
    body.insert(body.end(), data.begin(), data.end());
  }
  void connectionDidFinishLoading(URLConnection&) override {
    note();
    finished = true;
    done = true;
  }
  void connection_didFailWithError(URLConnection&, const Error& e) override {
    note();
    error = e;
    done = true;
  }

 private:
  void note() {
    ++messages;
    if (done) ++messagesAfterEnd;
    if (!isMainThread()) offMainThread = true;
  }
};

class URLConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { URLConnection::setAdditionalCertificateAuthorityFile(rellix::test::testCA().caFile); }

  std::shared_ptr<Recorder> load(const URLRequest& request, std::shared_ptr<Recorder> recorder = nullptr) {
    if (!recorder) recorder = std::make_shared<Recorder>();
    connection_ = URLConnection::connectionWithRequest_delegate_startImmediately(request, recorder, true);
    EXPECT_TRUE(pumpMainQueueUntil([&] { return recorder->done.load(); }));
    return recorder;
  }
  static URLRequest get(const std::string& url) { return URLRequest(URL::URLWithString(url)); }
  static std::string text(const Data& d) { return stringFromData(d); }

  std::shared_ptr<URLConnection> connection_;
};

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

// A kept-alive connection waits in curl's pool between requests; meanwhile
// the server may drop it, or answer "Connection: close" so that curl closes
// it and the next socket may get the same number. Every load must still get
// its own answer, on the main thread and on the workers.
TEST_F(URLConnectionTest, LoadsGoOnWhenKeptAliveConnectionsCloseBetweenRequests) {
  enum class Ending { KeepAlive, ServerCloses, CloseHeader };
  struct Server {
    int listenFd = -1, port = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    Ending ending = Ending::KeepAlive;
    std::thread thread;
    explicit Server(Ending e) : ending(e) {
      listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      if (::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd, 8) != 0 ||
          ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        throw std::runtime_error("no loopback listener");
      }
      port = ntohs(a.sin_port);
      thread = std::thread([this] { serve(); });
    }
    ~Server() {
      stop = true;
      thread.join();
      ::close(listenFd);
    }
    static bool waitReadable(int fd, const std::atomic<bool>& stop) {
      pollfd p{fd, POLLIN, 0};
      while (!stop) {
        if (::poll(&p, 1, 20) > 0) return true;
      }
      return false;
    }
    std::atomic<int> answered{0};
    void serve() {
      // Each worker keeps its own connections: they are served side by side.
      std::vector<std::thread> served;
      while (waitReadable(listenFd, stop)) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections;
        served.emplace_back([this, fd] { answer(fd); });
      }
      for (auto& t : served) t.join();
    }
    void answer(int fd) {
      {
        std::string request;
        char buffer[1024];
        while (waitReadable(fd, stop)) {
          const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<size_t>(n));
          if (request.find("\r\n\r\n") == std::string::npos) continue;
          request.clear();
          const std::string body = "answer " + std::to_string(++answered);
          const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                                     (ending == Ending::CloseHeader ? "Connection: close\r\n" : "") + "\r\n" + body;
          (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
          if (ending != Ending::KeepAlive) break;
        }
      }
      ::close(fd);
    }
  };
  const struct {
    const char* name;
    Ending ending;
  } cases[] = {{"kept alive", Ending::KeepAlive},
               {"server closes after each answer", Ending::ServerCloses},
               {"Connection: close", Ending::CloseHeader}};
  for (const auto& c : cases) {
    for (const bool onQueue : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (onQueue ? ", delegate queue" : ", main run loop"));
      Server server(c.ending);
      const auto queue = onQueue ? OperationQueue::operationQueue() : nullptr;
      constexpr int kLoads = 6;
      for (int i = 1; i <= kLoads; ++i) {
        SCOPED_TRACE(i);
        auto recorder = std::make_shared<Recorder>();
        auto connection = URLConnection::connectionWithRequest_delegate_startImmediately(
            get("http://127.0.0.1:" + std::to_string(server.port) + "/n"), recorder, false);
        if (queue) connection->setDelegateQueue(queue);
        connection->start();
        ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->done.load(); }, 10LL * 1000000000LL));
        if (queue) queue->waitUntilAllOperationsAreFinished();
        ASSERT_TRUE(recorder->finished) << (recorder->error ? recorder->error->description() : "");
        EXPECT_EQ(text(recorder->body), "answer " + std::to_string(i));
        // The pooled connection's end arrives while no transfer uses it.
        pumpMainQueueUntil([] { return false; }, 20LL * 1000000LL);
      }
      // The main thread's transfers share one pool; the workers have one each.
      if (c.ending != Ending::KeepAlive) {
        EXPECT_EQ(server.connections.load(), kLoads);
      } else if (!onQueue) {
        EXPECT_EQ(server.connections.load(), 1);
      }
    }
  }
}

// A chunked answer with trailer fields after its body: one response, with
// the header's fields, and the whole body; the trailers neither make a
// second response nor join the first.
TEST_F(URLConnectionTest, TrailersAfterAChunkedBodyMakeNoSecondResponse) {
  const int listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listenFd, 4), 0);
  ASSERT_EQ(::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  std::thread server([listenFd] {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\nTrailer: X-Sum\r\n"
        "Connection: close\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\nX-Sum: 42\r\n\r\n";
    (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(fd);
  });
  auto r = load(get("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/t"));
  server.join();
  ::close(listenFd);
  ASSERT_TRUE(r->finished) << (r->error ? r->error->description() : "");
  ASSERT_EQ(r->responses.size(), 1u);
  EXPECT_EQ(r->responses[0].statusCode(), 200);
  EXPECT_EQ(r->responses[0].valueForHeaderField("Content-Type"), "text/plain");
  EXPECT_FALSE(r->responses[0].valueForHeaderField("X-Sum"));
  EXPECT_EQ(text(r->body), "hello world");
}

TEST_F(URLConnectionTest, RedirectsAreProposedNeverFollowed) {
  rellix::test::ScriptServer server;
  server.script("/from", R"([{"status": 302, "headers": [["Location", "/to?x=1"]], "body": "moved"}])");
  server.script("/to", R"([{"status": 200, "body": "arrived"}])");
  server.script("/resume", R"([{"status": 308, "headers": [["Range", "bytes=0-9"], ["Location", "/to"]]}])");

  auto r = load(get(server.url("/from")));
  ASSERT_TRUE(r->finished);
  ASSERT_EQ(r->proposals.size(), 1u);
  EXPECT_EQ(r->proposals[0].url().absoluteString(), server.url("/to?x=1"));
  EXPECT_EQ(r->responses[0].statusCode(), 302);
  EXPECT_EQ(text(r->body), "arrived");
  EXPECT_EQ(connection_->currentRequest().url().absoluteString(), server.url("/to?x=1"));

  auto refusing = std::make_shared<Recorder>();
  refusing->redirectAnswer = Recorder::RedirectAnswer::Refuse;
  r = load(get(server.url("/from")), refusing);
  ASSERT_TRUE(r->finished);
  ASSERT_EQ(r->responses.size(), 2u);
  EXPECT_EQ(r->responses[1].statusCode(), 302);
  EXPECT_EQ(text(r->body), "moved");

  // 308 is the upload protocol's "resume incomplete", not a redirect.
  r = load(get(server.url("/resume")));
  ASSERT_TRUE(r->finished);
  EXPECT_TRUE(r->proposals.empty());
  EXPECT_EQ(r->responses[0].statusCode(), 308);
  EXPECT_EQ(r->responses[0].valueForHeaderField("Range").value_or(""), "bytes=0-9");
}

TEST_F(URLConnectionTest, ProposalToAnotherHostDropsCredentials) {
  rellix::test::ScriptServer server;
  const std::string elsewhere = server.url("/to", "localhost");
  server.script("/from", "[{\"status\": 307, \"headers\": [[\"Location\", \"" + elsewhere + "\"]]}]");
  server.script("/same", R"([{"status": 307, "headers": [["Location", "/to"]]}])");
  auto refusing = std::make_shared<Recorder>();
  refusing->redirectAnswer = Recorder::RedirectAnswer::Refuse;
  URLRequest request = get(server.url("/from"));
  request.setValue_forHTTPHeaderField("Bearer t0ken", "Authorization");
  request.setValue_forHTTPHeaderField("sid=1", "Cookie");
  request.setValue_forHTTPHeaderField("kept", "X-Other");
  auto r = load(request, refusing);
  ASSERT_EQ(r->proposals.size(), 1u);
  EXPECT_FALSE(r->proposals[0].valueForHTTPHeaderField("Authorization"));
  EXPECT_FALSE(r->proposals[0].valueForHTTPHeaderField("Cookie"));
  EXPECT_EQ(r->proposals[0].valueForHTTPHeaderField("X-Other").value_or(""), "kept");

  refusing = std::make_shared<Recorder>();
  refusing->redirectAnswer = Recorder::RedirectAnswer::Refuse;
  request.setURL(URL::URLWithString(server.url("/same")));
  r = load(request, refusing);
  ASSERT_EQ(r->proposals.size(), 1u);
  EXPECT_TRUE(r->proposals[0].valueForHTTPHeaderField("Authorization"));
}

TEST_F(URLConnectionTest, BodiesGoOutWithProgressAsBytesOrStream) {
  rellix::test::ScriptServer server;
  const std::string payload(200000, 'p');
  URLRequest post = get(server.url("/echo"));
  post.setHTTPMethod("PUT");
  post.setHTTPBody(dataFromString(payload));
  auto r = load(post);
  ASSERT_TRUE(r->finished);
  EXPECT_EQ(text(r->body), payload);
  EXPECT_EQ(r->totalSent, 200000);
  EXPECT_EQ(r->expectedSent, 200000);

  URLRequest streamed = get(server.url("/echo"));
  streamed.setHTTPMethod("POST");
  streamed.setHTTPBodyStream(InputStream::inputStreamWithData(dataFromString("streamed body")));
  r = load(streamed);
  ASSERT_TRUE(r->finished);
  EXPECT_EQ(text(r->body), "streamed body");

  URLRequest unreadable = get(server.url("/echo"));
  unreadable.setHTTPMethod("POST");
  unreadable.setHTTPBodyStream(InputStream::inputStreamWithFileAtPath("/nonexistent/file"));
  r = load(unreadable);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code(), kURLErrorRequestBodyStreamExhausted);
}

TEST_F(URLConnectionTest, DelegateQueueGetsOrderedMessagesAndCancelSilences) {
  rellix::test::ScriptServer server;
  std::string body;
  for (int i = 0; i < 2000; ++i) body += std::to_string(i) + ",";
  server.script("/slow", "[{\"status\": 200, \"body\": \"" + body + "\", \"chunk_size\": 1000}]");
  auto recorder = std::make_shared<Recorder>();
  auto connection = URLConnection::connectionWithRequest_delegate_startImmediately(get(server.url("/slow")),
                                                                                  recorder, false);
  auto queue = OperationQueue::operationQueue();
  connection->setDelegateQueue(queue);
  connection->start();
  for (int i = 0; i < 1000 && !recorder->done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  queue->waitUntilAllOperationsAreFinished();
  ASSERT_TRUE(recorder->finished);
  EXPECT_TRUE(recorder->offMainThread);
  EXPECT_EQ(text(recorder->body), body);

  auto cancelling = std::make_shared<Recorder>();
  cancelling->cancelInResponse = true;
  load(get(server.url("/slow")), cancelling);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  pumpMainQueueUntilIdle();
  EXPECT_EQ(cancelling->messagesAfterEnd, 0);
  EXPECT_FALSE(cancelling->finished);
}

// The messages of a small answer, which the loader hands over together:
// each in its order, and none after the delegate ended the load in an
// earlier one.
TEST_F(URLConnectionTest, SmallAnswersKeepTheirMessagesAndTheirOrder) {
  enum class Step { None, Response, Data };
  class Sequence : public URLConnectionDelegate {
   public:
    Step cancelAt = Step::None;
    std::vector<std::string> seen;
    std::atomic<bool> done{false};
    void connection_didReceiveResponse(URLConnection& c, const URLResponse& r) override {
      seen.push_back("response " + std::to_string(r.statusCode()));
      if (cancelAt == Step::Response) stop(c);
    }
    void connection_didReceiveData(URLConnection& c, const Data& d) override {
      seen.push_back("data " + stringFromData(d));
      if (cancelAt == Step::Data) stop(c);
    }
    void connectionDidFinishLoading(URLConnection&) override {
      seen.push_back("finish");
      done = true;
    }
    void connection_didFailWithError(URLConnection&, const Error& e) override {
      seen.push_back("fail " + std::to_string(e.code()));
      done = true;
    }

   private:
    void stop(URLConnection& c) {
      c.cancel();
      done = true;
    }
  };
  rellix::test::ScriptServer server;
  const struct {
    const char* name;
    const char* script;
    Step cancelAt;
    std::vector<std::string> seen;
  } cases[] = {
      {"body", R"({"status": 200, "body": "abc"})", Step::None, {"response 200", "data abc", "finish"}},
      {"no body", R"({"status": 204})", Step::None, {"response 204", "finish"}},
      {"error status", R"({"status": 500, "body": "bad"})", Step::None, {"response 500", "data bad", "finish"}},
      {"cancelled at the response", R"({"status": 200, "body": "abc"})", Step::Response, {"response 200"}},
      {"cancelled at the body", R"({"status": 200, "body": "abc"})", Step::Data, {"response 200", "data abc"}},
  };
  for (const auto& c : cases) {
    for (const bool onQueue : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (onQueue ? ", delegate queue" : ", main run loop"));
      server.script("/small", std::string("[") + c.script + "]");
      auto sequence = std::make_shared<Sequence>();
      sequence->cancelAt = c.cancelAt;
      auto queue = onQueue ? OperationQueue::operationQueue() : nullptr;
      auto connection =
          URLConnection::connectionWithRequest_delegate_startImmediately(get(server.url("/small")), sequence, false);
      if (queue) connection->setDelegateQueue(queue);
      connection->start();
      ASSERT_TRUE(pumpMainQueueUntil([&] { return sequence->done.load(); }));
      if (queue) queue->waitUntilAllOperationsAreFinished();
      pumpMainQueueUntilIdle();
      EXPECT_EQ(sequence->seen, c.seen);
    }
  }
}

TEST_F(URLConnectionTest, ChallengesAreAnsweredWithCredentials) {
  rellix::test::ScriptServer server;
  server.script("/private", R"([{"status": 401, "headers": [["WWW-Authenticate", "Basic realm=\"r\""]], "body": "no"},
                                {"status": 200, "body": "welcome"}])");
  auto recorder = std::make_shared<Recorder>();
  recorder->credential = URLCredential("user", "pw");
  auto r = load(get(server.url("/private")), recorder);
  ASSERT_TRUE(r->finished);
  EXPECT_EQ(text(r->body), "welcome");
  EXPECT_EQ(r->challengeFailureCounts, std::vector<int32_t>{0});
  const std::string seen = server.requestsJSON();
  EXPECT_NE(seen.find("Basic dXNlcjpwdw=="), std::string::npos);

  // Without a credential the 401 itself is the answer.
  server.script("/private", R"([{"status": 401, "headers": [["WWW-Authenticate", "Basic realm=\"r\""]], "body": "no"}])");
  r = load(get(server.url("/private")));
  ASSERT_TRUE(r->finished);
  EXPECT_EQ(r->responses.back().statusCode(), 401);
  EXPECT_EQ(text(r->body), "no");
}

TEST_F(URLConnectionTest, SharedCookieStorageOnlyWhenAsked) {
  rellix::test::ScriptServer server;
  server.script("/set", R"([{"status": 200, "headers": [["Set-Cookie", "a=1; Path=/"], ["Set-Cookie", "b=2; Path=/"]]}])");
  server.script("/show", R"([{"status": 200}])");
  auto storage = HTTPCookieStorage::sharedHTTPCookieStorage();
  storage->removeAllCookies();
  URLRequest own = get(server.url("/set"));
  own.setHTTPShouldHandleCookies(false);
  load(own);
  EXPECT_TRUE(storage->cookies().empty());

  load(get(server.url("/set")));
  EXPECT_EQ(storage->cookies().size(), 2u);
  load(get(server.url("/show")));
  const std::string seen = server.requestsJSON();
  EXPECT_NE(seen.find("a=1; b=2"), std::string::npos) << seen;
}

}  // namespace
}  // namespace plat

namespace plat {
namespace {

// The loader keeps a finished plain request's transfer handle with its
// options: what one request set must never reach the next one on it.
TEST_F(URLConnectionTest, KeptTransferHandlesCarryNothingFromOneRequestToTheNext) {
  rellix::test::ScriptServer server;
  rellix::test::TemporaryFolder folder("kepthandle");
  const std::string file = folder.path() + "/local.txt";
  {
    std::ofstream out(file);
    out << "local";
  }
  struct Step {
    std::string method;
    std::string url;
    std::optional<std::string> body;
    std::optional<std::string> extraField;
    std::string expectedBody;
  };
  const std::vector<Step> steps = {
      {"GET", server.url("/echo"), std::nullopt, "first", ""},
      {"HEAD", server.url("/echo"), std::nullopt, std::nullopt, ""},
      {"GET", server.url("/echo"), std::nullopt, std::nullopt, ""},
      {"POST", server.url("/echo"), "posted", std::nullopt, "posted"},
      {"GET", server.url("/echo"), std::nullopt, std::nullopt, ""},
      {"PUT", server.url("/echo"), "put", std::nullopt, "put"},
      {"GET", server.url("/echo"), std::nullopt, std::nullopt, ""},
      {"GET", "file://" + file, std::nullopt, std::nullopt, "local"},
      {"GET", server.url("/echo"), std::nullopt, std::nullopt, ""},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    URLRequest request = get(step.url);
    request.setHTTPMethod(step.method);
    if (step.body) request.setHTTPBody(dataFromString(*step.body));
    if (step.extraField) request.setValue_forHTTPHeaderField(*step.extraField, "X-Extra");
    request.setTimeoutInterval(i % 2 ? 0 : 30);
    auto r = load(request);
    ASSERT_TRUE(r->finished) << "step " << i << ": " << (r->error ? r->error->description() : "");
    EXPECT_EQ(text(r->body), step.expectedBody) << "step " << i;
  }
  // What the server saw, in order: each request's own method, the extra
  // field only on the first, a body only on the POST and the PUT.
  const std::string seen = server.requestsJSON();
  std::vector<std::string> methods;
  for (size_t at = seen.find("\"method\": \""); at != std::string::npos; at = seen.find("\"method\": \"", at + 1)) {
    const size_t begin = at + 11;
    methods.push_back(seen.substr(begin, seen.find('"', begin) - begin));
  }
  EXPECT_EQ(methods, (std::vector<std::string>{"GET", "HEAD", "GET", "POST", "GET", "PUT", "GET", "GET"})) << seen;
  EXPECT_EQ(seen.find("X-Extra"), seen.rfind("X-Extra")) << seen;
  EXPECT_LT(seen.find("X-Extra"), seen.find("\"HEAD\"")) << seen;
  size_t lengths = 0;
  for (size_t at = seen.find("Content-Length"); at != std::string::npos; at = seen.find("Content-Length", at + 1)) {
    ++lengths;
  }
  EXPECT_EQ(lengths, 2u) << seen;
}

// Plain GETs on kept handles, each to its own URL or the one before it,
// short and too long for a handle to note, with a header field once: every
// request goes to its own URL, and the field goes with that one alone.
TEST_F(URLConnectionTest, KeptTransferHandlesGoToEachRequestsOwnURL) {
  rellix::test::ScriptServer server;
  const std::string longQuery(150, 'q');
  const std::vector<std::string> queries = {"1", "1", "2", longQuery, "2", longQuery, longQuery, "3", "1"};
  const size_t withField = 2;
  for (size_t i = 0; i < queries.size(); ++i) {
    URLRequest request = get(server.url("/echo?" + queries[i]));
    if (i == withField) request.setValue_forHTTPHeaderField("once", "X-Extra");
    auto r = load(request);
    ASSERT_TRUE(r->finished) << "step " << i << ": " << (r->error ? r->error->description() : "");
  }
  const std::string seen = server.requestsJSON();
  std::vector<std::string> paths;
  for (size_t at = seen.find("\"path\": \""); at != std::string::npos; at = seen.find("\"path\": \"", at + 1)) {
    const size_t begin = at + 9;
    paths.push_back(seen.substr(begin, seen.find('"', begin) - begin));
  }
  std::vector<std::string> expected;
  for (const auto& q : queries) expected.push_back("/echo?" + q);
  EXPECT_EQ(paths, expected);
  // The field once, in the third request's record (before the fourth's path).
  const size_t field = seen.find("X-Extra");
  ASSERT_NE(field, std::string::npos) << seen;
  EXPECT_EQ(field, seen.rfind("X-Extra")) << seen;
  size_t third = 0;
  for (size_t n = 0; n <= withField; ++n) third = seen.find("\"path\": \"", third + 1);
  EXPECT_GT(field, third) << seen;
  EXPECT_LT(field, seen.find("\"path\": \"", third + 1)) << seen;
}

}  // namespace
}  // namespace plat
