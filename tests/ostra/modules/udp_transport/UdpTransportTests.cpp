#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ostra/modules/udp_transport/udp_transport_impl.h"
#include "tests/Support/Latch.h"

namespace ostra {
namespace {

// Two consecutive free UDP ports on the loopback of the family.
uint16_t FreePortPair(int family) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int s = socket(family, SOCK_DGRAM, 0);
    SocketAddress a{};
    socklen_t len;
    if (family == AF_INET6) {
      a.in6.sin6_family = AF_INET6;
      a.in6.sin6_addr = in6addr_loopback;
      len = sizeof(a.in6);
    } else {
      a.in4.sin_family = AF_INET;
      a.in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof(a.in4);
    }
    bind(s, &a.sa, len);
    getsockname(s, &a.sa, &len);
    const uint16_t port = ntohs(family == AF_INET6 ? a.in6.sin6_port : a.in4.sin_port);
    close(s);
    if (port % 2 != 0 || port > 65000) continue;
    int t = socket(family, SOCK_DGRAM, 0);
    if (family == AF_INET6) {
      a.in6.sin6_port = htons(port + 1);
    } else {
      a.in4.sin_port = htons(port + 1);
    }
    const bool free = bind(t, &a.sa, len) == 0;
    close(t);
    if (free) return port;
  }
  return 0;
}

class Sink : public UdpTransportData {
 public:
  void IncomingRTPPacket(const int8_t* data, const int32_t len, const char* ip, const uint16_t port) override {
    std::lock_guard<std::mutex> lock(mutex_);
    rtp.emplace_back(reinterpret_cast<const char*>(data), len);
    fromIp = ip;
    fromPort = port;
    rtpLatch.set();
  }
  void IncomingRTCPPacket(const int8_t* data, const int32_t len, const char* ip, const uint16_t port) override {
    std::lock_guard<std::mutex> lock(mutex_);
    rtcp.emplace_back(reinterpret_cast<const char*>(data), len);
    fromIp = ip;
    fromPort = port;
    rtcpLatch.set();
  }
  std::vector<std::string> Rtp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtp;
  }
  std::vector<std::string> Rtcp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtcp;
  }

  std::mutex mutex_;
  std::vector<std::string> rtp, rtcp;
  std::string fromIp;
  uint16_t fromPort = 0;
  rellix::test::Latch rtpLatch, rtcpLatch;
};

struct TransportDeleter {
  void operator()(UdpTransport* t) const { UdpTransport::Destroy(t); }
};
using TransportPtr = std::unique_ptr<UdpTransport, TransportDeleter>;

TransportPtr MakeTransport(int id) {
  uint8_t threads = 1;
  return TransportPtr(UdpTransport::Create(id, threads));
}

TEST(UdpTransportAddressTest, CheckTable) {
  struct Case {
    const char* address;
    bool ipV6;
    bool valid;
  };
  const Case cases[] = {
      {"192.168.1.10", false, true},
      {"0.0.0.0", false, true},
      {"255.255.255.255", false, true},
      {"1.2.999.4", false, false},
      {"1.2.3.4567", false, false},
      {"1.2.3.x", false, false},
      {"1.2.3.256", false, false},
      {"a.2.3.4", false, false},
      {"1.2.3", false, false},
      {"1.2.3.4.5", false, false},
      {"", false, false},
      {"::1", true, true},
      {"fe80::1:2:3:4", true, true},
      {"2001:db8:0:0:0:0:2:1", true, true},
      {"::ffff:1.2.3.4", true, true},
      {"::ffff:1.2.3.x", true, false},
      {"::ffff:1.2.3", true, false},
      {"1::2::3", true, false},
      {"12345::1", true, false},
      {"1.2.3.4", true, false},
      {"g::1", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.valid, UdpTransportImpl::IsIpAddressValid(c.address, c.ipV6)) << c.address << " v6=" << c.ipV6;
  }
}

TEST(UdpTransportTest, ReceiveSocketsTakeRtpPortPlusOneAndDeliverBoth) {
  const uint16_t port = FreePortPair(AF_INET);
  ASSERT_NE(0, port);
  TransportPtr receiver = MakeTransport(1);
  TransportPtr sender = MakeTransport(2);
  Sink sink;
  ASSERT_EQ(0, receiver->InitializeReceiveSockets(&sink, port, "127.0.0.1"));
  char ip[64];
  char mc[64];
  uint16_t rtpPort = 0, rtcpPort = 0;
  receiver->ReceiveSocketInformation(ip, rtpPort, rtcpPort, mc);
  EXPECT_EQ(port, rtpPort);
  EXPECT_EQ(port + 1, rtcpPort);
  EXPECT_STREQ("127.0.0.1", ip);
  ASSERT_EQ(0, receiver->StartReceiving(8));
  EXPECT_TRUE(receiver->Receiving());

  // The receiver holds the port on this host: the sender sends from source ports.
  const uint16_t sourcePort = FreePortPair(AF_INET);
  ASSERT_EQ(0, sender->InitializeSourcePorts(sourcePort));
  ASSERT_EQ(0, sender->InitializeSendSockets("127.0.0.1", port));
  EXPECT_TRUE(sender->SendSocketsInitialized());
  uint16_t srcRtp = 0, srcRtcp = 0;
  sender->SourcePorts(srcRtp, srcRtcp);
  EXPECT_EQ(sourcePort, srcRtp);
  EXPECT_EQ(sourcePort + 1, srcRtcp);
  const char rtp[] = "rtp-packet";
  const char rtcp[] = "rtcp-packet";
  EXPECT_EQ(static_cast<int>(sizeof(rtp)), sender->SendPacket(0, rtp, sizeof(rtp)));
  ASSERT_TRUE(sink.rtpLatch.wait(std::chrono::seconds(5)));
  EXPECT_EQ(std::string(rtp, sizeof(rtp)), sink.Rtp().front());
  EXPECT_EQ(static_cast<int>(sizeof(rtcp)), sender->SendRTCPPacket(0, rtcp, sizeof(rtcp)));
  ASSERT_TRUE(sink.rtcpLatch.wait(std::chrono::seconds(5)));
  EXPECT_EQ(std::string(rtcp, sizeof(rtcp)), sink.Rtcp().front());
  EXPECT_EQ("127.0.0.1", sink.fromIp);
}

TEST(UdpTransportTest, SendWithoutSocketsBindsTheDestinationPort) {
  const uint16_t port = FreePortPair(AF_INET);
  ASSERT_NE(0, port);
  TransportPtr sender = MakeTransport(2);
  ASSERT_EQ(0, sender->InitializeSendSockets("127.0.0.1", port));
  EXPECT_FALSE(sender->ReceiveSocketsInitialized());
  const char data[] = "hello";
  EXPECT_EQ(static_cast<int>(sizeof(data)), sender->SendPacket(0, data, sizeof(data)));
  EXPECT_TRUE(sender->ReceiveSocketsInitialized()) << "a receive socket was made for the send";
  char ip[64];
  char mc[64];
  uint16_t rtpPort = 0, rtcpPort = 0;
  sender->ReceiveSocketInformation(ip, rtpPort, rtcpPort, mc);
  EXPECT_EQ(port, rtpPort) << "bound on the destination port";
}

TEST(UdpTransportTest, IpV6BindsAndSendsWithItsOwnAddressLength) {
  const uint16_t port = FreePortPair(AF_INET6);
  if (port == 0) GTEST_SKIP() << "no IPv6 loopback here";
  TransportPtr receiver = MakeTransport(1);
  TransportPtr sender = MakeTransport(2);
  ASSERT_EQ(0, receiver->EnableIpV6());
  ASSERT_EQ(0, sender->EnableIpV6());
  EXPECT_TRUE(receiver->IpV6Enabled());
  Sink sink;
  ASSERT_EQ(0, receiver->InitializeReceiveSockets(&sink, port, "::1"));
  ASSERT_EQ(0, receiver->StartReceiving(8));
  ASSERT_EQ(0, sender->InitializeSourcePorts(FreePortPair(AF_INET6)));
  ASSERT_EQ(0, sender->InitializeSendSockets("::1", port));
  const char data[] = "over-ipv6";
  EXPECT_EQ(static_cast<int>(sizeof(data)), sender->SendPacket(0, data, sizeof(data)));
  ASSERT_TRUE(sink.rtpLatch.wait(std::chrono::seconds(5)));
  EXPECT_EQ(std::string(data, sizeof(data)), sink.Rtp().front());
  EXPECT_EQ("::1", sink.fromIp);
}

TEST(UdpTransportTest, PortAndAddressFilters) {
  const uint16_t port = FreePortPair(AF_INET);
  const uint16_t sourcePort = FreePortPair(AF_INET);
  ASSERT_NE(0, port);
  TransportPtr receiver = MakeTransport(1);
  Sink sink;
  ASSERT_EQ(0, receiver->InitializeReceiveSockets(&sink, port, "127.0.0.1"));
  ASSERT_EQ(0, receiver->StartReceiving(8));
  ASSERT_EQ(0, receiver->SetFilterPorts(0, 6001));
  uint16_t rtpFilter = 1, rtcpFilter = 1;
  receiver->FilterPorts(rtpFilter, rtcpFilter);
  EXPECT_EQ(0, rtpFilter);
  EXPECT_EQ(6001, rtcpFilter);

  TransportPtr sender = MakeTransport(2);
  ASSERT_EQ(0, sender->InitializeSourcePorts(sourcePort));
  ASSERT_EQ(0, sender->InitializeSendSockets("127.0.0.1", port));
  const char rtcp[] = "blocked";
  ASSERT_GT(sender->SendRTCPPacket(0, rtcp, sizeof(rtcp)), 0);
  const char rtp[] = "passes";
  ASSERT_GT(sender->SendPacket(0, rtp, sizeof(rtp)), 0);
  ASSERT_TRUE(sink.rtpLatch.wait(std::chrono::seconds(5)));
  EXPECT_EQ(sourcePort, sink.fromPort);
  // RTP came through after the RTCP packet: the RTCP one was dropped.
  EXPECT_TRUE(sink.Rtcp().empty());

  char filterIp[64];
  EXPECT_EQ(-1, receiver->FilterIP(filterIp)) << "no filter yet";
  ASSERT_EQ(0, receiver->SetFilterIP("127.0.0.2"));
  ASSERT_EQ(0, receiver->FilterIP(filterIp));
  EXPECT_STREQ("127.0.0.2", filterIp);
  EXPECT_EQ(-1, receiver->SetFilterIP("1.2.3.x"));
  EXPECT_EQ(UdpTransport::FILTER_ERROR, receiver->LastError());
  ASSERT_EQ(0, receiver->SetFilterPorts(0, 0));
  const char other[] = "wrong-host";
  ASSERT_GT(sender->SendRTCPPacket(0, other, sizeof(other)), 0);
  ASSERT_FALSE(sink.rtcpLatch.wait(std::chrono::milliseconds(300))) << "blocked by the address filter";
  ASSERT_EQ(0, receiver->SetFilterIP(nullptr));
  ASSERT_GT(sender->SendRTCPPacket(0, other, sizeof(other)), 0);
  EXPECT_TRUE(sink.rtcpLatch.wait(std::chrono::seconds(5)));
}

TEST(UdpTransportTest, TypeOfServiceAndRefusals) {
  TransportPtr t = MakeTransport(1);
  EXPECT_EQ(-1, t->SetToS(46, true));
  EXPECT_EQ(UdpTransport::kSocketInvalid, t->LastError()) << "no sockets yet";
  Sink sink;
  EXPECT_EQ(-1, t->InitializeReceiveSockets(&sink, 0));
  EXPECT_EQ(UdpTransport::kPortInvalid, t->LastError());
  EXPECT_EQ(-1, t->InitializeReceiveSockets(&sink, 5000, "1.2.3.x"));
  EXPECT_EQ(UdpTransport::kIpAddressInvalid, t->LastError());
  EXPECT_EQ(-1, t->InitializeSendSockets("1.2.999.4", 5000));
  EXPECT_EQ(UdpTransport::kIpAddressInvalid, t->LastError());
  EXPECT_FALSE(t->SendSocketsInitialized());
  EXPECT_EQ(-1, t->StartReceiving(8));
  EXPECT_EQ(UdpTransport::kStartReceiveError, t->LastError());

  const uint16_t port = FreePortPair(AF_INET);
  ASSERT_EQ(0, t->InitializeReceiveSockets(&sink, port, "127.0.0.1"));
  EXPECT_EQ(-1, t->SetToS(64, true));
  EXPECT_EQ(UdpTransport::kTosInvalid, t->LastError());
  ASSERT_EQ(0, t->SetToS(46, true));
  int32_t dscp = 0;
  bool useSockOpt = false;
  t->ToS(dscp, useSockOpt);
  EXPECT_EQ(46, dscp);
  EXPECT_TRUE(useSockOpt);
  EXPECT_EQ(-1, t->SetToS(10, false)) << "switching the method needs ToS off first";
  EXPECT_EQ(-1, t->SetPCP(3));
  EXPECT_EQ(UdpTransport::kPcpError, t->LastError());
  EXPECT_EQ(-1, t->SetPCP(8));
  EXPECT_EQ(-1, t->EnableIpV6());
  EXPECT_EQ(UdpTransport::kIpVersion6Error, t->LastError());
  EXPECT_EQ(100, t->TimeUntilNextProcess());
}

}  // namespace
}  // namespace ostra

namespace ostra {
namespace {

TEST(UdpTransportTest, MulticastDestinationNeedsSockets) {
  TransportPtr t = MakeTransport(1);
  EXPECT_EQ(-1, t->InitializeSendSockets("239.1.2.3", 5004));
  EXPECT_EQ(UdpTransport::kSocketInvalid, t->LastError());
  Sink sink;
  ASSERT_EQ(0, t->InitializeReceiveSockets(&sink, FreePortPair(AF_INET), "127.0.0.1"));
  ASSERT_EQ(0, t->InitializeSendSockets("239.1.2.3", 5004));
  char ip[64];
  uint16_t rtp = 0, rtcp = 0;
  t->SendSocketInformation(ip, rtp, rtcp);
  EXPECT_STREQ("239.1.2.3", ip);
  EXPECT_EQ(5004, rtp);
  EXPECT_EQ(5005, rtcp);
}

}  // namespace
}  // namespace ostra
