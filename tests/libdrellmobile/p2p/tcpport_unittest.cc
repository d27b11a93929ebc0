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

// The virtual network's sockets, with what the port asked for written down
// and each kind of socket refusable.
class RecordingFactory : public drell_base::PacketSocketFactory {
 public:
  explicit RecordingFactory(drell_base::SocketFactory* sockets) : inner_(sockets) {}
  drell_base::AsyncPacketSocket* CreateUdpSocket(const drell_base::SocketAddress& address, int min_port,
                                                 int max_port) override {
    return inner_.CreateUdpSocket(address, min_port, max_port);
  }
  drell_base::AsyncPacketSocket* CreateServerTcpSocket(const drell_base::SocketAddress& local, int min_port,
                                                       int max_port, int opts) override {
    if (refuse_server) return nullptr;
    return inner_.CreateServerTcpSocket(local, min_port, max_port, opts);
  }
  drell_base::AsyncPacketSocket* CreateClientTcpSocket(const drell_base::SocketAddress& local,
                                                       const drell_base::SocketAddress& remote,
                                                       const drell_base::ProxyInfo& proxy, const std::string& agent,
                                                       int opts) override {
    client_opts.push_back(opts);
    client_remotes.push_back(remote);
    if (refuse_client) return nullptr;
    return inner_.CreateClientTcpSocket(local, remote, proxy, agent, opts);
  }
  bool refuse_server = false;
  bool refuse_client = false;
  std::vector<int> client_opts;
  std::vector<drell_base::SocketAddress> client_remotes;

 private:
  drell_base::BasicPacketSocketFactory inner_;
};

// Without a listening socket there is no port to gather with; listening
// off, none is asked for.
TEST_F(TcpPortTest, AListeningSocketThatCannotBeMadeMeansNoPort) {
  RecordingFactory factory(&ss_);
  factory.refuse_server = true;
  EXPECT_EQ(nullptr, TCPPort::Create(&thread_, &factory, &net_a_, IP("10.0.0.2"), 0, 0, "", "", true));
  std::unique_ptr<TCPPort> quiet(TCPPort::Create(&thread_, &factory, &net_a_, IP("10.0.0.2"), 0, 0, "", "", false));
  EXPECT_TRUE(quiet);
}

// A remote "ssltcp" candidate from signalling gets an outgoing pseudo-TLS
// connection, a "tcp" one a plain one; an outgoing socket that cannot be
// made leaves a connection whose sends fail as not connected.
TEST_F(TcpPortTest, OutgoingConnectionsAskForPseudoTlsOnlyForSsltcpCandidates) {
  RecordingFactory factory(&ss_);
  std::unique_ptr<TCPPort> a(TCPPort::Create(&thread_, &factory, &net_a_, IP("10.0.0.2"), 0, 0, "", "", false));
  std::unique_ptr<TCPPort> b(TCPPort::Create(&thread_, &factory_, &net_b_, IP("10.0.0.3"), 0, 0, "", "", true));
  ASSERT_TRUE(a && b);
  a->PrepareAddress();
  b->PrepareAddress();
  ASSERT_EQ(1u, b->Candidates().size());
  // At an address of its own: the port keeps one connection per address.
  Candidate ssl = b->Candidates()[0];
  ssl.set_protocol("ssltcp");
  ssl.set_address(drell_base::SocketAddress(IP("10.0.0.3"), ssl.address().port() + 2));
  Connection* secure = a->CreateConnection(ssl, PortInterface::ORIGIN_MESSAGE);
  ASSERT_TRUE(secure);
  Connection* plain = a->CreateConnection(b->Candidates()[0], PortInterface::ORIGIN_MESSAGE);
  ASSERT_TRUE(plain);
  ASSERT_EQ(2u, factory.client_opts.size());
  EXPECT_EQ(drell_base::PacketSocketFactory::OPT_SSLTCP, factory.client_opts[0]);
  EXPECT_EQ(0, factory.client_opts[1]);
  EXPECT_EQ(ssl.address(), factory.client_remotes[0]);
  EXPECT_EQ(b->Candidates()[0].address(), factory.client_remotes[1]);

  factory.refuse_client = true;
  Candidate other = b->Candidates()[0];
  other.set_address(drell_base::SocketAddress(IP("10.0.0.3"), other.address().port() + 1));
  Connection* failed = a->CreateConnection(other, PortInterface::ORIGIN_MESSAGE);
  ASSERT_TRUE(failed) << "the connection exists without a socket";
  EXPECT_EQ(-1, failed->Send("x", 1));
  EXPECT_EQ(ENOTCONN, failed->GetError());
}

// One connection per remote address: a second one for the same address is
// refused, for an outgoing one and for one that would claim an accepted
// socket, and the first keeps its place and its socket (the replaced first
// one used to leak with its socket).
TEST_F(TcpPortTest, ASecondConnectionToTheSameAddressIsRefused) {
  RecordingFactory factory(&ss_);
  std::unique_ptr<TCPPort> a(TCPPort::Create(&thread_, &factory, &net_a_, IP("10.0.0.2"), 0, 0, "", "", true));
  std::unique_ptr<TCPPort> b(TCPPort::Create(&thread_, &factory_, &net_b_, IP("10.0.0.3"), 0, 0, "", "", true));
  ASSERT_TRUE(a && b);
  a->PrepareAddress();
  b->PrepareAddress();
  int created = 0;
  struct Counter : sigslot::has_slots<> {
    void On(Port*, Connection*) { ++*count; }
    int* count;
  } counter;
  counter.count = &created;
  a->SignalConnectionCreated.connect(&counter, &Counter::On);

  Connection* first = a->CreateConnection(b->Candidates()[0], PortInterface::ORIGIN_MESSAGE);
  ASSERT_TRUE(first);
  EXPECT_EQ(nullptr, a->CreateConnection(b->Candidates()[0], PortInterface::ORIGIN_MESSAGE));
  Candidate ssl = b->Candidates()[0];
  ssl.set_protocol("ssltcp");
  EXPECT_EQ(nullptr, a->CreateConnection(ssl, PortInterface::ORIGIN_MESSAGE));
  EXPECT_EQ(1, created);
  EXPECT_EQ(1u, factory.client_opts.size()) << "no second TCP connection is opened";
  EXPECT_EQ(first, a->GetConnection(b->Candidates()[0].address()));
  thread_.ProcessMessages(100);
  EXPECT_TRUE(first->connected());

  // The peer that connected in: its accepted socket goes to the first
  // connection for its address and stays with it.
  Unknown unknown;
  b->SignalUnknownAddress.connect(&unknown, &Unknown::On);
  first->Ping(drell_base::Time());
  thread_.ProcessMessages(100);
  ASSERT_EQ(1, unknown.count);
  Candidate remote = a->Candidates()[0];
  remote.set_address(unknown.from);
  Connection* ba = b->CreateConnection(remote, PortInterface::ORIGIN_MESSAGE);
  ASSERT_TRUE(ba);
  EXPECT_EQ(nullptr, b->CreateConnection(remote, PortInterface::ORIGIN_MESSAGE));
  EXPECT_EQ(ba, b->GetConnection(unknown.from));
  first->Ping(drell_base::Time());
  thread_.ProcessMessages(100);
  EXPECT_EQ(Connection::STATE_READABLE, ba->read_state());
  EXPECT_EQ(Connection::STATE_WRITABLE, first->write_state());
}

}  // namespace
}  // namespace corvid
