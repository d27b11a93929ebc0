// Loopback UDP ports for peer programs that listen where a session
// description tells them: a free even port whose odd neighbour (RTCP) is
// free too. Whether a peer has bound one yet: UdpPortBound in GstLaunch.h,
// which reads the kernel's table rather than taking the port to look.
//
// Plain functions; any thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace rellix::test {

inline bool UdpPortFree(int port) {
  const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (probe < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  ::close(probe);
  return free;
}

// -1 when none was found.
inline int FreeUdpPortPair() {
  constexpr int kAttempts = 100;
  constexpr int kHighestPort = 65000;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    ::close(fd);
    if (!bound) continue;
    const int port = ntohs(addr.sin_port);
    if (port % 2 != 0 || port > kHighestPort) continue;
    if (UdpPortFree(port) && UdpPortFree(port + 1)) return port;
  }
  return -1;
}

}  // namespace rellix::test
