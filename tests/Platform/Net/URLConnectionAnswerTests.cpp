/*
 * Runs whole URL loads against local servers and checks what the delegate hears, from the response
 * to the finish or error. The fixture's load() pumps the main queue until the recorder is done;
 * tests that need a delegate queue create the connection unstarted, set the queue and then start
 * it. Two tests speak HTTP over raw sockets, as they control when a connection closes or the exact
 * bytes of the answer. The others script a ScriptServer by path, and some read back what it saw
 * through requestsJSON().
 */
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
      // The thread starts in the constructor's body, when every member has its value, answered
      // included, though it is declared further down.
      thread = std::thread([this] { serve(); });
    }
    // The order matters: serve() polls the listening descriptor until it sees stop, and joins its
    // own threads before it ends. Closing first would leave it polling a number that another
    // socket could take.
    ~Server() {
      stop = true;
      thread.join();
      ::close(listenFd);
    }
    // Waits in slices of 20 ms so that a raised stop is noticed soon, where a blocking accept or
    // recv could hold up the join for good. A peer's close also makes the socket readable; the
    // recv that follows then returns 0.
    static bool waitReadable(int fd, const std::atomic<bool>& stop) {
      pollfd p{fd, POLLIN, 0};
      while (!stop) {
        if (::poll(&p, 1, 20) > 0) return true;
      }
      return false;
    }
    // Counted over all connections of one server, so the number in a body tells which request it
    // answers, whichever connection carried it.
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
          // A request may arrive in pieces. These GETs have no body, so the blank line after the
          // header fields ends them.
          if (request.find("\r\n\r\n") == std::string::npos) continue;
          // A kept connection brings the next request into the same buffer; leftovers would make
          // its first piece look complete.
          request.clear();
          const std::string body = "answer " + std::to_string(++answered);
          // Content-Length marks the end of the body, 8 for "answer 1", so that the client need
          // not wait for the connection to close.
          const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                                     (ending == Ending::CloseHeader ? "Connection: close\r\n" : "") + "\r\n" + body;
          (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
          // ServerCloses ends the connection without a word in the header, CloseHeader after
          // announcing it.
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
        // The connection was made unstarted so that the queue is in place before the first
        // message.
        if (queue) connection->setDelegateQueue(queue);
        connection->start();
        ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->done.load(); }, 10LL * 1000000000LL));
        // done is set inside the last message, so the queue may still be running it.
        if (queue) queue->waitUntilAllOperationsAreFinished();
        ASSERT_TRUE(recorder->finished) << (recorder->error ? recorder->error->description() : "");
        // Loads run one after another, so the third must read "answer 3"; a request sent twice or
        // an older answer would shift the number.
        EXPECT_EQ(text(recorder->body), "answer " + std::to_string(i));
        // The pooled connection's end arrives while no transfer uses it.
        pumpMainQueueUntil([] { return false; }, 20LL * 1000000LL);
      }
      // The main thread's transfers share one pool; the workers have one each.
      if (c.ending != Ending::KeepAlive) {
        EXPECT_EQ(server.connections.load(), kLoads);
      } else if (!onQueue) {
        // With the queue, the count depends on which workers take the loads, so it is checked for
        // the main thread alone.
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
  // The socket already listens, so the load below can connect before this thread reaches accept.
  std::thread server([listenFd] {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string request;
    char buffer[1024];
    // The whole request is read first: closing a TCP socket with unread bytes may send a reset,
    // which can cost the client the answer.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    // Chunk sizes are hexadecimal: 5 bytes, then 6 with the leading space, make the 11 of "hello
    // world". The 0 chunk ends the body, and X-Sum follows it as a trailer.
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
  // The relative Location is resolved against the URL of the request.
  EXPECT_EQ(r->proposals[0].url().absoluteString(), server.url("/to?x=1"));
  // The recorder stores the redirect answer before the final one, so index 0 is the 302. Its body,
  // "moved", is not handed on.
  EXPECT_EQ(r->responses[0].statusCode(), 302);
  EXPECT_EQ(text(r->body), "arrived");
  EXPECT_EQ(connection_->currentRequest().url().absoluteString(), server.url("/to?x=1"));

  auto refusing = std::make_shared<Recorder>();
  refusing->redirectAnswer = Recorder::RedirectAnswer::Refuse;
  r = load(get(server.url("/from")), refusing);
  ASSERT_TRUE(r->finished);
  // A refused redirect is recorded twice: once with the proposal, then as the load's own response,
  // whose body is delivered.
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
  // The same server under another host name already counts as another host.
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

  // A used recorder would not do: its done is already true, so load() would return at once, and
  // its proposals add up.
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
  // The recorder keeps the last progress message, which must have reached the full length.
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
  // A body stream whose file does not exist fails the load with a code of its own instead of
  // passing for an empty body.
  unreadable.setHTTPBodyStream(InputStream::inputStreamWithFileAtPath("/nonexistent/file"));
  r = load(unreadable);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code(), kURLErrorRequestBodyStreamExhausted);
}

TEST_F(URLConnectionTest, DelegateQueueGetsOrderedMessagesAndCancelSilences) {
  rellix::test::ScriptServer server;
  std::string body;
  // The numbers make 8890 bytes, thus nine pieces of at most 1000, and a lost or swapped piece
  // changes the text.
  for (int i = 0; i < 2000; ++i) body += std::to_string(i) + ",";
  server.script("/slow", "[{\"status\": 200, \"body\": \"" + body + "\", \"chunk_size\": 1000}]");
  auto recorder = std::make_shared<Recorder>();
  auto connection = URLConnection::connectionWithRequest_delegate_startImmediately(get(server.url("/slow")),
                                                                                  recorder, false);
  auto queue = OperationQueue::operationQueue();
  connection->setDelegateQueue(queue);
  connection->start();
  // The main thread sleeps here and does not pump its queue, so the messages have to arrive
  // without it. The wait gives up after about 5 seconds.
  for (int i = 0; i < 1000 && !recorder->done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  queue->waitUntilAllOperationsAreFinished();
  ASSERT_TRUE(recorder->finished);
  EXPECT_TRUE(recorder->offMainThread);
  EXPECT_EQ(text(recorder->body), body);

  auto cancelling = std::make_shared<Recorder>();
  cancelling->cancelInResponse = true;
  load(get(server.url("/slow")), cancelling);
  // Leaves time for more pieces to arrive after the cancel; the pump then delivers whatever was
  // queued for the main thread.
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
  // Writes each message down as text, so that one comparison covers kind, content, order and
  // surplus messages.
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
    // No end message follows a cancel, so done must be set here or the wait would run out.
    void stop(URLConnection& c) {
      c.cancel();
      done = true;
    }
  };
  rellix::test::ScriptServer server;
  // A status of 500 still finishes the load, and an answer without a body brings no data message.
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
      // A message that slipped past the cancel would be delivered here and show up in the
      // comparison.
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
  // One challenge, with no earlier failure: the credential was accepted at the first try.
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
  // The storage is shared by the whole process, so cookies from earlier loads must go first.
  storage->removeAllCookies();
  URLRequest own = get(server.url("/set"));
  // Switched off, the two Set-Cookie fields are not stored; the next load leaves the default,
  // which stores them.
  own.setHTTPShouldHandleCookies(false);
  load(own);
  EXPECT_TRUE(storage->cookies().empty());

  load(get(server.url("/set")));
  EXPECT_EQ(storage->cookies().size(), 2u);
  load(get(server.url("/show")));
  const std::string seen = server.requestsJSON();
  // Both cookies go out joined in one value, in the order they were set.
  EXPECT_NE(seen.find("a=1; b=2"), std::string::npos) << seen;
}

}  // namespace
}  // namespace plat
