// Creates the packet sockets of the peer-to-peer ports. Options value 1 asks
// for the pseudo-TLS framing on TCP.
//
// Used on the signaling thread.
#pragma once

#include <cstdint>
#include <string>

#include "libdrellmobile/base/asyncpacketsocket.h"
#include "libdrellmobile/base/proxyinfo.h"

namespace drell_base {

class Thread;
class SocketFactory;

class PacketSocketFactory {
 public:
  enum Options { OPT_SSLTCP = 0x01 };

  PacketSocketFactory() {}
  virtual ~PacketSocketFactory() {}
  PacketSocketFactory(const PacketSocketFactory&) = delete;
  PacketSocketFactory& operator=(const PacketSocketFactory&) = delete;

  // The caller owns what is returned; null on failure.
  virtual AsyncPacketSocket* CreateUdpSocket(const SocketAddress& address, int min_port, int max_port) = 0;
  virtual AsyncPacketSocket* CreateServerTcpSocket(const SocketAddress& local_address, int min_port, int max_port,
                                                   int opts) = 0;
  virtual AsyncPacketSocket* CreateClientTcpSocket(const SocketAddress& local_address,
                                                   const SocketAddress& remote_address, const ProxyInfo& proxy_info,
                                                   const std::string& user_agent, int opts) = 0;
};

class BasicPacketSocketFactory : public PacketSocketFactory {
 public:
  // Sockets come from the thread's current socket server.
  explicit BasicPacketSocketFactory(Thread* thread);
  explicit BasicPacketSocketFactory(SocketFactory* socket_factory);
  ~BasicPacketSocketFactory() override;

  AsyncPacketSocket* CreateUdpSocket(const SocketAddress& local_address, int min_port, int max_port) override;
  AsyncPacketSocket* CreateServerTcpSocket(const SocketAddress& local_address, int min_port, int max_port,
                                           int opts) override;
  AsyncPacketSocket* CreateClientTcpSocket(const SocketAddress& local_address, const SocketAddress& remote_address,
                                           const ProxyInfo& proxy_info, const std::string& user_agent,
                                           int opts) override;

  // Binds within [min_port, max_port]; 0/0 binds the address as given.
  static int BindSocket(AsyncSocket* socket, const SocketAddress& local_address, int min_port, int max_port);

 private:
  SocketFactory* socket_factory();

  Thread* thread_;
  SocketFactory* socket_factory_;
};

}  // namespace drell_base
