/*
 * Checks packet sockets, the pseudo-TLS socket, the host name resolver and connects by name over
 * real loopback connections. Each test runs its sockets on the current thread, so their events are
 * handled while the test pumps that thread's queue with PumpUntil or ProcessMessages. Handlers
 * store what they saw in a sink object, and the test then compares it. The far end is a raw
 * blocking descriptor, a second socket from the same factory, or a relay thread. Sinks are
 * connected before pumping starts, so no event gets past them.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libdrellmobile/base/asyncresolver.h"
#include "libdrellmobile/base/asyncsslsocket.h"
#include "libdrellmobile/base/asynctcpsocket.h"
#include "libdrellmobile/base/asyncudpsocket.h"
#include "libdrellmobile/base/packetsocketfactory.h"
#include "libdrellmobile/base/thread.h"
#include "netpeers.h"
#include "tests/Support/Latch.h"

namespace drell_base {
namespace {

using testing_peers::ListenOnLoopback;
using testing_peers::PumpUntil;

// Port 0 lets the kernel choose a free port; tests read the chosen one back with GetLocalAddress.
const SocketAddress kLoopbackAny(IPAddress(INADDR_LOOPBACK), 0);

// Records socket events for the test to look at later. One sink can serve a listener and the
// connection it accepts, because OnNew hooks the accepted socket's packets to the same object.
struct PacketSink : sigslot::has_slots<> {
  void OnPacket(AsyncPacketSocket*, const char* data, size_t len, const SocketAddress& from) {
    // Built from pointer and length, so zero bytes survive and an empty frame still adds an entry.
    packets.emplace_back(data, len);
    last_from = from;
  }
  void OnNew(AsyncPacketSocket*, AsyncPacketSocket* accepted) {
    // The sink owns the accepted socket from here on. A further connection would replace, and so
    // delete, the earlier one.
    accepted_.reset(accepted);
    accepted->SignalReadPacket.connect(this, &PacketSink::OnPacket);
  }
  void OnConnect(AsyncPacketSocket*) { connected = true; }
  void OnClose(AsyncPacketSocket*, int err) {
    closed = true;
    close_error = err;
  }
  std::vector<std::string> packets;
  SocketAddress last_from;
  std::unique_ptr<AsyncPacketSocket> accepted_;
  bool connected = false, closed = false;
  // Starts at -1 so that a reported error of 0 can be told from no close event at all.
  int close_error = -1;
};

// A plain blocking peer socket connected to `port`, for raw framing checks.
int RawConnect(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // The kernel completes the handshake from the listen queue, so this blocking call returns before
  // the server side has accepted. That lets one thread play both ends. The caller closes the
  // descriptor.
  connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  return s;
}

// Checks the TCP framing, a two-byte big-endian length before each payload, in both directions and
// independent of how the bytes are cut into reads.
TEST(AsyncTCPSocketTest, FramesSplitAndJoinedAcrossReads) {
  BasicPacketSocketFactory factory(Thread::Current());
  std::unique_ptr<AsyncPacketSocket> server(factory.CreateServerTcpSocket(kLoopbackAny, 0, 0, 0));
  ASSERT_TRUE(server);
  EXPECT_EQ(AsyncPacketSocket::STATE_BOUND, server->GetState());
  PacketSink sink;
  server->SignalNewConnection.connect(&sink, &PacketSink::OnNew);
  int raw = RawConnect(server->GetLocalAddress().port());
  ASSERT_TRUE(PumpUntil([&] { return sink.accepted_ != nullptr; }));

  // Two frames in one write, then one frame split over two writes, and an
  // empty frame.
  std::string two = std::string("\x00\x03" "abc" "\x00\x02" "de", 9);
  // `two` has an explicit length of 9 (2+3+2+2) because its first byte is zero. Its literals are
  // split because `\x03abc` would be read as one long hex escape.
  send(raw, two.data(), two.size(), 0);
  ASSERT_TRUE(PumpUntil([&] { return sink.packets.size() == 2; }));
  // The header announces five bytes but only two follow, so the socket must keep "fg" until the
  // rest comes.
  send(raw, "\x00\x05" "fg", 4, 0);
  // Waiting for something that must not happen needs a fixed number of passes; the count must
  // still be 2 afterwards.
  for (int i = 0; i < 20; ++i) Thread::Current()->ProcessMessages(1);
  EXPECT_EQ(2u, sink.packets.size());
  // Five bytes: "hij" completes the frame begun above, giving "fghij", and the two zero bytes are
  // a whole frame with no payload, delivered as an empty packet.
  send(raw, "hij" "\x00\x00", 5, 0);
  ASSERT_TRUE(PumpUntil([&] { return sink.packets.size() == 4; }));
  EXPECT_EQ((std::vector<std::string>{"abc", "de", "fghij", ""}), sink.packets);

  // Sending: framed with the big-endian length; 65535 fits, 65536 does not.
  std::string big(65535, 'x');
  // The result counts the payload without the two header bytes, and the frame is accepted even if
  // the kernel takes just a part of it now.
  ASSERT_EQ(65535, sink.accepted_->Send(big.data(), big.size()));
  std::string got;
  char buf[70000];
  // 65535 payload bytes plus the two header bytes make 65537.
  while (got.size() < 65537) {
    Thread::Current()->ProcessMessages(1);  // lets the rest of the frame go out
    // Sender and reader share this thread, so a blocking recv would keep the queue from sending
    // the remainder.
    ssize_t n = recv(raw, buf, sizeof(buf), MSG_DONTWAIT);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  }
  // 65535 is 0xFFFF, so both length bytes are 0xFF.
  EXPECT_EQ('\xff', got[0]);
  EXPECT_EQ('\xff', got[1]);
  std::string too_big(65536, 'y');
  // 65536 is 0x10000, which does not fit in the 16-bit length field.
  EXPECT_EQ(-1, sink.accepted_->Send(too_big.data(), too_big.size()));
  EXPECT_EQ(EMSGSIZE, sink.accepted_->GetError());

  // SendTo only to the peer.
  EXPECT_EQ(-1, sink.accepted_->SendTo("a", 1, SocketAddress(IPAddress(INADDR_LOOPBACK), 9)));
  EXPECT_EQ(ENOTCONN, sink.accepted_->GetError());
  // The big frame was read to its end above, so none is pending here to hold this one back.
  EXPECT_EQ(1, sink.accepted_->SendTo("a", 1, sink.accepted_->GetRemoteAddress()));
  close(raw);
}

// Bytes of a second frame put into the middle of an unfinished one would ruin the framing for the
// receiver. Send therefore has to refuse the packet visibly instead of claiming it went out.
TEST(AsyncTCPSocketTest, APacketOfferedWhileAFrameIsPendingIsReportedAsNotSent) {
  BasicPacketSocketFactory factory(Thread::Current());
  std::unique_ptr<AsyncPacketSocket> server(factory.CreateServerTcpSocket(kLoopbackAny, 0, 0, 0));
  PacketSink sink;
  server->SignalNewConnection.connect(&sink, &PacketSink::OnNew);
  int raw = RawConnect(server->GetLocalAddress().port());
  int small = 4096;
  // Small buffers at both ends, and a peer that reads nothing, make the kernel run full after few
  // sends.
  setsockopt(raw, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  ASSERT_TRUE(PumpUntil([&] { return sink.accepted_ != nullptr; }));
  sink.accepted_->SetOption(Socket::OPT_SNDBUF, 4096);

  // Fill the kernel buffers until a frame goes out only in part.
  std::string packet(60000, 'p');
  // The limit of 200 ends the loop if the buffers do not fill; `result` is then still positive and
  // the check below fails. The loop does not process messages, so no write event is handled
  // between two sends.
  int result = 0, sent = 0;
  while ((result = sink.accepted_->Send(packet.data(), packet.size())) > 0 && sent < 200) ++sent;
  EXPECT_EQ(-1, result);
  EXPECT_EQ(EWOULDBLOCK, sink.accepted_->GetError());
  close(raw);
}

TEST(AsyncTCPSocketTest, ClientConnectsAndClosesThroughTheFactory) {
  BasicPacketSocketFactory factory(Thread::Current());
  std::unique_ptr<AsyncPacketSocket> server(factory.CreateServerTcpSocket(kLoopbackAny, 0, 0, 0));
  PacketSink server_sink;
  server->SignalNewConnection.connect(&server_sink, &PacketSink::OnNew);
  std::unique_ptr<AsyncPacketSocket> client(
      factory.CreateClientTcpSocket(kLoopbackAny, server->GetLocalAddress(), ProxyInfo(), "agent", 0));
  ASSERT_TRUE(client);
  // The factory returns before the connection is made, so the signals can still be connected
  // below; events come with the pumping.
  EXPECT_EQ(AsyncPacketSocket::STATE_CONNECTING, client->GetState());
  PacketSink client_sink;
  client->SignalConnect.connect(&client_sink, &PacketSink::OnConnect);
  client->SignalClose.connect(&client_sink, &PacketSink::OnClose);
  client->SignalReadPacket.connect(&client_sink, &PacketSink::OnPacket);
  // The client's connect and the server's accept are separate events in no fixed order, so both
  // are awaited.
  ASSERT_TRUE(PumpUntil([&] { return client_sink.connected && server_sink.accepted_; }));
  EXPECT_EQ(AsyncPacketSocket::STATE_CONNECTED, client->GetState());
  EXPECT_EQ(5, client->Send("hello", 5));
  ASSERT_TRUE(PumpUntil([&] { return !server_sink.packets.empty(); }));
  EXPECT_EQ("hello", server_sink.packets[0]);
  server_sink.accepted_->Close();
  ASSERT_TRUE(PumpUntil([&] { return client_sink.closed; }));
  // An orderly close by the peer reports 0, which differs from the sink's initial -1.
  EXPECT_EQ(0, client_sink.close_error);
}

// Deleting the socket inside its own packet signal must end the parsing loop that raised the
// signal, even with another complete frame already buffered.
TEST(AsyncTCPSocketTest, AReceiverMayDeleteTheSocketFromItsPacketHandler) {
  BasicPacketSocketFactory factory(Thread::Current());
  std::unique_ptr<AsyncPacketSocket> server(factory.CreateServerTcpSocket(kLoopbackAny, 0, 0, 0));
  // Holds a plain pointer, since the packet handler does the deleting.
  struct Deleter : sigslot::has_slots<> {
    void OnNew(AsyncPacketSocket*, AsyncPacketSocket* accepted) {
      socket = accepted;
      accepted->SignalReadPacket.connect(this, &Deleter::OnPacket);
    }
    void OnPacket(AsyncPacketSocket* s, const char*, size_t, const SocketAddress&) {
      ++packets;
      delete s;  // a port that gives up on its connection
      socket = nullptr;
    }
    AsyncPacketSocket* socket = nullptr;
    int packets = 0;
  } deleter;
  server->SignalNewConnection.connect(&deleter, &Deleter::OnNew);
  int raw = RawConnect(server->GetLocalAddress().port());
  ASSERT_TRUE(PumpUntil([&] { return deleter.socket != nullptr; }));
  // Two frames in one read: the second must not be delivered to a deleted socket.
  send(raw, "\x00\x01" "a" "\x00\x01" "b", 6, 0);
  ASSERT_TRUE(PumpUntil([&] { return deleter.packets > 0; }));
  // Further passes give a wrongly delivered second frame the chance to show up before the count is
  // checked.
  for (int i = 0; i < 5; ++i) Thread::Current()->ProcessMessages(1);
  EXPECT_EQ(1, deleter.packets);
  close(raw);
}

TEST(AsyncUDPSocketTest, DatagramsAndPortRanges) {
  BasicPacketSocketFactory factory(Thread::Current());
  std::unique_ptr<AsyncPacketSocket> a(factory.CreateUdpSocket(kLoopbackAny, 0, 0));
  ASSERT_TRUE(a);
  // `a` stays open, which keeps this port occupied while `b` looks for one.
  int taken = a->GetLocalAddress().port();
  // A range whose first port is taken binds the next one.
  std::unique_ptr<AsyncPacketSocket> b(factory.CreateUdpSocket(kLoopbackAny, taken, taken + 2));
  if (b) {
    EXPECT_NE(taken, b->GetLocalAddress().port());
  }
  // A range whose lower end lies above its upper end gives no socket.
  EXPECT_EQ(nullptr, factory.CreateUdpSocket(kLoopbackAny, 5002, 5000));
  ASSERT_TRUE(b);
  EXPECT_EQ(AsyncPacketSocket::STATE_BOUND, b->GetState());

  PacketSink sink;
  b->SignalReadPacket.connect(&sink, &PacketSink::OnPacket);
  EXPECT_EQ(4, a->SendTo("ping", 4, b->GetLocalAddress()));
  ASSERT_TRUE(PumpUntil([&] { return !sink.packets.empty(); }));
  EXPECT_EQ("ping", sink.packets[0]);
  // `a` is bound to the loopback address itself, so the sender address that `b` sees equals its
  // local address.
  EXPECT_EQ(a->GetLocalAddress(), sink.last_from);
}

// A peer speaking the relay side of the pseudo-TLS greeting.
TEST(AsyncSSLSocketTest, ServerHelloInPiecesThenPayload) {
  int port = 0;
  const int listener = ListenOnLoopback(2, &port);

  // The same listener serves two rounds: a correct greeting first, then one with a single wrong
  // bit.
  for (bool good : {true, false}) {
    std::string hello_seen;
    std::thread relay([&] {
      int c = accept(listener, nullptr, nullptr);
      char buf[128];
      // recv may return the client's greeting in pieces, so the relay collects until 72 bytes are
      // in.
      while (hello_seen.size() < 72) {
        ssize_t n = recv(c, buf, sizeof(buf), 0);
        if (n <= 0) break;
        hello_seen.append(buf, static_cast<size_t>(n));
      }
      std::string server_hello = AsyncSSLSocket::ServerHello();
      // One flipped bit leaves the length unchanged, so the refusal must come from comparing the
      // content.
      if (!good) server_hello[0] ^= 1;
      send(c, server_hello.data(), 40, 0);
      // The pause makes it likely that the client reads the first 40 bytes alone. The remainder
      // then comes together with 20 payload bytes, so the socket must both join a split greeting
      // and separate data that follows it.
      usleep(50000);
      std::string rest = server_hello.substr(40) + std::string(20, 'z');
      send(c, rest.data(), rest.size(), 0);
      usleep(200000);
      close(c);
    });
    struct Client : sigslot::has_slots<> {
      void OnConnect(AsyncSocket*) { connected = true; }
      void OnRead(AsyncSocket* s) {
        char buf[64];
        int n = s->Recv(buf, sizeof(buf));
        if (n > 0) data.append(buf, static_cast<size_t>(n));
      }
      void OnClose(AsyncSocket*, int err) {
        closed = true;
        error = err;
      }
      bool connected = false, closed = false;
      int error = -1;
      std::string data;
    } client;
    // Declared after `client`, so the socket is destroyed first and cannot signal a sink that is
    // gone.
    AsyncSSLSocket ssl(Thread::Current()->socketserver()->CreateAsyncSocket(AF_INET, SOCK_STREAM));
    ssl.SignalConnectEvent.connect(&client, &Client::OnConnect);
    ssl.SignalReadEvent.connect(&client, &Client::OnRead);
    ssl.SignalCloseEvent.connect(&client, &Client::OnClose);
    ASSERT_EQ(0, ssl.Connect(SocketAddress(IPAddress(INADDR_LOOPBACK), port)));
    // Until the greeting is finished the caller's data is refused with EWOULDBLOCK, as nothing of
    // it may precede the handshake.
    EXPECT_EQ(-1, ssl.Send("x", 1));
    EXPECT_EQ(EWOULDBLOCK, ssl.GetError());
    if (good) {
      EXPECT_TRUE(PumpUntil([&] { return client.data.size() >= 20; }));
      EXPECT_TRUE(client.connected);
      // Exactly the payload arrives; no byte of the greeting may leak into the caller's stream.
      EXPECT_EQ(std::string(20, 'z'), client.data);
    } else {
      EXPECT_TRUE(PumpUntil([&] { return client.closed; }));
      // A wrong greeting shows up as a close with error 0 and no connect event before it.
      EXPECT_FALSE(client.connected);
      EXPECT_EQ(0, client.error);
    }
    // The relay thread writes `hello_seen`, so it must have ended before the string is read or
    // goes out of scope.
    relay.join();
    EXPECT_EQ(AsyncSSLSocket::ClientHello(), hello_seen);
  }
  close(listener);
}

TEST(AsyncResolverTest, ResolvesOnAWorkerAndReportsOnTheStartingThread) {
  struct Sink : sigslot::has_slots<> {
    void OnDone(SignalThread*) {
      ++done;
      // Recorded to prove that the signal arrives on the thread that called Start and not on the
      // worker.
      thread = Thread::Current();
    }
    int done = 0;
    Thread* thread = nullptr;
  } sink;
  AsyncResolver* resolver = new AsyncResolver();
  resolver->set_address(SocketAddress("localhost", 5222));
  resolver->SignalWorkDone.connect(&sink, &Sink::OnDone);
  resolver->Start();
  ASSERT_TRUE(PumpUntil([&] { return sink.done == 1; }));
  EXPECT_EQ(Thread::Current(), sink.thread);
  EXPECT_EQ(0, resolver->error());
  // The address now holds the resolved IP, and the port set before the lookup is kept.
  EXPECT_EQ("127.0.0.1:5222", resolver->address().ToString());
  // Only IPv4 results are expected, even on a machine where localhost also has an IPv6 address.
  for (const IPAddress& ip : resolver->addresses()) EXPECT_EQ(AF_INET, ip.family());
  // A second run after completion works again.
  resolver->Start();
  ASSERT_TRUE(PumpUntil([&] { return sink.done == 2; }));
  resolver->Destroy(false);

  // Abandoned work never signals and cleans up after itself.
  AsyncResolver* abandoned = new AsyncResolver();
  abandoned->set_address(SocketAddress("localhost", 1));
  abandoned->SignalWorkDone.connect(&sink, &Sink::OnDone);
  abandoned->Start();
  abandoned->Destroy(false);
  // Time for a stray signal to arrive; `done` must stay at the 2 from the completed runs.
  for (int i = 0; i < 50; ++i) Thread::Current()->ProcessMessages(2);
  EXPECT_EQ(2, sink.done);
  abandoned = new AsyncResolver();
  abandoned->set_address(SocketAddress("localhost", 1));
  abandoned->Start();
  abandoned->Destroy(true);
}

TEST(AsyncResolverTest, MainQueueDestroyedBeforeTheWorkEnds) {
  // The resolver's starting thread is a thread object whose queue goes away
  // while the work still runs. The work is held until the owner is gone, so
  // it always ends after the queue did (a lookup of localhost is otherwise
  // quick enough to finish in the middle of the owner's destructor).
  struct HeldResolver : public AsyncResolver {
    // Runs on the worker. `release` holds it back before the lookup and `finished` tells the test
    // that the lookup is over.
    void DoWork() override {
      release.wait();
      AsyncResolver::DoWork();
      finished.set();
    }
    rellix::test::Latch release, finished;
  };
  // Starts the resolver inside Run, which makes this thread object the one the result would be
  // reported to.
  struct Owner : public Thread {
    void Run() override {
      resolver = new HeldResolver();
      resolver->set_address(SocketAddress("localhost", 1));
      resolver->SignalWorkDone.connect(&sink, &Sink::OnDone);
      resolver->Start();
    }
    struct Sink : sigslot::has_slots<> {
      void OnDone(SignalThread*) { ++done; }
      int done = 0;
    } sink;
    HeldResolver* resolver = nullptr;
  };
  HeldResolver* resolver;
  int done;
  {
    Owner owner;
    owner.Start();
    // Run returns right after starting the resolver, so this does not wait for the held work.
    owner.Join();
    resolver = owner.resolver;
    // Copied now because the sink is a member of the owner and goes away with it at the end of
    // this block.
    done = owner.sink.done;
  }
  // The owner and its queue are gone at this point, and only now may the lookup proceed.
  resolver->release.set();
  ASSERT_TRUE(resolver->finished.wait());
  EXPECT_EQ(0, done);
  resolver->Destroy(false);  // deleted here (ASan reports a leak otherwise)
}

TEST(AsyncResolverTest, PhysicalSocketConnectsToAHostName) {
  BasicPacketSocketFactory factory(Thread::Current());
  std::unique_ptr<AsyncPacketSocket> server(factory.CreateServerTcpSocket(kLoopbackAny, 0, 0, 0));
  PacketSink server_sink;
  server->SignalNewConnection.connect(&server_sink, &PacketSink::OnNew);
  struct Client : sigslot::has_slots<> {
    void OnConnect(AsyncSocket*) { connected = true; }
    void OnClose(AsyncSocket*, int err) {
      closed = true;
      error = err;
    }
    bool connected = false, closed = false;
    // Starts at 0, so the non-zero check at the end proves that the close handler delivered an
    // error.
    int error = 0;
  } client, bad;
  std::unique_ptr<AsyncSocket> socket(Thread::Current()->socketserver()->CreateAsyncSocket(AF_INET, SOCK_STREAM));
  socket->SignalConnectEvent.connect(&client, &Client::OnConnect);
  // Returns 0 although the name still has to be looked up; the state is already CS_CONNECTING
  // during the lookup.
  EXPECT_EQ(0, socket->Connect(SocketAddress("localhost", server->GetLocalAddress().port())));
  EXPECT_EQ(Socket::CS_CONNECTING, socket->GetState());
  EXPECT_TRUE(PumpUntil([&] { return client.connected && server_sink.accepted_; }));

  std::unique_ptr<AsyncSocket> failing(Thread::Current()->socketserver()->CreateAsyncSocket(AF_INET, SOCK_STREAM));
  failing->SignalCloseEvent.connect(&bad, &Client::OnClose);
  // The `.invalid` domain is reserved and does not resolve. The failure comes later as a close
  // event, not as a result of Connect.
  EXPECT_EQ(0, failing->Connect(SocketAddress("no-such-host.invalid", 80)));
  EXPECT_TRUE(PumpUntil([&] { return bad.closed; }));
  EXPECT_NE(0, bad.error);
}

}  // namespace
}  // namespace drell_base
