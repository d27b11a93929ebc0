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

#include <atomic>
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

// -1 when none was found. Taken below the kernel's range of ephemeral
// ports (32768 and up here), from which every socket bound to port 0 gets
// its port: a port picked from that range can be handed to another test's
// socket before the peer has bound it.
inline int FreeUdpPortPair() {
  constexpr int kAttempts = 200;
  constexpr int kLowestPort = 20000;
  constexpr int kPairs = 6000;  // up to 31999
  static std::atomic<unsigned> sequence{0};
  // Spread over the range by process and by call, so that tests started
  // together seldom try the same pair.
  const unsigned start = static_cast<unsigned>(::getpid()) * 2654435761u + sequence.fetch_add(1) * 7919u;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int port = kLowestPort + 2 * static_cast<int>((start + static_cast<unsigned>(attempt) * 104729u) % kPairs);
    if (UdpPortFree(port) && UdpPortFree(port + 1)) return port;
  }
  return -1;
}

}  // namespace rellix::test
