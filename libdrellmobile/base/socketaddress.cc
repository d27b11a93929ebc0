/*
 * Keeps a host name, an IP and a port together, compares and prints them, and converts to and from
 * the system's sockaddr forms. The text and IP setters decide which of name and IP is meaningful,
 * and the literal_ flag they set steers HostText and IsUnresolvedIP. No name lookup happens here:
 * text that doesn't parse as an IP is just stored.
 */
#include "libdrellmobile/base/socketaddress.h"

#include <arpa/inet.h>

#include <cstring>

namespace drell_base {

SocketAddress::SocketAddress() { Clear(); }

SocketAddress::SocketAddress(const std::string& hostname, int port) : port_(0), scope_id_(0), literal_(false) {
  SetIP(hostname);
  SetPort(port);
}

SocketAddress::SocketAddress(const IPAddress& ip, int port) : port_(0), scope_id_(0), literal_(false) {
  SetIP(ip);
  SetPort(port);
}

SocketAddress::SocketAddress(uint32_t ip_as_host_order_integer, int port)
    : SocketAddress(IPAddress(ip_as_host_order_integer), port) {}

void SocketAddress::Clear() {
  hostname_.clear();
  ip_ = IPAddress();
  port_ = 0;
  scope_id_ = 0;
  literal_ = false;
}

bool SocketAddress::IsNil() const { return hostname_.empty() && IPIsUnspec(ip_) && port_ == 0; }

void SocketAddress::SetIP(const std::string& hostname) {
  hostname_ = hostname;
  literal_ = ParseIPAddress(hostname, &ip_);
  // A failed parse must leave no earlier IP behind, or the new name would look resolved to the old
  // address.
  if (!literal_) ip_ = IPAddress();
  scope_id_ = 0;
}

void SocketAddress::SetIP(const IPAddress& ip) {
  // Drops the name, unlike SetResolvedIP, which keeps it beside the IP found for it.
  hostname_.clear();
  literal_ = false;
  ip_ = ip;
  scope_id_ = 0;
}

// Keeps the low 16 bits only: 65537 is stored as 1.
void SocketAddress::SetPort(int port) { port_ = static_cast<uint16_t>(port); }

bool SocketAddress::IsUnresolvedIP() const { return IPIsUnspec(ip_) && !literal_ && !hostname_.empty(); }

std::string SocketAddress::HostText() const {
  if (!hostname_.empty() && !literal_) return hostname_;
  std::string text = ip_.ToString();
  // Brackets keep the colons of an IPv6 address apart from the one ToString puts before the port,
  // as in [::1]:80.
  if (ip_.family() == AF_INET6) {
    text.insert(text.begin(), '[');
    text.push_back(']');
  }
  return text;
}

std::string SocketAddress::PortAsString() const { return std::to_string(port_); }

std::string SocketAddress::ToString() const { return HostText() + ":" + PortAsString(); }

std::ostream& operator<<(std::ostream& os, const SocketAddress& addr) { return os << addr.ToString(); }

bool SocketAddress::SameIP(const SocketAddress& other) const {
  if (!(ip_ == other.ip_)) return false;
  // Such an IP doesn't identify a host by itself, so the names decide. With any other IP the names
  // are ignored.
  if (IPIsAny(ip_)) return hostname_ == other.hostname_;
  return true;
}

bool SocketAddress::operator==(const SocketAddress& other) const { return SameIP(other) && port_ == other.port_; }

// Orders by the same fields that operator== compares, so equal addresses are never less than each
// other in ordered containers. The scope id takes part in neither.
bool SocketAddress::operator<(const SocketAddress& other) const {
  if (!(ip_ == other.ip_)) return ip_ < other.ip_;
  if (IPIsAny(ip_) && hostname_ != other.hostname_) return hostname_ < other.hostname_;
  return port_ < other.port_;
}

size_t SocketAddress::ToSockAddr(sockaddr_storage* saddr) const {
  // Also zeroes fields not set below, such as the IPv6 flow info.
  std::memset(saddr, 0, sizeof(*saddr));
  if (ip_.family() == AF_INET) {
    sockaddr_in* s = reinterpret_cast<sockaddr_in*>(saddr);
    s->sin_family = AF_INET;
    s->sin_addr = ip_.ipv4_address();
    s->sin_port = htons(port_);
    return sizeof(sockaddr_in);
  }
  if (ip_.family() == AF_INET6) {
    sockaddr_in6* s = reinterpret_cast<sockaddr_in6*>(saddr);
    s->sin6_family = AF_INET6;
    s->sin6_addr = ip_.ipv6_address();
    s->sin6_port = htons(port_);
    s->sin6_scope_id = static_cast<uint32_t>(scope_id_);
    return sizeof(sockaddr_in6);
  }
  return 0;
}

// Returns false for a null `out` or a family other than IPv4 and IPv6, leaving `out` untouched.
bool SocketAddressFromSockAddr(const sockaddr_storage& saddr, SocketAddress* out) {
  if (!out) return false;
  if (saddr.ss_family == AF_INET) {
    const sockaddr_in* s = reinterpret_cast<const sockaddr_in*>(&saddr);
    *out = SocketAddress(IPAddress(s->sin_addr), ntohs(s->sin_port));
    return true;
  }
  if (saddr.ss_family == AF_INET6) {
    const sockaddr_in6* s = reinterpret_cast<const sockaddr_in6*>(&saddr);
    *out = SocketAddress(IPAddress(s->sin6_addr), ntohs(s->sin6_port));
    // Must follow the assignment, since the constructor resets the scope id to 0.
    out->SetScopeID(static_cast<int>(s->sin6_scope_id));
    return true;
  }
  return false;
}

}  // namespace drell_base
