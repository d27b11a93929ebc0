// A packet socket over a datagram socket: one datagram is one packet.
//
// Used on the signaling thread, which runs its socket server.
#pragma once

#include <memory>

#include "libdrellmobile/base/asyncpacketsocket.h"
#include "libdrellmobile/base/asyncsocket.h"

namespace drell_base {

class AsyncUDPSocket : public AsyncPacketSocket {
 public:
  // Takes ownership of `socket`.
  explicit AsyncUDPSocket(AsyncSocket* socket);
  ~AsyncUDPSocket() override;

  SocketAddress GetLocalAddress() const override { return socket_->GetLocalAddress(); }
  SocketAddress GetRemoteAddress() const override { return socket_->GetRemoteAddress(); }
  int Send(const void* pv, size_t cb) override { return socket_->Send(pv, cb); }
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr) override { return socket_->SendTo(pv, cb, addr); }
  int Close() override { return socket_->Close(); }
  State GetState() const override { return STATE_BOUND; }
  int GetOption(Socket::Option opt, int* value) override { return socket_->GetOption(opt, value); }
  int SetOption(Socket::Option opt, int value) override { return socket_->SetOption(opt, value); }
  int GetError() const override { return socket_->GetError(); }
  void SetError(int error) override { socket_->SetError(error); }

 private:
  void OnReadEvent(AsyncSocket* socket);

  std::unique_ptr<AsyncSocket> socket_;
  std::unique_ptr<char[]> buf_;
  size_t size_;
};

}  // namespace drell_base
