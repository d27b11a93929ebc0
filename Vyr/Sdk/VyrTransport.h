// The SDK's transport manager: transports are registered by type name
// ("UDP", ...) and the RTP session opens its connections on the one its
// description names. A transport makes one connection per component (RTP,
// RTCP) for a local address; a connection, once opened with a receiver,
// hands it every datagram that arrives, and sends to the remote address it
// was given.
//
// The manager is thread-safe. A connection is opened, pointed and closed by
// its session's owner thread; Send may come from any thread, and the
// receiver is called on the transport's own receive thread (never after
// Close returned).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum VyrComponentType { VYR_COMPONENT_RTP = 0, VYR_COMPONENT_RTCP = 1 };

struct VyrTransportAddress {
  std::string transport = "UDP";
  std::string host;
  uint16_t port = 0;
  void* owner = nullptr;
  bool hasOwner = false;
};

class VyrTransportConnection;

class VyrTransportReceiver {
 public:
  virtual ~VyrTransportReceiver() = default;
  virtual void OnTransportReceive(VyrTransportConnection* connection, const uint8_t* data, size_t size) = 0;
};

class VyrTransportConnection {
 public:
  virtual ~VyrTransportConnection() = default;
  virtual bool Open(VyrTransportReceiver* receiver) = 0;
  virtual void Close() = 0;
  virtual bool SetRemoteAddress(const VyrTransportAddress& address) = 0;
  virtual bool Send(const uint8_t* data, size_t size) = 0;
  // The address it is bound to (a port chosen at bind time filled in).
  virtual bool GetLocalAddress(VyrTransportAddress* address) = 0;
  virtual bool GetReceiveBufferSize(int* bytes) = 0;
  virtual bool SetReceiveBufferSize(int bytes) = 0;
  virtual VyrComponentType component() const = 0;
};

class VyrTransport {
 public:
  virtual ~VyrTransport() = default;
  virtual const char* TypeName() const = 0;
  // Null when the address cannot be used.
  virtual std::unique_ptr<VyrTransportConnection> CreateConnection(const VyrTransportAddress& local,
                                                                   VyrComponentType component) = 0;
  // Names the owner of an address (a transport that routes by owner reads it).
  virtual bool SetAddressOwner(VyrTransportAddress* address, void* owner) {
    address->owner = owner;
    address->hasOwner = true;
    return true;
  }
};

// False when the name is taken or the transport is null. The manager does
// not own the transport; unregister it before it goes.
bool VyrTransportManagerRegister(VyrTransport* transport);
bool VyrTransportManagerUnregister(const char* typeName);
// Null for an unknown name. The transport must stay registered while used.
VyrTransport* VyrTransportManagerFind(const char* typeName);
