// A socket that never blocks the thread: readiness arrives as signals.
// AsyncSocketAdapter wraps another asynchronous socket (owned) and passes its
// operations and events through, so that TLS, proxy and framing layers can
// stack over a physical socket.
//
// Owned and used on the thread that runs its socket server.
#pragma once

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/socket.h"

namespace drell_base {

class AsyncSocket : public Socket {
 public:
  sigslot::signal1<AsyncSocket*> SignalReadEvent;
  sigslot::signal1<AsyncSocket*> SignalWriteEvent;
  sigslot::signal1<AsyncSocket*> SignalConnectEvent;
  sigslot::signal2<AsyncSocket*, int> SignalCloseEvent;
};

class AsyncSocketAdapter : public AsyncSocket, public sigslot::has_slots<> {
 public:
  // Takes ownership of `socket` (may be null until Attach).
  explicit AsyncSocketAdapter(AsyncSocket* socket) : socket_(nullptr) { Attach(socket); }
  ~AsyncSocketAdapter() override { delete socket_; }

  SocketAddress GetLocalAddress() const override { return socket_->GetLocalAddress(); }
  SocketAddress GetRemoteAddress() const override { return socket_->GetRemoteAddress(); }
  int Bind(const SocketAddress& addr) override { return socket_->Bind(addr); }
  int Connect(const SocketAddress& addr) override { return socket_->Connect(addr); }
  int Send(const void* pv, size_t cb) override { return socket_->Send(pv, cb); }
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr) override { return socket_->SendTo(pv, cb, addr); }
  int Recv(void* pv, size_t cb) override { return socket_->Recv(pv, cb); }
  int RecvFrom(void* pv, size_t cb, SocketAddress* paddr) override { return socket_->RecvFrom(pv, cb, paddr); }
  int Listen(int backlog) override { return socket_->Listen(backlog); }
  AsyncSocket* Accept(SocketAddress* paddr) override { return socket_->Accept(paddr); }
  int Close() override { return socket_->Close(); }
  int GetError() const override { return socket_->GetError(); }
  void SetError(int error) override { socket_->SetError(error); }
  ConnState GetState() const override { return socket_->GetState(); }
  int EstimateMTU(uint16_t* mtu) override { return socket_->EstimateMTU(mtu); }
  int GetOption(Option opt, int* value) override { return socket_->GetOption(opt, value); }
  int SetOption(Option opt, int value) override { return socket_->SetOption(opt, value); }

 protected:
  void Attach(AsyncSocket* socket) {
    socket_ = socket;
    if (socket_) {
      socket_->SignalConnectEvent.connect(this, &AsyncSocketAdapter::OnConnectEvent);
      socket_->SignalReadEvent.connect(this, &AsyncSocketAdapter::OnReadEvent);
      socket_->SignalWriteEvent.connect(this, &AsyncSocketAdapter::OnWriteEvent);
      socket_->SignalCloseEvent.connect(this, &AsyncSocketAdapter::OnCloseEvent);
    }
  }

  virtual void OnConnectEvent(AsyncSocket*) { SignalConnectEvent(this); }
  virtual void OnReadEvent(AsyncSocket*) { SignalReadEvent(this); }
  virtual void OnWriteEvent(AsyncSocket*) { SignalWriteEvent(this); }
  virtual void OnCloseEvent(AsyncSocket*, int err) { SignalCloseEvent(this, err); }

  AsyncSocket* socket_;
};

}  // namespace drell_base
