#include "libdrellmobile/base/physicalsocketserver.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/physicalsocket.h"
#include "libdrellmobile/base/thread.h"

namespace drell_base {
namespace {

const SocketAddress kLoopback(IPAddress(INADDR_LOOPBACK), 0);

// Runs the server's wait until `done` holds (or a generous pass limit).
template <class Pred>
bool PumpUntil(PhysicalSocketServer* ss, Pred done) {
  for (int i = 0; i < 2000 && !done(); ++i) ss->Wait(10, true);
  return done();
}

TEST(PhysicalSocketServerTest, WakeUpFromAnotherThreadEndsAnEndlessWait) {
  PhysicalSocketServer ss;
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ss.WakeUp();
  });
  EXPECT_TRUE(ss.Wait(SocketServer::kForever, true));
  waker.join();
  // Several wake-ups before a wait leave one pending wake, drained by one pass.
  ss.WakeUp();
  ss.WakeUp();
  EXPECT_TRUE(ss.Wait(SocketServer::kForever, true));
  EXPECT_TRUE(ss.Wait(0, true));
}

TEST(PhysicalSocketServerTest, TimedWaitEndsByVirtualTime) {
  plat::ScopedVirtualClock clock;
  PhysicalSocketServer ss;
  std::atomic<bool> ready{false};
  std::atomic<bool> returned{false};
  std::atomic<int64_t> waited{0};
  std::thread waiter([&] {
    int64_t start = plat::Clock::monotonicNanos();
    ready = true;
    EXPECT_TRUE(ss.Wait(5000, true));
    waited = plat::Clock::monotonicNanos() - start;
    returned = true;
  });
  while (!ready.load()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // into its poll
  // Each step wakes the wait, which goes on until its 5 s have passed. Once
  // they have, the waiter gets real time to notice before the clock moves on,
  // so a slow machine does not stretch the wait.
  int64_t advanced = 0;
  while (!returned.load()) {
    plat::VirtualClock::advance(100 * 1000000LL);
    advanced += 100;
    auto patience = std::chrono::milliseconds(advanced >= 5000 ? 1000 : 1);
    auto until = std::chrono::steady_clock::now() + patience;
    while (!returned.load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  waiter.join();
  EXPECT_GE(waited.load(), 5000 * 1000000LL);
  EXPECT_LT(waited.load(), 5300 * 1000000LL);
}

class Collector : public sigslot::has_slots<> {
 public:
  void OnRead(AsyncSocket* s) {
    char buf[2048];
    SocketAddress from;
    int n = s->RecvFrom(buf, sizeof(buf), &from);
    if (n > 0) {
      data.append(buf, n);
      last_from = from;
    }
    ++reads;
  }
  void OnStreamRead(AsyncSocket* s) {
    char buf[2048];
    int n;
    while ((n = s->Recv(buf, sizeof(buf))) > 0) data.append(buf, n);
    ++reads;
  }
  void OnConnect(AsyncSocket*) { connected = true; }
  void OnClose(AsyncSocket*, int err) {
    closed = true;
    close_error = err;
  }
  void OnAccept(AsyncSocket* listener) {
    SocketAddress peer;
    accepted = listener->Accept(&peer);
    if (accepted) {
      accepted->SignalReadEvent.connect(this, &Collector::OnStreamRead);
      accepted->SignalCloseEvent.connect(this, &Collector::OnClose);
    }
  }

  std::string data;
  SocketAddress last_from;
  int reads = 0;
  bool connected = false;
  bool closed = false;
  int close_error = -1;
  AsyncSocket* accepted = nullptr;
};

TEST(PhysicalSocketServerTest, UdpRoundTripThroughTheDispatcher) {
  PhysicalSocketServer ss;
  std::unique_ptr<AsyncSocket> a(ss.CreateAsyncSocket(SOCK_DGRAM));
  std::unique_ptr<AsyncSocket> b(ss.CreateAsyncSocket(SOCK_DGRAM));
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->Bind(kLoopback), 0);
  ASSERT_EQ(b->Bind(kLoopback), 0);
  Collector at_b, at_a;
  b->SignalReadEvent.connect(&at_b, &Collector::OnRead);
  a->SignalReadEvent.connect(&at_a, &Collector::OnRead);

  ASSERT_EQ(a->SendTo("ping", 4, b->GetLocalAddress()), 4);
  ASSERT_TRUE(PumpUntil(&ss, [&] { return !at_b.data.empty(); }));
  EXPECT_EQ(at_b.data, "ping");
  EXPECT_EQ(at_b.last_from, a->GetLocalAddress());

  ASSERT_EQ(b->SendTo("pong", 4, at_b.last_from), 4);
  ASSERT_TRUE(PumpUntil(&ss, [&] { return !at_a.data.empty(); }));
  EXPECT_EQ(at_a.data, "pong");
}

// Anyone can send an empty datagram; it must not look like a closed socket
// (a peek reads 0 for it, as for a stream's end).
TEST(PhysicalSocketServerTest, EmptyDatagramIsNoClose) {
  PhysicalSocketServer ss;
  std::unique_ptr<AsyncSocket> a(ss.CreateAsyncSocket(SOCK_DGRAM));
  std::unique_ptr<AsyncSocket> b(ss.CreateAsyncSocket(SOCK_DGRAM));
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->Bind(kLoopback), 0);
  ASSERT_EQ(b->Bind(kLoopback), 0);
  Collector at_b;
  b->SignalReadEvent.connect(&at_b, &Collector::OnRead);
  b->SignalCloseEvent.connect(&at_b, &Collector::OnClose);

  ASSERT_EQ(a->SendTo("", 0, b->GetLocalAddress()), 0);
  ASSERT_TRUE(PumpUntil(&ss, [&] { return at_b.reads > 0 || at_b.closed; }));
  EXPECT_FALSE(at_b.closed);
  ASSERT_EQ(a->SendTo("data", 4, b->GetLocalAddress()), 4);
  ASSERT_TRUE(PumpUntil(&ss, [&] { return !at_b.data.empty() || at_b.closed; }));
  EXPECT_FALSE(at_b.closed);
  EXPECT_EQ(at_b.data, "data");
}

TEST(PhysicalSocketServerTest, TcpConnectSendAndPeerClose) {
  PhysicalSocketServer ss;
  std::unique_ptr<AsyncSocket> listener(ss.CreateAsyncSocket(SOCK_STREAM));
  ASSERT_TRUE(listener);
  ASSERT_EQ(listener->Bind(kLoopback), 0);
  ASSERT_EQ(listener->Listen(5), 0);
  EXPECT_EQ(listener->GetState(), Socket::CS_CONNECTING);
  Collector server;
  listener->SignalReadEvent.connect(&server, &Collector::OnAccept);

  std::unique_ptr<AsyncSocket> client(ss.CreateAsyncSocket(SOCK_STREAM));
  Collector at_client;
  client->SignalConnectEvent.connect(&at_client, &Collector::OnConnect);
  client->SignalReadEvent.connect(&at_client, &Collector::OnStreamRead);
  client->SignalCloseEvent.connect(&at_client, &Collector::OnClose);
  ASSERT_EQ(client->Connect(listener->GetLocalAddress()), 0);
  EXPECT_EQ(client->Connect(listener->GetLocalAddress()), -1);
  EXPECT_EQ(client->GetError(), EALREADY);

  ASSERT_TRUE(PumpUntil(&ss, [&] { return at_client.connected && server.accepted; }));
  EXPECT_EQ(client->GetState(), Socket::CS_CONNECTED);
  std::unique_ptr<AsyncSocket> accepted(server.accepted);

  ASSERT_EQ(client->Send("hello", 5), 5);
  ASSERT_TRUE(PumpUntil(&ss, [&] { return server.data == "hello"; }));
  ASSERT_EQ(accepted->Send("world", 5), 5);
  ASSERT_TRUE(PumpUntil(&ss, [&] { return at_client.data == "world"; }));

  // The peer closes: Recv reports "would block" and the loop delivers a close.
  accepted->Close();
  ASSERT_TRUE(PumpUntil(&ss, [&] { return at_client.closed; }));
  EXPECT_EQ(at_client.close_error, 0);
  char buf[8];
  EXPECT_EQ(client->Recv(buf, sizeof(buf)), -1);
  EXPECT_TRUE(client->IsBlocking());
}

TEST(PhysicalSocketServerTest, ConnectToAClosedPortArrivesAsACloseWithTheError) {
  PhysicalSocketServer ss;
  // Find a port nobody listens on: bind, read it, close.
  SocketAddress unused;
  {
    std::unique_ptr<AsyncSocket> probe(ss.CreateAsyncSocket(SOCK_STREAM));
    ASSERT_EQ(probe->Bind(kLoopback), 0);
    unused = probe->GetLocalAddress();
  }
  std::unique_ptr<AsyncSocket> client(ss.CreateAsyncSocket(SOCK_STREAM));
  Collector at_client;
  client->SignalCloseEvent.connect(&at_client, &Collector::OnClose);
  int rc = client->Connect(unused);
  if (rc == 0) {
    ASSERT_TRUE(PumpUntil(&ss, [&] { return at_client.closed; }));
    EXPECT_EQ(at_client.close_error, ECONNREFUSED);
  } else {
    EXPECT_EQ(client->GetError(), ECONNREFUSED);
  }
}

TEST(PhysicalSocketServerTest, WaitWithoutIoIgnoresReadableSockets) {
  PhysicalSocketServer ss;
  std::unique_ptr<AsyncSocket> a(ss.CreateAsyncSocket(SOCK_DGRAM));
  ASSERT_EQ(a->Bind(kLoopback), 0);
  Collector at_a;
  a->SignalReadEvent.connect(&at_a, &Collector::OnRead);
  ASSERT_EQ(a->SendTo("x", 1, a->GetLocalAddress()), 1);
  EXPECT_TRUE(ss.Wait(20, false));
  EXPECT_EQ(at_a.reads, 0);
  ASSERT_TRUE(PumpUntil(&ss, [&] { return at_a.reads > 0; }));
}

// Closes (deletes) another socket from inside an event of the first.
class Closer : public sigslot::has_slots<> {
 public:
  void OnRead(AsyncSocket* s) {
    char buf[16];
    s->RecvFrom(buf, sizeof(buf), nullptr);
    victim.reset();
    ++reads;
  }
  std::unique_ptr<AsyncSocket> victim;
  int reads = 0;
};

TEST(PhysicalSocketServerTest, DispatcherDeletedInsideAnotherHandlerIsNotCalled) {
  PhysicalSocketServer ss;
  std::unique_ptr<AsyncSocket> a(ss.CreateAsyncSocket(SOCK_DGRAM));
  Closer closer;
  closer.victim.reset(ss.CreateAsyncSocket(SOCK_DGRAM));
  ASSERT_EQ(a->Bind(kLoopback), 0);
  ASSERT_EQ(closer.victim->Bind(kLoopback), 0);
  Collector at_victim;
  a->SignalReadEvent.connect(&closer, &Closer::OnRead);
  closer.victim->SignalReadEvent.connect(&at_victim, &Collector::OnRead);
  // Both are readable in the same pass; whichever comes first, the victim
  // must not be touched once deleted (ASan checks).
  ASSERT_EQ(a->SendTo("1", 1, a->GetLocalAddress()), 1);
  ASSERT_EQ(a->SendTo("2", 1, closer.victim->GetLocalAddress()), 1);
  ASSERT_TRUE(PumpUntil(&ss, [&] { return closer.reads > 0; }));
  EXPECT_EQ(ss.dispatcher_count_for_testing(), 3u);  // wake-up, clock, a
}

TEST(PhysicalSocketServerTest, DescriptorsAbove1023Work) {
  // select() could not watch these; poll() must.
  std::vector<int> filler;
  for (int i = 0; i < 1100; ++i) {
    int fd = dup(0);
    if (fd < 0) break;
    filler.push_back(fd);
  }
  if (filler.empty() || filler.back() < 1024) {
    for (int fd : filler) close(fd);
    GTEST_SKIP() << "descriptor limit too low";
  }
  {
    PhysicalSocketServer ss;
    std::unique_ptr<AsyncSocket> a(ss.CreateAsyncSocket(SOCK_DGRAM));
    ASSERT_TRUE(a);
    ASSERT_EQ(a->Bind(kLoopback), 0);
    Collector at_a;
    a->SignalReadEvent.connect(&at_a, &Collector::OnRead);
    ASSERT_EQ(a->SendTo("high", 4, a->GetLocalAddress()), 4);
    ASSERT_TRUE(PumpUntil(&ss, [&] { return at_a.data == "high"; }));
  }
  for (int fd : filler) close(fd);
}

// A socket reused after Close resolves a host name before it has a
// descriptor; closing it then must end the resolution, so that no connect
// arrives for a socket its owner has closed.
TEST(PhysicalSocketServerTest, CloseDuringHostNameResolutionEndsTheConnect) {
  Thread* current = Thread::Current();  // the resolver reports through its queue
  ASSERT_NE(current, nullptr);
  auto* ss = static_cast<PhysicalSocketServer*>(current->socketserver());
  std::unique_ptr<AsyncSocket> socket(ss->CreateAsyncSocket(SOCK_STREAM));
  ASSERT_TRUE(socket);
  Collector at;
  socket->SignalConnectEvent.connect(&at, &Collector::OnConnect);
  socket->SignalCloseEvent.connect(&at, &Collector::OnClose);
  ASSERT_EQ(socket->Close(), 0);
  ASSERT_EQ(socket->Connect(SocketAddress("localhost", 9)), 0);
  EXPECT_EQ(socket->GetState(), Socket::CS_CONNECTING);
  ASSERT_EQ(socket->Close(), 0);
  EXPECT_EQ(socket->GetState(), Socket::CS_CLOSED);
  // Long enough for localhost to resolve and a refused connect to come back.
  for (int i = 0; i < 20; ++i) current->ProcessMessages(10);
  EXPECT_FALSE(at.connected);
  EXPECT_FALSE(at.closed);
  EXPECT_EQ(socket->GetState(), Socket::CS_CLOSED);
}

// A handler that closes one socket and opens another can get the closed
// one's descriptor number back. The new dispatcher was not polled in this
// pass, so the old socket's readiness must not be delivered to it.
TEST(PhysicalSocketServerTest, DispatcherAddedDuringAPassGetsNoEventsOfThatPass) {
  // One-shot like the sockets: asks again only when told to.
  struct PipeDispatcher : Dispatcher {
    int fd = -1;
    int events = 0;
    uint32_t requested = DE_READ;
    std::function<void()> on_event;
    uint32_t GetRequestedEvents() override { return requested; }
    void OnPreEvent(uint32_t) override {}
    void OnEvent(uint32_t, int) override {
      ++events;
      requested = 0;
      if (on_event) on_event();
    }
    int GetDescriptor() override { return fd; }
    bool IsDescriptorClosed() override { return false; }
  };
  int first[2], second[2];
  ASSERT_EQ(pipe(first), 0);
  ASSERT_EQ(pipe(second), 0);
  ASSERT_EQ(write(first[1], "x", 1), 1);
  ASSERT_EQ(write(second[1], "y", 1), 1);

  PhysicalSocketServer ss;
  PipeDispatcher earlier, closed, reopened;
  earlier.fd = first[0];
  closed.fd = second[0];
  reopened.fd = second[0];  // the number the closed socket had
  earlier.on_event = [&] {
    char drained;
    ASSERT_EQ(read(second[0], &drained, 1), 1);  // what was readable is gone
    ss.Remove(&closed);
    ss.Add(&reopened);
  };
  ss.Add(&earlier);
  ss.Add(&closed);
  EXPECT_TRUE(ss.Wait(0, true));
  EXPECT_EQ(earlier.events, 1);
  EXPECT_EQ(closed.events, 0);
  EXPECT_EQ(reopened.events, 0);
  // It is polled from the next pass on.
  ASSERT_EQ(write(second[1], "z", 1), 1);
  EXPECT_TRUE(ss.Wait(0, true));
  EXPECT_EQ(reopened.events, 1);
  ss.Remove(&earlier);
  ss.Remove(&reopened);
  for (int fd : {first[0], first[1], second[0], second[1]}) close(fd);
}

int g_last_signal = 0;
void RecordSignal(int signum) { g_last_signal = signum; }

TEST(PhysicalSocketServerTest, PosixSignalsReachTheHandlerOnTheWaitingThread) {
  PhysicalSocketServer ss;
  ASSERT_TRUE(ss.SetPosixSignalHandler(SIGUSR1, &RecordSignal));
  raise(SIGUSR1);
  ASSERT_TRUE(PumpUntil(&ss, [&] { return g_last_signal == SIGUSR1; }));
  EXPECT_TRUE(ss.SetPosixSignalHandler(SIGUSR1, SIG_DFL));
}

}  // namespace
}  // namespace drell_base
