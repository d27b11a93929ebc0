// A POSIX-like socket: operations return 0 or a byte count, or -1 with the
// platform's errno value readable through GetError. A "blocking" failure
// (EWOULDBLOCK/EAGAIN, EINPROGRESS) is not an error: retry after the matching
// event of the asynchronous socket.
//
// Owned and used on the thread that runs its socket server.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "libdrellmobile/base/socketaddress.h"

namespace drell_base {

class AsyncSocket;

inline bool IsBlockingError(int e) { return e == EWOULDBLOCK || e == EAGAIN || e == EINPROGRESS; }

class Socket {
 public:
  enum ConnState { CS_CLOSED = 0, CS_CONNECTING = 1, CS_CONNECTED = 2 };
  enum Option { OPT_RCVBUF = 1, OPT_SNDBUF = 2, OPT_NODELAY = 3 };

  virtual ~Socket() {}

  virtual SocketAddress GetLocalAddress() const = 0;
  virtual SocketAddress GetRemoteAddress() const = 0;
  virtual int Bind(const SocketAddress& addr) = 0;
  virtual int Connect(const SocketAddress& addr) = 0;
  virtual int Send(const void* pv, size_t cb) = 0;
  virtual int SendTo(const void* pv, size_t cb, const SocketAddress& addr) = 0;
  virtual int Recv(void* pv, size_t cb) = 0;
  virtual int RecvFrom(void* pv, size_t cb, SocketAddress* paddr) = 0;
  virtual int Listen(int backlog) = 0;
  // The new socket belongs to the caller.
  virtual AsyncSocket* Accept(SocketAddress* paddr) = 0;
  virtual int Close() = 0;
  virtual int GetError() const = 0;
  virtual void SetError(int error) = 0;
  virtual ConnState GetState() const = 0;
  virtual int EstimateMTU(uint16_t* mtu) = 0;
  virtual int GetOption(Option opt, int* value) = 0;
  virtual int SetOption(Option opt, int value) = 0;

  bool IsBlocking() const { return IsBlockingError(GetError()); }

 protected:
  Socket() {}
};

}  // namespace drell_base
