// Creates sockets, handed over to the caller; a null result is the
// system's refusal. The one-argument forms use IPv4.
#pragma once

#include "libdrellmobile/base/asyncsocket.h"
#include "libdrellmobile/base/socket.h"

namespace drell_base {

class SocketFactory {
 public:
  virtual ~SocketFactory() {}
  virtual Socket* CreateSocket(int type) = 0;
  virtual Socket* CreateSocket(int family, int type) = 0;
  virtual AsyncSocket* CreateAsyncSocket(int type) = 0;
  virtual AsyncSocket* CreateAsyncSocket(int family, int type) = 0;
};

}  // namespace drell_base
