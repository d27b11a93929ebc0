// Loopback UDP ports for peer programs that listen where a session
// description tells them: a free even port whose odd neighbour (RTCP) is
// free too, and whether a peer has bound a port yet.
//
// Plain functions; any thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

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

// Whether some process listens on the UDP port, read from the kernel's
// table so that looking never takes the port from the peer about to bind it.
inline bool UdpPortBound(int port) {
  char wanted[8];
  std::snprintf(wanted, sizeof(wanted), ":%04X ", static_cast<unsigned>(port));
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    // "  sl  local_address rem_address ...": the local address is the second field.
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t local = line.find_first_not_of(' ', colon + 1);
    if (local == std::string::npos) continue;
    const size_t end = line.find(' ', local);
    if (end == std::string::npos) continue;
    const std::string address = line.substr(local, end - local + 1);
    if (address.size() > 6 && address.compare(address.size() - 6, 6, wanted) == 0) return true;
  }
  return false;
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
