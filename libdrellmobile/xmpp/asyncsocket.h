// The byte stream an XMPP client runs over, with STARTTLS. Readiness and
// state changes arrive as signals.
//
// Owned by the XMPP client; signaling thread only.
#pragma once

#include <string>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/socketaddress.h"

namespace vesk {

class AsyncSocket {
 public:
  enum State {
    STATE_CLOSED = 0,
    STATE_CLOSING = 1,
    STATE_CONNECTING = 2,
    STATE_OPEN = 3,
    STATE_TLS_CONNECTING = 4,
    STATE_TLS_OPEN = 5,
  };

  enum Error {
    ERROR_NONE = 0,
    ERROR_WINSOCK = 1,
    ERROR_DNS = 2,
    ERROR_WRONGSTATE = 3,
    ERROR_SSL = 4,
  };

  virtual ~AsyncSocket() {}
  virtual State state() = 0;
  virtual Error error() = 0;
  virtual int GetError() = 0;

  virtual bool Connect(const drell_base::SocketAddress& addr) = 0;
  virtual bool Read(char* data, size_t len, size_t* len_read) = 0;
  virtual bool Write(const char* data, size_t len) = 0;
  virtual bool Close() = 0;
  virtual bool StartTls(const std::string& domainname) = 0;

  sigslot::signal0<> SignalConnected;
  sigslot::signal0<> SignalSSLConnected;
  sigslot::signal0<> SignalClosed;
  sigslot::signal0<> SignalRead;
  // The socket could not write: bytes are lost and the connection is
  // unusable. The argument is the operating system's error.
  sigslot::signal1<int> SignalError;
};

}  // namespace vesk
