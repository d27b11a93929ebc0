// A failing-socket mode for the call stack's sockets: a socket server that
// stands in front of a real one (a thread's physical server, or the virtual
// network) and hands out its sockets wrapped, so that the n-th send or the
// n-th receive (counted over every socket it made, from the last arm())
// fails with an error. A stream socket whose call failed stays failed, as a
// reset connection does; a datagram socket fails that one call.
//
// Waits, wake-ups and the message queue go to the real server: give the
// wrapper to the code under test as its socket factory (a client socket's
// Initialize, a packet-socket factory) on the thread that runs the real
// server. The counters are atomic; arm() may be called from any thread.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>

#include "libdrellmobile/base/socketserver.h"

namespace rellix::test {

class FailingSocketServer : public drell_base::SocketServer {
 public:
  enum class Call { Send, Receive };

  // `real` is not owned and outlives the wrapper and its sockets.
  explicit FailingSocketServer(drell_base::SocketServer* real);
  ~FailingSocketServer() override;
  FailingSocketServer(const FailingSocketServer&) = delete;
  FailingSocketServer& operator=(const FailingSocketServer&) = delete;

  // From now on the `n`-th call (1-based) of `call` fails with `error`.
  // Counts start again at zero.
  void arm(Call call, int64_t n, int error = ECONNRESET);
  // Calls pass through again; counts start again at zero.
  void disarm();
  // Calls of `call` seen since the last arm() or disarm() (a call answering
  // "would block" does not count: nothing was sent or received).
  int64_t count(Call call) const;
  int64_t failures() const;
  static const char* name(Call call);

  // SocketFactory: blocking sockets pass through unwrapped.
  drell_base::Socket* CreateSocket(int type) override;
  drell_base::Socket* CreateSocket(int family, int type) override;
  drell_base::AsyncSocket* CreateAsyncSocket(int type) override;
  drell_base::AsyncSocket* CreateAsyncSocket(int family, int type) override;

  // SocketServer: the real one's.
  void SetMessageQueue(drell_base::MessageQueue* queue) override;
  bool Wait(int cms, bool process_io) override;
  bool WaitFrom(int64_t measuredNanos, int cms, bool process_io) override;
  void WakeUp() override;

  struct State;

 private:
  drell_base::AsyncSocket* wrap(drell_base::AsyncSocket* socket, int type);

  drell_base::SocketServer* real_;
  std::shared_ptr<State> state_;
};

}  // namespace rellix::test
