// The TURN port: one relayed candidate from a TURN server over UDP (RFC
// 5766 allocation, refresh, permissions, channels, send and data
// indications, channel data) with long-term credentials. A TurnEntry is the
// port's state towards one peer address: its permission and its channel.
//
// Used on the port's thread (the signaling thread).
#pragma once

#include <list>
#include <memory>
#include <string>

#include "libdrellmobile/base/asyncpacketsocket.h"
#include "libdrellmobile/base/asyncresolver.h"
#include "libdrellmobile/p2p/port.h"
#include "libdrellmobile/p2p/relayserverconfig.h"
#include "libdrellmobile/p2p/stunrequest.h"

namespace corvid {

class TurnEntry;

inline constexpr int TURN_DEFAULT_PORT = 3478;
inline constexpr int TURN_CHANNEL_NUMBER_START = 0x4000;
inline constexpr int TURN_CHANNEL_NUMBER_END = 0x7FFF;
// Permissions last 300 s and channels 600 s on the server; both are renewed
// well before.
inline constexpr int TURN_PERMISSION_REFRESH_DELAY = 240 * 1000;
inline constexpr int TURN_CHANNEL_REFRESH_DELAY = 240 * 1000;

class TurnPort : public Port {
 public:
  static TurnPort* Create(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory,
                          drell_base::Network* network, const drell_base::IPAddress& ip, int min_port, int max_port,
                          const std::string& username, const std::string& password,
                          const drell_base::SocketAddress& server_address, const RelayCredentials& credentials);
  ~TurnPort() override;

  const drell_base::SocketAddress& server_address() const { return server_address_; }
  const std::string& realm() const { return realm_; }
  const std::string& nonce() const { return nonce_; }
  bool allocated() const { return allocated_; }
  drell_base::SocketAddress GetLocalAddress() const { return socket_->GetLocalAddress(); }

  void PrepareAddress() override;
  Connection* CreateConnection(const Candidate& c, CandidateOrigin origin) override;
  int SendTo(const void* data, size_t size, const drell_base::SocketAddress& addr, bool payload) override;
  int SetOption(drell_base::Socket::Option opt, int value) override;
  int GetOption(drell_base::Socket::Option opt, int* value) override;
  int GetError() override { return error_; }

  virtual void OnReadPacket(drell_base::AsyncPacketSocket* socket, const char* data, size_t size,
                            const drell_base::SocketAddress& remote_addr);

  // The channel of the entry for `addr`, or -1.
  int ChannelOf(const drell_base::SocketAddress& addr) const;
  int EntryStateOf(const drell_base::SocketAddress& addr) const;
  void set_next_channel_number_for_testing(int number) { next_channel_number_ = number; }

 protected:
  TurnPort(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory, drell_base::Network* network,
           const drell_base::IPAddress& ip, int min_port, int max_port, const std::string& username,
           const std::string& password, const drell_base::SocketAddress& server_address,
           const RelayCredentials& credentials);
  bool Init();

 private:
  friend class TurnEntry;
  friend class TurnAllocateRequest;
  friend class TurnRefreshRequest;
  friend class TurnCreatePermissionRequest;
  friend class TurnChannelBindRequest;

  void ResolveTurnAddress();
  void OnResolveResult(drell_base::SignalThread* signal_thread);
  void OnSendStunPacket(const void* data, size_t size, StunRequest* request);
  int Send(const void* data, size_t size);

  void SendAllocateRequest(bool stale_nonce_retry);
  void OnAllocateSuccess(const drell_base::SocketAddress& address, const drell_base::SocketAddress& mapped, int lifetime);
  void OnAllocateFailed();
  // Takes realm and nonce from a challenge; false when it lacks them.
  bool UpdateCredentials(StunMessage* response, bool need_realm);
  bool UpdateNonce(StunMessage* response);
  void ScheduleRefresh(int lifetime);
  void AddRequestAuthInfo(StunRequest* request, StunMessage* msg);
  int NextChannelNumber();
  TurnEntry* FindEntry(const drell_base::SocketAddress& addr) const;
  TurnEntry* FindEntry(int channel_id) const;
  void DispatchPacket(const char* data, size_t size, const drell_base::SocketAddress& remote_addr);
  void HandleDataIndication(const char* data, size_t size);
  void HandleChannelData(int channel_id, const char* data, size_t size);

  drell_base::SocketAddress server_address_;
  RelayCredentials credentials_;
  drell_base::AsyncPacketSocket* socket_;
  drell_base::AsyncResolver* resolver_;
  int error_;
  StunTransactionManager request_manager_;
  std::string realm_;
  std::string nonce_;
  std::string hash_;
  int next_channel_number_;
  std::list<TurnEntry*> entries_;
  bool allocated_;
  bool failed_;
  // Completions of requests still held by the manager check this before
  // touching the port, which may be going away.
  std::shared_ptr<bool> alive_;
};

class TurnEntry : public sigslot::has_slots<> {
 public:
  enum BindState { STATE_UNBOUND = 0, STATE_BINDING = 1, STATE_BOUND = 2 };
  TurnEntry(TurnPort* port, int channel_id, const drell_base::SocketAddress& ext_addr);

  TurnPort* port() { return port_; }
  int channel_id() const { return channel_id_; }
  const drell_base::SocketAddress& address() const { return ext_addr_; }
  BindState state() const { return state_; }

  void SendCreatePermissionRequest(int delay);
  void SendChannelBindRequest(int delay);
  int Send(const void* data, size_t size, bool payload);

  void OnChannelBindSuccess();

 private:
  TurnPort* port_;
  int channel_id_;
  drell_base::SocketAddress ext_addr_;
  BindState state_;
};

}  // namespace corvid
