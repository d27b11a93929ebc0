// The ICE channel behind each transport channel of a call: gathers local
// candidates through allocator sessions, pairs every local port with every
// remote candidate, pings the pairs on a fixed schedule, ranks them, sends on
// the best and prunes the rest.
//
// Everything runs on the worker thread current when the channel was made.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/candidate.h"
#include "libdrellmobile/p2p/port.h"
#include "libdrellmobile/p2p/portallocator.h"
#include "libdrellmobile/p2p/transportchannel.h"

namespace corvid {

// Delays between turns of the ping loop. One pair is pinged per turn, so with ten eligible pairs
// and no writable path each waits about 10 x 48 = 480 for its next ping.
inline constexpr uint32_t WRITABLE_PING_DELAY = 480;
inline constexpr uint32_t UNWRITABLE_PING_DELAY = 48;
// Has to exceed WRITABLE_PING_DELAY, or the best pair would be due on each turn and the others
// would never be pinged.
inline constexpr uint32_t MAX_CURRENT_WRITABLE_DELAY = 900;
inline constexpr uint32_t SWITCHING_RTT_MARGIN = 10;

// A candidate together with the port on which it was discovered, or null if it came by signaling.
// The port is not owned, and OnPortDestroyed resets the pointer before it can dangle.
class RemoteCandidate : public Candidate {
 public:
  RemoteCandidate(const Candidate& c, PortInterface* origin_port) : Candidate(c), origin_port_(origin_port) {}
  PortInterface* origin_port() { return origin_port_; }

 private:
  PortInterface* origin_port_;
};

class P2PTransportChannel : public TransportChannelImpl, public drell_base::MessageHandler {
 public:
  P2PTransportChannel(const std::string& content_name, int component, Transport* transport,
                      PortAllocator* allocator);
  ~P2PTransportChannel() override;

  int SendPacket(const char* data, size_t len, int flags) override;
  int SetOption(drell_base::Socket::Option opt, int value) override;
  // Holds the error of the latest failed send; a later success does not clear it.
  int GetError() override { return error_; }
  IceRole GetIceRole() const override { return ice_role_; }
  bool GetStats(ConnectionInfos* infos) override;
  Transport* GetTransport() override { return transport_; }
  void SetIceRole(IceRole role) override;
  void SetIceTiebreaker(uint64_t tiebreaker) override;
  void SetIceProtocolType(IceProtocolType type) override;
  void SetIceCredentials(const std::string& ice_ufrag, const std::string& ice_pwd) override;
  void SetRemoteIceCredentials(const std::string& ice_ufrag, const std::string& ice_pwd) override;
  // Pairs take the mode when they are created, so this has to be set before remote candidates
  // arrive; existing pairs keep the earlier one.
  void SetRemoteIceMode(IceMode mode) override { remote_ice_mode_ = mode; }
  void Connect() override;
  void Reset() override;
  void OnSignalingReady() override;
  void OnCandidate(const Candidate& candidate) override;
  void OnMessage(drell_base::Message* msg) override;

  // Pairs are in the order of the last sort, with any created since then at the end. The pointers
  // are valid only until their ports go away, so callers should not keep them.
  const std::vector<Connection*>& connections() const { return connections_; }
  Connection* best_connection() const { return best_connection_; }
  const std::vector<PortInterface*>& ports() const { return ports_; }
  const std::vector<PortAllocatorSession*>& allocator_sessions() const { return allocator_sessions_; }
  IceProtocolType protocol_type() const { return protocol_type_; }
  uint32_t remote_candidate_generation() const { return remote_candidate_generation_; }
  const std::vector<RemoteCandidate>& remote_candidates() const { return remote_candidates_; }

  // Refusals of remote candidates that cannot be valid (nil address, port 0).
  sigslot::signal2<P2PTransportChannel*, const std::string&> SignalCandidateRefused;

 private:
  // Message ids on the worker thread: a sort is queued on demand and at most once, whereas the
  // ping reposts itself.
  enum { MSG_SORT = 1, MSG_PING = 2 };

  void RequestSort();
  void SortConnections();
  void SwitchBestConnectionTo(Connection* conn);
  void UpdateChannelState();
  void HandleWritable();
  void HandleNotWritable();
  void HandleAllTimedOut();
  Connection* GetBestConnectionOnNetwork(drell_base::Network* network);
  // `readable` is true only for a candidate learned from an incoming check.
  bool CreateConnections(const Candidate& remote_candidate, PortInterface* origin_port, bool readable);
  bool CreateConnection(PortInterface* port, const Candidate& remote_candidate, PortInterface* origin_port,
                        bool readable);
  bool IsPingable(Connection* conn);
  Connection* FindNextPingableConnection();
  void RememberRemoteCandidate(const Candidate& remote_candidate, PortInterface* origin_port);
  // Only requests signaling; the session itself is created in OnSignalingReady.
  void Allocate();
  // Takes ownership of `session`; a null one is ignored.
  void AddAllocatorSession(PortAllocatorSession* session);
  void OnPortReady(PortAllocatorSession* session, PortInterface* port);
  void OnCandidatesReady(PortAllocatorSession* session, const std::vector<Candidate>& candidates);
  void OnCandidatesAllocationDone(PortAllocatorSession* session);
  void OnUnknownAddress(PortInterface* port, const drell_base::SocketAddress& addr, ProtocolType proto,
                        IceMessage* stun_msg, const std::string& remote_username, bool port_muxed);
  void OnPortDestroyed(PortInterface* port);
  void OnRoleConflict();
  void OnConnectionStateChange(Connection* connection);
  void OnReadPacket(Connection* connection, const char* data, size_t len);
  void OnUseCandidate(Connection* conn);
  void OnConnectionDestroyed(Connection* connection);
  void OnPing();

  Transport* transport_;
  PortAllocator* allocator_;
  // Taken from the thread that runs the constructor, which therefore has to be the worker thread.
  drell_base::Thread* worker_thread_;
  // True between Allocate and the first OnSignalingReady that follows.
  bool waiting_for_signaling_;
  int error_;
  // Owned, and deleted only by Reset and the destructor. Sessions from before a restart stay here
  // because their ports still carry pairs, and the size gives the next session its generation.
  std::vector<PortAllocatorSession*> allocator_sessions_;
  // Ports of the newest session only, not owned. A port missing here may still be alive and
  // deliver checks.
  std::vector<PortInterface*> ports_;
  // Not owned; spans the ports of all sessions, not just those in `ports_`.
  std::vector<Connection*> connections_;
  // Null or one of `connections_`; it is cleared when that pair is destroyed.
  Connection* best_connection_;
  // Kept so that ports which become ready later can be paired with candidates that arrived before
  // them.
  std::vector<RemoteCandidate> remote_candidates_;
  // True while a sort is queued, which prevents a second one from being posted.
  bool sort_dirty_;
  bool was_writable_;
  // The last value set for each option, replayed on each new port.
  std::map<drell_base::Socket::Option, int> options_;
  std::string ice_ufrag_;
  std::string ice_pwd_;
  std::string remote_ice_ufrag_;
  std::string remote_ice_pwd_;
  IceProtocolType protocol_type_;
  IceMode remote_ice_mode_;
  IceRole ice_role_;
  uint64_t tiebreaker_;
  // Counts changes of the remote credentials; it is given to remote candidates unless the protocol
  // is ICEPROTO_PARLUX.
  uint32_t remote_candidate_generation_;
};

}  // namespace corvid
