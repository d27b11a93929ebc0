// Address checks and conversions of the socket transport.
#include <arpa/inet.h>

#include <cctype>
#include <cstring>

#include "ostra/modules/udp_transport/udp_transport_impl.h"
#include "ostra/system_wrappers/rw_lock_wrapper.h"

namespace ostra {

namespace {

// Dotted IPv4: exactly three dots, at most 3 characters in each of the
// first three parts, every part made of decimal digits only and at most 255.
bool IsIpV4AddressValid(const char* ipadr, size_t len) {
  if (len == 0 || len > 15) return false;
  int nDots = 0;
  for (size_t i = 0; i < len; ++i) {
    if (ipadr[i] == '.') {
      nDots++;
    } else if (!std::isdigit(static_cast<unsigned char>(ipadr[i]))) {
      // "1.2.3.x" must not pass as 1.2.3.0.
      return false;
    }
  }
  if (nDots != 3) return false;
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    size_t end = start;
    while (end < len && ipadr[end] != '.') end++;
    const size_t partLen = end - start;
    if (part < 3 && partLen > 3) return false;
    int value = 0;
    for (size_t i = start; i < end; ++i) {
      value = value * 10 + (ipadr[i] - '0');
      if (value > 255) return false;
    }
    start = end + 1;
  }
  return true;
}

bool IsIpV6AddressValid(const char* ipadr, size_t len) {
  if (len == 0 || len > 39) return false;
  int nColons = 0;
  int nDubbleColons = 0;
  int nDots = 0;
  size_t lastColonPos = 0;
  for (size_t i = 0; i < len; ++i) {
    const char c = ipadr[i];
    if (c == ':') {
      nColons++;
      if (i > 0 && ipadr[i - 1] == ':') nDubbleColons++;
      lastColonPos = i;
    } else if (c == '.') {
      nDots++;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  if (nColons < 2 || nColons > 7) return false;
  if (nDubbleColons > 1) return false;
  if (nDots != 0 && nDots != 3) return false;
  // Every group of characters between colons has at most 4 characters;
  // the last one may instead be a dotted IPv4 address.
  size_t groupStart = 0;
  for (size_t i = 0; i <= len; ++i) {
    if (i == len || ipadr[i] == ':') {
      const size_t groupLen = i - groupStart;
      const bool isLast = i == len;
      bool hasDot = false;
      for (size_t j = groupStart; j < i; ++j) hasDot |= ipadr[j] == '.';
      if (hasDot) {
        if (!isLast || groupStart != lastColonPos + 1) return false;
        if (groupLen == 0 || !IsIpV4AddressValid(ipadr + groupStart, groupLen)) return false;
      } else if (groupLen > 4) {
        return false;
      }
      groupStart = i + 1;
    }
  }
  return true;
}

}  // namespace

bool UdpTransportImpl::IsIpAddressValid(const char* ipadr, const bool ipV6) {
  if (ipadr == nullptr) return false;
  const size_t len = std::strlen(ipadr);
  return ipV6 ? IsIpV6AddressValid(ipadr, len) : IsIpV4AddressValid(ipadr, len);
}

int32_t UdpTransportImpl::IPAddress(const SocketAddress& address, char* ip, uint32_t& ipSize, uint16_t& sourcePort) {
  char buf[INET6_ADDRSTRLEN] = {0};
  if (address.sa.sa_family == AF_INET) {
    if (inet_ntop(AF_INET, &address.in4.sin_addr, buf, sizeof(buf)) == nullptr) return -1;
    sourcePort = ntohs(address.in4.sin_port);
  } else if (address.sa.sa_family == AF_INET6) {
    if (inet_ntop(AF_INET6, &address.in6.sin6_addr, buf, sizeof(buf)) == nullptr) return -1;
    sourcePort = ntohs(address.in6.sin6_port);
  } else {
    return -1;
  }
  const uint32_t needed = static_cast<uint32_t>(std::strlen(buf));
  if (ipSize == 0) return -1;
  const uint32_t copy = needed < ipSize ? needed : ipSize - 1;
  std::memcpy(ip, buf, copy);
  ip[copy] = '\0';
  ipSize = copy;
  return 0;
}

namespace {
bool SameAddress(const SocketAddress& a, const SocketAddress& b) {
  if (a.sa.sa_family != b.sa.sa_family) return false;
  if (a.sa.sa_family == AF_INET) {
    return a.in4.sin_port == b.in4.sin_port && a.in4.sin_addr.s_addr == b.in4.sin_addr.s_addr;
  }
  if (a.sa.sa_family == AF_INET6) {
    return a.in6.sin6_port == b.in6.sin6_port &&
           std::memcmp(&a.in6.sin6_addr, &b.in6.sin6_addr, sizeof(in6_addr)) == 0;
  }
  return false;
}
}  // namespace

int32_t UdpTransportImpl::IPAddressCached(const SocketAddress& address, char* ip, uint32_t& ipSize,
                                          uint16_t& sourcePort) {
  {
    ReadLockScoped rl(*_cachLock);
    if (_previousIPSize != 0 && SameAddress(address, _previousAddress)) {
      const uint32_t copy = _previousIPSize < ipSize ? _previousIPSize : (ipSize ? ipSize - 1 : 0);
      std::memcpy(ip, _previousIP, copy);
      if (ipSize) ip[copy] = '\0';
      ipSize = copy;
      sourcePort = _previousSourcePort;
      return 0;
    }
  }
  WriteLockScoped wl(*_cachLock);
  uint32_t size = sizeof(_previousIP);
  if (IPAddress(address, _previousIP, size, _previousSourcePort) != 0) return -1;
  _previousIPSize = size;
  _previousAddress = address;
  const uint32_t copy = _previousIPSize < ipSize ? _previousIPSize : (ipSize ? ipSize - 1 : 0);
  std::memcpy(ip, _previousIP, copy);
  if (ipSize) ip[copy] = '\0';
  ipSize = copy;
  sourcePort = _previousSourcePort;
  return 0;
}

}  // namespace ostra
