// One UDP socket of the voice engine's transport. Configured by its owner
// (API and send threads); datagrams are read on a socket-manager thread,
// which calls the callback. Closing blocks until that thread let go of it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

namespace ostra {

class UdpSocketManager;

// An IPv4 or IPv6 socket address; the family says which member holds it.
union SocketAddress {
  sockaddr sa;
  sockaddr_in in4;
  sockaddr_in6 in6;
  sockaddr_storage storage;
};

// The address length that belongs to the address's family.
socklen_t SocketAddressLength(const SocketAddress& address);

using CallbackObj = void*;
using IncomingSocketCallback = void (*)(CallbackObj obj, const int8_t* buf, int32_t len, const SocketAddress* from);

class UdpSocketWrapper {
 public:
  // Null when the socket cannot be made or handed to the manager.
  static UdpSocketWrapper* CreateSocket(int32_t id, UdpSocketManager* mgr, CallbackObj obj,
                                        IncomingSocketCallback cb, bool ipV6Enable = false,
                                        bool disableGQOS = false);

  virtual int32_t ChangeUniqueId(int32_t id) = 0;
  virtual bool SetCallback(CallbackObj obj, IncomingSocketCallback cb) = 0;
  virtual bool Bind(const SocketAddress& name) = 0;
  virtual bool StartReceiving() = 0;
  virtual bool StartReceiving(uint32_t /*receiveBuffers*/) { return StartReceiving(); }
  virtual bool StopReceiving() = 0;
  virtual bool ValidHandle() = 0;
  virtual bool SetSockopt(int32_t level, int32_t optname, const int8_t* optval, int32_t optlen) = 0;
  virtual int32_t SetTOS(int32_t serviceType) = 0;
  // PCP is not available on this platform.
  virtual int32_t SetPCP(int32_t /*pcp*/) { return -1; }
  virtual int32_t SendTo(const int8_t* buf, int32_t len, const SocketAddress& to) = 0;
  virtual void SetEventToNull() {}
  // Closes and deletes the socket once the manager's thread let go.
  virtual void CloseBlocking() = 0;
  virtual bool SetQos(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const SocketAddress&, int32_t = 0) {
    return false;
  }
  virtual uint32_t ReceiveBuffers() { return 0; }
  virtual int GetFd() = 0;
  virtual int GetError() = 0;

 protected:
  virtual ~UdpSocketWrapper() = default;
};

}  // namespace ostra
