// A packet socket over a stream socket (possibly a chain of adapters): each
// packet is framed by a 16-bit big-endian length. A listening one accepts
// connections and hands them out as new packet sockets.
//
// Used on the signaling thread, which runs its socket server.
#pragma once

#include <memory>

#include "libdrellmobile/base/asyncpacketsocket.h"
#include "libdrellmobile/base/asyncsocket.h"

namespace drell_base {

class AsyncTCPSocket : public AsyncPacketSocket {
 public:
  static const size_t kMaxPacketSize = 65535;

  // Takes ownership of `socket`; a listening one calls Listen(5).
  AsyncTCPSocket(AsyncSocket* socket, bool listen);
  ~AsyncTCPSocket() override;

  SocketAddress GetLocalAddress() const override { return socket_->GetLocalAddress(); }
  SocketAddress GetRemoteAddress() const override { return socket_->GetRemoteAddress(); }
  // Packets over 65535 bytes fail with EMSGSIZE. While an earlier frame is
  // still partly unsent a new packet is not taken: -1 with EWOULDBLOCK.
  int Send(const void* pv, size_t cb) override;
  // Only to the connected peer; any other address fails with ENOTCONN.
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr) override;
  int Close() override { return socket_->Close(); }
  State GetState() const override;
  int GetOption(Socket::Option opt, int* value) override { return socket_->GetOption(opt, value); }
  int SetOption(Socket::Option opt, int value) override { return socket_->SetOption(opt, value); }
  int GetError() const override { return socket_->GetError(); }
  void SetError(int error) override { socket_->SetError(error); }

 private:
  int Flush();
  void OnConnectEvent(AsyncSocket* socket);
  void OnReadEvent(AsyncSocket* socket);
  void OnWriteEvent(AsyncSocket* socket);
  void OnCloseEvent(AsyncSocket* socket, int error);

  std::unique_ptr<AsyncSocket> socket_;
  bool listen_;
  std::unique_ptr<char[]> inbuf_, outbuf_;
  size_t insize_, inpos_, outsize_, outpos_;
  // A receiver may delete the socket from inside SignalReadPacket; the rest
  // of that read must then not touch it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace drell_base
