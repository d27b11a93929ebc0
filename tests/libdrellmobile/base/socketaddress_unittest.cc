/*
 * Pins down how IP and socket addresses are parsed, printed, compared, classified and converted to
 * and from the system's sockaddr form. Most inputs go through one helper that parses a text
 * literal and reports a failure with that text.
 */
#include "libdrellmobile/base/socketaddress.h"

#include <gtest/gtest.h>

namespace drell_base {
namespace {

// Uses EXPECT because the fatal ASSERT macros need a function returning void; after a bad literal
// the test goes on with whatever the address then holds.
IPAddress Ip(const char* text) {
  IPAddress ip;
  EXPECT_TRUE(ParseIPAddress(text, &ip)) << text;
  return ip;
}

TEST(SocketAddressTest, LiteralsNamesAndPrinting) {
  SocketAddress literal("192.168.1.1", 5222);
  EXPECT_TRUE(literal.literal());
  EXPECT_TRUE(literal.IsPrivateIP());
  EXPECT_FALSE(literal.IsUnresolvedIP());
  EXPECT_EQ(literal.ToString(), "192.168.1.1:5222");

  SocketAddress named("chat.example.com", 5222);
  EXPECT_TRUE(IPIsUnspec(named.ipaddr()));
  EXPECT_TRUE(named.IsUnresolvedIP());
  EXPECT_EQ(named.ToString(), "chat.example.com:5222");

  EXPECT_EQ(SocketAddress(Ip("::1"), 443).ToString(), "[::1]:443");
  EXPECT_TRUE(SocketAddress().IsNil());
}

TEST(SocketAddressTest, EqualityAndOrdering) {
  // Unresolved addresses (unspecified IPs) with different names are equal;
  // names decide only when both IPs are the any-address.
  EXPECT_EQ(SocketAddress("a.example", 80), SocketAddress("b.example", 80));
  SocketAddress anyA(Ip("0.0.0.0"), 80), anyB(Ip("0.0.0.0"), 80);
  EXPECT_EQ(anyA, anyB);
  EXPECT_NE(SocketAddress(Ip("10.0.0.1"), 80), SocketAddress(Ip("10.0.0.1"), 81));
  // The IP outranks the port: 99 is greater than 1, yet the lower IP comes first.
  EXPECT_TRUE(SocketAddress(Ip("10.0.0.1"), 99) < SocketAddress(Ip("10.0.0.2"), 1));
  // The family outranks the value, so the highest IPv4 address still sorts before the all-zero
  // IPv6 one.
  EXPECT_TRUE(Ip("255.255.255.255") < Ip("::"));
}

TEST(SocketAddressTest, SockAddrRoundTrip) {
  for (const char* text : {"127.0.0.1", "::1", "fe80::1"}) {
    SocketAddress addr(Ip(text), 4000);
    // IPv4 gets 0 because sockaddr_in has no scope field, so another value could not survive the
    // round trip.
    addr.SetScopeID(addr.family() == AF_INET6 ? 3 : 0);
    sockaddr_storage storage;
    size_t len = addr.ToSockAddr(&storage);
    EXPECT_EQ(len, addr.family() == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    SocketAddress back;
    ASSERT_TRUE(SocketAddressFromSockAddr(storage, &back));
    EXPECT_EQ(back, addr);
    EXPECT_EQ(back.scope_id(), addr.scope_id());
  }
  sockaddr_storage storage;
  // Without an address family there is no structure to fill, and the reported length is 0.
  EXPECT_EQ(SocketAddress().ToSockAddr(&storage), 0u);
}

TEST(IPAddressTest, PredicatesMasksAndPrecedence) {
  EXPECT_EQ(TruncateIPAddress(Ip("192.168.1.77"), 24), Ip("192.168.1.0"));
  EXPECT_EQ(TruncateIPAddress(Ip("2001:db8::1"), 0), Ip("::"));
  // A prefix longer than the 32 bits of IPv4 leaves the address whole, while the negative one
  // below yields an unspecified address.
  EXPECT_EQ(TruncateIPAddress(Ip("10.1.2.3"), 40), Ip("10.1.2.3"));
  EXPECT_TRUE(IPIsUnspec(TruncateIPAddress(Ip("10.1.2.3"), -1)));
  EXPECT_EQ(MaskPrefixLength(Ip("255.255.255.0")), 24);
  // Four full groups of 16 bits make 64.
  EXPECT_EQ(MaskPrefixLength(Ip("ffff:ffff:ffff:ffff::")), 64);
  EXPECT_TRUE(IPIsLoopback(Ip("127.0.0.1")));
  EXPECT_FALSE(IPIsLoopback(Ip("127.0.0.2")));
  EXPECT_TRUE(IPIsPrivate(Ip("172.16.5.4")));
  EXPECT_FALSE(IPIsPrivate(Ip("172.32.0.1")));
  EXPECT_TRUE(IPIsPrivate(Ip("fe80::1")));
  EXPECT_TRUE(IPIsAny(Ip("::")));
  struct Row {
    const char* ip;
    int precedence;
  };
  const Row rows[] = {{"8.8.8.8", 30}, {"::1", 60},    {"fd00::1", 50}, {"::ffff:1.2.3.4", 30}, {"2002::1", 20},
                      {"2001::1", 10}, {"::1.2.3.4", 1}, {"fec0::1", 1}, {"3ffe::1", 1},         {"2a00::1", 40}};
  for (const Row& row : rows) EXPECT_EQ(IPAddressPrecedence(Ip(row.ip)), row.precedence) << row.ip;
  EXPECT_EQ(IPAddressPrecedence(IPAddress()), 0);
  IPAddress out;
  EXPECT_FALSE(ParseIPAddress("not an ip", &out));
  // A failed parse must leave the output unspecified.
  EXPECT_TRUE(IPIsUnspec(out));
}

}  // namespace
}  // namespace drell_base
