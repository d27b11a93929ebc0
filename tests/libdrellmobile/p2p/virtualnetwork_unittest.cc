// The virtual test network itself: delay, jitter with and without
// reordering, seeded loss, NAT filtering by kind, TCP connect, refusal and
// ordered delivery, all in virtual time.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/asyncudpsocket.h"
#include "libdrellmobile/base/packetsocketfactory.h"
#include "libdrellmobile/base/thread.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/VirtualSocketServer.h"

namespace {

using rellix::test::IP;
using rellix::test::LinkProperties;
using rellix::test::NatType;

// Records datagrams in three vectors that grow together, so one index gives the payload, sender
// and virtual arrival time of the same packet.
class Inbox : public sigslot::has_slots<> {
 public:
  void On(drell_base::AsyncPacketSocket*, const char* d, size_t n, const drell_base::SocketAddress& from) {
    // Copies the bytes, so the record does not depend on the socket's buffer after the slot
    // returns.
    data.emplace_back(d, n);
    senders.push_back(from);
    times.push_back(plat::Clock::monotonicMillis());
  }
  std::vector<std::string> data;
  std::vector<drell_base::SocketAddress> senders;
  std::vector<int64_t> times;
};

class VirtualNetworkTest : public ::testing::Test {
 protected:
  VirtualNetworkTest() : thread_(&ss_), factory_(&ss_) {}
  // Port 0 leaves the choice of port to the network, which is why the tests ask for
  // GetLocalAddress instead of assuming a number.
  std::unique_ptr<drell_base::AsyncPacketSocket> Udp(const char* ip, int port = 0) {
    return std::unique_ptr<drell_base::AsyncPacketSocket>(
        factory_.CreateUdpSocket(drell_base::SocketAddress(IP(ip), port), 0, 0));
  }
  // The clock comes first so that it covers the lifetime of the others, and ss_ comes before the
  // thread and factory that point to it.
  plat::ScopedVirtualClock clock_;
  rellix::test::VirtualSocketServer ss_;
  drell_base::AutoThread thread_;
  drell_base::BasicPacketSocketFactory factory_;
};

TEST_F(VirtualNetworkTest, DelayJitterAndReordering) {
  auto a = Udp("10.0.0.1"), b = Udp("10.0.0.2"), c = Udp("10.0.0.3");
  // Both links have a delay of 50 ms and up to 40 ms of jitter, and lose nothing. The last flag,
  // which permits reordering, is all that differs between them.
  ss_.SetLink(IP("10.0.0.1"), IP("10.0.0.2"), LinkProperties{50, 40, 0.0, false});
  ss_.SetLink(IP("10.0.0.1"), IP("10.0.0.3"), LinkProperties{50, 40, 0.0, true});
  Inbox in_b, in_c;
  b->SignalReadPacket.connect(&in_b, &Inbox::On);
  c->SignalReadPacket.connect(&in_c, &Inbox::On);
  int64_t start = plat::Clock::monotonicMillis();
  // The thread does not run during this loop, so the packets leave together and their arrival
  // times can be measured from start.
  for (int i = 0; i < 50; ++i) {
    std::string n = std::to_string(i);
    a->SendTo(n.data(), n.size(), b->GetLocalAddress());
    a->SendTo(n.data(), n.size(), c->GetLocalAddress());
  }
  thread_.ProcessMessages(200);
  ASSERT_EQ(50u, in_b.data.size());
  ASSERT_EQ(50u, in_c.data.size());
  bool reordered = false;
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(std::to_string(i), in_b.data[i]);
    EXPECT_GE(in_b.times[i] - start, 50);
    EXPECT_LE(in_b.times[i] - start, 90);
    // One packet out of its place is enough. The link to c has to show reordering at least once,
    // while the link to b must keep the sending order throughout.
    reordered = reordered || in_c.data[i] != std::to_string(i);
  }
  EXPECT_TRUE(reordered);
}

// 1 Mbit/s with a 50 ms queue: 1250-byte datagrams leave 10 ms apart, a
// burst keeps what waits at most 50 ms and drops the rest, and twice the
// rate offered for a second comes through at the link's rate.
TEST_F(VirtualNetworkTest, BottleneckPacesAndDropsPastItsQueue) {
  LinkProperties link{10, 0, 0.0, false};
  link.rate_bps = 1000000;
  link.queue_ms = 50;
  ss_.SetLink(IP("10.0.0.1"), IP("10.0.0.2"), link);
  auto a = Udp("10.0.0.1"), b = Udp("10.0.0.2");
  Inbox in;
  b->SignalReadPacket.connect(&in, &Inbox::On);
  const std::string payload(1250, 'x');
  const int64_t start = plat::Clock::monotonicMillis();
  for (int i = 0; i < 20; ++i) a->SendTo(payload.data(), payload.size(), b->GetLocalAddress());
  thread_.ProcessMessages(200);
  // The seventh datagram would have to wait 60 ms, more than the queue holds, so it and the 13
  // after it are dropped.
  ASSERT_EQ(in.times.size(), 6u);  // waits of 0, 10, ..., 50 ms
  // The first datagram needs 10 ms to leave at 1 Mbit/s (10000 bits) and 10 ms to travel, so it
  // arrives at 20 ms. The sixth arrives at 70 ms.
  for (size_t i = 0; i < in.times.size(); ++i) EXPECT_EQ(in.times[i] - start, 20 + 10 * static_cast<int64_t>(i)) << i;

  // The 200 ms run above has emptied the queue, so the second phase starts on an idle link.
  in.times.clear();
  const int64_t second = plat::Clock::monotonicMillis();
  // One datagram of 10000 bits each 5 ms offers 2 Mbit/s for one second.
  for (int i = 0; i < 200; ++i) {
    a->SendTo(payload.data(), payload.size(), b->GetLocalAddress());
    thread_.ProcessMessages(5);
  }
  thread_.ProcessMessages(200);
  size_t withinTheSecond = 0;
  for (int64_t t : in.times)
    if (t - second <= 1000) ++withinTheSecond;
  // Arrivals at 20, 30, ..., 1000 ms make 99 within the second.
  EXPECT_NEAR(static_cast<double>(withinTheSecond), 99.0, 2.0);
  // The last datagram is offered at 995 ms. With a wait of 50 ms and 20 ms to leave and travel it
  // is in by 1065 ms, so arrivals at 20, 30, ..., 1060 ms would make 105.
  EXPECT_LE(in.times.size(), 106u);  // plus at most the queue's 5 behind
}

TEST_F(VirtualNetworkTest, LossIsSeededAndRepeatable) {
  std::vector<size_t> counts;
  for (int run = 0; run < 2; ++run) {
    // Seeding inside the loop restarts the random sequence, so both runs draw the same losses.
    // Seeding once before the loop would let the second run continue the sequence.
    ss_.SetSeed(7);
    ss_.SetDefaultLink(LinkProperties{1, 0, 0.1, false});
    auto a = Udp("10.0.1.1"), b = Udp("10.0.1.2");
    Inbox in;
    b->SignalReadPacket.connect(&in, &Inbox::On);
    for (int i = 0; i < 1000; ++i) a->SendTo("x", 1, b->GetLocalAddress());
    thread_.ProcessMessages(10);
    counts.push_back(in.data.size());
  }
  EXPECT_EQ(counts[0], counts[1]);
  // A loss of 0.1 leaves about 900 of 1000 packets. The standard deviation is about 9.5, so the
  // margin of 50 on either side is more than five of them.
  EXPECT_GT(counts[0], 850u);
  EXPECT_LT(counts[0], 950u);
}

TEST_F(VirtualNetworkTest, NatBoxesFilterByKind) {
  // The flags say whether a packet gets in from an address the client has never sent to: first
  // another port of a known server, then another host.
  struct Case {
    NatType type;
    bool from_other_port;  // same server IP, another port
    bool from_other_ip;
  } cases[] = {
      {NatType::kFullCone, true, true},
      {NatType::kAddressRestricted, true, false},
      {NatType::kPortRestricted, false, false},
      {NatType::kSymmetric, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(rellix::test::NatTypeName(c.type));
    ++n;
    std::string inside = "192.168." + std::to_string(n) + ".2";
    ss_.AddNat(c.type, IP("1.1.1." + std::to_string(n)), {IP(inside)});
    auto client = Udp(inside.c_str());
    // server and server2 share an IP and differ by port, which is what tells a mapping per
    // destination from a common one.
    auto server = Udp("99.0.0.1"), server2 = Udp("99.0.0.1"), other = Udp("99.0.0.2");
    Inbox at_server, at_server2, at_client;
    server->SignalReadPacket.connect(&at_server, &Inbox::On);
    server2->SignalReadPacket.connect(&at_server2, &Inbox::On);
    client->SignalReadPacket.connect(&at_client, &Inbox::On);
    client->SendTo("hi", 2, server->GetLocalAddress());
    client->SendTo("hi", 2, server2->GetLocalAddress());
    thread_.ProcessMessages(5);
    ASSERT_EQ(1u, at_server.senders.size());
    // The outside address as the server sees it. The packets sent inwards below are all aimed at
    // this mapping.
    drell_base::SocketAddress mapped = at_server.senders[0];
    EXPECT_EQ(IP("1.1.1." + std::to_string(n)), mapped.ipaddr());
    // A symmetric NAT makes a new mapping for each destination, so the two servers see different
    // addresses. The other kinds reuse one.
    EXPECT_EQ(c.type == NatType::kSymmetric, mapped != at_server2.senders[0]);
    // The client has sent to this very address and port, so the answer gets through each kind of
    // NAT.
    server->SendTo("back", 4, mapped);
    thread_.ProcessMessages(5);
    EXPECT_EQ(1u, at_client.data.size());
    // A new port on the server's IP. The client has not sent to it, nor to the host of other.
    auto third = Udp("99.0.0.1");
    third->SendTo("p", 1, mapped);
    other->SendTo("i", 1, mapped);
    thread_.ProcessMessages(5);
    // The 1 is the "back" already received. A full cone comes to 3, an address-restricted NAT to 2
    // and the remaining two to 1.
    size_t expected = 1 + (c.from_other_port ? 1 : 0) + (c.from_other_ip ? 1 : 0);
    EXPECT_EQ(expected, at_client.data.size());
  }
}

// Gathers the events of one end of a stream. closed_error starts at -1, so a close reported with
// error 0 can be told from no close at all.
class StreamEnds : public sigslot::has_slots<> {
 public:
  void OnConnect(drell_base::AsyncSocket*) { ++connected; }
  void OnClose(drell_base::AsyncSocket*, int err) { closed_error = err; ++closed; }
  void OnRead(drell_base::AsyncSocket* s) {
    char buf[256];
    int n = s->Recv(buf, sizeof buf);
    if (n > 0) received.append(buf, static_cast<size_t>(n));
  }
  int connected = 0, closed = 0, closed_error = -1;
  std::string received;
};

TEST_F(VirtualNetworkTest, TcpConnectsInOrderRefusesAndBlackholes) {
  ss_.SetDefaultLink(LinkProperties{30, 0, 0.0, false});
  std::unique_ptr<drell_base::AsyncSocket> listener(ss_.CreateAsyncSocket(AF_INET, SOCK_STREAM));
  ASSERT_EQ(0, listener->Bind(drell_base::SocketAddress(IP("99.0.0.5"), 80)));
  ASSERT_EQ(0, listener->Listen(5));
  std::unique_ptr<drell_base::AsyncSocket> client(ss_.CreateAsyncSocket(AF_INET, SOCK_STREAM));
  client->Bind(drell_base::SocketAddress(IP("10.0.0.1"), 0));
  StreamEnds ends, server_ends;
  client->SignalConnectEvent.connect(&ends, &StreamEnds::OnConnect);
  client->Connect(listener->GetLocalAddress());
  int64_t start = plat::Clock::monotonicMillis();
  // At 30 ms each way the connect needs a round trip of 60 ms, which fits in this step.
  thread_.ProcessMessages(100);
  EXPECT_EQ(1, ends.connected);
  std::unique_ptr<drell_base::AsyncSocket> accepted(listener->Accept(nullptr));
  ASSERT_TRUE(accepted);
  // The slots go on before the client sends, so no read or close event is missed.
  accepted->SignalReadEvent.connect(&server_ends, &StreamEnds::OnRead);
  accepted->SignalCloseEvent.connect(&server_ends, &StreamEnds::OnClose);
  for (const char* part : {"one ", "two ", "three"}) client->Send(part, std::strlen(part));
  // Closing straight after the sends must not cut off data still on its way: the three parts
  // arrive first and in order, then the close.
  client->Close();
  thread_.ProcessMessages(100);
  EXPECT_EQ("one two three", server_ends.received);
  EXPECT_EQ(1, server_ends.closed);
  EXPECT_GE(plat::Clock::monotonicMillis() - start, 60);

  // A known host with nothing listening refuses; a blackhole never answers.
  std::unique_ptr<drell_base::AsyncSocket> refused(ss_.CreateAsyncSocket(AF_INET, SOCK_STREAM));
  StreamEnds refused_ends;
  // A refused connect is reported through the close signal with its error, not through the connect
  // signal.
  refused->SignalCloseEvent.connect(&refused_ends, &StreamEnds::OnClose);
  // The host is known from the listener on port 80, but nothing listens on port 81.
  refused->Connect(drell_base::SocketAddress(IP("99.0.0.5"), 81));
  ss_.SetBlackhole(IP("99.0.0.6"));
  std::unique_ptr<drell_base::AsyncSocket> lost(ss_.CreateAsyncSocket(AF_INET, SOCK_STREAM));
  StreamEnds lost_ends;
  lost->SignalConnectEvent.connect(&lost_ends, &StreamEnds::OnConnect);
  lost->SignalCloseEvent.connect(&lost_ends, &StreamEnds::OnClose);
  lost->Connect(drell_base::SocketAddress(IP("99.0.0.6"), 80));
  // One minute of virtual time, long enough to show that the lost connect ends in neither a
  // connection nor an error.
  thread_.ProcessMessages(60000);
  EXPECT_EQ(ECONNREFUSED, refused_ends.closed_error);
  EXPECT_EQ(0, lost_ends.connected + lost_ends.closed);
}

}  // namespace
