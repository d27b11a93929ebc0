/*
 * Drives the HTTPS and SOCKS5 proxy sockets against real proxy programs and against peers scripted
 * byte by byte. A proxy socket wraps a plain socket and gets the proxy's address in its
 * constructor, while Connect names the final destination. Its connect event must not come before
 * the proxy has agreed, and from then on the caller's bytes pass through unchanged. Peers run in
 * other threads or processes while the test pumps its own thread's queue, where the client
 * handlers run. The last test calls the HTTP authentication helpers directly, without a
 * connection.
 */
#include "libdrellmobile/base/proxysockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libdrellmobile/base/packetsocketfactory.h"
#include "libdrellmobile/base/thread.h"
#include "netpeers.h"

namespace drell_base {
namespace {

using testing_peers::FreePort;
using testing_peers::HaveProgram;
using testing_peers::ListenOnLoopback;
using testing_peers::PeerProcess;
using testing_peers::PumpUntil;
using testing_peers::TempDir;

// A blocking loopback echo server on its own thread: the tunnels' far end.
class EchoServer {
 public:
  EchoServer() {
    // Listening starts before the thread does, so the port is valid and connections can queue up
    // as soon as the constructor returns.
    listener_ = ListenOnLoopback(8, &port_);
    thread_ = std::thread([this] {
      while (true) {
        int c = accept(listener_, nullptr, nullptr);
        if (c < 0 || stop_) break;
        // Each connection gets a detached thread that captures just the descriptor. It may
        // therefore outlive the server object without touching it.
        std::thread([c] {
          char buf[4096];
          // MSG_NOSIGNAL below turns a write to a closed connection into an error; a SIGPIPE would
          // end the whole test program.
          ssize_t n;
          while ((n = recv(c, buf, sizeof(buf), 0)) > 0) send(c, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
          close(c);
        }).detach();
      }
    });
  }
  // The order matters: the flag is set first, then shutdown wakes the accept that the thread is
  // blocked in, which closing alone need not do on Linux. The thread sees the failure or the flag,
  // leaves its loop and can be joined.
  ~EchoServer() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  int listener_;
  int port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Connects through a proxy socket and echoes one message through the tunnel.
class TunnelClient : public sigslot::has_slots<> {
 public:
  // Takes ownership of the socket and connects the handlers before the test calls Connect, so no
  // early event is lost.
  explicit TunnelClient(AsyncSocket* proxy_socket) : socket_(proxy_socket) {
    socket_->SignalConnectEvent.connect(this, &TunnelClient::OnConnect);
    socket_->SignalReadEvent.connect(this, &TunnelClient::OnRead);
    socket_->SignalCloseEvent.connect(this, &TunnelClient::OnClose);
  }
  void OnConnect(AsyncSocket*) {
    connected = true;
    // 23 is the length of the message, and Done waits for the same number of echoed bytes.
    socket_->Send("ping through the tunnel", 23);
  }
  void OnRead(AsyncSocket*) {
    char buf[256];
    // Reads until Recv has nothing more to give, since the echo may arrive in several pieces.
    int n;
    while ((n = socket_->Recv(buf, sizeof(buf))) > 0) echoed.append(buf, static_cast<size_t>(n));
  }
  void OnClose(AsyncSocket*, int err) {
    closed = true;
    close_error = err;
  }
  // A close counts as done too, so a refused tunnel ends the wait at once instead of running into
  // its limit.
  bool Done() const { return closed || echoed.size() >= 23; }

  std::unique_ptr<AsyncSocket> socket_;
  bool connected = false;
  bool closed = false;
  // -1 means that no close was reported; 0 is a valid result for a plain failure.
  int close_error = -1;
  std::string echoed;
};

// Makes the unconnected TCP socket that a proxy socket wraps and uses to reach the proxy.
AsyncSocket* NewPhysical() { return Thread::Current()->socketserver()->CreateAsyncSocket(AF_INET, SOCK_STREAM); }

SocketAddress Loopback(int port) { return SocketAddress(IPAddress(INADDR_LOOPBACK), port); }

TEST(HttpsProxySocketTest, TinyproxyWithBasicAuthentication) {
  RELLIX_REQUIRE_PEER("tinyproxy");
  TempDir dir;
  // The port is picked beforehand because it has to be written into the configuration file.
  int port = FreePort();
  dir.Write("tinyproxy.conf", "Port " + std::to_string(port) +
                                  "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nBasicAuth alice s3cret\n");
  // The `-d` option keeps tinyproxy in the foreground, so the started process is the proxy itself.
  PeerProcess proxy({"tinyproxy", "-d", "-c", dir.File("tinyproxy.conf")});
  ASSERT_TRUE(PeerProcess::WaitForPort(port, 5000)) << proxy.output();
  EchoServer echo;

  struct Case {
    const char* user;
    const char* password;
    bool tunnel;
    // Compared only for cases where no tunnel is expected.
    int error;
  } cases[] = {
      {"alice", "s3cret", true, 0},
      {"alice", "wrong", false, 0},  // tinyproxy refuses with 401: a plain failure
      {"", "", false, EACCES},            // a challenge without a user name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    TunnelClient client(
        new AsyncHttpsProxySocket(NewPhysical(), "rellix-test", Loopback(port), c.user, CryptString(c.password)));
    // Names the echo server, not the proxy. The result 0 says just that the attempt has begun; a
    // refusal follows as a close event.
    ASSERT_EQ(0, client.socket_->Connect(Loopback(echo.port())));
    EXPECT_EQ(Socket::CS_CONNECTING, client.socket_->GetState());
    // The underlying connection goes to the proxy, but callers see the destination they asked for.
    EXPECT_EQ(Loopback(echo.port()), client.socket_->GetRemoteAddress());
    EXPECT_TRUE(PumpUntil([&] { return client.Done(); }));
    if (c.tunnel) {
      EXPECT_EQ("ping through the tunnel", client.echoed);
      EXPECT_EQ(Socket::CS_CONNECTED, client.socket_->GetState());
    } else {
      // A refusal must not be preceded by a connect event, or the caller would send its data to
      // the proxy.
      EXPECT_FALSE(client.connected);
      EXPECT_EQ(c.error, client.close_error);
    }
  }
}

TEST(HttpsProxySocketTest, DigestStandInAfterAnIgnoredNegotiateChallenge) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  PeerProcess proxy({"/usr/bin/python3", std::string(RELLIX_SOURCE_DIR) + "/tests/libdrellmobile/base/digest_proxy.py",
                     "0", "bob", "p\"ss"});
  std::string line;
  ASSERT_TRUE(proxy.WaitForOutput("LISTENING", 5000, &line)) << proxy.output();
  // The script reports its port after a space, so a line such as "LISTENING 40123" gives 40123.
  int port = std::stoi(line.substr(line.find(' ') + 1));
  EchoServer echo;
  {
    TunnelClient client(
        new AsyncHttpsProxySocket(NewPhysical(), "rellix-test", Loopback(port), "bob", CryptString("p\"ss")));
    ASSERT_EQ(0, client.socket_->Connect(Loopback(echo.port())));
    EXPECT_TRUE(PumpUntil([&] { return client.Done(); }));
    EXPECT_EQ("ping through the tunnel", client.echoed) << proxy.output();
  }
  {
    TunnelClient client(
        new AsyncHttpsProxySocket(NewPhysical(), "rellix-test", Loopback(port), "bob", CryptString("nope")));
    ASSERT_EQ(0, client.socket_->Connect(Loopback(echo.port())));
    EXPECT_TRUE(PumpUntil([&] { return client.Done(); }));
    EXPECT_FALSE(client.connected);
    // A wrong password answered with another challenge ends in EACCES, unlike the outright refusal
    // by tinyproxy above, which gives 0.
    EXPECT_EQ(EACCES, client.close_error);
  }
}

// Runs danted in the foreground on a free port; with `user`, it requires that
// system user's name and password.
std::unique_ptr<PeerProcess> StartDante(const TempDir& dir, int* port, bool with_user) {
  *port = FreePort();
  // Selects whether clients must log in; the rest of the configuration is the same for both.
  std::string method = with_user ? "username" : "none";
  dir.Write("danted.conf", "logoutput: stderr\ninternal: 127.0.0.1 port = " + std::to_string(*port) +
                               "\nexternal: 127.0.0.1\nsocksmethod: " + method +
                               "\nclientmethod: none\nuser.privileged: root\nuser.unprivileged: nobody\n"
                               "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                               "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n");
  auto dante = std::make_unique<PeerProcess>(std::vector<std::string>{"danted", "-f", dir.File("danted.conf"), "-N", "1"});
  // Returning null also destroys the process object, and the calling test then stops at its
  // ASSERT_TRUE.
  if (!PeerProcess::WaitForPort(*port, 5000)) return nullptr;
  return dante;
}

TEST(SocksProxySocketTest, DanteWithoutAuthentication) {
  RELLIX_REQUIRE_PEER("dante");
  TempDir dir;
  int port = 0;
  auto dante = StartDante(dir, &port, false);
  ASSERT_TRUE(dante);
  EchoServer echo;
  // With an empty user name the client has no login to offer, which this proxy accepts.
  TunnelClient client(new AsyncSocksProxySocket(NewPhysical(), Loopback(port), "", CryptString()));
  ASSERT_EQ(0, client.socket_->Connect(Loopback(echo.port())));
  EXPECT_TRUE(PumpUntil([&] { return client.Done(); }));
  EXPECT_EQ("ping through the tunnel", client.echoed) << dante->output();

  // A host name goes to the proxy as a name (address type 3).
  TunnelClient by_name(new AsyncSocksProxySocket(NewPhysical(), Loopback(port), "", CryptString()));
  // The address holds an unresolved name, so the lookup of localhost is left to the proxy.
  ASSERT_EQ(0, by_name.socket_->Connect(SocketAddress("localhost", echo.port())));
  EXPECT_TRUE(PumpUntil([&] { return by_name.Done(); }));
  EXPECT_EQ("ping through the tunnel", by_name.echoed);
}

TEST(SocksProxySocketTest, DanteWithUserNameAndPassword) {
  RELLIX_REQUIRE_PEER("dante");
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a throw-away system user for danted's password check";
  // danted checks user names against the system's password database.
  std::string user = "rxsocks" + std::to_string(getpid() % 100000);
  ASSERT_TRUE(testing_peers::Run("useradd -M -s /usr/sbin/nologin " + user));
  // Removes the account on each way out of the test, including a failed ASSERT. It is declared
  // before the proxy, so it is destroyed after it, and the account exists for as long as danted
  // runs.
  struct Cleanup {
    std::string user;
    ~Cleanup() { testing_peers::Run("userdel " + user); }
  } cleanup{user};
  // chpasswd reads `name:password` lines from its standard input.
  ASSERT_TRUE(testing_peers::Run("echo '" + user + ":Pa55word' | chpasswd"));

  TempDir dir;
  int port = 0;
  auto dante = StartDante(dir, &port, true);
  ASSERT_TRUE(dante);
  EchoServer echo;
  {
    TunnelClient client(new AsyncSocksProxySocket(NewPhysical(), Loopback(port), user, CryptString("Pa55word")));
    ASSERT_EQ(0, client.socket_->Connect(Loopback(echo.port())));
    EXPECT_TRUE(PumpUntil([&] { return client.Done(); }));
    EXPECT_EQ("ping through the tunnel", client.echoed) << dante->output();
  }
  {
    TunnelClient client(new AsyncSocksProxySocket(NewPhysical(), Loopback(port), user, CryptString("wrong")));
    ASSERT_EQ(0, client.socket_->Connect(Loopback(echo.port())));
    EXPECT_TRUE(PumpUntil([&] { return client.Done(); }));
    EXPECT_FALSE(client.connected);
    // A rejected login gives the same EACCES as refused credentials do with the HTTPS proxy
    // socket.
    EXPECT_EQ(EACCES, client.close_error);
  }
  {
    // Fields over 255 bytes cannot be framed: refused before anything is sent.
    TunnelClient client(
        new AsyncSocksProxySocket(NewPhysical(), Loopback(port), std::string(300, 'u'), CryptString("x")));
    // Connect still returns 0, because the oversized name matters only once the login is due. The
    // refusal then arrives as a close event.
    ASSERT_EQ(0, client.socket_->Connect(Loopback(echo.port())));
    EXPECT_TRUE(PumpUntil([&] { return client.Done(); }));
    EXPECT_FALSE(client.connected);
    EXPECT_EQ(EACCES, client.close_error);
  }
}

// Combines both layers: packet framing runs inside the SOCKS tunnel, and the handshake bytes must
// not reach the framing code.
TEST(SocksProxySocketTest, PacketSocketFactoryTunnelsFramedPacketsThroughDante) {
  RELLIX_REQUIRE_PEER("dante");
  TempDir dir;
  int port = 0;
  auto dante = StartDante(dir, &port, false);
  ASSERT_TRUE(dante);
  EchoServer echo;
  BasicPacketSocketFactory factory(Thread::Current());
  // With a proxy type set, the factory puts a proxy socket beneath the packet socket; no login is
  // given here.
  ProxyInfo proxy;
  proxy.type = PROXY_SOCKS5;
  proxy.address = Loopback(port);
  std::unique_ptr<AsyncPacketSocket> socket(factory.CreateClientTcpSocket(
      SocketAddress(IPAddress(INADDR_LOOPBACK), 0), Loopback(echo.port()), proxy, "agent", 0));
  ASSERT_TRUE(socket);
  // The packet socket names the final destination, not the proxy.
  EXPECT_EQ(Loopback(echo.port()), socket->GetRemoteAddress());
  struct Sink : sigslot::has_slots<> {
    // The echo server knows nothing of frames. It returns the two length bytes and the 13 payload
    // bytes as they came, and the socket has to decode its own frame.
    void OnConnect(AsyncPacketSocket* s) { s->Send("framed packet", 13); }
    void OnPacket(AsyncPacketSocket*, const char* data, size_t len, const SocketAddress&) {
      packets.emplace_back(data, len);
    }
    std::vector<std::string> packets;
  } sink;
  socket->SignalConnect.connect(&sink, &Sink::OnConnect);
  socket->SignalReadPacket.connect(&sink, &Sink::OnPacket);
  EXPECT_TRUE(PumpUntil([&] { return !sink.packets.empty(); }));
  // Exactly one packet shows that neither handshake bytes nor a split echo were taken for a frame
  // of their own.
  ASSERT_EQ(1u, sink.packets.size());
  EXPECT_EQ("framed packet", sink.packets[0]);
}

// A scripted proxy peer on a socket pair: the far end is written by the test.
TEST(HttpsProxySocketTest, TunnelDataInTheSameReadIsDeliveredAfterTheConnect) {
  int port = 0;
  const int listener = ListenOnLoopback(1, &port);
  std::string request;
  std::thread peer([&] {
    int c = accept(listener, nullptr, nullptr);
    char buf[1024];
    // An empty line ends an HTTP request header, so the peer answers only after it has the whole
    // request.
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(c, buf, sizeof(buf), 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    std::string reply = "HTTP/1.0 200 Connection established\r\nX-Other: 1\r\n\r\n" + std::string(30, 'd');
    // Header and tunnel data leave in a single send, so the client probably gets both in one read.
    // The 30 bytes after the empty line must be kept and handed on, not dropped with the header.
    send(c, reply.data(), reply.size(), 0);
    usleep(200000);
    close(c);
  });
  struct Client : sigslot::has_slots<> {
    void OnConnect(AsyncSocket*) { connected = true; }
    void OnRead(AsyncSocket* s) {
      // Checks the order: the caller must hear of the connection before any of its data.
      EXPECT_TRUE(connected);
      char buf[64];
      int n = s->Recv(buf, sizeof(buf));
      if (n > 0) data.append(buf, static_cast<size_t>(n));
    }
    bool connected = false;
    std::string data;
  } client;
  AsyncHttpsProxySocket socket(NewPhysical(), "agent/1", Loopback(port), "", CryptString());
  socket.SignalConnectEvent.connect(&client, &Client::OnConnect);
  socket.SignalReadEvent.connect(&client, &Client::OnRead);
  // The name is not looked up here; it has to appear as text in the CONNECT line.
  socket.Connect(SocketAddress("chat.example.org", 5222));
  EXPECT_TRUE(PumpUntil([&] { return client.data.size() >= 30; }));
  EXPECT_EQ(std::string(30, 'd'), client.data);
  // The peer's thread writes `request`, so it has to end before the comparison below.
  peer.join();
  close(listener);
  // A find result of 0 means the request begins with exactly these lines, in this order, and ends
  // with the empty line.
  EXPECT_EQ(0u, request.find("CONNECT chat.example.org:5222 HTTP/1.0\r\nUser-Agent: agent/1\r\n"
                             "Host: chat.example.org\r\nContent-Length: 0\r\nProxy-Connection: Keep-Alive\r\n\r\n"))
      << request;
}


// One scripted connection: the peer accepts once and runs `script` on it.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::function<void(int)> script) {
    listener_ = ListenOnLoopback(1, &port_);
    // `script` is captured by copy because the constructor's parameter is gone by the time the
    // thread uses it.
    thread_ = std::thread([this, script] {
      int c = accept(listener_, nullptr, nullptr);
      if (c < 0) return;
      script(c);
      close(c);
    });
  }
  // Waits for the script to end before closing the listener that the thread accepts on. The accept
  // has no time limit, so a test has to connect before the peer is destroyed.
  ~ScriptedPeer() {
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }

  // Reads up to `n` bytes and leaves whatever follows for the next step of the script. The result
  // is shorter than `n` if the connection ends or fails first.
  static std::string ReadExactly(int fd, size_t n) {
    std::string out;
    char buf[512];
    while (out.size() < n) {
      // Asks just for what is missing: with n = 22 and 6 bytes in, it requests 16.
      ssize_t r = recv(fd, buf, std::min(sizeof(buf), n - out.size()), 0);
      if (r <= 0) break;
      out.append(buf, static_cast<size_t>(r));
    }
    return out;
  }

 private:
  int listener_;
  int port_;
  std::thread thread_;
};

// Follows the SOCKS5 exchange byte by byte, with a login demanded that the client did not offer
// and a reply cut in the middle of an address.
TEST(SocksProxySocketTest, ScriptedProxyMethodChoiceSplitReplyAndIPv6Destination) {
  // Declared before the peer, whose destructor joins the writing thread while these strings still
  // exist.
  std::string hello, auth, request;
  ScriptedPeer peer([&](int fd) {
    hello = ScriptedPeer::ReadExactly(fd, 3);  // 05 01 00: no user name, one method
    send(fd, "\x05\x02", 2, 0);                // the proxy asks for a password anyway
    auth = ScriptedPeer::ReadExactly(fd, 3);   // 01 00 00: empty name and password
    send(fd, "\x01\x00", 2, 0);
    // 22 bytes are 4 of header, 16 of IPv6 address and 2 of port.
    request = ScriptedPeer::ReadExactly(fd, 22);
    // The reply in two pieces, with a bound IPv4 address, then tunnel data.
    send(fd, "\x05\x00\x00\x01\x7f\x00", 6, 0);
    // The first piece ends after two of the four address bytes, so the client must wait for more
    // instead of parsing what it has.
    usleep(50000);
    // Two address bytes and the port 0x1234 complete the ten-byte reply. The four bytes after them
    // belong to the caller and must come out as "data".
    send(fd, "\x00\x01\x12\x34" "data", 8, 0);
    usleep(100000);
  });
  struct Client : sigslot::has_slots<> {
    void OnConnect(AsyncSocket*) { connected = true; }
    void OnRead(AsyncSocket* s) {
      char buf[64];
      int n = s->Recv(buf, sizeof(buf));
      if (n > 0) data.append(buf, static_cast<size_t>(n));
    }
    bool connected = false;
    std::string data;
  } client;
  AsyncSocksProxySocket socket(NewPhysical(), Loopback(peer.port()), "", CryptString());
  socket.SignalConnectEvent.connect(&client, &Client::OnConnect);
  socket.SignalReadEvent.connect(&client, &Client::OnRead);
  IPAddress v6;
  ASSERT_TRUE(ParseIPAddress("2001:db8::7", &v6));
  // In the request this becomes address type 4, the 16 address bytes and port 443 as 01 BB.
  ASSERT_EQ(0, socket.Connect(SocketAddress(v6, 443)));
  EXPECT_TRUE(PumpUntil([&] { return client.data.size() >= 4; }));
  EXPECT_TRUE(client.connected);
  EXPECT_EQ("data", client.data);
  EXPECT_EQ(std::string("\x05\x01\x00", 3), hello);
  EXPECT_EQ(std::string("\x01\x00\x00", 3), auth);
  EXPECT_EQ(std::string("\x05\x01\x00\x04\x20\x01\x0d\xb8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x07\x01\xbb", 22),
            request);
}

// For destination port 80 the socket reports the connection without a CONNECT exchange, and the
// caller talks to the proxy directly.
TEST(HttpsProxySocketTest, PortEightyNeedsNoTunnel) {
  // Written by the peer's thread, read here: guarded.
  std::mutex seenLock;
  std::string seen;
  ScriptedPeer peer([&](int fd) {
    // Five bytes are enough to tell: with a tunnel request they would read "CONNE" instead of "GET
    // /".
    std::string got = ScriptedPeer::ReadExactly(fd, 5);
    {
      std::lock_guard<std::mutex> lock(seenLock);
      seen = got;
    }
    usleep(50000);
  });
  // Returns a copy made under the lock, so the caller can use it after the lock is released.
  auto seenNow = [&] {
    std::lock_guard<std::mutex> lock(seenLock);
    return seen;
  };
  struct Client : sigslot::has_slots<> {
    void OnConnect(AsyncSocket* s) {
      connected = true;
      // Sent from the connect handler, so these are the earliest bytes a caller can write.
      s->Send("GET /", 5);
    }
    bool connected = false;
  } client;
  AsyncHttpsProxySocket socket(NewPhysical(), "agent", Loopback(peer.port()), "", CryptString());
  socket.SignalConnectEvent.connect(&client, &Client::OnConnect);
  ASSERT_EQ(0, socket.Connect(SocketAddress("www.example.org", 80)));
  EXPECT_TRUE(PumpUntil([&] { return client.connected; }));
  EXPECT_EQ(Socket::CS_CONNECTED, socket.GetState());
  for (int i = 0; i < 10; ++i) Thread::Current()->ProcessMessages(5);
  EXPECT_TRUE(PumpUntil([&] { return !seenNow().empty(); }));
  EXPECT_EQ("GET /", seenNow());  // no CONNECT before the caller's own bytes
}

TEST(HttpsProxySocketTest, AReceiverMayDeleteTheSocketInsideItsSignals) {
  // A malformed status line followed by more lines in the same read: the
  // close handler deletes the socket, and parsing must stop there.
  ScriptedPeer peer([&](int fd) {
    // Waits for the start of the request, so that the reply cannot arrive before the client has
    // begun to talk.
    ScriptedPeer::ReadExactly(fd, 10);
    const char kReply[] = "garbage\r\nmore\r\nlines\r\n\r\n";
    // One is taken off the array size to leave out the terminating zero byte.
    send(fd, kReply, sizeof(kReply) - 1, 0);
    usleep(100000);
  });
  struct Deleter : sigslot::has_slots<> {
    void OnClose(AsyncSocket* s, int err) {
      error = err;
      // The proxy socket is still inside its own signal here, so it must not use its members once
      // the handler returns.
      delete s;
      // `deleted` belongs to the handler object and not to the socket, so it can be set after the
      // delete.
      deleted = true;
    }
    bool deleted = false;
    int error = -1;
  } deleter;
  auto* socket = new AsyncHttpsProxySocket(NewPhysical(), "agent", Loopback(peer.port()), "", CryptString());
  socket->SignalCloseEvent.connect(&deleter, &Deleter::OnClose);
  socket->Connect(Loopback(443));
  EXPECT_TRUE(PumpUntil([&] { return deleter.deleted; }));
  // An unreadable status line counts as a plain failure with error 0, not as refused access.
  EXPECT_EQ(0, deleter.error);
}

TEST(HttpAuthTest, ChallengeParsingAndQuoting) {
  HttpAttributeList attrs;
  // The string covers the forms a challenge can mix: a leading space, a bare scheme name, a quoted
  // value with escaped quotes, an unquoted value and a name without a value. Together they give
  // five entries, with the scheme as the first one.
  const char kChallenge[] = " Digest realm=\"a \\\"b\\\"\", nonce=xyz, qop=\"auth\", stale";
  HttpParseAttributes(kChallenge, sizeof(kChallenge) - 1, attrs);
  ASSERT_EQ(5u, attrs.size());
  EXPECT_EQ("Digest", attrs[0].first);
  // The outer quotes and the backslashes are removed, leaving the plain text a "b".
  EXPECT_EQ("a \"b\"", attrs[1].second);
  EXPECT_EQ("xyz", attrs[2].second);
  EXPECT_EQ("stale", attrs[4].first);
  // The opposite direction: the value is put in quotes, and each quote or backslash inside it gets
  // a backslash in front.
  EXPECT_EQ("\"a\\\"b\\\\\"", QuoteAuthValue("a\"b\\"));

  // Starts as null and is filled in by the first call. Passing the same pointer again lets later
  // calls know what was already tried, and the caller deletes it at the end.
  HttpAuthContext* context = nullptr;
  std::string response, method;
  const char kBasic[] = "Basic realm=\"r\"";
  EXPECT_EQ(HAR_RESPONSE, HttpAuthenticate(kBasic, sizeof(kBasic) - 1, SocketAddress(), "CONNECT", "/", "alice",
                                           CryptString("s3cret"), context, response, method));
  // Basic authentication sends the user name, a colon and the password, encoded together in
  // Base64.
  EXPECT_EQ("Basic YWxpY2U6czNjcmV0", response);
  // The same mechanism again means the credential was refused.
  EXPECT_EQ(HAR_CREDENTIALS, HttpAuthenticate(kBasic, sizeof(kBasic) - 1, SocketAddress(), "CONNECT", "/", "alice",
                                              CryptString("s3cret"), context, response, method));
  const char kOther[] = "Digest realm=\"r\", nonce=\"n\"";
  // The context already stands for Basic, so a challenge for another mechanism is skipped and does
  // not count as a refusal.
  EXPECT_EQ(HAR_IGNORE, HttpAuthenticate(kOther, sizeof(kOther) - 1, SocketAddress(), "CONNECT", "/", "alice",
                                         CryptString("s3cret"), context, response, method));
  delete context;

  // Two digests of the same challenge use different client nonces.
  std::string first, second;
  for (std::string* out : {&first, &second}) {
    // A null context makes each round a new attempt instead of a repeated and therefore refused
    // one.
    HttpAuthContext* ctx = nullptr;
    const char kDigest[] = "Digest realm=\"r\", nonce=\"n\", qop=\"auth\"";
    EXPECT_EQ(HAR_RESPONSE, HttpAuthenticate(kDigest, sizeof(kDigest) - 1, SocketAddress(), "CONNECT", "/", "bob",
                                             CryptString("pw"), ctx, *out, method));
    delete ctx;
  }
  // Both rounds have the same input, so a difference can only come from the client nonce and the
  // digest computed with it.
  EXPECT_NE(first, second);
  // The request counter is eight hex digits and starts at 1 for a new context; like qop, it is
  // written without quotes.
  EXPECT_NE(std::string::npos, first.find("qop=auth, nc=00000001, cnonce=\""));
}
}  // namespace
}  // namespace drell_base
