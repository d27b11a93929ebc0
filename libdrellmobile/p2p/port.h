// The shared base of the concrete ports (UDP, STUN, TCP, relay, TURN) and of
// their connections. A port makes local candidates, answers ICE checks from
// addresses it has no connection for, and owns its connections; a
// connection pairs one local candidate with one remote candidate, checks it
// with STUN binding requests and tracks readability and writability.
//
// A port and its connections live on the port's thread (the signaling
// thread). Connections delete themselves through a posted message, never
// inside their own callbacks.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/ipaddress.h"
#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/network.h"
#include "libdrellmobile/base/packetsocketfactory.h"
#include "libdrellmobile/base/proxyinfo.h"
#include "libdrellmobile/base/ratetracker.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/candidate.h"
#include "libdrellmobile/p2p/portinterface.h"
#include "libdrellmobile/p2p/stun.h"
#include "libdrellmobile/p2p/stunrequest.h"

namespace corvid {

class Connection;
class ConnectionRequest;

// Port lifetime and connection time-outs (milliseconds).
inline constexpr int kPortTimeoutDelay = 30 * 1000;
inline constexpr uint32_t CONNECTION_READ_TIMEOUT = 30 * 1000;
inline constexpr uint32_t CONNECTION_WRITE_CONNECT_FAILURES = 5;
inline constexpr uint32_t CONNECTION_WRITE_CONNECT_TIMEOUT = 5 * 1000;
inline constexpr uint32_t CONNECTION_WRITE_TIMEOUT = 15 * 1000;
inline constexpr uint32_t CONNECTION_RESPONSE_TIMEOUT = 5 * 1000;
inline constexpr uint32_t DEFAULT_RTT = 3000;
inline constexpr uint32_t MINIMUM_RTT = 100;
inline constexpr uint32_t MAXIMUM_RTT = 3000;


class Port : public PortInterface, public drell_base::MessageHandler, public sigslot::has_slots<> {
 public:
  // A port on a shared socket (no type, no factory).
  Port(drell_base::Thread* thread, drell_base::Network* network, const drell_base::IPAddress& ip,
       const std::string& username_fragment, const std::string& password);
  // A port with sockets of its own.
  Port(drell_base::Thread* thread, const std::string& type, int type_preference,
       drell_base::PacketSocketFactory* factory, drell_base::Network* network, const drell_base::IPAddress& ip,
       int min_port, int max_port, const std::string& username_fragment, const std::string& password);
  // Deletes the remaining connections without their destroyed signals.
  ~Port() override;

  const std::string& Type() const override { return type_; }
  drell_base::Network* Network() const override { return network_; }
  void SetIceProtocolType(IceProtocolType protocol) override { ice_protocol_ = protocol; }
  IceProtocolType IceProtocol() const override { return ice_protocol_; }
  void SetIceRole(IceRole role) override { ice_role_ = role; }
  IceRole GetIceRole() const override { return ice_role_; }
  void SetIceTiebreaker(uint64_t tiebreaker) override { tiebreaker_ = tiebreaker; }
  uint64_t IceTiebreaker() const override { return tiebreaker_; }
  bool SharedSocket() const override { return shared_socket_; }
  Connection* GetConnection(const drell_base::SocketAddress& remote_addr) override;
  const std::vector<Candidate>& Candidates() const override { return candidates_; }
  void SendBindingResponse(StunMessage* request, const drell_base::SocketAddress& addr) override;
  void SendBindingErrorResponse(StunMessage* request, const drell_base::SocketAddress& addr, int error_code,
                                const std::string& reason) override;
  void EnablePortPackets() override { enable_port_packets_ = true; }
  std::string ToString() const override;

  // Packets of a shared socket; true when this port consumed the packet.
  virtual bool HandleIncomingPacket(drell_base::AsyncPacketSocket* socket, const char* data, size_t size,
                                    const drell_base::SocketAddress& remote_addr) {
    (void)socket;
    (void)data;
    (void)size;
    (void)remote_addr;
    return false;
  }
  void OnMessage(drell_base::Message* pmsg) override;

  drell_base::Thread* thread() { return thread_; }
  drell_base::PacketSocketFactory* socket_factory() const { return factory_; }
  void set_socket_factory(drell_base::PacketSocketFactory* factory) { factory_ = factory; }
  int type_preference() const { return type_preference_; }
  bool send_retransmit_count_attribute() const { return send_retransmit_count_attribute_; }
  void set_send_retransmit_count_attribute(bool enable) { send_retransmit_count_attribute_ = enable; }
  const drell_base::IPAddress& ip() const { return ip_; }
  int min_port() const { return min_port_; }
  int max_port() const { return max_port_; }
  const std::string& content_name() const { return content_name_; }
  void set_content_name(const std::string& name) { content_name_ = name; }
  int component() const { return component_; }
  void set_component(int component) { component_ = component; }
  uint32_t generation() const { return generation_; }
  void set_generation(uint32_t generation) { generation_ = generation; }
  const drell_base::SocketAddress& related_address() const { return related_address_; }
  void set_related_address(const drell_base::SocketAddress& address) { related_address_ = address; }
  // The legacy dialect gives RTCP (component 2) a fragment of its own.
  std::string username_fragment() const;
  const std::string& password() const { return password_; }
  const std::string& user_agent() const { return user_agent_; }
  const drell_base::ProxyInfo& proxy() const { return proxy_; }
  void set_proxy(const std::string& user_agent, const drell_base::ProxyInfo& proxy) {
    user_agent_ = user_agent;
    proxy_ = proxy;
  }
  const std::map<drell_base::SocketAddress, Connection*>& connections() const { return connections_; }

  // Arms the idle check: a started port lives at least 30 s.
  void Start();
  // Emits SignalDestroyed, then deletes the port.
  void Destroy();

  // Reads a STUN message from the peer; false for anything that is not one
  // (or fails its fingerprint). True with no message when the port already
  // answered it with an error. The caller owns the message.
  bool GetStunMessage(const char* data, size_t size, const drell_base::SocketAddress& addr, IceMessage** out_msg,
                      std::string* out_username);
  bool IsCompatibleAddress(const drell_base::SocketAddress& addr) const;
  void CreateStunUsername(const std::string& remote_username, std::string* stun_username_attr_str) const;
  // False when the peer wins the conflict or the check came from itself:
  // the caller stops handling the request.
  bool MaybeIceRoleConflict(const drell_base::SocketAddress& addr, IceMessage* stun_msg,
                            const std::string& remote_ufrag);

  sigslot::signal1<Port*> SignalPortComplete;
  sigslot::signal1<Port*> SignalPortError;
  sigslot::signal2<Port*, const Candidate&> SignalCandidateReady;
  sigslot::signal2<Port*, Connection*> SignalConnectionCreated;

 protected:
  void set_type(const std::string& type) { type_ = type; }
  void AddAddress(const drell_base::SocketAddress& address, const drell_base::SocketAddress& base_address,
                  const std::string& protocol, const std::string& type, uint32_t type_preference, bool final);
  void AddConnection(Connection* conn);
  // Packets from addresses without a connection.
  void OnReadPacket(const char* data, size_t size, const drell_base::SocketAddress& addr, ProtocolType proto);
  bool ParseStunUsername(const StunMessage* stun_msg, std::string* local_username,
                         std::string* remote_username) const;

 private:
  void Construct();
  void OnConnectionDestroyed(Connection* conn);
  void CheckTimeout();

  enum { MSG_CHECKTIMEOUT = 1 };

  drell_base::Thread* thread_;
  drell_base::PacketSocketFactory* factory_;
  std::string type_;
  int type_preference_;
  bool send_retransmit_count_attribute_;
  drell_base::Network* network_;
  drell_base::IPAddress ip_;
  int min_port_;
  int max_port_;
  std::string content_name_;
  int component_;
  uint32_t generation_;
  drell_base::SocketAddress related_address_;
  std::string ice_username_fragment_;
  std::string password_;
  std::vector<Candidate> candidates_;
  std::map<drell_base::SocketAddress, Connection*> connections_;
  enum Lifetime { LT_PRESTART, LT_PRETIMEOUT, LT_POSTTIMEOUT } lifetime_;
  bool enable_port_packets_;
  IceProtocolType ice_protocol_;
  IceRole ice_role_;
  uint64_t tiebreaker_;
  bool shared_socket_;
  std::string user_agent_;
  drell_base::ProxyInfo proxy_;

  friend class Connection;
};

class Connection : public drell_base::MessageHandler, public sigslot::has_slots<> {
 public:
  enum ReadState { STATE_READ_INIT = 0, STATE_READABLE = 1, STATE_READ_TIMEOUT = 2 };
  enum WriteState {
    STATE_WRITABLE = 0,
    STATE_WRITE_UNRELIABLE = 1,
    STATE_WRITE_INIT = 2,
    STATE_WRITE_TIMEOUT = 3,
  };
  enum State { STATE_WAITING = 0, STATE_INPROGRESS = 1, STATE_SUCCEEDED = 2, STATE_FAILED = 3 };

  void OnMessage(drell_base::Message* pmsg) override;
  ~Connection() override;

  virtual const Candidate& local_candidate() const;
  const Candidate& remote_candidate() const { return remote_candidate_; }
  Port* port() { return port_; }

  // Pair priority (RFC 5245 5.7.2); 0 while the port's role is unknown.
  uint64_t priority() const;

  ReadState read_state() const { return read_state_; }
  WriteState write_state() const { return write_state_; }
  bool writable() const { return write_state_ == STATE_WRITABLE; }
  bool readable() const { return read_state_ == STATE_READABLE; }
  bool connected() const { return connected_; }
  void set_connected(bool value);
  bool pruned() const { return pruned_; }
  uint32_t rtt() const { return rtt_; }
  uint32_t last_ping_sent() const { return last_ping_sent_; }
  uint32_t last_ping_received() const { return last_ping_received_; }
  uint32_t last_data_received() const { return last_data_received_; }
  uint32_t last_ping_response_received() const { return last_ping_response_received_; }
  size_t pings_since_last_response() const { return pings_since_last_response_.size(); }
  bool reported() const { return reported_; }
  void set_reported(bool reported) { reported_ = reported; }
  State state() const { return state_; }
  bool use_candidate_attr() const { return use_candidate_attr_; }
  void set_use_candidate_attr(bool enable) { use_candidate_attr_ = enable; }
  IceMode remote_ice_mode() const { return remote_ice_mode_; }
  void set_remote_ice_mode(IceMode mode) { remote_ice_mode_ = mode; }

  virtual int Send(const void* data, size_t size) = 0;
  virtual int GetError() = 0;

  void OnReadPacket(const char* data, size_t size);
  void Ping(uint32_t now);
  void ReceivedPing();
  void UpdateState(uint32_t now);
  void Prune();
  void Destroy();

  size_t sent_total_bytes() { return send_rate_tracker_.total_units(); }
  size_t sent_bytes_second() { return send_rate_tracker_.units_second(); }
  size_t recv_total_bytes() { return recv_rate_tracker_.total_units(); }
  size_t recv_bytes_second() { return recv_rate_tracker_.units_second(); }

  std::string ToString() const;

  sigslot::signal1<Connection*> SignalStateChange;
  sigslot::signal1<Connection*> SignalDestroyed;
  sigslot::signal3<Connection*, const char*, size_t> SignalReadPacket;
  sigslot::signal1<Connection*> SignalUseCandidate;

 protected:
  Connection(Port* port, size_t index, const Candidate& candidate);

  void set_read_state(ReadState value);
  void set_write_state(WriteState value);
  void set_state(State state) { state_ = state; }
  void OnSendStunPacket(const void* data, size_t size, StunRequest* req);
  void OnConnectionRequestResponse(ConnectionRequest* req, StunMessage* response);
  void OnConnectionRequestErrorResponse(ConnectionRequest* req, StunMessage* response);
  void CheckToDestroy();

  enum { MSG_DELETE = 1 };

  Port* port_;
  size_t local_candidate_index_;
  Candidate remote_candidate_;
  ReadState read_state_;
  WriteState write_state_;
  bool connected_;
  bool pruned_;
  bool use_candidate_attr_;
  IceMode remote_ice_mode_;
  StunTransactionManager requests_;
  uint32_t rtt_;
  uint32_t last_ping_sent_;
  uint32_t last_ping_received_;
  uint32_t last_data_received_;
  uint32_t last_ping_response_received_;
  std::vector<uint32_t> pings_since_last_response_;
  drell_base::RateTracker recv_rate_tracker_;
  drell_base::RateTracker send_rate_tracker_;
  bool reported_;
  State state_;

  friend class Port;
  friend class ConnectionRequest;
};

// A connection that sends through its port.
class ProxyConnection : public Connection {
 public:
  ProxyConnection(Port* port, size_t index, const Candidate& candidate);
  int Send(const void* data, size_t size) override;
  int GetError() override { return error_; }

 private:
  int error_;
};

// The connectivity check of one connection: sent once, given up after 5 s.
class ConnectionRequest : public StunRequest {
 public:
  explicit ConnectionRequest(Connection* connection);

 protected:
  void Prepare(StunMessage* request) override;
  void OnResponse(StunMessage* response) override;
  void OnErrorResponse(StunMessage* response) override;
  void OnTimeout() override {}
  int GetNextDelay() override;

 private:
  Connection* connection_;
};

}  // namespace corvid
