// Whole-packet sockets for the peer-to-peer ports (STUN, RTP and RTCP, relay
// and TURN messages): a packet interface with signals, implemented over a
// datagram socket (AsyncUDPSocket) and over a stream socket with a 2-byte
// big-endian length before every packet (AsyncTCPSocket).
//
// They live and die on the signaling thread, whose socket server drives
// them.
#pragma once

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/socket.h"

namespace drell_base {

class AsyncPacketSocket : public sigslot::has_slots<> {
 public:
  enum State { STATE_CLOSED = 0, STATE_BINDING = 1, STATE_BOUND = 2, STATE_CONNECTING = 3, STATE_CONNECTED = 4 };

  AsyncPacketSocket() {}
  ~AsyncPacketSocket() override {}
  AsyncPacketSocket(const AsyncPacketSocket&) = delete;
  AsyncPacketSocket& operator=(const AsyncPacketSocket&) = delete;

  virtual SocketAddress GetLocalAddress() const = 0;
  virtual SocketAddress GetRemoteAddress() const = 0;
  virtual int Send(const void* pv, size_t cb) = 0;
  virtual int SendTo(const void* pv, size_t cb, const SocketAddress& addr) = 0;
  virtual int Close() = 0;
  virtual State GetState() const = 0;
  virtual int GetOption(Socket::Option opt, int* value) = 0;
  virtual int SetOption(Socket::Option opt, int value) = 0;
  virtual int GetError() const = 0;
  virtual void SetError(int error) = 0;

  // The data is valid only during the call.
  sigslot::signal4<AsyncPacketSocket*, const char*, size_t, const SocketAddress&> SignalReadPacket;
  sigslot::signal2<AsyncPacketSocket*, const SocketAddress&> SignalAddressReady;
  sigslot::signal1<AsyncPacketSocket*> SignalConnect;
  sigslot::signal2<AsyncPacketSocket*, int> SignalClose;
  // The receiver takes ownership of the accepted socket.
  sigslot::signal2<AsyncPacketSocket*, AsyncPacketSocket*> SignalNewConnection;
};

}  // namespace drell_base
