// A family-tagged IP address (IPv4 or IPv6, or unspecified) with the
// predicates and orderings the transport layer relies on.
//
// Plain value type; no thread affinity.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

struct addrinfo;

namespace drell_base {

class IPAddress {
 public:
  IPAddress() : family_(AF_UNSPEC) { std::memset(&u_, 0, sizeof(u_)); }
  explicit IPAddress(const in_addr& ip4) : family_(AF_INET) {
    std::memset(&u_, 0, sizeof(u_));
    u_.ip4 = ip4;
  }
  explicit IPAddress(const in6_addr& ip6) : family_(AF_INET6) { u_.ip6 = ip6; }
  // From a host-order IPv4 number.
  explicit IPAddress(uint32_t ip_in_host_byte_order);

  int family() const { return family_; }
  in_addr ipv4_address() const { return u_.ip4; }
  in6_addr ipv6_address() const { return u_.ip6; }
  // The IPv4 address as a host-order number; 0 for other families.
  uint32_t v4AsHostOrder() const;

  bool operator==(const IPAddress& other) const;
  bool operator!=(const IPAddress& other) const { return !(*this == other); }
  bool operator<(const IPAddress& other) const;

  // Numeric text; "" for the unspecified family.
  std::string ToString() const;

 private:
  int family_;
  union {
    in_addr ip4;
    in6_addr ip6;
  } u_;
};

std::ostream& operator<<(std::ostream& os, const IPAddress& ip);

bool ParseIPAddress(const std::string& str, IPAddress* out);
bool IPAddressFromAddrInfo(const struct addrinfo* info, IPAddress* out);
bool IPIsUnspec(const IPAddress& ip);
bool IPIsAny(const IPAddress& ip);
bool IPIsLoopback(const IPAddress& ip);
bool IPIsPrivate(const IPAddress& ip);
IPAddress TruncateIPAddress(const IPAddress& ip, int length);
int MaskPrefixLength(const IPAddress& mask);
int IPAddressPrecedence(const IPAddress& ip);

}  // namespace drell_base
