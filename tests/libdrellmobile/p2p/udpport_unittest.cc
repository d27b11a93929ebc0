// UDP and STUN ports on the virtual network: host and server-reflexive
// candidates behind each kind of NAT, the binding retransmission schedule in
// virtual time, and two ports checking a connection between them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/network.h"
#include "libdrellmobile/base/packetsocketfactory.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/base/timeutils.h"
#include "libdrellmobile/p2p/udpport.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/VirtualSocketServer.h"
#include "tests/libdrellmobile/p2p/portevents.h"
#include "tests/libdrellmobile/p2p/teststunserver.h"

namespace corvid {
namespace {

using rellix::test::IP;
using rellix::test::NatType;
using rellix::test::VirtualSocketServer;

// Fixture with a thread, socket factory and STUN server that share one virtual socket server, so a
// test moves time on by calling ProcessMessages instead of sleeping.
class VirtualPortTest : public ::testing::Test {
 protected:
  VirtualPortTest()
      : thread_(&ss_), factory_(&ss_), network_("eth0", "eth0", IP("10.0.0.0"), 24),
        stun_server_(&ss_, drell_base::SocketAddress(IP("99.0.0.1"), 3478)) {
    // The tests without a NAT bind their first port to this address. The NAT test uses inside
    // addresses of its own, one per round.
    network_.AddIP(IP("10.0.0.2"));
  }

  // Declaration order matters here. The virtual clock is built first and destroyed last, and ss_
  // must exist before thread_, factory_ and stun_server_, which are handed its address.
  plat::ScopedVirtualClock clock_;
  VirtualSocketServer ss_;
  drell_base::AutoThread thread_;
  drell_base::BasicPacketSocketFactory factory_;
  drell_base::Network network_;
  TestStunServer stun_server_;
};

TEST_F(VirtualPortTest, UdpPortGathersHostAndReflexiveCandidatesBehindEveryNat) {
  int n = 0;
  for (NatType type : {NatType::kFullCone, NatType::kAddressRestricted, NatType::kPortRestricted, NatType::kSymmetric}) {
    SCOPED_TRACE(rellix::test::NatTypeName(type));
    ++n;
    drell_base::IPAddress inside = IP("192.168." + std::to_string(n) + ".2");
    drell_base::IPAddress outside = IP("1.1.1." + std::to_string(n));
    ss_.AddNat(type, outside, {inside});
    std::unique_ptr<UDPPort> port(UDPPort::Create(&thread_, &factory_, &network_, inside, 0, 0, "", ""));
    ASSERT_TRUE(port);
    port->set_server_addr(stun_server_.address());
    PortEvents events;
    // Watching starts before PrepareAddress, so a candidate signalled from inside that call is
    // still recorded.
    events.Watch(port.get());
    port->PrepareAddress();
    thread_.ProcessMessages(100);
    ASSERT_EQ(1, events.complete);
    ASSERT_EQ(2u, events.candidates.size());
    EXPECT_EQ("local", events.candidates[0].type());
    EXPECT_EQ(inside, events.candidates[0].address().ipaddr());
    // This is the ICE priority formula: type preference in the top byte, local preference in the
    // middle 16 bits and 256 minus the component at the bottom. Component 1 gives 255, and the
    // whole comes to 2113937151.
    EXPECT_EQ((126u << 24) | (30u << 8) | 255u, events.candidates[0].priority());
    EXPECT_EQ("stun", events.candidates[1].type());
    EXPECT_EQ(outside, events.candidates[1].address().ipaddr());
    // The reflexive candidate must name the host candidate it was learned from, port included.
    EXPECT_EQ(events.candidates[0].address(), events.candidates[1].related_address());
    // ICE lets candidates share a foundation only if their type matches, so a host and a reflexive
    // one from the same socket must differ here.
    EXPECT_NE(events.candidates[0].foundation(), events.candidates[1].foundation());
  }
}

// The gaps between sends double from 100 ms to 1600 ms and then stay there: 100, 200, 400, 800 and
// four times 1600. The ninth send is at 7900 ms, and one more gap of 1600 ms puts the time-out at
// 9500 ms.
TEST_F(VirtualPortTest, SilentServerGetsNineSendsThenTheNextRequestAfterTheTimeOut) {
  stun_server_.set_silent(true);
  std::vector<int64_t> sends;
  // The tap sees the network's traffic, so it filters by destination. It keeps the send time, not
  // the arrival time, which leaves the link's delay out of the schedule.
  ss_.SetTap([&](const VirtualSocketServer::Packet& p) {
    if (p.to == stun_server_.address()) sends.push_back(p.sent_ms);
  });
  std::unique_ptr<StunPort> port(StunPort::Create(&thread_, &factory_, &network_, IP("10.0.0.2"), 0, 0, "", "",
                                                  stun_server_.address()));
  ASSERT_TRUE(port);
  PortEvents events;
  events.Watch(port.get());
  int64_t start = plat::Clock::monotonicMillis();
  port->PrepareAddress();
  // Stops 1 ms short of the time-out, so an error reported early would show. The 2 ms step further
  // down then crosses it.
  thread_.ProcessMessages(9499);
  EXPECT_EQ(0, events.error);
  ASSERT_EQ(9u, sends.size());
  const int64_t expected[] = {0, 100, 300, 700, 1500, 3100, 4700, 6300, 7900};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(expected[i], sends[i] - start) << i;
  thread_.ProcessMessages(2);
  EXPECT_EQ(1, events.error);
  EXPECT_EQ(0, events.complete);
  EXPECT_TRUE(events.candidates.empty());
  // 50 ms after the time-out the next request starts the same pattern.
  thread_.ProcessMessages(100);
  ASSERT_EQ(10u, sends.size());
  // The time-out at 9500 ms plus the 50 ms pause.
  EXPECT_EQ(9550, sends[9] - start);
  // The failure is reported once only.
  thread_.ProcessMessages(10000);
  // By the same schedule the second request times out at 9550 + 9500 = 19050 ms. The clock now
  // stands at 19601 ms, so that second failure has passed as well without another signal.
  EXPECT_EQ(1, events.error);
}

TEST_F(VirtualPortTest, StunPortMakesOnlyTheReflexiveCandidateAndIgnoresKeepAliveAnswers) {
  std::unique_ptr<StunPort> port(StunPort::Create(&thread_, &factory_, &network_, IP("10.0.0.2"), 0, 0, "", "",
                                                  stun_server_.address()));
  ASSERT_TRUE(port);
  PortEvents events;
  events.Watch(port.get());
  port->PrepareAddress();
  thread_.ProcessMessages(100);
  ASSERT_EQ(1u, events.candidates.size());
  EXPECT_EQ("stun", events.candidates[0].type());
  EXPECT_EQ(port->GetLocalAddress(), events.candidates[0].related_address());
  EXPECT_EQ(1, events.complete);
  // Keep-alives every 10 s change nothing.
  thread_.ProcessMessages(30500);
  // One request at the start and keep-alives at about 10, 20 and 30 s make four by 30.6 s.
  EXPECT_EQ(4, stun_server_.requests());
  EXPECT_EQ(1u, events.candidates.size());
  EXPECT_EQ(1, events.complete);
}

// Counts the checks a port reports from addresses it has no connection for, and keeps the sender
// and username fragment of the latest one.
class Checker : public sigslot::has_slots<> {
 public:
  void OnUnknown(PortInterface* port, const drell_base::SocketAddress& addr, ProtocolType, IceMessage*,
                 const std::string& remote_ufrag, bool) {
    from = addr;
    ufrag = remote_ufrag;
    ++count;
    (void)port;
  }
  drell_base::SocketAddress from;
  std::string ufrag;
  int count = 0;
};

TEST_F(VirtualPortTest, SharedSocketPortsAndStrayServerPackets) {
  // On a shared socket a reflexive address equal to the local one adds no
  // candidate; the port still completes.
  std::unique_ptr<drell_base::AsyncPacketSocket> shared(
      factory_.CreateUdpSocket(drell_base::SocketAddress(IP("10.0.0.2"), 0), 0, 0));
  // The port is given the socket as a raw pointer. The socket is declared first and so outlives
  // the port.
  std::unique_ptr<UDPPort> port(UDPPort::Create(&thread_, &network_, shared.get(), "ufragufragufrag1", "pwd"));
  ASSERT_TRUE(port);
  // Passes what arrives on the shared socket to the port, as the owner of such a socket has to.
  // Without it the STUN answer would not reach the port through this test. Being declared after
  // the port, it is disconnected before the port goes away.
  struct Feed : sigslot::has_slots<> {
    UDPPort* port;
    void On(drell_base::AsyncPacketSocket* s, const char* d, size_t n, const drell_base::SocketAddress& from) {
      port->HandleIncomingPacket(s, d, n, from);
    }
  } feed;
  feed.port = port.get();
  shared->SignalReadPacket.connect(&feed, &Feed::On);
  port->set_server_addr(stun_server_.address());
  PortEvents events;
  events.Watch(port.get());
  port->PrepareAddress();
  thread_.ProcessMessages(100);
  EXPECT_EQ(1, events.complete);
  ASSERT_EQ(1u, events.candidates.size());
  EXPECT_EQ("local", events.candidates[0].type());

  // A binding request from the STUN server's address is not an ICE check.
  Checker checker;
  port->SignalUnknownAddress.connect(&checker, &Checker::OnUnknown);
  IceMessage check;
  check.SetType(STUN_BINDING_REQUEST);
  // The username is the receiving port's fragment followed directly by the sender's, "peer", with
  // no colon between them.
  check.AddAttribute(new StunByteStringAttribute(STUN_ATTR_USERNAME, std::string("ufragufragufrag1peer")));
  drell_base::ByteBuffer out;
  check.Write(&out);
  // The same bytes are fed in twice and only the source address differs, so the source alone
  // decides whether the check is reported.
  port->HandleIncomingPacket(shared.get(), out.Data(), out.Length(), stun_server_.address());
  EXPECT_EQ(0, checker.count);
  port->HandleIncomingPacket(shared.get(), out.Data(), out.Length(), drell_base::SocketAddress(IP("10.0.0.8"), 7));
  EXPECT_EQ(1, checker.count);

  // An IPv6 server for an IPv4 port: nothing is sent, the port never completes.
  std::unique_ptr<StunPort> v6(StunPort::Create(&thread_, &factory_, &network_, IP("10.0.0.2"), 0, 0, "", "",
                                                drell_base::SocketAddress(IP("2001:db8::1"), 3478)));
  PortEvents v6_events;
  v6_events.Watch(v6.get());
  int to_v6 = 0;
  ss_.SetTap([&](const VirtualSocketServer::Packet& p) { to_v6 += p.to.family() == AF_INET6; });
  v6->PrepareAddress();
  // 20 s is more than twice the 9500 ms a request takes to time out, so a request that had been
  // started would have ended in an error by now.
  thread_.ProcessMessages(20000);
  EXPECT_EQ(0, to_v6);
  EXPECT_EQ(0, v6_events.complete + v6_events.error);
}



TEST_F(VirtualPortTest, TwoPortsCheckAConnectionInBothDialects) {
  for (IceProtocolType proto : {ICEPROTO_PARLUX, ICEPROTO_RFC5245}) {
    SCOPED_TRACE(proto);
    std::unique_ptr<UDPPort> a(UDPPort::Create(&thread_, &factory_, &network_, IP("10.0.0.2"), 0, 0, "", ""));
    std::unique_ptr<UDPPort> b(UDPPort::Create(&thread_, &factory_, &network_, IP("10.0.0.3"), 0, 0, "", ""));
    a->SetIceProtocolType(proto);
    b->SetIceProtocolType(proto);
    a->SetIceRole(ICEROLE_CONTROLLING);
    b->SetIceRole(ICEROLE_CONTROLLED);
    a->SetIceTiebreaker(2);
    b->SetIceTiebreaker(1);
    // The host candidates are read right after these calls, with no messages processed between, so
    // they must be there when PrepareAddress returns.
    a->PrepareAddress();
    b->PrepareAddress();
    Checker checker;
    b->SignalUnknownAddress.connect(&checker, &Checker::OnUnknown);
    Connection* ab = a->CreateConnection(b->Candidates()[0], PortInterface::ORIGIN_MESSAGE);
    ASSERT_TRUE(ab);
    // b has no connection for a's address yet, so this first check surfaces as an unknown address.
    // It is how b learns whom to connect back to.
    ab->Ping(drell_base::Time());
    thread_.ProcessMessages(50);
    ASSERT_EQ(1, checker.count);
    EXPECT_EQ(a->Candidates()[0].address(), checker.from);
    EXPECT_EQ(a->username_fragment(), checker.ufrag);
    Candidate remote = a->Candidates()[0];
    Connection* ba = b->CreateConnection(remote, PortInterface::ORIGIN_MESSAGE);
    ASSERT_TRUE(ba);
    // With ba in place the second check is answered. The answer makes ab writable and the request
    // itself makes ba readable. The other direction needs the ping from ba below.
    ab->Ping(drell_base::Time());
    thread_.ProcessMessages(50);
    EXPECT_EQ(Connection::STATE_WRITABLE, ab->write_state());
    EXPECT_EQ(Connection::STATE_READABLE, ba->read_state());
    EXPECT_GT(ab->priority(), 0u);
    // Payload flows once writable.
    ba->Ping(drell_base::Time());
    thread_.ProcessMessages(50);
    EXPECT_EQ(Connection::STATE_READABLE, ab->read_state());
    EXPECT_EQ(5, ab->Send("hello", 5));
  }
}

TEST_F(VirtualPortTest, UnansweredChecksTimeTheConnectionOutAndItDeletesItself) {
  std::unique_ptr<UDPPort> a(UDPPort::Create(&thread_, &factory_, &network_, IP("10.0.0.2"), 0, 0, "", ""));
  a->PrepareAddress();
  Candidate nobody;
  nobody.set_protocol("udp");
  nobody.set_address(drell_base::SocketAddress(IP("10.0.0.9"), 5000));
  nobody.set_username("remoteufragxxxxx");
  Connection* conn = a->CreateConnection(nobody, PortInterface::ORIGIN_MESSAGE);
  ASSERT_TRUE(conn);
  // No check has been answered yet, so the connection is not writable and the send fails.
  EXPECT_EQ(-1, conn->Send("x", 1));
  // Checks go out at 0, 5, 10 and 15 s, and the state is brought up to date 5 s after each one,
  // the last time at 20 s.
  for (int i = 0; i < 4; ++i) {
    conn->Ping(drell_base::Time());
    thread_.ProcessMessages(5000);
    conn->UpdateState(drell_base::Time());
  }
  EXPECT_EQ(Connection::STATE_WRITE_TIMEOUT, conn->write_state());
  // The connection is still there to be read above and goes away once the thread runs again. conn
  // must not be used after this call.
  thread_.ProcessMessages(1);
  EXPECT_TRUE(a->connections().empty());
}

}  // namespace
}  // namespace corvid
