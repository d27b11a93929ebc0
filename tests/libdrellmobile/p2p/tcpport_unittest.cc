// The TCP port on the virtual network: a peer that connects in is answered
// on the accepted socket, which the later connection for its address reuses;
// listening can be off; sends before writability fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/network.h"
#include "libdrellmobile/base/packetsocketfactory.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/base/timeutils.h"
#include "libdrellmobile/p2p/tcpport.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/VirtualSocketServer.h"

namespace corvid {
namespace {

using rellix::test::IP;

class Unknown : public sigslot::has_slots<> {
 public:
  void On(PortInterface*, const drell_base::SocketAddress& addr, ProtocolType proto, IceMessage*,
          const std::string& ufrag, bool) {
    from = addr;
    this->proto = proto;
    this->ufrag = ufrag;
    ++count;
  }
  drell_base::SocketAddress from;
  ProtocolType proto = PROTO_UDP;
  std::string ufrag;
  int count = 0;
};

class TcpPortTest : public ::testing::Test {
 protected:
  TcpPortTest() : thread_(&ss_), factory_(&ss_) {
    ss_.SetDefaultLink(rellix::test::LinkProperties{10, 0, 0.0, false});
    net_a_.AddIP(IP("10.0.0.2"));
    net_b_.AddIP(IP("10.0.0.3"));
  }
  plat::ScopedVirtualClock clock_;
  rellix::test::VirtualSocketServer ss_;
  drell_base::AutoThread thread_;
  drell_base::BasicPacketSocketFactory factory_;
  drell_base::Network net_a_{"a", "a", IP("10.0.0.0"), 24};
  drell_base::Network net_b_{"b", "b", IP("10.0.0.0"), 24};
};

TEST_F(TcpPortTest, IncomingPeerIsAnsweredOnTheAcceptedSocket) {
  std::unique_ptr<TCPPort> a(TCPPort::Create(&thread_, &factory_, &net_a_, IP("10.0.0.2"), 0, 0, "", "", true));
  std::unique_ptr<TCPPort> b(TCPPort::Create(&thread_, &factory_, &net_b_, IP("10.0.0.3"), 0, 0, "", "", true));
  a->PrepareAddress();
  b->PrepareAddress();
  ASSERT_EQ(1u, a->Candidates().size());
  EXPECT_EQ("tcp", a->Candidates()[0].protocol());
  EXPECT_EQ(90u, a->Candidates()[0].priority() >> 24);
  Unknown unknown;
  b->SignalUnknownAddress.connect(&unknown, &Unknown::On);

  Connection* ab = a->CreateConnection(b->Candidates()[0], PortInterface::ORIGIN_MESSAGE);
  ASSERT_TRUE(ab);
  EXPECT_FALSE(ab->connected());
  EXPECT_EQ(-1, ab->Send("x", 1));
  EXPECT_EQ(EWOULDBLOCK, ab->GetError());
  thread_.ProcessMessages(100);
  EXPECT_TRUE(ab->connected());
  ab->Ping(drell_base::Time());
  thread_.ProcessMessages(100);
  ASSERT_EQ(1, unknown.count);
  EXPECT_EQ(PROTO_TCP, unknown.proto);
  EXPECT_EQ(1u, b->incoming_count());

  // The connection for that peer takes the accepted socket: no new TCP
  // connection.
  Candidate remote = a->Candidates()[0];
  remote.set_address(unknown.from);
  Connection* ba = b->CreateConnection(remote, PortInterface::ORIGIN_MESSAGE);
  ASSERT_TRUE(ba);
  EXPECT_EQ(0u, b->incoming_count());
  ab->Ping(drell_base::Time());
  thread_.ProcessMessages(100);
  EXPECT_EQ(Connection::STATE_WRITABLE, ab->write_state());
  EXPECT_EQ(Connection::STATE_READABLE, ba->read_state());
  EXPECT_EQ(2, ab->Send("hi", 2));

  // An ssltcp candidate from this port itself gets no connection.
  Candidate ssl = b->Candidates()[0];
  ssl.set_protocol("ssltcp");
  EXPECT_FALSE(a->CreateConnection(ssl, PortInterface::ORIGIN_THIS_PORT));
  EXPECT_FALSE(a->CreateConnection(b->Candidates()[0], PortInterface::ORIGIN_OTHER_PORT));
}

TEST_F(TcpPortTest, WithoutListeningTheCandidateHasPortZeroAndOptionsFail) {
  std::unique_ptr<TCPPort> port(TCPPort::Create(&thread_, &factory_, &net_a_, IP("10.0.0.2"), 0, 0, "", "", false));
  int complete = 0;
  struct Counter : sigslot::has_slots<> {
    int* n;
    void On(Port*) { ++*n; }
  } counter;
  counter.n = &complete;
  port->SignalPortComplete.connect(&counter, &Counter::On);
  port->PrepareAddress();
  EXPECT_EQ(1, complete);
  ASSERT_EQ(1u, port->Candidates().size());
  EXPECT_EQ(0, port->Candidates()[0].address().port());
  EXPECT_EQ(-1, port->SetOption(drell_base::Socket::OPT_SNDBUF, 65536));
}

}  // namespace
}  // namespace corvid
