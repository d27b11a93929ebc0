// The relay port for the maker's legacy relay protocol: an allocate request
// gets a binding, every outgoing packet is wrapped in a send request naming
// its destination, incoming ones arrive as data indications; once a
// destination is locked, packets flow unwrapped. Server addresses (UDP, TCP,
// SSL-TCP) are tried in turn until one works.
//
// Used on the port's thread (the signaling thread).
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libdrellmobile/base/asyncpacketsocket.h"
#include "libdrellmobile/p2p/port.h"
#include "libdrellmobile/p2p/relayserverconfig.h"
#include "libdrellmobile/p2p/stunrequest.h"

namespace corvid {

class RelayEntry;
class RelayConnection;

extern const char RELAY_MAGIC_COOKIE[];
inline constexpr size_t RELAY_MAGIC_COOKIE_SIZE = 4;
inline constexpr int RELAY_SOFT_TIMEOUT_MS = 3000;
inline constexpr int RELAY_KEEPALIVE_DELAY_MS = 10 * 60 * 1000;

class RelayPort : public Port {
 public:
  typedef std::pair<drell_base::Socket::Option, int> OptionValue;

  static RelayPort* Create(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory,
                           drell_base::Network* network, const drell_base::IPAddress& ip, int min_port, int max_port,
                           const std::string& username, const std::string& password);
  ~RelayPort() override;

  void AddServerAddress(const ProtocolAddress& addr);
  void AddExternalAddress(const ProtocolAddress& addr);
  const std::vector<OptionValue>& options() const { return options_; }
  bool HasMagicCookie(const char* data, size_t size);
  const ProtocolAddress* ServerAddress(size_t index) const;
  bool IsReady() const { return ready_; }

  void PrepareAddress() override;
  Connection* CreateConnection(const Candidate& address, CandidateOrigin origin) override;
  int SendTo(const void* data, size_t size, const drell_base::SocketAddress& addr, bool payload) override;
  int SetOption(drell_base::Socket::Option opt, int value) override;
  int GetOption(drell_base::Socket::Option opt, int* value) override;
  int GetError() override { return error_; }

  sigslot::signal1<const ProtocolAddress*> SignalConnectFailure;
  sigslot::signal1<const ProtocolAddress*> SignalSoftTimeout;

 protected:
  RelayPort(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory, drell_base::Network* network,
            const drell_base::IPAddress& ip, int min_port, int max_port, const std::string& username,
            const std::string& password);

 private:
  friend class RelayEntry;

  void SetReady();
  void OnReadPacket(const char* data, size_t size, const drell_base::SocketAddress& remote_addr, ProtocolType proto);

  std::deque<ProtocolAddress> server_addr_;
  std::vector<ProtocolAddress> external_addr_;
  bool ready_;
  std::vector<RelayEntry*> entries_;
  std::vector<OptionValue> options_;
  int error_;
};

// One socket to one server address, with its own transactions.
class RelayConnection : public sigslot::has_slots<> {
 public:
  RelayConnection(const ProtocolAddress* protocol_address, drell_base::AsyncPacketSocket* socket,
                  drell_base::Thread* thread);
  ~RelayConnection() override;
  drell_base::AsyncPacketSocket* socket() const { return socket_; }
  const ProtocolAddress* protocol_address() { return protocol_address_; }
  drell_base::SocketAddress GetAddress() const { return protocol_address_->address; }
  ProtocolType GetProtocol() const { return protocol_address_->proto; }
  int SetSocketOption(drell_base::Socket::Option opt, int value);
  bool CheckResponse(StunMessage* msg);
  void SendAllocateRequest(RelayEntry* entry, int delay);
  int Send(const void* pv, size_t cb);

 private:
  void OnSendPacket(const void* data, size_t size, StunRequest* req);

  drell_base::AsyncPacketSocket* socket_;
  const ProtocolAddress* protocol_address_;
  StunTransactionManager* request_manager_;
};

class RelayEntry : public drell_base::MessageHandler, public sigslot::has_slots<> {
 public:
  RelayEntry(RelayPort* port, const drell_base::SocketAddress& ext_addr);
  ~RelayEntry() override;

  RelayPort* port() { return port_; }
  const drell_base::SocketAddress& address() const { return ext_addr_; }
  void set_address(const drell_base::SocketAddress& addr) { ext_addr_ = addr; }
  bool connected() const { return connected_; }
  bool locked() const { return locked_; }
  RelayConnection* current_connection() { return current_connection_; }
  int server_index() const { return server_index_; }

  void Connect();
  void Disconnect();
  int SendTo(const void* data, size_t size, const drell_base::SocketAddress& addr);
  void OnConnect(const drell_base::SocketAddress& mapped_addr, RelayConnection* socket);
  void ScheduleKeepAlive();
  void SetServerIndex(size_t sindex) { server_index_ = static_cast<int>(sindex); }
  void HandleConnectFailure(drell_base::AsyncPacketSocket* socket);
  void OnMessage(drell_base::Message* pmsg) override;

 private:
  void OnSocketConnect(drell_base::AsyncPacketSocket* socket);
  void OnSocketClose(drell_base::AsyncPacketSocket* socket, int error);
  void OnReadPacket(drell_base::AsyncPacketSocket* socket, const char* data, size_t size,
                    const drell_base::SocketAddress& remote_addr);
  int SendPacket(const void* data, size_t size);

  enum { kMessageConnectTimeout = 1 };

  RelayPort* port_;
  drell_base::SocketAddress ext_addr_;
  int server_index_;
  bool connected_;
  bool locked_;
  RelayConnection* current_connection_;
};

class AllocateRequest : public StunRequest {
 public:
  AllocateRequest(RelayEntry* entry, RelayConnection* connection);

 protected:
  void Prepare(StunMessage* request) override;
  int GetNextDelay() override;
  void OnResponse(StunMessage* response) override;
  void OnErrorResponse(StunMessage* response) override;
  void OnTimeout() override;

 private:
  RelayEntry* entry_;
  RelayConnection* connection_;
  uint32_t start_time_;
};

}  // namespace corvid
