// The UDP port (host candidate of one interface, plus the server-reflexive
// one when given a STUN server) and the STUN port (server-reflexive only).
// Both keep sending binding requests to the STUN server while they live.
//
// Used on the port's thread (the signaling thread).
#pragma once

#include <string>

#include "libdrellmobile/base/asyncpacketsocket.h"
#include "libdrellmobile/base/asyncresolver.h"
#include "libdrellmobile/p2p/port.h"
#include "libdrellmobile/p2p/stunrequest.h"

namespace corvid {

// A port whose socket is either handed in and shared or created and owned. SharedSocket() tells
// the two apart and decides who reads from the socket, who deletes it, and whether a failed STUN
// exchange still counts as success.
class UDPPort : public Port {
 public:
  // On a shared socket (not owned).
  static UDPPort* Create(drell_base::Thread* thread, drell_base::Network* network,
                         drell_base::AsyncPacketSocket* socket, const std::string& username,
                         const std::string& password);
  // On a socket of its own, bound within the given port range and deleted with the port. Returns
  // null when the socket cannot be created.
  static UDPPort* Create(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory,
                         drell_base::Network* network, const drell_base::IPAddress& ip, int min_port, int max_port,
                         const std::string& username, const std::string& password);
  ~UDPPort() override;

  // Needs a socket, so on a port that creates its own it may be called only after Init.
  drell_base::SocketAddress GetLocalAddress() const { return socket_->GetLocalAddress(); }
  const drell_base::SocketAddress& server_addr() const { return server_addr_; }
  // Call before PrepareAddress. Requests already queued keep their old address, while incoming
  // packets are matched against the new one, so a change in between would make their answers go
  // unrecognized.
  void set_server_addr(const drell_base::SocketAddress& addr) { server_addr_ = addr; }
  int stun_keepalive_delay() const { return stun_keepalive_delay_; }
  // In milliseconds. A request that is already scheduled keeps the delay it was queued with.
  void set_stun_keepalive_delay(int delay) { stun_keepalive_delay_ = delay; }
  // True once gathering has ended, whether it succeeded or failed.
  bool ready() const { return ready_; }
  // Send only StunBindingRequest objects through this manager, because OnSendPacket casts each
  // request to that type.
  StunTransactionManager& requests() { return requests_; }

  void PrepareAddress() override;
  Connection* CreateConnection(const Candidate& address, CandidateOrigin origin) override;
  int SetOption(drell_base::Socket::Option opt, int value) override;
  int GetOption(drell_base::Socket::Option opt, int* value) override;
  int GetError() override { return error_; }
  int SendTo(const void* data, size_t size, const drell_base::SocketAddress& addr, bool payload) override;
  // Entry point for packets of a shared socket, whose read signal this port does not connect to.
  bool HandleIncomingPacket(drell_base::AsyncPacketSocket* socket, const char* data, size_t size,
                            const drell_base::SocketAddress& remote_addr) override;

 protected:
  UDPPort(drell_base::Thread* thread, drell_base::Network* network, drell_base::AsyncPacketSocket* socket,
          const std::string& username, const std::string& password);
  UDPPort(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory, drell_base::Network* network,
          const drell_base::IPAddress& ip, int min_port, int max_port, const std::string& username,
          const std::string& password);
  // Must succeed before any other use; on failure the Create functions delete the port and return
  // null.
  bool Init();

  void OnLocalAddressReady(drell_base::AsyncPacketSocket* socket, const drell_base::SocketAddress& address);
  void OnReadPacket(drell_base::AsyncPacketSocket* socket, const char* data, size_t size,
                    const drell_base::SocketAddress& remote_addr);
  void SendStunBindingRequest();

 private:
  friend class StunBindingRequest;

  void ResolveStunAddress();
  void OnResolveResult(drell_base::SignalThread* thread);
  void OnStunBindingRequestSucceeded(const drell_base::SocketAddress& stun_addr);
  void OnStunBindingOrResolveRequestFailed();
  void OnSendPacket(const void* data, size_t size, StunRequest* request);
  // Signals completion or error and marks the port ready in both cases.
  void SetResult(bool success);

  // Nil means no STUN server: gathering then ends with the host candidate. It may hold an
  // unresolved name until OnResolveResult replaces it.
  drell_base::SocketAddress server_addr_;
  StunTransactionManager requests_;
  // Owned only when not shared; null between construction and Init on a port that creates its own.
  drell_base::AsyncPacketSocket* socket_;
  int error_;
  // Null until a server name needs resolving; released through Destroy, not delete.
  drell_base::AsyncResolver* resolver_;
  bool ready_;
  int stun_keepalive_delay_;
};

// Differs from its base in its type, in having a server from construction on, and in how gathering
// starts.
class StunPort : public UDPPort {
 public:
  static StunPort* Create(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory,
                          drell_base::Network* network, const drell_base::IPAddress& ip, int min_port, int max_port,
                          const std::string& username, const std::string& password,
                          const drell_base::SocketAddress& server_addr);
  // Goes straight to the binding request, without adding a host candidate first as the base class
  // does.
  void PrepareAddress() override { SendStunBindingRequest(); }

 protected:
  StunPort(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory, drell_base::Network* network,
           const drell_base::IPAddress& ip, int min_port, int max_port, const std::string& username,
           const std::string& password, const drell_base::SocketAddress& server_addr);
};

// A binding request to the STUN server; with keep-alive on, its answer (or
// failure) schedules the next one.
class StunBindingRequest : public StunRequest {
 public:
  StunBindingRequest(UDPPort* port, bool keep_alive, const drell_base::SocketAddress& addr);
  const drell_base::SocketAddress& server_addr() const { return server_addr_; }

 protected:
  void Prepare(StunMessage* request) override;
  void OnResponse(StunMessage* response) override;
  void OnErrorResponse(StunMessage* response) override;
  void OnTimeout() override;

 private:
  // Not owned. The port clears its request manager on destruction, so that pending requests do not
  // outlive it.
  UDPPort* port_;
  bool keep_alive_;
  drell_base::SocketAddress server_addr_;
  uint32_t start_time_;
};

}  // namespace corvid
