#include "libdrellmobile/base/asyncudpsocket.h"

#include <sys/socket.h>

namespace drell_base {

static const size_t kUdpBufSize = 65536;

AsyncUDPSocket* AsyncUDPSocket::Create(SocketFactory* factory, const SocketAddress& bind_address) {
  AsyncSocket* socket = factory->CreateAsyncSocket(bind_address.family(), SOCK_DGRAM);
  if (!socket) return nullptr;
  if (socket->Bind(bind_address) < 0) {
    delete socket;
    return nullptr;
  }
  return new AsyncUDPSocket(socket);
}

AsyncUDPSocket::AsyncUDPSocket(AsyncSocket* socket) : socket_(socket), buf_(new char[kUdpBufSize]), size_(kUdpBufSize) {
  socket_->SignalReadEvent.connect(this, &AsyncUDPSocket::OnReadEvent);
}

AsyncUDPSocket::~AsyncUDPSocket() {}

void AsyncUDPSocket::OnReadEvent(AsyncSocket*) {
  SocketAddress remote_addr;
  int len = socket_->RecvFrom(buf_.get(), size_, &remote_addr);
  if (len < 0) return;  // dropped; the next read event tries again
  SignalReadPacket(this, buf_.get(), static_cast<size_t>(len), remote_addr);
}

}  // namespace drell_base
