// A loopback TCP relay for clients that make their own system calls (libcurl
// under the URL loading layer): it forwards every connection to a server on
// loopback and, once armed, spoils the n-th chunk it forwards (counted over
// both directions and every connection since arm()): it resets both ends,
// stops forwarding on that connection (the peers hear nothing more, nor a
// close), or passes half the chunk and then closes both ends cleanly. A
// fault is applied once; later chunks and connections pass untouched.
//
// Runs one thread of its own; arm(), disarm() and the counters may be used
// from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace rellix::test {

class FaultyRelay {
 public:
  enum class Fault { Reset, Stall, Truncate };

  // Listens on a free port of 127.0.0.1 and forwards to `targetPort` there.
  explicit FaultyRelay(int targetPort);
  ~FaultyRelay();
  FaultyRelay(const FaultyRelay&) = delete;
  FaultyRelay& operator=(const FaultyRelay&) = delete;

  int port() const { return port_; }

  // The `n`-th chunk (1-based) from now on gets `fault`; counts restart.
  void arm(Fault fault, int64_t n);
  // Everything passes; counts restart.
  void disarm();

  // Since the last arm() or disarm().
  int64_t chunks() const { return chunks_.load(); }
  int64_t connections() const { return connections_.load(); }
  bool faulted() const { return faulted_.load(); }

 private:
  struct State;
  void run();

  int port_ = 0;
  std::unique_ptr<State> state_;
  std::atomic<int64_t> chunks_{0};
  std::atomic<int64_t> connections_{0};
  std::atomic<bool> faulted_{false};
  std::atomic<int64_t> armedAt_{0};
  std::atomic<int> fault_{0};
  std::thread thread_;
};

const char* describeFault(FaultyRelay::Fault fault);

}  // namespace rellix::test
