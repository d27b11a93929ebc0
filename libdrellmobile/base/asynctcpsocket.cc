#include "libdrellmobile/base/asynctcpsocket.h"

#include <cerrno>
#include <cstring>

namespace drell_base {

static const size_t kBufSize = AsyncTCPSocket::kMaxPacketSize + 2;

AsyncTCPSocket::AsyncTCPSocket(AsyncSocket* socket, bool listen)
    : socket_(socket), listen_(listen), inbuf_(new char[kBufSize]), outbuf_(new char[kBufSize]),
      insize_(kBufSize), inpos_(0), outsize_(kBufSize), outpos_(0) {
  socket_->SignalConnectEvent.connect(this, &AsyncTCPSocket::OnConnectEvent);
  socket_->SignalReadEvent.connect(this, &AsyncTCPSocket::OnReadEvent);
  socket_->SignalWriteEvent.connect(this, &AsyncTCPSocket::OnWriteEvent);
  socket_->SignalCloseEvent.connect(this, &AsyncTCPSocket::OnCloseEvent);
  if (listen_) socket_->Listen(5);
}

AsyncTCPSocket::~AsyncTCPSocket() { *alive_ = false; }

AsyncPacketSocket::State AsyncTCPSocket::GetState() const {
  switch (socket_->GetState()) {
    case Socket::CS_CLOSED:
      return STATE_CLOSED;
    case Socket::CS_CONNECTING:
      return listen_ ? STATE_BOUND : STATE_CONNECTING;
    case Socket::CS_CONNECTED:
      return STATE_CONNECTED;
  }
  return STATE_CLOSED;
}

int AsyncTCPSocket::Send(const void* pv, size_t cb) {
  if (cb > kMaxPacketSize) {
    socket_->SetError(EMSGSIZE);
    return -1;
  }
  // The rest of an earlier frame is still going out: this packet is not
  // taken, and the caller must know it was not sent.
  if (outpos_) {
    socket_->SetError(EWOULDBLOCK);
    return -1;
  }
  outbuf_[0] = static_cast<char>((cb >> 8) & 0xFF);
  outbuf_[1] = static_cast<char>(cb & 0xFF);
  std::memcpy(outbuf_.get() + 2, pv, cb);
  outpos_ = cb + 2;

  int res = Flush();
  if (res <= 0) {
    // Nothing of the frame went out: drop it whole.
    outpos_ = 0;
    return res;
  }
  // The rest of a partly sent frame goes out on the next write event.
  return static_cast<int>(cb);
}

int AsyncTCPSocket::SendTo(const void* pv, size_t cb, const SocketAddress& addr) {
  if (addr == GetRemoteAddress()) return Send(pv, cb);
  socket_->SetError(ENOTCONN);
  return -1;
}

int AsyncTCPSocket::Flush() {
  int res = socket_->Send(outbuf_.get(), outpos_);
  if (res <= 0) return res;
  if (static_cast<size_t>(res) <= outpos_) {
    outpos_ -= static_cast<size_t>(res);
  } else {
    return -1;
  }
  if (outpos_ > 0) std::memmove(outbuf_.get(), outbuf_.get() + res, outpos_);
  return res;
}

void AsyncTCPSocket::OnConnectEvent(AsyncSocket*) { SignalConnect(this); }

void AsyncTCPSocket::OnReadEvent(AsyncSocket* socket) {
  if (listen_) {
    SocketAddress address;
    AsyncSocket* new_socket = socket->Accept(&address);
    if (!new_socket) return;
    // Accepted connections are plain: no pseudo-TLS framing.
    AsyncTCPSocket* packet_socket = new AsyncTCPSocket(new_socket, false);
    SignalNewConnection(this, packet_socket);
    // Bytes that came with the connection are read at once.
    new_socket->SignalReadEvent(new_socket);
    return;
  }

  int len = socket_->Recv(inbuf_.get() + inpos_, insize_ - inpos_);
  if (len < 0) return;
  inpos_ += static_cast<size_t>(len);

  SocketAddress remote_addr(GetRemoteAddress());
  std::shared_ptr<bool> alive = alive_;
  while (inpos_ >= 2) {
    size_t pkt_len = (static_cast<uint8_t>(inbuf_[0]) << 8) | static_cast<uint8_t>(inbuf_[1]);
    if (inpos_ < pkt_len + 2) break;
    SignalReadPacket(this, inbuf_.get() + 2, pkt_len, remote_addr);
    if (!*alive) return;
    inpos_ -= pkt_len + 2;
    if (inpos_ > 0) std::memmove(inbuf_.get(), inbuf_.get() + pkt_len + 2, inpos_);
  }
  if (inpos_ >= insize_) inpos_ = 0;
}

void AsyncTCPSocket::OnWriteEvent(AsyncSocket*) {
  if (outpos_ > 0) Flush();
}

void AsyncTCPSocket::OnCloseEvent(AsyncSocket*, int error) { SignalClose(this, error); }

}  // namespace drell_base
