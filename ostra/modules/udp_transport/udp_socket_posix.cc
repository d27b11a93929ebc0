#include "ostra/modules/udp_transport/udp_socket_posix.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "ostra/modules/udp_transport/udp_socket_manager.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

socklen_t SocketAddressLength(const SocketAddress& address) {
  return address.sa.sa_family == AF_INET6 ? static_cast<socklen_t>(sizeof(sockaddr_in6))
                                          : static_cast<socklen_t>(sizeof(sockaddr_in));
}

UdpSocketWrapper* UdpSocketWrapper::CreateSocket(int32_t id, UdpSocketManager* mgr, CallbackObj obj,
                                                 IncomingSocketCallback cb, bool ipV6Enable, bool /*disableGQOS*/) {
  Trace::Add(kTraceMemory, kTraceTransport, id, "UdpSocketWrapper::CreateSocket");
  UdpSocketPosix* s = new UdpSocketPosix(id, mgr, ipV6Enable);
  if (!s->ValidHandle() || s->GetFd() > 1023) {
    Trace::Add(kTraceError, kTraceTransport, id, "UdpSocketWrapper::CreateSocket failed to initialize socket");
    s->CloseBlocking();
    return nullptr;
  }
  if (!s->SetCallback(obj, cb)) {
    Trace::Add(kTraceError, kTraceTransport, id, "UdpSocketWrapper::CreateSocket failed to ser callback");
    s->CloseBlocking();
    return nullptr;
  }
  return s;
}

UdpSocketPosix::UdpSocketPosix(int32_t id, UdpSocketManager* mgr, bool ipV6Enable)
    : _id(id), _mgr(mgr), _ipV6(ipV6Enable) {
  Trace::Add(kTraceMemory, kTraceTransport, id, "UdpSocketPosix::UdpSocketPosix()");
  _socket = socket(ipV6Enable ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (_socket >= 0) {
    const int flags = fcntl(_socket, F_GETFL, 0);
    if (flags < 0 || fcntl(_socket, F_SETFL, flags | O_NONBLOCK) < 0) {
      Trace::Add(kTraceWarning, kTraceTransport, id, "Failed to make socket nonblocking");
    }
    if (fcntl(_socket, F_SETFD, FD_CLOEXEC) < 0) {
      Trace::Add(kTraceWarning, kTraceTransport, id, "Failed to set FD_CLOEXEC for socket");
    }
  }
}

UdpSocketPosix::~UdpSocketPosix() {
  if (_socket >= 0) {
    close(_socket);
    _socket = -1;
  }
}

int32_t UdpSocketPosix::ChangeUniqueId(int32_t id) {
  _id = id;
  return 0;
}

bool UdpSocketPosix::SetCallback(CallbackObj obj, IncomingSocketCallback cb) {
  _obj = obj;
  _incomingCb = cb;
  Trace::Add(kTraceDebug, kTraceTransport, _id, "UdpSocketPosix(%p)::SetCallback", static_cast<void*>(this));
  if (_mgr->AddSocket(this)) {
    Trace::Add(kTraceDebug, kTraceTransport, _id, "UdpSocketPosix(%p)::SetCallback socket added to manager",
               static_cast<void*>(this));
    return true;
  }
  Trace::Add(kTraceError, kTraceTransport, _id, "UdpSocketPosix(%p)::SetCallback error adding me to mgr",
             static_cast<void*>(this));
  return false;
}

bool UdpSocketPosix::SetSockopt(int32_t level, int32_t optname, const int8_t* optval, int32_t optlen) {
  if (setsockopt(_socket, level, optname, optval, static_cast<socklen_t>(optlen)) == 0) return true;
  _error = errno;
  Trace::Add(kTraceError, kTraceTransport, _id, "UdpSocketPosix::SetSockopt(), error:%d", _error);
  return false;
}

int32_t UdpSocketPosix::SetTOS(int32_t serviceType) {
  const int tos = serviceType;
  return SetSockopt(IPPROTO_IP, IP_TOS, reinterpret_cast<const int8_t*>(&tos), sizeof(tos)) ? 0 : -1;
}

bool UdpSocketPosix::Bind(const SocketAddress& name) {
  // An IPv6 address is longer than the IPv4 one: bind with its own length.
  if (bind(_socket, &name.sa, SocketAddressLength(name)) == 0) return true;
  _error = errno;
  Trace::Add(kTraceError, kTraceTransport, _id, "UdpSocketPosix::Bind() error: %d", _error);
  return false;
}

int32_t UdpSocketPosix::SendTo(const int8_t* buf, int32_t len, const SocketAddress& to) {
  const ssize_t retVal = sendto(_socket, buf, static_cast<size_t>(len), 0, &to.sa, SocketAddressLength(to));
  if (retVal < 0) {
    _error = errno;
    Trace::Add(kTraceError, kTraceTransport, _id, "UdpSocketPosix::SendTo() error: %d", _error);
    return -1;
  }
  return static_cast<int32_t>(retVal);
}

bool UdpSocketPosix::ValidHandle() { return _socket >= 0; }

bool UdpSocketPosix::StartReceiving() {
  _wantsIncoming = true;
  return true;
}

bool UdpSocketPosix::StopReceiving() {
  _wantsIncoming = false;
  return true;
}

void UdpSocketPosix::HasIncoming() {
  int8_t buf[2048];
  SocketAddress from{};
  socklen_t fromlen = sizeof(from);
  const ssize_t retval = recvfrom(_socket, buf, sizeof(buf), 0, &from.sa, &fromlen);
  if (retval > 0 && _wantsIncoming && _incomingCb) {
    _incomingCb(_obj, buf, static_cast<int32_t>(retval), &from);
  } else if (retval < 0) {
    _error = errno;
  }
}

void UdpSocketPosix::CloseBlocking() {
  if (!ValidHandle() || _mgr == nullptr) {
    // Never handed to the manager: nobody else holds it.
    delete this;
    return;
  }
  std::unique_lock<std::mutex> lock(_cs);
  _closeBlockingActive = true;
  lock.unlock();
  Trace::Add(kTraceDebug, kTraceTransport, _id, "calling UdpSocketManager::RemoveSocket()...");
  _wantsIncoming = false;
  if (!_mgr->RemoveSocket(this)) {
    // Not known to the manager (its add failed): close here.
    delete this;
    return;
  }
  lock.lock();
  _closeBlockingCompletedCond.wait(lock, [this] { return _closeBlockingCompleted; });
  _readyForDeletion = true;
  _readyForDeletionCond.notify_all();
}

void UdpSocketPosix::ReadyForDeletion() {
  {
    std::unique_lock<std::mutex> lock(_cs);
    if (!_closeBlockingActive) return;
    close(_socket);
    _socket = -1;
    _closeBlockingCompleted = true;
    _closeBlockingCompletedCond.notify_all();
    _readyForDeletionCond.wait(lock, [this] { return _readyForDeletion; });
  }
  delete this;
}

}  // namespace ostra
