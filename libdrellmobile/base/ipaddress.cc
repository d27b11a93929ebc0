#include "libdrellmobile/base/ipaddress.h"

#include <arpa/inet.h>
#include <netdb.h>

namespace drell_base {
namespace {

bool IsPrefix(const in6_addr& addr, const uint8_t* prefix, int bits) {
  int bytes = bits / 8;
  if (std::memcmp(addr.s6_addr, prefix, bytes) != 0) return false;
  int rest = bits % 8;
  if (rest == 0) return true;
  uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
  return (addr.s6_addr[bytes] & mask) == (prefix[bytes] & mask);
}

const uint8_t kV4MappedPrefix[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
const uint8_t k6To4Prefix[] = {0x20, 0x02};
const uint8_t kTeredoPrefix[] = {0x20, 0x01, 0x00, 0x00};
const uint8_t kV4CompatibilityPrefix[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kSiteLocalPrefix[] = {0xFE, 0xC0};
const uint8_t k6BonePrefix[] = {0x3F, 0xFE};
const uint8_t kUniqueLocalPrefix[] = {0xFC};

uint32_t WordAt(const in6_addr& a, int i) {
  uint32_t w;
  std::memcpy(&w, a.s6_addr + 4 * i, 4);
  return ntohl(w);
}

int CountTrailingZeros(uint32_t n) {
  if (n == 0) return 32;
  int c = 0;
  while ((n & 1) == 0) {
    n >>= 1;
    ++c;
  }
  return c;
}

}  // namespace

IPAddress::IPAddress(uint32_t ip_in_host_byte_order) : family_(AF_INET) {
  std::memset(&u_, 0, sizeof(u_));
  u_.ip4.s_addr = htonl(ip_in_host_byte_order);
}

uint32_t IPAddress::v4AsHostOrder() const { return family_ == AF_INET ? ntohl(u_.ip4.s_addr) : 0; }

bool IPAddress::operator==(const IPAddress& other) const {
  if (family_ != other.family_) return false;
  if (family_ == AF_INET) return std::memcmp(&u_.ip4, &other.u_.ip4, sizeof(u_.ip4)) == 0;
  if (family_ == AF_INET6) return std::memcmp(&u_.ip6, &other.u_.ip6, sizeof(u_.ip6)) == 0;
  return family_ == AF_UNSPEC;
}

bool IPAddress::operator<(const IPAddress& other) const {
  if (family_ != other.family_) {
    if (family_ == AF_UNSPEC) return true;
    if (family_ == AF_INET && other.family_ == AF_INET6) return true;
    return false;
  }
  if (family_ == AF_INET) return v4AsHostOrder() < other.v4AsHostOrder();
  if (family_ == AF_INET6) return std::memcmp(&u_.ip6, &other.u_.ip6, 16) < 0;
  return false;
}

std::string IPAddress::ToString() const {
  if (family_ != AF_INET && family_ != AF_INET6) return std::string();
  char buf[INET6_ADDRSTRLEN] = {0};
  const void* src = family_ == AF_INET ? static_cast<const void*>(&u_.ip4) : static_cast<const void*>(&u_.ip6);
  if (!inet_ntop(family_, src, buf, sizeof(buf))) return std::string();
  return std::string(buf);
}

std::ostream& operator<<(std::ostream& os, const IPAddress& ip) { return os << ip.ToString(); }

bool ParseIPAddress(const std::string& str, IPAddress* out) {
  if (!out) return false;
  in_addr addr4;
  if (inet_pton(AF_INET, str.c_str(), &addr4) > 0) {
    *out = IPAddress(addr4);
    return true;
  }
  in6_addr addr6;
  if (inet_pton(AF_INET6, str.c_str(), &addr6) > 0) {
    *out = IPAddress(addr6);
    return true;
  }
  *out = IPAddress();
  return false;
}

bool IPAddressFromAddrInfo(const struct addrinfo* info, IPAddress* out) {
  if (!info || !info->ai_addr || !out) return false;
  if (info->ai_addr->sa_family == AF_INET) {
    *out = IPAddress(reinterpret_cast<const sockaddr_in*>(info->ai_addr)->sin_addr);
    return true;
  }
  if (info->ai_addr->sa_family == AF_INET6) {
    *out = IPAddress(reinterpret_cast<const sockaddr_in6*>(info->ai_addr)->sin6_addr);
    return true;
  }
  return false;
}

bool IPIsUnspec(const IPAddress& ip) { return ip.family() == AF_UNSPEC; }

bool IPIsAny(const IPAddress& ip) {
  if (ip.family() == AF_INET) return ip.v4AsHostOrder() == 0;
  if (ip.family() == AF_INET6) return ip == IPAddress(in6addr_any);
  return false;
}

bool IPIsLoopback(const IPAddress& ip) {
  if (ip.family() == AF_INET) return ip.v4AsHostOrder() == INADDR_LOOPBACK;
  if (ip.family() == AF_INET6) return ip == IPAddress(in6addr_loopback);
  return false;
}

bool IPIsPrivate(const IPAddress& ip) {
  if (ip.family() == AF_INET) {
    uint32_t v = ip.v4AsHostOrder();
    return (v >> 24) == 10 || (v >> 24) == 127 || (v >> 20) == ((172 << 4) | 1) || (v >> 16) == ((169 << 8) | 254) ||
           (v >> 16) == ((192 << 8) | 168);
  }
  if (ip.family() == AF_INET6) {
    in6_addr a = ip.ipv6_address();
    return (a.s6_addr[0] == 0xFE && a.s6_addr[1] == 0x80) || IPIsLoopback(ip);
  }
  return false;
}

IPAddress TruncateIPAddress(const IPAddress& ip, int length) {
  if (length < 0) return IPAddress();
  if (ip.family() == AF_INET) {
    if (length >= 32) return ip;
    if (length == 0) return IPAddress(static_cast<uint32_t>(0));
    uint32_t mask = 0xFFFFFFFFu << (32 - length);
    return IPAddress(ip.v4AsHostOrder() & mask);
  }
  if (ip.family() == AF_INET6) {
    if (length >= 128) return ip;
    in6_addr a = ip.ipv6_address();
    for (int i = 0; i < 16; ++i) {
      int bits = length - 8 * i;
      if (bits >= 8) continue;
      if (bits <= 0) {
        a.s6_addr[i] = 0;
      } else {
        a.s6_addr[i] &= static_cast<uint8_t>(0xFF << (8 - bits));
      }
    }
    return IPAddress(a);
  }
  return IPAddress();
}

int MaskPrefixLength(const IPAddress& mask) {
  uint32_t words[4];
  int count;
  if (mask.family() == AF_INET) {
    words[0] = mask.v4AsHostOrder();
    count = 1;
  } else if (mask.family() == AF_INET6) {
    in6_addr a = mask.ipv6_address();
    for (int i = 0; i < 4; ++i) words[i] = WordAt(a, i);
    count = 4;
  } else {
    return 0;
  }
  int length = 0;
  for (int i = 0; i < count; ++i) {
    if (words[i] == 0xFFFFFFFFu) {
      length += 32;
      continue;
    }
    if (words[i] != 0) length += 32 - CountTrailingZeros(words[i]);
    break;
  }
  return length;
}

int IPAddressPrecedence(const IPAddress& ip) {
  if (ip.family() == AF_INET) return 30;
  if (ip.family() != AF_INET6) return 0;
  in6_addr a = ip.ipv6_address();
  if (IPIsLoopback(ip)) return 60;
  if (IsPrefix(a, kUniqueLocalPrefix, 7)) return 50;
  if (IsPrefix(a, kV4MappedPrefix, 96)) return 30;
  if (IsPrefix(a, k6To4Prefix, 16)) return 20;
  if (IsPrefix(a, kTeredoPrefix, 32)) return 10;
  if (IsPrefix(a, kV4CompatibilityPrefix, 96)) return 1;
  if (IsPrefix(a, kSiteLocalPrefix, 10)) return 1;
  if (IsPrefix(a, k6BonePrefix, 16)) return 1;
  return 40;
}

}  // namespace drell_base
