// The port allocator: turns the network interfaces and the configured STUN,
// relay and TURN servers into ports in timed phases (UDP and STUN at once,
// relay after a second, TCP after two, SSL-TCP enabled and done after
// three), one allocation sequence per usable network, and reports ports and
// candidates to the ICE channel.
//
// Everything runs on the network thread (the signaling thread).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/messagequeue.h"
#include "libdrellmobile/base/network.h"
#include "libdrellmobile/base/packetsocketfactory.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/port.h"
#include "libdrellmobile/p2p/portallocator.h"
#include "libdrellmobile/p2p/relayserverconfig.h"

namespace corvid {

class AllocationSequence;
class BasicPortAllocatorSession;

class BasicPortAllocator : public PortAllocator {
 public:
  // Relay addresses that are unset (or the any-address) are left out.
  BasicPortAllocator(drell_base::NetworkManager* network_manager, const drell_base::SocketAddress& stun_server,
                     const drell_base::SocketAddress& relay_server_udp,
                     const drell_base::SocketAddress& relay_server_tcp,
                     const drell_base::SocketAddress& relay_server_ssl);
  BasicPortAllocator(drell_base::NetworkManager* network_manager, drell_base::PacketSocketFactory* socket_factory,
                     const drell_base::SocketAddress& stun_server);
  ~BasicPortAllocator() override;

  drell_base::NetworkManager* network_manager() { return network_manager_; }
  drell_base::PacketSocketFactory* socket_factory() { return socket_factory_; }
  const drell_base::SocketAddress& stun_address() const { return stun_address_; }
  const std::vector<RelayServerConfig>& relays() const { return relays_; }
  // A configuration without any server address is not kept.
  virtual void AddRelay(const RelayServerConfig& relay);

  int best_connection_class() const { return best_connection_class_; }
  void set_best_connection_class(int value) { best_connection_class_ = value; }
  bool allow_tcp_listen() const { return allow_tcp_listen_; }
  void set_allow_tcp_listen(bool allow) { allow_tcp_listen_ = allow; }

 protected:
  PortAllocatorSession* CreateSessionInternal(const std::string& content_name, int component,
                                              const std::string& ice_usernamefragment,
                                              const std::string& ice_password) override;

 private:
  void Construct();

  drell_base::NetworkManager* network_manager_;
  drell_base::PacketSocketFactory* socket_factory_;
  drell_base::SocketAddress stun_address_;
  std::vector<RelayServerConfig> relays_;
  int best_connection_class_;
  bool allow_tcp_listen_;
};

struct PortConfiguration : public drell_base::MessageData {
  PortConfiguration(const drell_base::SocketAddress& stun_address, const std::string& username,
                    const std::string& password)
      : stun_address(stun_address), username(username), password(password) {}
  void AddRelay(const RelayServerConfig& config) { relays.push_back(config); }
  // True when some relay of that type has an address of that protocol.
  bool SupportsProtocol(RelayType turn_type, ProtocolType type) const;

  drell_base::SocketAddress stun_address;
  std::string username;
  std::string password;
  std::vector<RelayServerConfig> relays;
};

class BasicPortAllocatorSession : public PortAllocatorSession, public drell_base::MessageHandler {
 public:
  BasicPortAllocatorSession(BasicPortAllocator* allocator, const std::string& content_name, int component,
                            const std::string& ice_ufrag, const std::string& ice_pwd);
  ~BasicPortAllocatorSession() override;

  virtual BasicPortAllocator* allocator() { return allocator_; }
  drell_base::Thread* network_thread() { return network_thread_; }
  drell_base::PacketSocketFactory* socket_factory() { return socket_factory_; }

  void StartGettingPorts() override;
  void StartAllocating();
  void StopGettingPorts() override;
  bool IsGettingPorts() override { return running_; }

  size_t port_count() const { return ports_.size(); }
  size_t sequence_count() const { return sequences_.size(); }
  const std::vector<Port*> ports() const;

 protected:
  virtual void GetPortConfigurations();
  virtual void ConfigReady(PortConfiguration* config);
  void OnMessage(drell_base::Message* message) override;

 private:
  class PortData {
   public:
    enum State { STATE_INIT = 0, STATE_COMPLETE = 1, STATE_ERROR = 2 };
    PortData(Port* port, AllocationSequence* seq) : port_(port), sequence_(seq), state_(STATE_INIT) {}
    Port* port() const { return port_; }
    AllocationSequence* sequence() const { return sequence_; }
    bool complete() const { return state_ == STATE_COMPLETE; }
    bool error() const { return state_ == STATE_ERROR; }
    void set_complete() { state_ = STATE_COMPLETE; }
    void set_error() { state_ = STATE_ERROR; }

   private:
    Port* port_;
    AllocationSequence* sequence_;
    State state_;
  };

  void OnConfigReady(PortConfiguration* config);
  void OnConfigStop();
  void AllocatePorts();
  void OnAllocate();
  void DoAllocate();
  void OnNetworksChanged();
  void OnAllocationSequenceObjectsCreated();
  void DisableEquivalentPhases(drell_base::Network* network, PortConfiguration* config, uint32_t* flags);
  void AddAllocatedPort(Port* port, AllocationSequence* seq, bool prepare_address);
  void OnCandidateReady(Port* port, const Candidate& c);
  void OnPortComplete(Port* port);
  void OnPortError(Port* port);
  void OnProtocolEnabled(AllocationSequence* seq, ProtocolType proto);
  void OnPortDestroyed(PortInterface* port);
  void OnShake();
  void MaybeSignalCandidatesAllocationDone();
  void OnPortAllocationComplete(AllocationSequence* seq);
  void OnConnectionCreated(Port* port, Connection* conn);
  void OnConnectionStateChange(Connection* conn);
  PortData* FindPort(Port* port);

  friend class AllocationSequence;

  enum {
    MSG_CONFIG_START = 1,
    MSG_CONFIG_READY = 2,
    MSG_ALLOCATE = 3,
    MSG_SHAKE = 5,
    MSG_SEQUENCEOBJECTS_CREATED = 6,
    MSG_CONFIG_STOP = 7,
  };

  BasicPortAllocator* allocator_;
  drell_base::Thread* network_thread_;
  std::unique_ptr<drell_base::PacketSocketFactory> owned_socket_factory_;
  drell_base::PacketSocketFactory* socket_factory_;
  bool allocation_started_;
  bool network_manager_started_;
  bool running_;
  bool allocation_sequences_created_;
  std::vector<PortConfiguration*> configs_;
  std::vector<AllocationSequence*> sequences_;
  std::vector<PortData> ports_;
};

class AllocationSequence : public drell_base::MessageHandler, public sigslot::has_slots<> {
 public:
  enum State { kInit = 0, kRunning = 1, kStopped = 2, kCompleted = 3 };
  enum { PHASE_UDP = 0, PHASE_RELAY = 1, PHASE_TCP = 2, PHASE_SSLTCP = 3, kNumPhases = 4 };

  AllocationSequence(BasicPortAllocatorSession* session, drell_base::Network* network, PortConfiguration* config,
                     uint32_t flags);
  ~AllocationSequence() override;
  bool Init();

  State state() const { return state_; }
  int step() const { return step_; }
  drell_base::Network* network() const { return network_; }
  void DisableEquivalentPhases(drell_base::Network* network, PortConfiguration* config, uint32_t* flags);
  // A completed sequence has nothing left to run and stays completed.
  void Start();
  void Stop();
  void EnableProtocol(ProtocolType proto);
  bool ProtocolEnabled(ProtocolType proto) const;

  void OnMessage(drell_base::Message* msg) override;

  sigslot::signal1<AllocationSequence*> SignalPortAllocationComplete;

 private:
  enum { MSG_ALLOCATION_PHASE = 4 };

  bool IsFlagSet(uint32_t flag) const { return (flags_ & flag) != 0; }
  void CreateUDPPorts();
  void CreateTCPPorts();
  void CreateStunPorts();
  void CreateRelayPorts();
  void CreateTurnPort(const RelayServerConfig& config);
  void CreateGturnPort(const RelayServerConfig& config);
  void OnReadPacket(drell_base::AsyncPacketSocket* socket, const char* data, size_t size,
                    const drell_base::SocketAddress& remote_addr);
  void OnPortDestroyed(PortInterface* port);

  BasicPortAllocatorSession* session_;
  drell_base::Network* network_;
  drell_base::IPAddress ip_;
  PortConfiguration* config_;
  State state_;
  int step_delays_[kNumPhases];
  uint32_t flags_;
  std::vector<ProtocolType> protocols_;
  std::unique_ptr<drell_base::AsyncPacketSocket> udp_socket_;
  std::vector<Port*> ports_;
  int step_;
};

}  // namespace corvid
