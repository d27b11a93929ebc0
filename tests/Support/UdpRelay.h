// One leg of an impaired UDP path on loopback: listens on a free port of
// 127.0.0.1 and forwards every datagram to a target port there after a
// fixed delay, dropping every n-th one (counted from the first), so that a
// test knows exactly what loss and delay the path had. Two legs per
// direction and component make a path between two RTP endpoints.
//
// Runs one thread of its own; the counters may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace rellix::test {

class UdpRelay {
 public:
  // `dropEvery` 0 drops nothing; 20 drops the 20th, 40th, ... datagram.
  UdpRelay(uint16_t targetPort, int64_t delayNanos, uint32_t dropEvery);
  ~UdpRelay();
  UdpRelay(const UdpRelay&) = delete;
  UdpRelay& operator=(const UdpRelay&) = delete;

  uint16_t port() const { return port_; }
  int64_t received() const { return received_.load(); }
  int64_t dropped() const { return dropped_.load(); }

 private:
  struct State;
  void Run();

  uint16_t port_ = 0;
  std::unique_ptr<State> state_;
  std::atomic<int64_t> received_{0};
  std::atomic<int64_t> dropped_{0};
  std::thread thread_;
};

}  // namespace rellix::test
