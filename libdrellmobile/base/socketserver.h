// The one blocking wait of a thread: waits for socket events (dispatching
// them when asked) until a time passes or WakeUp is called. A message queue
// waits here, so one wait serves sockets, timers and posted work.
//
// Owned by its thread; only WakeUp may be called from another thread.
#pragma once

#include <cstdint>

#include "libdrellmobile/base/socketfactory.h"

namespace drell_base {

class MessageQueue;

class SocketServer : public SocketFactory {
 public:
  static constexpr int kForever = -1;

  // Tells the server which queue runs it.
  virtual void SetMessageQueue(MessageQueue* queue) = 0;
  // Waits up to `cms` milliseconds (kForever for no limit); dispatches socket
  // events when `process_io` is set. False when the wait itself failed.
  virtual bool Wait(int cms, bool process_io) = 0;
  // The same wait, for a caller that worked `cms` out from the clock reading
  // `measuredNanos` (whole milliseconds of the monotonic clock): the wait
  // ends at that reading plus `cms`, so a clock move between the caller's
  // look and the wait shortens the wait instead of being lost. A server
  // that can't tell the difference waits `cms` from now.
  virtual bool WaitFrom(int64_t measuredNanos, int cms, bool process_io) {
    (void)measuredNanos;
    return Wait(cms, process_io);
  }
  // Ends a running Wait early; callable from any thread.
  virtual void WakeUp() = 0;
};

}  // namespace drell_base
