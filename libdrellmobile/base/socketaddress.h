// A socket endpoint: a host name or a literal IP, with a port. An address
// made from a name stays unresolved (unspecified IP) until the resolver fills
// in its IP.
//
// Plain value type; no thread affinity.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "libdrellmobile/base/ipaddress.h"

namespace drell_base {

class SocketAddress {
 public:
  SocketAddress();
  SocketAddress(const std::string& hostname, int port);
  SocketAddress(const IPAddress& ip, int port);
  // From a host-order IPv4 number.
  SocketAddress(uint32_t ip_as_host_order_integer, int port);
  SocketAddress(const SocketAddress&) = default;
  SocketAddress& operator=(const SocketAddress&) = default;

  void Clear();
  bool IsNil() const;

  void SetIP(const std::string& hostname);
  void SetIP(const IPAddress& ip);
  void SetIP(uint32_t ip_as_host_order_integer) { SetIP(IPAddress(ip_as_host_order_integer)); }
  void SetResolvedIP(const IPAddress& ip) { ip_ = ip; scope_id_ = 0; }
  void SetPort(int port);

  const std::string& hostname() const { return hostname_; }
  const IPAddress& ipaddr() const { return ip_; }
  uint32_t ip() const { return ip_.v4AsHostOrder(); }
  int family() const { return ip_.family(); }
  uint16_t port() const { return port_; }
  int scope_id() const { return scope_id_; }
  void SetScopeID(int id) { scope_id_ = id; }
  bool literal() const { return literal_; }

  bool IsAnyIP() const { return IPIsAny(ip_); }
  bool IsLoopbackIP() const { return IPIsLoopback(ip_); }
  bool IsPrivateIP() const { return IPIsPrivate(ip_); }
  bool IsUnresolvedIP() const;

  std::string HostText() const;
  std::string PortAsString() const;
  std::string ToString() const;

  bool SameIP(const SocketAddress& other) const;
  bool operator==(const SocketAddress& other) const;
  bool operator!=(const SocketAddress& other) const { return !(*this == other); }
  bool operator<(const SocketAddress& other) const;

  // Fills `saddr` (cleared first); returns the length used, 0 when the
  // address has no IP family.
  size_t ToSockAddr(sockaddr_storage* saddr) const;

 private:
  std::string hostname_;
  IPAddress ip_;
  uint16_t port_;
  int scope_id_;
  bool literal_;
};

std::ostream& operator<<(std::ostream& os, const SocketAddress& addr);

bool SocketAddressFromSockAddr(const sockaddr_storage& saddr, SocketAddress* out);

}  // namespace drell_base
