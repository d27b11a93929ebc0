// The SDK's "UDP" transport as the call stack gives it: the SDK opens no
// sockets; each connection it makes for an address leads back to the video
// media channel that owns the address. Outgoing packets leave through the
// channel's network interface; incoming ones enter the SDK by that same
// connection.
//
// The engine creates and registers the transport in Init and unregisters it
// in Terminate. Connections are made, opened and closed by the SDK on the
// signalling thread or the SDK thread; sends come from the SDK's threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Vyr/Sdk/VyrTransport.h"

namespace corvid {

class VyrTransportConnection;

// What a connection needs of its channel. The channel guards its own
// connection pointers, so that a packet pushed in never meets a connection
// being closed.
class VyrTransportOwner {
 public:
  virtual ~VyrTransportOwner() = default;
  virtual void OnConnectionOpened(VyrComponentType kind, VyrTransportConnection* connection) = 0;
  virtual void OnConnectionClosed(VyrComponentType kind, VyrTransportConnection* connection) = 0;
  virtual bool SendRtpPacket(const uint8_t* data, size_t size) = 0;
  virtual bool SendRtcpPacket(const uint8_t* data, size_t size) = 0;
  // Socket options of the channel's interface: 0, or -1 without one.
  virtual int SetRtpOption(int option, int value) = 0;
  virtual int SetRtcpOption(int option, int value) = 0;
};

class VyrTransportConnection : public ::VyrTransportConnection {
 public:
  static constexpr int kInitialBufferSize = 8192;
  static constexpr size_t kPacketRoom = 2048;

  VyrTransportConnection(VyrComponentType kind, VyrTransportOwner* owner) : kind_(kind), owner_(owner) {}
  ~VyrTransportConnection() override;

  bool Open(VyrTransportReceiver* receiver) override;
  void Close() override;
  bool SetRemoteAddress(const VyrTransportAddress&) override { return true; }
  bool Send(const uint8_t* data, size_t size) override;
  // Pieces sent as one packet, in order.
  bool SendGathered(const uint8_t* const* pieces, const size_t* sizes, size_t count);
  bool GetLocalAddress(VyrTransportAddress* address) override;
  bool GetReceiveBufferSize(int* bytes) override;
  bool SetReceiveBufferSize(int bytes) override;
  bool GetSendBufferSize(int* bytes);
  bool SetSendBufferSize(int bytes);
  VyrComponentType component() const override { return kind_; }

  // A received packet into the SDK; the channel calls it under its lock.
  void DeliverPacket(const uint8_t* data, size_t size);

 private:
  int SetOption(int option, int value);

  VyrComponentType kind_;
  VyrTransportOwner* owner_;              // the address's owner; null when it had none
  VyrTransportReceiver* receiver_ = nullptr;  // set while open
  int send_buffer_size_ = kInitialBufferSize;
  int receive_buffer_size_ = kInitialBufferSize;
};

class VyrTransportPlugIn : public VyrTransport {
 public:
  static constexpr const char* kTypeName = "UDP";

  const char* TypeName() const override { return kTypeName; }
  std::unique_ptr<::VyrTransportConnection> CreateConnection(const VyrTransportAddress& local,
                                                             VyrComponentType component) override;
};

// Allocates the plug-in.
bool CreateTransportPlugIn(std::unique_ptr<VyrTransportPlugIn>* out);

}  // namespace corvid
