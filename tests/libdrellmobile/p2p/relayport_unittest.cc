// The legacy relay port against our relay stand-in (allocation over UDP and
// TCP, the lock, data both ways) and on the virtual network (the server
// address order, the TCP connect timer, allocate retransmissions).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/asyncudpsocket.h"
#include "libdrellmobile/base/network.h"
#include "libdrellmobile/base/packetsocketfactory.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/relayport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/VirtualSocketServer.h"
#include "tests/libdrellmobile/p2p/tappedsocketfactory.h"

namespace corvid {
namespace {

using rellix::test::IP;

// Counts and stores what a relay port signals. Watch has to run before PrepareAddress, or early
// events are lost. The address pointers that come with timeouts and failures are not kept, only
// the number of calls.
class RelayEvents : public sigslot::has_slots<> {
 public:
  void Watch(RelayPort* port) {
    port->SignalCandidateReady.connect(this, &RelayEvents::OnCandidate);
    port->SignalPortComplete.connect(this, &RelayEvents::OnComplete);
    port->SignalSoftTimeout.connect(this, &RelayEvents::OnSoftTimeout);
    port->SignalConnectFailure.connect(this, &RelayEvents::OnFailure);
    port->SignalConnectionCreated.connect(this, &RelayEvents::OnConnection);
  }
  void OnCandidate(Port*, const Candidate& c) { candidates.push_back(c); }
  void OnComplete(Port*) { ++complete; }
  void OnSoftTimeout(const ProtocolAddress*) { ++soft_timeouts; }
  void OnFailure(const ProtocolAddress*) { ++failures; }
  // Subscribes to each connection as soon as the port reports it, so the tests need no wiring of
  // their own to see incoming data.
  void OnConnection(Port*, Connection* c) { c->SignalReadPacket.connect(this, &RelayEvents::OnData); }
  void OnData(Connection*, const char* data, size_t size) { received.emplace_back(data, size); }
  std::vector<Candidate> candidates;
  std::vector<std::string> received;
  int complete = 0;
  int soft_timeouts = 0;
  int failures = 0;
};

// The stand-in relay as a child process; its first line names its ports.
class RelayStandin {
 public:
  bool Start() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    // Built before the fork, so that the child has no string to allocate between fork and exec.
    std::string script = std::string(RELLIX_SOURCE_DIR) + "/tools/standins/relay_server.py";
    pid_ = ::fork();
    // The child's standard output becomes the write end of the pipe. If the exec fails, _exit ends
    // the child without running the parent's exit handlers or flushing its copied buffers.
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execl("/usr/bin/python3", "/usr/bin/python3", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    // Collects output until a full line is there, since a read may return only part of it. The
    // parent has closed its write end, so a child that dies early shows up as a read of 0 instead
    // of a hang. The 10 s limit applies to each wait, not to the whole loop.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 10000) == 1) {
      char c[256];
      ssize_t n = ::read(fds[0], c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    // Both numbers must be found: "relay ready udp=4000 tcp=4001" gives 2 and sets both ports,
    // while an empty or different line gives another result and Start fails.
    return std::sscanf(line.c_str(), "relay ready udp=%d tcp=%d", &udp_, &tcp_) == 2;
  }
  // The guard matters: pid_ is -1 when the pipe or the fork failed, and kill with -1 would signal
  // every process the user may signal. Waiting afterwards reaps the child, also when Start failed
  // after the fork.
  ~RelayStandin() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int udp() const { return udp_; }
  int tcp() const { return tcp_; }

 private:
  pid_t pid_ = -1;
  int udp_ = 0, tcp_ = 0;
};

// Uses the real clock, because the relay is a separate process that virtual time would not move.
// The condition is tested before the deadline, so one that already holds returns true without
// running the thread.
bool Pump(drell_base::Thread* thread, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    thread->ProcessMessages(5);
  }
  return true;
}

class WithRelayStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    // A failed ASSERT in SetUp keeps the test body from running, so the body can rely on valid
    // port numbers.
    ASSERT_TRUE(standin_.Start());
    network_.AddIP(IP("127.0.0.1"));
  }
  RelayStandin standin_;
  drell_base::AutoThread thread_;
  drell_base::BasicPacketSocketFactory factory_{&thread_};
  drell_base::Network network_{"lo", "lo", IP("127.0.0.0"), 8};
};

TEST_F(WithRelayStandin, AllocatesLocksAndCarriesDataBothWaysOverUdpAndTcp) {
  for (ProtocolType proto : {PROTO_UDP, PROTO_TCP}) {
    SCOPED_TRACE(ProtoToString(proto));
    std::unique_ptr<RelayPort> port(
        RelayPort::Create(&thread_, &factory_, &network_, IP("127.0.0.1"), 0, 0, "", ""));
    RelayEvents events;
    events.Watch(port.get());
    ProtocolAddress server(drell_base::SocketAddress(IP("127.0.0.1"), proto == PROTO_UDP ? standin_.udp() : standin_.tcp()), proto);
    port->AddServerAddress(server);
    // Registering the server as an external address too is what makes it come back as the first
    // candidate. Like the server address, it has to be added before PrepareAddress.
    port->AddExternalAddress(server);
    port->PrepareAddress();
    ASSERT_TRUE(Pump(&thread_, [&] { return events.complete > 0; }));
    // The server's own address first, then the allocation's.
    ASSERT_EQ(2u, events.candidates.size());
    EXPECT_EQ(server.address, events.candidates[0].address());
    EXPECT_EQ(ProtoToString(proto), events.candidates[0].protocol());
    const drell_base::SocketAddress relayed = events.candidates[1].address();
    EXPECT_EQ("relay", events.candidates[1].type());
    // The allocated address is UDP in both rounds: TCP is only the way from the port to the relay,
    // not from the relay to the peer.
    EXPECT_EQ("udp", events.candidates[1].protocol());

    // A plain UDP socket that knows nothing of the relay; it sees only what the relay forwards and
    // answers to the relayed address.
    std::unique_ptr<drell_base::AsyncPacketSocket> peer(
        factory_.CreateUdpSocket(drell_base::SocketAddress(IP("127.0.0.1"), 0), 0, 0));
    std::vector<std::string> at_peer;
    struct Sink : sigslot::has_slots<> {
      std::vector<std::string>* out;
      void On(drell_base::AsyncPacketSocket*, const char* d, size_t n, const drell_base::SocketAddress&) {
        out->emplace_back(d, n);
      }
    } sink;
    sink.out = &at_peer;
    peer->SignalReadPacket.connect(&sink, &Sink::On);
    Candidate remote;
    remote.set_protocol("udp");
    remote.set_address(peer->GetLocalAddress());
    Connection* conn = port->CreateConnection(remote, PortInterface::ORIGIN_MESSAGE);
    ASSERT_TRUE(conn);
    // Wrapped with the lock option; once locked, raw.
    EXPECT_EQ(5, port->SendTo("first", 5, peer->GetLocalAddress(), true));
    // Waiting for the first datagram before sending the second keeps the two in order, which UDP
    // alone would not promise.
    ASSERT_TRUE(Pump(&thread_, [&] { return at_peer.size() == 1; }));
    EXPECT_EQ("first", at_peer[0]);
    EXPECT_EQ(6, port->SendTo("second", 6, peer->GetLocalAddress(), true));
    ASSERT_TRUE(Pump(&thread_, [&] { return at_peer.size() == 2; }));
    EXPECT_EQ("second", at_peer[1]);
    // No ping exchange runs in this test, so the connection is told by hand that a ping came in
    // before the peer's data is sent to it.
    conn->ReceivedPing();
    peer->SendTo("reply", 5, relayed);
    ASSERT_TRUE(Pump(&thread_, [&] { return !events.received.empty(); }));
    EXPECT_EQ("reply", events.received[0]);
  }
}

class VirtualRelayTest : public ::testing::Test {
 protected:
  // The thread and the plain factory both sit on the virtual socket server, and the tapped factory
  // wraps the plain one. The members are declared in that same order, so each is built after what
  // it points to.
  VirtualRelayTest() : thread_(&ss_), factory_(&ss_), tapped_(&factory_) {
    ss_.SetDefaultLink(rellix::test::LinkProperties{20, 0, 0.0, false});
    network_.AddIP(IP("10.0.0.2"));
  }
  plat::ScopedVirtualClock clock_;
  rellix::test::VirtualSocketServer ss_;
  drell_base::AutoThread thread_;
  drell_base::BasicPacketSocketFactory factory_;
  TappedSocketFactory tapped_;
  drell_base::Network network_{"eth0", "eth0", IP("10.0.0.0"), 24};
};

TEST_F(VirtualRelayTest, ConnectedTcpAddressIsNotTimedOutAndADeadOneIsAfterThreeSeconds) {
  // A TCP listener that accepts but never answers the allocate.
  std::unique_ptr<drell_base::AsyncPacketSocket> listener(
      factory_.CreateServerTcpSocket(drell_base::SocketAddress(IP("99.0.0.9"), 443), 0, 0, 0));
  ASSERT_TRUE(listener);
  // Holds the accepted sockets for the whole test. The signal hands over a raw pointer, and
  // letting the socket go would close the connection that the first half needs to stay open.
  std::vector<std::unique_ptr<drell_base::AsyncPacketSocket>> accepted;
  struct Acceptor : sigslot::has_slots<> {
    std::vector<std::unique_ptr<drell_base::AsyncPacketSocket>>* out;
    void On(drell_base::AsyncPacketSocket*, drell_base::AsyncPacketSocket* s) { out->emplace_back(s); }
  } acceptor;
  acceptor.out = &accepted;
  listener->SignalNewConnection.connect(&acceptor, &Acceptor::On);

  std::unique_ptr<RelayPort> port(RelayPort::Create(&thread_, &tapped_, &network_, IP("10.0.0.2"), 0, 0, "", ""));
  RelayEvents events;
  events.Watch(port.get());
  port->AddServerAddress(ProtocolAddress(drell_base::SocketAddress(IP("99.0.0.9"), 443), PROTO_TCP));
  port->PrepareAddress();
  thread_.ProcessMessages(100);
  ASSERT_EQ(1u, accepted.size());
  // The connect succeeded: its 3 s timer must not fire later.
  thread_.ProcessMessages(3000);
  // About 3100 ms have passed since PrepareAddress, beyond the 3 s connect limit.
  EXPECT_EQ(0, events.soft_timeouts);
  EXPECT_EQ(0, events.failures);

  // A blackholed TCP address times out at 3 s and the UDP one is tried;
  // its allocate goes out 5 times (0, 200, 400, 800, 1600 ms) and the next
  // address would follow at 3200 ms.
  ss_.SetBlackhole(IP("99.0.0.10"));
  std::unique_ptr<RelayPort> port2(RelayPort::Create(&thread_, &tapped_, &network_, IP("10.0.0.2"), 0, 0, "", ""));
  RelayEvents events2;
  events2.Watch(port2.get());
  // Both addresses share the blackholed IP, so neither can answer; TCP is added first and is
  // therefore tried first.
  port2->AddServerAddress(ProtocolAddress(drell_base::SocketAddress(IP("99.0.0.10"), 443), PROTO_TCP));
  port2->AddServerAddress(ProtocolAddress(drell_base::SocketAddress(IP("99.0.0.10"), 3478), PROTO_UDP));
  // The first port sends through the same tap, so its allocate requests must be cleared before
  // those of the second are counted.
  tapped_.sent.clear();
  port2->PrepareAddress();
  // The two steps straddle the limit: nothing may have fired at 2990 ms, and at 3010 ms the timer
  // must have fired exactly once.
  thread_.ProcessMessages(2990);
  EXPECT_EQ(0, events2.soft_timeouts);
  thread_.ProcessMessages(20);
  EXPECT_EQ(1, events2.soft_timeouts);
  EXPECT_EQ(1, events2.failures);
  // Brings the total to 6310 ms. The UDP attempt began at about 3000 ms, so it is some 3310 ms
  // old, past the 3200 ms at which it is given up, and counts as the second failure.
  thread_.ProcessMessages(3300);
  EXPECT_EQ(5u, tapped_.Count(STUN_ALLOCATE_REQUEST));
  EXPECT_EQ(2, events2.failures);
  EXPECT_EQ(0, events2.complete);
}

TEST_F(VirtualRelayTest, SslTcpGoesFirstBehindAnHttpsProxyAndShortDatagramsAreRaw) {
  std::unique_ptr<RelayPort> port(RelayPort::Create(&thread_, &tapped_, &network_, IP("10.0.0.2"), 0, 0, "", ""));
  // The port numbers 1, 2 and 3 merely keep the three addresses apart; nothing is sent to them in
  // this test.
  ProtocolAddress udp(drell_base::SocketAddress(IP("99.0.0.1"), 1), PROTO_UDP);
  ProtocolAddress tcp(drell_base::SocketAddress(IP("99.0.0.1"), 2), PROTO_TCP);
  ProtocolAddress ssl(drell_base::SocketAddress(IP("99.0.0.1"), 3), PROTO_SSLTCP);
  port->AddServerAddress(udp);
  port->AddServerAddress(tcp);
  port->AddServerAddress(ssl);
  EXPECT_EQ(PROTO_UDP, port->ServerAddress(0)->proto);
  drell_base::ProxyInfo proxy;
  proxy.type = drell_base::PROXY_HTTPS;
  std::unique_ptr<RelayPort> proxied(RelayPort::Create(&thread_, &tapped_, &network_, IP("10.0.0.2"), 0, 0, "", ""));
  // The proxy is set before any address is added. SSLTCP, although added last as before, then has
  // to come out at index 0.
  proxied->set_proxy("agent", proxy);
  proxied->AddServerAddress(udp);
  proxied->AddServerAddress(tcp);
  proxied->AddServerAddress(ssl);
  EXPECT_EQ(PROTO_SSLTCP, proxied->ServerAddress(0)->proto);
  // Three addresses occupy indexes 0 to 2, so index 3 is just past the end and must give null.
  EXPECT_FALSE(port->ServerAddress(3));
  // The cookie is looked for at offset 24. Three of its bytes fill 24 to 26, the end of the
  // buffer, so everything present matches and only the length can make the check refuse.
  std::string d27(27, '\0');
  std::memcpy(&d27[24], RELAY_MAGIC_COOKIE, 3);
  EXPECT_FALSE(port->HasMagicCookie(d27.data(), d27.size()));
}

}  // namespace
}  // namespace corvid
