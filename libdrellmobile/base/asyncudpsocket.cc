#include "libdrellmobile/base/asyncudpsocket.h"

namespace drell_base {

static const size_t kUdpBufSize = 65536;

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
