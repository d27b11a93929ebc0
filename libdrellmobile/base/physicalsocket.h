// Operating-system sockets. PhysicalSocket is a plain (blocking unless made
// otherwise) socket over a descriptor; SocketDispatcher is the non-blocking
// kind registered with the physical socket server, whose poll loop turns
// readiness into the AsyncSocket signals.
//
// Owned and used on the thread that runs the socket server.
#pragma once

#include <cstdint>
#include <memory>

#include "libdrellmobile/base/asyncsocket.h"
#include "libdrellmobile/base/dispatcher.h"

namespace drell_base {

class AsyncResolver;
class PhysicalSocketServer;
class SignalThread;

class PhysicalSocket : public AsyncSocket, public sigslot::has_slots<> {
 public:
  explicit PhysicalSocket(PhysicalSocketServer* ss, int s = -1);
  ~PhysicalSocket() override;

  virtual bool Create(int family, int type);

  SocketAddress GetLocalAddress() const override;
  SocketAddress GetRemoteAddress() const override;
  int Bind(const SocketAddress& addr) override;
  int Connect(const SocketAddress& addr) override;
  int Send(const void* pv, size_t cb) override;
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr) override;
  int Recv(void* pv, size_t cb) override;
  int RecvFrom(void* pv, size_t cb, SocketAddress* paddr) override;
  int Listen(int backlog) override;
  AsyncSocket* Accept(SocketAddress* paddr) override;
  int Close() override;
  int GetError() const override { return error_; }
  void SetError(int error) override { error_ = error; }
  ConnState GetState() const override { return state_; }
  int EstimateMTU(uint16_t* mtu) override;
  int GetOption(Option opt, int* value) override;
  int SetOption(Option opt, int value) override;

 protected:
  int DoConnect(const SocketAddress& addr);
  void UpdateLastError();
  // Completion of the resolver a Connect to a host name started.
  void OnResolveResult(SignalThread* thread);

  PhysicalSocketServer* ss_;
  int s_;
  uint8_t enabled_events_;
  bool udp_;
  int error_;
  ConnState state_;
  AsyncResolver* resolver_;
};

class SocketDispatcher : public Dispatcher, public PhysicalSocket {
 public:
  explicit SocketDispatcher(PhysicalSocketServer* ss);
  // Wraps an existing descriptor (an accepted connection).
  SocketDispatcher(int s, PhysicalSocketServer* ss);
  ~SocketDispatcher() override;

  // Wraps the descriptor given at construction: registers, non-blocking.
  bool Initialize();
  bool Create(int family, int type) override;

  int GetDescriptor() override { return s_; }
  bool IsDescriptorClosed() override;
  uint32_t GetRequestedEvents() override { return enabled_events_; }
  void OnPreEvent(uint32_t ff) override;
  void OnEvent(uint32_t ff, int err) override;
  int Close() override;

 private:
  // A handler may delete the socket from inside one of its signals; later
  // events of the same delivery must then not touch it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace drell_base
