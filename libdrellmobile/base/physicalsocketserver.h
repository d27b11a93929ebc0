// The socket server of every thread made without one: creates operating-system
// sockets and runs the thread's one blocking wait, a poll() loop over every
// registered dispatcher and a wake-up descriptor. poll(), not select(): select
// is undefined for descriptors above 1023 on Linux.
//
// Waits follow plat::Clock: under a virtual clock a timed Wait ends when the
// clock is advanced past its end, never by real time (the server listens to
// the clock and rechecks the time whenever it moves). A switch between real
// and virtual time ends a running Wait, so the caller recomputes its delays.
//
// Everything but WakeUp and the POSIX signal catcher runs on the owning
// thread. The dispatcher list is guarded by a recursive lock, so event
// handlers may add and remove dispatchers.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "libdrellmobile/base/criticalsection.h"
#include "libdrellmobile/base/dispatcher.h"
#include "libdrellmobile/base/socketserver.h"

namespace drell_base {

class PhysicalSocketServer;
class PosixSignalDispatcher;
class Signaler;

// A dispatcher over an eventfd that any thread can signal; the wait loop
// drains it.
class EventDispatcher : public Dispatcher {
 public:
  explicit EventDispatcher(PhysicalSocketServer* ss);
  ~EventDispatcher() override;

  virtual void Signal();

  uint32_t GetRequestedEvents() override;
  void OnPreEvent(uint32_t ff) override;
  void OnEvent(uint32_t ff, int err) override;
  int GetDescriptor() override;
  bool IsDescriptorClosed() override;

 private:
  PhysicalSocketServer* ss_;
  int fd_;
  // Written under crit_; read without it on the fast path of Signal.
  std::atomic<bool> fSignaled_;
  CriticalSection crit_;
};

class PhysicalSocketServer : public SocketServer {
 public:
  PhysicalSocketServer();
  ~PhysicalSocketServer() override;

  Socket* CreateSocket(int type) override;
  Socket* CreateSocket(int family, int type) override;
  AsyncSocket* CreateAsyncSocket(int type) override;
  AsyncSocket* CreateAsyncSocket(int family, int type) override;

  // A registered, non-blocking socket over an existing descriptor.
  AsyncSocket* WrapSocket(int s);

  void SetMessageQueue(MessageQueue* queue) override;
  bool Wait(int cms, bool process_io) override;
  bool WaitFrom(int64_t measuredNanos, int cms, bool process_io) override;
  void WakeUp() override;

  void Add(Dispatcher* dispatcher);
  void Remove(Dispatcher* dispatcher);

  // Runs `handler` on the waiting thread when `signum` arrives. SIG_DFL and
  // SIG_IGN restore that disposition.
  typedef void (*PosixSignalHandler)(int);
  virtual bool SetPosixSignalHandler(int signum, PosixSignalHandler handler);

  size_t dispatcher_count_for_testing();

 private:
  friend class Signaler;

  std::unique_ptr<PosixSignalDispatcher> signal_dispatcher_;
  std::vector<Dispatcher*> dispatchers_;
  std::unique_ptr<Signaler> signal_wakeup_;
  // Signalled when plat::Clock moves; makes a wait recheck its end time
  // without ending it.
  std::unique_ptr<EventDispatcher> clock_wakeup_;
  CriticalSection crit_;
  bool fWait_;
  uint64_t clock_listener_;
};

}  // namespace drell_base
