/*
 * Wraps a system socket, keeping the last errno in error_ and the events still wanted in
 * enabled_events_. The socket server polls for those bits and reports through OnPreEvent and
 * OnEvent, which clears a bit before it signals; Recv, Accept or a blocked Send can set it again.
 * Connect goes straight to DoConnect for an IP address, or by way of a resolver and
 * OnResolveResult for a host name. SocketDispatcher adds registration with the server,
 * non-blocking mode and the signals.
 */
#include "libdrellmobile/base/physicalsocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "libdrellmobile/base/asyncresolver.h"
#include "libdrellmobile/base/physicalsocketserver.h"

namespace drell_base {

PhysicalSocket::PhysicalSocket(PhysicalSocketServer* ss, int s)
    : ss_(ss), s_(s), enabled_events_(0), udp_(false), error_(0), state_(s == -1 ? CS_CLOSED : CS_CONNECTED),
      resolver_(nullptr) {
  if (s_ != -1) {
    enabled_events_ = DE_READ | DE_WRITE;
    int type = SOCK_STREAM;
    socklen_t len = sizeof(type);
    // An adopted descriptor doesn't bring its type along, so the system is asked. udp_ later
    // decides how read errors and end of stream are treated.
    if (getsockopt(s_, SOL_SOCKET, SO_TYPE, &type, &len) == 0) udp_ = (type == SOCK_DGRAM);
  }
}

PhysicalSocket::~PhysicalSocket() { PhysicalSocket::Close(); }

// errno isn't reset by a call that succeeds, so error_ means something only after a failure.
void PhysicalSocket::UpdateLastError() { error_ = errno; }

bool PhysicalSocket::Create(int family, int type) {
  Close();
  s_ = ::socket(family, type, 0);
  udp_ = (type == SOCK_DGRAM);
  UpdateLastError();
  // A datagram socket can be used at once; a stream gets its events from DoConnect or Listen.
  if (udp_) enabled_events_ = DE_READ | DE_WRITE;
  return s_ != -1;
}

SocketAddress PhysicalSocket::GetLocalAddress() const {
  sockaddr_storage addr_storage = {};
  socklen_t addrlen = sizeof(addr_storage);
  SocketAddress address;
  if (getsockname(s_, reinterpret_cast<sockaddr*>(&addr_storage), &addrlen) == 0) {
    SocketAddressFromSockAddr(addr_storage, &address);
  }
  return address;
}

SocketAddress PhysicalSocket::GetRemoteAddress() const {
  sockaddr_storage addr_storage = {};
  socklen_t addrlen = sizeof(addr_storage);
  SocketAddress address;
  if (getpeername(s_, reinterpret_cast<sockaddr*>(&addr_storage), &addrlen) == 0) {
    SocketAddressFromSockAddr(addr_storage, &address);
  }
  return address;
}

int PhysicalSocket::Bind(const SocketAddress& addr) {
  sockaddr_storage addr_storage;
  size_t len = addr.ToSockAddr(&addr_storage);
  int err = ::bind(s_, reinterpret_cast<sockaddr*>(&addr_storage), static_cast<socklen_t>(len));
  UpdateLastError();
  return err;
}

int PhysicalSocket::Connect(const SocketAddress& addr) {
  // One connect at a time: Close() puts the state back to CS_CLOSED and so allows another.
  if (state_ != CS_CLOSED) {
    SetError(EALREADY);
    return -1;
  }
  if (addr.IsUnresolvedIP()) {
    // Resolve on a worker thread first; the connect continues on completion.
    resolver_ = new AsyncResolver();
    resolver_->set_address(addr);
    resolver_->SignalWorkDone.connect(this, &PhysicalSocket::OnResolveResult);
    resolver_->Start();
    state_ = CS_CONNECTING;
    // Zero says only that the lookup is under way; if it fails, SignalCloseEvent reports that
    // later.
    return 0;
  }
  return DoConnect(addr);
}

void PhysicalSocket::OnResolveResult(SignalThread* thread) {
  if (thread != resolver_) return;
  // Copied out before Close(), which lets go of the resolver and may overwrite error_.
  int error = resolver_->error();
  if (error == 0) {
    error = DoConnect(resolver_->address());
  } else {
    Close();
  }
  if (error) {
    error_ = error;
    SignalCloseEvent(this, error_);
  }
}

int PhysicalSocket::DoConnect(const SocketAddress& addr) {
  if (s_ == -1 && !Create(addr.family(), SOCK_STREAM)) return -1;
  sockaddr_storage addr_storage;
  size_t len = addr.ToSockAddr(&addr_storage);
  int err = ::connect(s_, reinterpret_cast<sockaddr*>(&addr_storage), static_cast<socklen_t>(len));
  UpdateLastError();
  if (err == 0) {
    // Done at once: DE_CONNECT isn't requested, so no connect signal follows.
    state_ = CS_CONNECTED;
  } else if (IsBlockingError(error_)) {
    // A non-blocking connect normally lands here with EINPROGRESS. When the descriptor turns
    // writable, the server reports DE_CONNECT and OnPreEvent sets CS_CONNECTED.
    state_ = CS_CONNECTING;
    enabled_events_ |= DE_CONNECT;
  } else {
    return -1;
  }
  enabled_events_ |= DE_READ | DE_WRITE;
  return 0;
}

int PhysicalSocket::Send(const void* pv, size_t cb) {
  // MSG_NOSIGNAL: a peer that went away must not kill the process.
  int sent = static_cast<int>(::send(s_, pv, cb, MSG_NOSIGNAL));
  UpdateLastError();
  if (sent < 0 && IsBlockingError(error_)) enabled_events_ |= DE_WRITE;
  return sent;
}

int PhysicalSocket::SendTo(const void* pv, size_t cb, const SocketAddress& addr) {
  sockaddr_storage addr_storage;
  size_t len = addr.ToSockAddr(&addr_storage);
  int sent = static_cast<int>(::sendto(s_, pv, cb, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr_storage),
                                       static_cast<socklen_t>(len)));
  UpdateLastError();
  if (sent < 0 && IsBlockingError(error_)) enabled_events_ |= DE_WRITE;
  return sent;
}

int PhysicalSocket::Recv(void* pv, size_t cb) {
  int received = static_cast<int>(::recv(s_, pv, cb, 0));
  if (received == 0 && cb != 0) {
    // The peer closed: report "would block" and let the close arrive through
    // the loop as a close event.
    enabled_events_ |= DE_READ;
    SetError(EWOULDBLOCK);
    return -1;
  }
  UpdateLastError();
  bool success = received >= 0 || IsBlockingError(error_);
  // On a datagram socket an error can stem from one earlier packet, such as an ICMP refusal, so
  // reading stays enabled. On a stream a hard error doesn't set DE_READ again.
  if (udp_ || success) enabled_events_ |= DE_READ;
  return received;
}

int PhysicalSocket::RecvFrom(void* pv, size_t cb, SocketAddress* paddr) {
  sockaddr_storage addr_storage = {};
  socklen_t addr_len = sizeof(addr_storage);
  int received =
      static_cast<int>(::recvfrom(s_, pv, cb, 0, reinterpret_cast<sockaddr*>(&addr_storage), &addr_len));
  UpdateLastError();
  if (received >= 0 && paddr) SocketAddressFromSockAddr(addr_storage, paddr);
  bool success = received >= 0 || IsBlockingError(error_);
  if (udp_ || success) enabled_events_ |= DE_READ;
  return received;
}

int PhysicalSocket::Listen(int backlog) {
  int err = ::listen(s_, backlog);
  UpdateLastError();
  if (err == 0) {
    // CS_CONNECTING also stands for listening, which makes a Connect on this socket fail with
    // EALREADY.
    state_ = CS_CONNECTING;
    enabled_events_ |= DE_ACCEPT;
  }
  return err;
}

AsyncSocket* PhysicalSocket::Accept(SocketAddress* paddr) {
  sockaddr_storage addr_storage = {};
  socklen_t addr_len = sizeof(addr_storage);
  int s = ::accept(s_, reinterpret_cast<sockaddr*>(&addr_storage), &addr_len);
  UpdateLastError();
  if (s == -1) return nullptr;
  // OnEvent cleared DE_ACCEPT before it signalled; without this line no further connection would
  // be announced.
  enabled_events_ |= DE_ACCEPT;
  if (paddr) SocketAddressFromSockAddr(addr_storage, paddr);
  // The new socket is registered and non-blocking even when this one is a plain PhysicalSocket.
  return ss_->WrapSocket(s);
}

int PhysicalSocket::Close() {
  if (resolver_) {
    resolver_->Destroy(false);
    resolver_ = nullptr;
    // A connect still resolving ends here, descriptor or not.
    state_ = CS_CLOSED;
  }
  if (s_ == -1) return 0;
  int err = ::close(s_);
  UpdateLastError();
  s_ = -1;
  state_ = CS_CLOSED;
  // A later Create() must not inherit the event bits of the old descriptor.
  enabled_events_ = 0;
  return err;
}

int PhysicalSocket::EstimateMTU(uint16_t* mtu) {
  (void)mtu;
  SocketAddress addr = GetRemoteAddress();
  SetError(addr.IsAnyIP() ? ENOTCONN : EINVAL);
  return -1;
}

namespace {

bool TranslateOption(Socket::Option opt, int* slevel, int* sopt) {
  switch (opt) {
    case Socket::OPT_RCVBUF:
      *slevel = SOL_SOCKET;
      *sopt = SO_RCVBUF;
      return true;
    case Socket::OPT_SNDBUF:
      *slevel = SOL_SOCKET;
      *sopt = SO_SNDBUF;
      return true;
    case Socket::OPT_NODELAY:
      *slevel = IPPROTO_TCP;
      *sopt = TCP_NODELAY;
      return true;
  }
  return false;
}

}  // namespace

int PhysicalSocket::GetOption(Option opt, int* value) {
  int slevel;
  int sopt;
  if (!TranslateOption(opt, &slevel, &sopt)) return -1;
  socklen_t optlen = sizeof(*value);
  int ret = ::getsockopt(s_, slevel, sopt, value, &optlen);
  UpdateLastError();
  return ret;
}

int PhysicalSocket::SetOption(Option opt, int value) {
  int slevel;
  int sopt;
  if (!TranslateOption(opt, &slevel, &sopt)) return -1;
  int ret = ::setsockopt(s_, slevel, sopt, &value, sizeof(value));
  UpdateLastError();
  return ret;
}

//------------------------------------------------------------------
// SocketDispatcher

SocketDispatcher::SocketDispatcher(PhysicalSocketServer* ss) : PhysicalSocket(ss) {}

SocketDispatcher::SocketDispatcher(int s, PhysicalSocketServer* ss) : PhysicalSocket(ss, s) {}

// OnEvent holds its own reference to the flag and can still read it once the object is gone. The
// base destructor then finds s_ at -1 and has no descriptor left to close.
SocketDispatcher::~SocketDispatcher() {
  *alive_ = false;
  SocketDispatcher::Close();
}

bool SocketDispatcher::Initialize() {
  ss_->Add(this);
  // Reading the flags first keeps the others as they are. A blocking descriptor could stall the
  // whole loop in a single call.
  fcntl(s_, F_SETFL, fcntl(s_, F_GETFL, 0) | O_NONBLOCK);
  return true;
}

bool SocketDispatcher::Create(int family, int type) {
  if (!PhysicalSocket::Create(family, type)) return false;
  return Initialize();
}

bool SocketDispatcher::IsDescriptorClosed() {
  // A datagram socket has no end of stream, and the peek reads 0 for an
  // empty datagram, which anyone may send: it would close the socket.
  if (udp_) return s_ == -1;
  char ch;
  // MSG_PEEK leaves the byte for the real Recv. A result of 0 is end of stream; "would block"
  // falls to the default case and counts as open.
  ssize_t res = ::recv(s_, &ch, 1, MSG_PEEK);
  if (res > 0) return false;
  if (res == 0) return true;
  switch (errno) {
    case EBADF:
    case ECONNRESET:
      return true;
    default:
      return false;
  }
}

// Runs before OnEvent, so a handler that asks GetState() already sees the new state.
void SocketDispatcher::OnPreEvent(uint32_t ff) {
  if ((ff & DE_CONNECT) != 0) state_ = CS_CONNECTED;
  if ((ff & DE_CLOSE) != 0) state_ = CS_CLOSED;
}

void SocketDispatcher::OnEvent(uint32_t ff, int err) {
  std::shared_ptr<bool> alive = alive_;
  if ((ff & DE_CONNECT) != 0) {
    enabled_events_ &= ~DE_CONNECT;
    SignalConnectEvent(this);
    if (!*alive) return;
  }
  if ((ff & DE_ACCEPT) != 0) {
    enabled_events_ &= ~DE_ACCEPT;
    SignalReadEvent(this);
    if (!*alive) return;
  }
  if ((ff & DE_READ) != 0) {
    // Cleared before the signal because the handler's Recv sets it again; clearing afterwards
    // would wipe that out and stop the reading. A handler that doesn't read gets no more read
    // events until something calls Recv.
    enabled_events_ &= ~DE_READ;
    SignalReadEvent(this);
    if (!*alive) return;
  }
  if ((ff & DE_WRITE) != 0) {
    enabled_events_ &= ~DE_WRITE;
    SignalWriteEvent(this);
    if (!*alive) return;
  }
  // Close comes last, so the other signals of the same delivery are heard before it.
  if ((ff & DE_CLOSE) != 0) {
    enabled_events_ = 0;
    SignalCloseEvent(this, err);
  }
}

int SocketDispatcher::Close() {
  if (s_ == -1) return PhysicalSocket::Close();  // may still end a resolution
  // Unregister first: once closed, the descriptor number can be reused by the system, and the
  // server must not poll it on behalf of this object.
  ss_->Remove(this);
  return PhysicalSocket::Close();
}

}  // namespace drell_base
