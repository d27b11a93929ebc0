/*
 * Finds and keeps a working network path for one component of a transport. Connect asks for
 * signaling, the answer starts an allocator session, and each port it yields is paired with the
 * remote candidates known so far, while each new remote candidate is paired with the current
 * ports. A self-reposting ping message probes the pairs one at a time, and their state changes
 * queue a sort. The sort ranks the pairs, picks `best_connection_`, prunes weaker ones and updates
 * the readable and writable flags. Sending uses the best pair alone, whereas incoming data is
 * accepted from any listed pair.
 */
#include "libdrellmobile/p2p/p2ptransportchannel.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "libdrellmobile/base/helpers.h"
#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/base/messagedigest.h"
#include "libdrellmobile/base/timeutils.h"
#include "libdrellmobile/p2p/stun.h"
#include "libdrellmobile/p2p/transport.h"

namespace corvid {

namespace {

// Pair ranking: priority first, then the younger pair.
int CompareConnectionCandidates(Connection* a, Connection* b) {
  uint64_t pa = a->priority();
  uint64_t pb = b->priority();
  if (pa > pb) return 1;
  if (pa < pb) return -1;
  // Equal priorities fall back to the sum of remote and port generation. With a remote generation
  // of 1 on a port of generation 0, against 0 and 0, the result is 1 and `a` wins, so pairs made
  // after an ICE restart beat older ones.
  return static_cast<int>((a->remote_candidate().generation() + a->port()->generation()) -
                          (b->remote_candidate().generation() + b->port()->generation()));
}

// Strict ordering for the sort: the lower write state value comes first, then the better candidate
// pair, then the smaller round trip time. Write state outranks priority, so a high-priority pair
// in a worse state sorts behind a low-priority pair in a better one.
bool ConnectionBefore(Connection* a, Connection* b) {
  if (a->write_state() < b->write_state()) return true;
  if (a->write_state() > b->write_state()) return false;
  int cmp = CompareConnectionCandidates(a, b);
  if (cmp > 0) return true;
  if (cmp < 0) return false;
  return a->rtt() < b->rtt();
}

// Here `a_conn` is the pair in use and `b_conn` the challenger.
bool ShouldSwitch(Connection* a_conn, Connection* b_conn) {
  if (a_conn == b_conn) return false;
  // Exactly one of them is null at this point. A first pair is therefore taken at once, and an
  // empty list makes the channel let go of its current pair.
  if (!a_conn || !b_conn) return true;
  if (a_conn->write_state() < b_conn->write_state()) return false;
  if (a_conn->write_state() > b_conn->write_state()) return true;
  int cmp = CompareConnectionCandidates(a_conn, b_conn);
  if (cmp < 0) return true;
  if (cmp > 0) return false;
  return static_cast<uint64_t>(b_conn->rtt()) <= static_cast<uint64_t>(a_conn->rtt()) + SWITCHING_RTT_MARGIN;
}

}  // namespace

P2PTransportChannel::P2PTransportChannel(const std::string& content_name, int component, Transport* transport,
                                         PortAllocator* allocator)
    : TransportChannelImpl(content_name, component),
      transport_(transport),
      allocator_(allocator),
      worker_thread_(drell_base::Thread::Current()),
      waiting_for_signaling_(false),
      error_(0),
      best_connection_(nullptr),
      sort_dirty_(false),
      was_writable_(false),
      protocol_type_(ICEPROTO_PARLUX),
      remote_ice_mode_(ICEMODE_FULL),
      ice_role_(ICEROLE_UNKNOWN),
      tiebreaker_(0),
      remote_candidate_generation_(0) {}

P2PTransportChannel::~P2PTransportChannel() {
  // Sessions own the ports, ports own the connections: forget them all
  // first so that their destroyed signals find nothing of ours to touch.
  worker_thread_->Clear(this);
  std::vector<PortAllocatorSession*> sessions;
  // Swapping leaves the member empty before any session is deleted, so code reached from the
  // deletions sees no half-destroyed sessions.
  sessions.swap(allocator_sessions_);
  ports_.clear();
  for (Connection* conn : connections_) conn->SignalDestroyed.disconnect(this);
  connections_.clear();
  best_connection_ = nullptr;
  for (PortAllocatorSession* session : sessions) delete session;
}

void P2PTransportChannel::SetIceRole(IceRole role) {
  if (ice_role_ == role) return;
  ice_role_ = role;
  for (PortInterface* port : ports_) port->SetIceRole(role);
}

// Ignored once a port exists, because ports receive the value in OnPortReady and have to agree on
// a single one.
void P2PTransportChannel::SetIceTiebreaker(uint64_t tiebreaker) {
  if (!ports_.empty()) return;
  tiebreaker_ = tiebreaker;
}

void P2PTransportChannel::SetIceProtocolType(IceProtocolType type) {
  protocol_type_ = type;
  for (PortInterface* port : ports_) port->SetIceProtocolType(type);
}

void P2PTransportChannel::SetIceCredentials(const std::string& ice_ufrag, const std::string& ice_pwd) {
  // Only a change from one complete set of credentials to a different one is a restart. The first
  // call just stores them and leaves gathering to Connect; repeating the same pair does nothing
  // more.
  bool restart = !ice_ufrag_.empty() && !ice_pwd_.empty() && (ice_ufrag_ != ice_ufrag || ice_pwd_ != ice_pwd);
  ice_ufrag_ = ice_ufrag;
  ice_pwd_ = ice_pwd;
  // Must follow the assignments, since the session created after signaling answers is given the
  // stored credentials.
  if (restart) Allocate();
}

void P2PTransportChannel::SetRemoteIceCredentials(const std::string& ice_ufrag, const std::string& ice_pwd) {
  bool restart = !remote_ice_ufrag_.empty() && !remote_ice_pwd_.empty() &&
                 (remote_ice_ufrag_ != ice_ufrag || remote_ice_pwd_ != ice_pwd);
  // Candidates that arrive after a remote restart get the higher generation, which lets them win
  // ties against older pairs and evict older remembered candidates. The first credentials leave
  // the generation at 0; the first change makes it 1.
  if (restart) ++remote_candidate_generation_;
  remote_ice_ufrag_ = ice_ufrag;
  remote_ice_pwd_ = ice_pwd;
}

void P2PTransportChannel::Connect() {
  // Without local credentials nothing starts, not even the ping loop, and the caller gets no
  // error.
  if (ice_ufrag_.empty() || ice_pwd_.empty()) return;
  Allocate();
  worker_thread_->Post(this, MSG_PING);
}

// Drops sessions, ports, pairs and remembered remote candidates, but keeps credentials, roles,
// socket options and the remote generation, so gathering can begin again without new setup.
void P2PTransportChannel::Reset() {
  std::vector<PortAllocatorSession*> sessions;
  sessions.swap(allocator_sessions_);
  ports_.clear();
  // Deleting the sessions below takes the pairs with them; disconnecting first keeps
  // OnConnectionDestroyed from running for each.
  for (Connection* conn : connections_) conn->SignalDestroyed.disconnect(this);
  connections_.clear();
  best_connection_ = nullptr;
  remote_candidates_.clear();
  for (PortAllocatorSession* session : sessions) delete session;
  set_readable(false);
  set_writable(false);
  waiting_for_signaling_ = false;
  sort_dirty_ = false;
  if (transport_ && transport_->connect_requested()) Allocate();
  worker_thread_->Clear(this);
  // OnPing reposts itself, so exactly one ping may be queued here. An older one left in the queue
  // would start a second loop beside this one.
  worker_thread_->Post(this, MSG_PING);
}

void P2PTransportChannel::Allocate() {
  // Set before the signal is raised, so that a listener which calls OnSignalingReady from inside
  // its handler is not ignored.
  waiting_for_signaling_ = true;
  SignalRequestSignaling(this);
}

void P2PTransportChannel::OnSignalingReady() {
  // One request yields one session; further ready calls find the flag cleared and return.
  if (!waiting_for_signaling_) return;
  waiting_for_signaling_ = false;
  AddAllocatorSession(allocator_->CreateSession(content_name(), component(), ice_ufrag_, ice_pwd_));
}

void P2PTransportChannel::AddAllocatorSession(PortAllocatorSession* session) {
  if (!session) return;
  // Uses the count before the push: the first session has generation 0, the one after a restart 1.
  session->set_generation(static_cast<uint32_t>(allocator_sessions_.size()));
  allocator_sessions_.push_back(session);
  // New remote candidates should pair with the new session's ports only. The old ports still
  // belong to their session, and pairs already made on them stay in `connections_` and can keep
  // carrying data during a restart.
  ports_.clear();
  session->SignalPortReady.connect(this, &P2PTransportChannel::OnPortReady);
  session->SignalCandidatesReady.connect(this, &P2PTransportChannel::OnCandidatesReady);
  session->SignalCandidatesAllocationDone.connect(this, &P2PTransportChannel::OnCandidatesAllocationDone);
  // Started only after the signals are connected, so ports or candidates reported at once are not
  // missed.
  session->StartGettingPorts();
  session->StartAllocating();
}

int P2PTransportChannel::SetOption(drell_base::Socket::Option opt, int value) {
  auto it = options_.find(opt);
  if (it != options_.end() && it->second == value) return 0;
  // Remembered as well as applied, because ports that become ready later get these options from
  // OnPortReady.
  options_[opt] = value;
  for (PortInterface* port : ports_) port->SetOption(opt, value);
  return 0;
}

int P2PTransportChannel::SendPacket(const char* data, size_t len, int flags) {
  // Plain ICE sending knows no flags; any non-zero value fails with EINVAL before a pair is looked
  // at.
  if (flags != 0) {
    error_ = EINVAL;
    SignalSendError(this, error_);
    return -1;
  }
  // Happens before the first pair is chosen and also between the loss of the best pair and the
  // next sort.
  if (!best_connection_) {
    error_ = EWOULDBLOCK;
    SignalSendError(this, error_);
    return -1;
  }
  int sent = best_connection_->Send(data, len);
  // A result of zero is reported through the error signal too, yet the caller still receives the 0
  // and not -1.
  if (sent <= 0) {
    error_ = best_connection_->GetError();
    SignalSendError(this, error_);
  }
  return sent;
}

bool P2PTransportChannel::GetStats(ConnectionInfos* infos) {
  infos->clear();
  for (Connection* conn : connections_) {
    ConnectionInfo info;
    info.best_connection = conn == best_connection_;
    info.readable = conn->read_state() == Connection::STATE_READABLE;
    info.writable = conn->write_state() == Connection::STATE_WRITABLE;
    info.timeout = conn->write_state() == Connection::STATE_WRITE_TIMEOUT;
    // Reading the stats changes state: a pair is new only in the first report that includes it, so
    // two consumers polling the same channel would take this flag from each other.
    info.new_connection = !conn->reported();
    conn->set_reported(true);
    info.rtt = conn->rtt();
    info.sent_total_bytes = static_cast<uint32_t>(conn->sent_total_bytes());
    info.sent_bytes_second = static_cast<uint32_t>(conn->sent_bytes_second());
    info.recv_total_bytes = static_cast<uint32_t>(conn->recv_total_bytes());
    info.recv_bytes_second = static_cast<uint32_t>(conn->recv_bytes_second());
    info.local_candidate = conn->local_candidate();
    info.remote_candidate = conn->remote_candidate();
    // The address serves as an identity to match entries between reports; the pair may be gone by
    // the time the caller looks at it.
    info.key = conn;
    infos->push_back(info);
  }
  return true;
}

void P2PTransportChannel::OnPortReady(PortAllocatorSession*, PortInterface* port) {
  // Options, protocol, role and tiebreaker are set before any pair is created on the port, so its
  // first checks already use them.
  for (const auto& option : options_) port->SetOption(option.first, option.second);
  port->SetIceProtocolType(protocol_type_);
  port->SetIceRole(ice_role_);
  port->SetIceTiebreaker(tiebreaker_);
  ports_.push_back(port);
  port->SignalUnknownAddress.connect(this, &P2PTransportChannel::OnUnknownAddress);
  port->SignalDestroyed.connect(this, &P2PTransportChannel::OnPortDestroyed);
  port->SignalRoleConflict.connect(this, &P2PTransportChannel::OnRoleConflict);
  // Copy: a new connection may change the remembered list.
  std::vector<RemoteCandidate> remotes = remote_candidates_;
  for (RemoteCandidate& c : remotes) CreateConnection(port, c, c.origin_port(), false);
  SortConnections();
}

void P2PTransportChannel::OnCandidatesReady(PortAllocatorSession*, const std::vector<Candidate>& candidates) {
  for (const Candidate& c : candidates) SignalCandidateReady(this, c);
}

void P2PTransportChannel::OnCandidatesAllocationDone(PortAllocatorSession*) { SignalCandidatesAllocationDone(this); }

// Handles a STUN check from an address for which the port has no pair. The username must match a
// remembered remote candidate; the sender then becomes a remote candidate itself and is answered
// according to whether a pair was made on this port.
void P2PTransportChannel::OnUnknownAddress(PortInterface* port, const drell_base::SocketAddress& address,
                                           ProtocolType proto, IceMessage* stun_msg,
                                           const std::string& remote_username, bool port_muxed) {
  // Differing usernames among the remote candidates mean that the username alone identifies one of
  // them. If all share one, address and protocol have to match as well.
  bool ufrag_per_port = false;
  for (const RemoteCandidate& c : remote_candidates_) {
    if (c.username() != remote_candidates_.front().username()) {
      ufrag_per_port = true;
      break;
    }
  }
  const Candidate* candidate = nullptr;
  bool known_username = false;
  std::string remote_password;
  for (const RemoteCandidate& c : remote_candidates_) {
    if (c.username() != remote_username) continue;
    // Kept even if the address does not match, since a newly discovered candidate still needs the
    // password belonging to this username.
    remote_password = c.password();
    known_username = true;
    if (ufrag_per_port || (c.address() == address && c.protocol() == ProtoToString(proto))) {
      candidate = &c;
      break;
    }
  }
  if (!known_username) {
    // On a muxed port an unknown username gets no reply at all, not even the error response.
    if (port_muxed) return;
    port->SendBindingErrorResponse(stun_msg, address, STUN_ERROR_STALE_CREDENTIALS, "Stale Credentials");
    return;
  }
  Candidate new_remote;
  if (candidate) {
    // Copied before pairs are made, because `candidate` points into `remote_candidates_`, which
    // CreateConnections can change.
    new_remote = *candidate;
    // The match ignored the address in this mode, so the one actually seen replaces the signaled
    // one.
    if (ufrag_per_port) new_remote.set_address(address);
  } else {
    std::string type =
        (port->Type() == RELAY_PORT_TYPE || port->SharedSocket()) ? std::string(STUN_PORT_TYPE) : port->Type();
    std::string id = drell_base::CreateRandomString(8);
    new_remote = Candidate(id, component(), ProtoToString(proto), address, 0, remote_username, remote_password,
                           type, port->Network() ? port->Network()->name() : std::string(), 0,
                           std::to_string(drell_base::ComputeCrc32(id)));
    // Replaces the 0 given above with a peer-reflexive priority: type preference in the top byte,
    // address precedence from bit 8, and 256 minus the component at the bottom. Component 1
    // contributes 255 and component 2 contributes 254, so component 1 ranks higher if the rest is
    // equal.
    new_remote.set_priority((ICE_TYPE_PREFERENCE_PRFLX << 24) |
                            (drell_base::IPAddressPrecedence(address.ipaddr()) << 8) | (256 - component()));
  }
  // Readable is true because the check just received proves that the remote side can reach this
  // port.
  if (CreateConnections(new_remote, port, true)) {
    port->SendBindingResponse(stun_msg, address);
    SortConnections();
  } else {
    port->SendBindingErrorResponse(stun_msg, address, STUN_ERROR_SERVER_ERROR, "Server Error");
  }
}

void P2PTransportChannel::OnRoleConflict() { SignalRoleConflict(this); }

void P2PTransportChannel::OnCandidate(const Candidate& candidate) {
  // Nothing can be sent to these: refuse them before any pair is made.
  if (candidate.address().IsNil() || candidate.address().IsAnyIP() || candidate.address().port() == 0) {
    std::string error = "remote candidate has an invalid address or port: " + candidate.ToString();
    LOG(LS_WARNING) << error;
    SignalCandidateRefused(this, error);
    return;
  }
  CreateConnections(candidate, nullptr, false);
  SortConnections();
}

// Pairs one remote candidate with all current ports. The result concerns only the origin port, so
// for a signaled candidate, which has none, it is false even if pairs were made.
bool P2PTransportChannel::CreateConnections(const Candidate& remote_candidate, PortInterface* origin_port,
                                            bool readable) {
  Candidate new_remote(remote_candidate);
  // The PARLUX protocol carries the generation in the candidate; otherwise it is the local count
  // of remote restarts.
  new_remote.set_generation(protocol_type_ == ICEPROTO_PARLUX ? remote_candidate.generation()
                                                              : remote_candidate_generation_);
  // Candidates signaled without their own credentials use the ones set for the whole channel.
  if (new_remote.username().empty()) new_remote.set_username(remote_ice_ufrag_);
  if (new_remote.password().empty()) new_remote.set_password(remote_ice_pwd_);

  bool created = false;
  // Walks a copy, newest port first, so a port removed or added along the way cannot invalidate
  // the iterator.
  std::vector<PortInterface*> ports = ports_;
  for (auto it = ports.rbegin(); it != ports.rend(); ++it) {
    // The pairing comes first in the condition so that it runs for each port; the comparison only
    // decides what is reported.
    if (CreateConnection(*it, new_remote, origin_port, readable) && *it == origin_port) created = true;
  }
  // A check can arrive on a port of an earlier session, which left `ports_` when a newer session
  // was added. It still needs a pair there, or the sender would get a server error.
  if (origin_port && std::find(ports_.begin(), ports_.end(), origin_port) == ports_.end()) {
    if (CreateConnection(origin_port, new_remote, origin_port, readable)) created = true;
  }
  RememberRemoteCandidate(new_remote, origin_port);
  return created;
}

bool P2PTransportChannel::CreateConnection(PortInterface* port, const Candidate& remote_candidate,
                                           PortInterface* origin_port, bool readable) {
  // A port keeps one pair per remote address. An equivalent candidate reuses it and counts as
  // success, while a different candidate at the same address is refused.
  Connection* connection = port->GetConnection(remote_candidate.address());
  if (connection) {
    if (!remote_candidate.IsEquivalent(connection->remote_candidate())) return false;
    if (readable) connection->ReceivedPing();
    return true;
  }
  // No origin port means that the candidate came by signaling. Otherwise the port is told whether
  // the candidate was discovered on it or on another port.
  PortInterface::CandidateOrigin origin = !origin_port          ? PortInterface::ORIGIN_MESSAGE
                                          : port == origin_port ? PortInterface::ORIGIN_THIS_PORT
                                                                : PortInterface::ORIGIN_OTHER_PORT;
  connection = port->CreateConnection(remote_candidate, origin);
  if (!connection) return false;
  connections_.push_back(connection);
  connection->set_remote_ice_mode(remote_ice_mode_);
  // Towards a full ICE peer each check carries the use-candidate attribute from the start. Towards
  // a lite peer it is held back until SwitchBestConnectionTo has chosen the pair.
  connection->set_use_candidate_attr(remote_ice_mode_ == ICEMODE_FULL);
  connection->SignalReadPacket.connect(this, &P2PTransportChannel::OnReadPacket);
  connection->SignalStateChange.connect(this, &P2PTransportChannel::OnConnectionStateChange);
  connection->SignalDestroyed.connect(this, &P2PTransportChannel::OnConnectionDestroyed);
  connection->SignalUseCandidate.connect(this, &P2PTransportChannel::OnUseCandidate);
  // Runs after the signals are connected, so the state change it may cause reaches this channel
  // and leads to a sort.
  if (readable) connection->ReceivedPing();
  return true;
}

void P2PTransportChannel::RememberRemoteCandidate(const Candidate& remote_candidate, PortInterface* origin_port) {
  // A newer generation pushes out the older ones: when a candidate of generation 1 arrives, those
  // of generation 0 are forgotten and later ports are not paired with them. Pairs that already
  // exist are not affected.
  remote_candidates_.erase(std::remove_if(remote_candidates_.begin(), remote_candidates_.end(),
                                          [&](const RemoteCandidate& c) {
                                            return c.generation() < remote_candidate.generation();
                                          }),
                           remote_candidates_.end());
  for (const RemoteCandidate& c : remote_candidates_) {
    // Duplicates are dropped here, so a candidate signaled twice is paired only once with each
    // later port.
    if (c.IsEquivalent(remote_candidate)) return;
  }
  remote_candidates_.emplace_back(remote_candidate, origin_port);
}

void P2PTransportChannel::OnPortDestroyed(PortInterface* port) {
  auto it = std::find(ports_.begin(), ports_.end(), port);
  if (it != ports_.end()) ports_.erase(it);
  // Remembered candidates learned on it must not point at freed memory.
  for (RemoteCandidate& c : remote_candidates_) {
    if (c.origin_port() == port) c = RemoteCandidate(c, nullptr);
  }
}

void P2PTransportChannel::OnConnectionStateChange(Connection*) { RequestSort(); }

void P2PTransportChannel::OnReadPacket(Connection* connection, const char* data, size_t len) {
  // A pair that has left the list may still deliver data; such packets are dropped.
  if (std::find(connections_.begin(), connections_.end(), connection) == connections_.end()) return;
  SignalReadPacket(this, data, len, 0);
}

void P2PTransportChannel::OnUseCandidate(Connection* conn) {
  // The remote side's choice is followed only if the pair's own checks have succeeded, and it
  // takes effect without waiting for a sort.
  if (conn->state() == Connection::STATE_SUCCEEDED) SwitchBestConnectionTo(conn);
}

void P2PTransportChannel::OnConnectionDestroyed(Connection* connection) {
  auto it = std::find(connections_.begin(), connections_.end(), connection);
  if (it != connections_.end()) connections_.erase(it);
  if (best_connection_ == connection) {
    // Clears the pointer at once so that SendPacket cannot use the dying pair. The replacement is
    // chosen by a posted sort, outside this destruction callback.
    SwitchBestConnectionTo(nullptr);
    RequestSort();
  }
}

void P2PTransportChannel::RequestSort() {
  // Many state changes in a row share one queued sort; the flag falls again inside
  // SortConnections.
  if (sort_dirty_) return;
  worker_thread_->Post(this, MSG_SORT);
  sort_dirty_ = true;
}

void P2PTransportChannel::SortConnections() {
  uint32_t now = drell_base::Time();
  // Iterates over a copy because a state update can end in OnConnectionDestroyed, which erases
  // from `connections_`.
  for (Connection* conn : std::vector<Connection*>(connections_)) conn->UpdateState(now);
  // State changes from here on queue another sort, as this pass may already have read the old
  // values.
  sort_dirty_ = false;

  std::vector<drell_base::Network*> networks;
  for (Connection* conn : connections_) {
    drell_base::Network* network = conn->port()->Network();
    if (std::find(networks.begin(), networks.end(), network) == networks.end()) networks.push_back(network);
  }
  // The front entry becomes the candidate for best pair, and GetBestConnectionOnNetwork relies on
  // this order too. Being stable, the sort leaves fully equal pairs in their previous order.
  std::stable_sort(connections_.begin(), connections_.end(), ConnectionBefore);

  Connection* top = connections_.empty() ? nullptr : connections_.front();
  if (ShouldSwitch(best_connection_, top)) SwitchBestConnectionTo(top);

  for (drell_base::Network* network : networks) {
    Connection* premier = GetBestConnectionOnNetwork(network);
    // Nothing is pruned on a network until its leading pair is writable, so alternatives stay
    // alive while none is proven.
    if (!premier || premier->write_state() != Connection::STATE_WRITABLE) continue;
    for (Connection* conn : connections_) {
      // Only pairs that do not outrank the leader are pruned. With a leader of priority 100, pairs
      // of 100 and the same generation or of 50 go, whereas one of 200 that is not writable yet
      // remains and may take over later.
      if (conn != premier && conn->port()->Network() == network &&
          CompareConnectionCandidates(premier, conn) >= 0) {
        conn->Prune();
      }
    }
  }

  bool any_writable = false;
  bool any_readable = false;
  for (Connection* conn : connections_) {
    any_writable |= conn->write_state() == Connection::STATE_WRITABLE;
    any_readable |= conn->read_state() == Connection::STATE_READABLE;
  }
  if (any_writable) {
    HandleWritable();
  } else if (was_writable_) {
    was_writable_ = false;
    set_writable(false);
  }
  set_readable(any_readable);
}

Connection* P2PTransportChannel::GetBestConnectionOnNetwork(drell_base::Network* network) {
  // The pair in use leads its own network even when another one sorts ahead of it, so it is never
  // pruned by the sort.
  if (best_connection_ && best_connection_->port()->Network() == network) return best_connection_;
  for (Connection* conn : connections_) {
    if (conn->port()->Network() == network) return conn;
  }
  return nullptr;
}

void P2PTransportChannel::SwitchBestConnectionTo(Connection* conn) {
  best_connection_ = conn;
  // Losing the best pair raises no route change; listeners hear only of a new route.
  if (!conn) return;
  SignalRouteChange(this, conn->remote_candidate());
  // A lite peer sends no checks of its own, so the choice is announced by turning on the attribute
  // and pinging at once instead of waiting for the next scheduled ping.
  if (conn->remote_ice_mode() == ICEMODE_LITE) {
    conn->set_use_candidate_attr(true);
    conn->Ping(drell_base::Time());
  }
}

void P2PTransportChannel::HandleWritable() {
  // Tests the old flag, so gathering is stopped only on the change to writable; this must stay
  // ahead of `set_writable(true)`.
  if (!writable()) {
    for (PortAllocatorSession* session : allocator_sessions_) {
      if (session->IsGettingPorts()) session->StopGettingPorts();
    }
  }
  was_writable_ = true;
  set_writable(true);
}

// While the channel is writable, pairs with a write timeout are left alone. Without a writable
// path even those are tried, provided that something was still received on them recently enough to
// avoid the read timeout.
bool P2PTransportChannel::IsPingable(Connection* conn) {
  if (!conn->connected()) return false;
  if (writable()) return conn->write_state() != Connection::STATE_WRITE_TIMEOUT;
  return conn->write_state() != Connection::STATE_WRITE_TIMEOUT ||
         conn->read_state() != Connection::STATE_READ_TIMEOUT;
}

Connection* P2PTransportChannel::FindNextPingableConnection() {
  uint32_t now = drell_base::Time();
  // The best pair jumps the queue when its last ping is at least 900 old. With a tick each 480, a
  // best pair pinged at 0 is not yet due at 480, leaving that turn to the longest-waiting pair,
  // and is forced at 960. Unsigned subtraction keeps the age right when the clock wraps.
  if (best_connection_ && best_connection_->writable() &&
      now - best_connection_->last_ping_sent() >= MAX_CURRENT_WRITABLE_DELAY) {
    return best_connection_;
  }
  Connection* oldest = nullptr;
  for (Connection* conn : connections_) {
    if (!IsPingable(conn)) continue;
    if (!oldest || conn->last_ping_sent() < oldest->last_ping_sent()) oldest = conn;
  }
  return oldest;
}

void P2PTransportChannel::OnPing() {
  uint32_t now = drell_base::Time();
  for (Connection* conn : std::vector<Connection*>(connections_)) conn->UpdateState(now);
  Connection* conn = FindNextPingableConnection();
  if (conn) conn->Ping(now);
  // Reposting here keeps the loop going even if there was nothing to ping. The delay is read anew
  // on each turn, so the rate changes with the writable state.
  worker_thread_->PostDelayed(writable() ? WRITABLE_PING_DELAY : UNWRITABLE_PING_DELAY, this, MSG_PING);
}

void P2PTransportChannel::OnMessage(drell_base::Message* msg) {
  switch (msg->message_id) {
    case MSG_SORT:
      SortConnections();
      break;
    case MSG_PING:
      OnPing();
      break;
    default:
      break;
  }
}

}  // namespace corvid
