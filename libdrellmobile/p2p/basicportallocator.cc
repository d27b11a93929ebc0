#include "libdrellmobile/p2p/basicportallocator.h"

#include <algorithm>

#include "libdrellmobile/base/helpers.h"
#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/p2p/relayport.h"
#include "libdrellmobile/p2p/tcpport.h"
#include "libdrellmobile/p2p/turnport.h"
#include "libdrellmobile/p2p/udpport.h"

namespace corvid {

namespace {

const int kShakeMinDelay = 45 * 1000;
const int kShakeMaxDelay = 90 * 1000;
const int kAllocatePeriod = 250;

int ShakeDelay() {
  int range = kShakeMaxDelay - kShakeMinDelay + 1;
  return kShakeMinDelay + static_cast<int>(drell_base::CreateRandomId() % static_cast<uint32_t>(range));
}

bool IsUsable(const drell_base::SocketAddress& addr) {
  // Unset addresses have no IP family at all; neither they nor the
  // any-address name a server.
  return !drell_base::IPIsUnspec(addr.ipaddr()) && !drell_base::IPIsAny(addr.ipaddr());
}

int ConnectionClass(const Candidate& c) {
  ProtocolType proto;
  if (!StringToProto(c.protocol().c_str(), &proto)) return 0;
  if (c.type() == LOCAL_PORT_TYPE) return proto == PROTO_TCP ? 2 : 0;
  if (c.type() == STUN_PORT_TYPE) return 0;
  if (c.type() == RELAY_PORT_TYPE) return proto == PROTO_UDP ? 1 : proto == PROTO_TCP ? 2 : 3;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// BasicPortAllocator

BasicPortAllocator::BasicPortAllocator(drell_base::NetworkManager* network_manager,
                                       const drell_base::SocketAddress& stun_address,
                                       const drell_base::SocketAddress& relay_address_udp,
                                       const drell_base::SocketAddress& relay_address_tcp,
                                       const drell_base::SocketAddress& relay_address_ssl)
    : network_manager_(network_manager), socket_factory_(nullptr), stun_address_(stun_address) {
  RelayServerConfig config(RELAY_LEGACY);
  if (IsUsable(relay_address_udp)) config.ports.push_back(ProtocolAddress(relay_address_udp, PROTO_UDP));
  if (IsUsable(relay_address_tcp)) config.ports.push_back(ProtocolAddress(relay_address_tcp, PROTO_TCP));
  if (IsUsable(relay_address_ssl)) config.ports.push_back(ProtocolAddress(relay_address_ssl, PROTO_SSLTCP));
  AddRelay(config);
  Construct();
}

BasicPortAllocator::BasicPortAllocator(drell_base::NetworkManager* network_manager,
                                       drell_base::PacketSocketFactory* socket_factory,
                                       const drell_base::SocketAddress& stun_address)
    : network_manager_(network_manager), socket_factory_(socket_factory), stun_address_(stun_address) {
  Construct();
}

void BasicPortAllocator::Construct() {
  best_connection_class_ = -1;
  allow_tcp_listen_ = true;
}

// Shared sessions are ours: they go while this allocator is still whole.
BasicPortAllocator::~BasicPortAllocator() { DestroySessionMuxers(); }

void BasicPortAllocator::AddRelay(const RelayServerConfig& relay) {
  // A relay phase with no server to reach would leave a port that never
  // finishes, and the session would never report that gathering is done.
  if (relay.ports.empty()) return;
  relays_.push_back(relay);
}

PortAllocatorSession* BasicPortAllocator::CreateSessionInternal(const std::string& content_name, int component,
                                                                const std::string& ice_ufrag,
                                                                const std::string& ice_pwd) {
  return new BasicPortAllocatorSession(this, content_name, component, ice_ufrag, ice_pwd);
}

bool PortConfiguration::SupportsProtocol(RelayType turn_type, ProtocolType type) const {
  for (const RelayServerConfig& relay : relays) {
    if (relay.type != turn_type) continue;
    for (const ProtocolAddress& a : relay.ports) {
      if (a.proto == type) return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// BasicPortAllocatorSession

BasicPortAllocatorSession::BasicPortAllocatorSession(BasicPortAllocator* allocator, const std::string& content_name,
                                                     int component, const std::string& ice_ufrag,
                                                     const std::string& ice_pwd)
    : PortAllocatorSession(content_name, component, ice_ufrag, ice_pwd, allocator->flags()),
      allocator_(allocator), network_thread_(nullptr), socket_factory_(allocator->socket_factory()),
      allocation_started_(false), network_manager_started_(false), running_(false),
      allocation_sequences_created_(false) {
  allocator_->network_manager()->SignalNetworksChanged.connect(this, &BasicPortAllocatorSession::OnNetworksChanged);
  allocator_->network_manager()->StartUpdating();
}

BasicPortAllocatorSession::~BasicPortAllocatorSession() {
  allocator_->network_manager()->StopUpdating();
  if (network_thread_) network_thread_->Clear(this);
  for (PortData& data : ports_) delete data.port();
  for (PortConfiguration* config : configs_) delete config;
  for (AllocationSequence* seq : sequences_) delete seq;
}

const std::vector<Port*> BasicPortAllocatorSession::ports() const {
  std::vector<Port*> out;
  for (const PortData& data : ports_) out.push_back(data.port());
  return out;
}

void BasicPortAllocatorSession::StartGettingPorts() {
  network_thread_ = drell_base::Thread::Current();
  if (!socket_factory_) {
    owned_socket_factory_ = std::make_unique<drell_base::BasicPacketSocketFactory>(network_thread_);
    socket_factory_ = owned_socket_factory_.get();
  }
  network_thread_->Post(this, MSG_CONFIG_START);
  if (flags() & PORTALLOCATOR_ENABLE_SHAKER) network_thread_->PostDelayed(ShakeDelay(), this, MSG_SHAKE);
}

void BasicPortAllocatorSession::StartAllocating() {
  running_ = true;
  if (allocation_started_) network_thread_->PostDelayed(kAllocatePeriod, this, MSG_ALLOCATE);
  for (AllocationSequence* seq : sequences_) seq->Start();
  for (PortData& data : ports_) data.port()->Start();
}

void BasicPortAllocatorSession::StopGettingPorts() {
  running_ = false;
  network_thread_->Clear(this, MSG_ALLOCATE);
  for (AllocationSequence* seq : sequences_) seq->Stop();
  network_thread_->Post(this, MSG_CONFIG_STOP);
}

void BasicPortAllocatorSession::OnMessage(drell_base::Message* message) {
  switch (message->message_id) {
    case MSG_CONFIG_START:
      GetPortConfigurations();
      break;
    case MSG_CONFIG_READY:
      OnConfigReady(static_cast<PortConfiguration*>(message->pdata));
      message->pdata = nullptr;
      break;
    case MSG_ALLOCATE:
      OnAllocate();
      break;
    case MSG_SHAKE:
      OnShake();
      break;
    case MSG_SEQUENCEOBJECTS_CREATED:
      OnAllocationSequenceObjectsCreated();
      break;
    case MSG_CONFIG_STOP:
      OnConfigStop();
      break;
  }
}

void BasicPortAllocatorSession::GetPortConfigurations() {
  auto* config = new PortConfiguration(allocator_->stun_address(), username(), password());
  for (const RelayServerConfig& relay : allocator_->relays()) config->AddRelay(relay);
  ConfigReady(config);
}

void BasicPortAllocatorSession::ConfigReady(PortConfiguration* config) {
  network_thread_->Post(this, MSG_CONFIG_READY, config);
}

void BasicPortAllocatorSession::OnConfigReady(PortConfiguration* config) {
  if (config) configs_.push_back(config);
  AllocatePorts();
}

void BasicPortAllocatorSession::OnConfigStop() {
  bool send_signal = false;
  for (PortData& data : ports_) {
    if (!data.complete() && !data.error()) {
      data.set_error();
      send_signal = true;
    }
  }
  for (AllocationSequence* seq : sequences_) {
    if (seq->state() == AllocationSequence::kStopped) send_signal = true;
  }
  if (send_signal) MaybeSignalCandidatesAllocationDone();
}

void BasicPortAllocatorSession::AllocatePorts() { network_thread_->Post(this, MSG_ALLOCATE); }

void BasicPortAllocatorSession::OnAllocate() {
  if (network_manager_started_) DoAllocate();
  allocation_started_ = true;
  if (running_) network_thread_->PostDelayed(kAllocatePeriod, this, MSG_ALLOCATE);
}

void BasicPortAllocatorSession::DoAllocate() {
  bool done_signal_needed = false;
  drell_base::NetworkList networks;
  allocator_->network_manager()->GetNetworks(&networks);
  if (networks.empty()) {
    done_signal_needed = true;
  } else {
    for (drell_base::Network* network : networks) {
      PortConfiguration* config = configs_.empty() ? nullptr : configs_.back();
      uint32_t sequence_flags = flags();
      if ((sequence_flags & 0x0F) == 0x0F) {
        done_signal_needed = true;
        break;
      }
      if (!config || config->stun_address.IsNil()) sequence_flags |= PORTALLOCATOR_DISABLE_STUN;
      if (!config || config->relays.empty()) sequence_flags |= PORTALLOCATOR_DISABLE_RELAY;
      if (!network->GetIPs().empty() && network->ip().family() == AF_INET6 &&
          !(sequence_flags & PORTALLOCATOR_ENABLE_IPV6)) {
        continue;
      }
      DisableEquivalentPhases(network, config, &sequence_flags);
      if ((sequence_flags & 0x0F) == 0x0F) continue;
      auto* sequence = new AllocationSequence(this, network, config, sequence_flags);
      if (!sequence->Init()) {
        delete sequence;
        continue;
      }
      done_signal_needed = true;
      sequence->SignalPortAllocationComplete.connect(this, &BasicPortAllocatorSession::OnPortAllocationComplete);
      if (running_) sequence->Start();
      sequences_.push_back(sequence);
    }
  }
  if (done_signal_needed) network_thread_->Post(this, MSG_SEQUENCEOBJECTS_CREATED);
}

void BasicPortAllocatorSession::OnNetworksChanged() {
  network_manager_started_ = true;
  if (allocation_started_) DoAllocate();
}

void BasicPortAllocatorSession::DisableEquivalentPhases(drell_base::Network* network, PortConfiguration* config,
                                                        uint32_t* flags) {
  for (size_t i = 0; i < sequences_.size() && (*flags & 0x0F) != 0x0F; ++i) {
    sequences_[i]->DisableEquivalentPhases(network, config, flags);
  }
}

void BasicPortAllocatorSession::AddAllocatedPort(Port* port, AllocationSequence* seq, bool prepare_address) {
  if (!port) return;
  port->set_content_name(content_name());
  port->set_component(component());
  port->set_generation(generation());
  if (allocator_->proxy().type != drell_base::PROXY_NONE) port->set_proxy(allocator_->user_agent(), allocator_->proxy());
  port->set_send_retransmit_count_attribute((allocator_->flags() & PORTALLOCATOR_ENABLE_STUN_RETRANSMIT_ATTRIBUTE) != 0);
  if (content_name() == "video" && component() == 1) {
    int size = (flags() & PORTALLOCATOR_ENABLE_LARGE_SEND_BUFFER) ? kLargeSocketSendBufferSize
                                                                  : kNormalSocketSendBufferSize;
    port->SetOption(drell_base::Socket::OPT_SNDBUF, size);
  }
  ports_.push_back(PortData(port, seq));
  port->SignalCandidateReady.connect(this, &BasicPortAllocatorSession::OnCandidateReady);
  port->SignalPortComplete.connect(this, &BasicPortAllocatorSession::OnPortComplete);
  port->SignalConnectionCreated.connect(this, &BasicPortAllocatorSession::OnConnectionCreated);
  port->SignalDestroyed.connect(this, &BasicPortAllocatorSession::OnPortDestroyed);
  port->SignalPortError.connect(this, &BasicPortAllocatorSession::OnPortError);
  if (prepare_address) port->PrepareAddress();
  if (running_) port->Start();
}

void BasicPortAllocatorSession::OnAllocationSequenceObjectsCreated() {
  allocation_sequences_created_ = true;
  MaybeSignalCandidatesAllocationDone();
}

BasicPortAllocatorSession::PortData* BasicPortAllocatorSession::FindPort(Port* port) {
  for (PortData& data : ports_) {
    if (data.port() == port) return &data;
  }
  return nullptr;
}

void BasicPortAllocatorSession::OnCandidateReady(Port* port, const Candidate& c) {
  PortData* data = FindPort(port);
  if (!data || data->complete() || data->error()) return;
  ProtocolType pvalue;
  if (StringToProto(c.protocol().c_str(), &pvalue) && data->sequence()->ProtocolEnabled(pvalue)) {
    std::vector<Candidate> candidates(1, c);
    SignalCandidatesReady(this, candidates);
  }
}

void BasicPortAllocatorSession::OnPortComplete(Port* port) {
  PortData* data = FindPort(port);
  if (!data || data->complete() || data->error()) return;
  data->set_complete();
  SignalPortReady(this, port);
  MaybeSignalCandidatesAllocationDone();
}

void BasicPortAllocatorSession::OnPortError(Port* port) {
  PortData* data = FindPort(port);
  if (!data || data->complete() || data->error()) return;
  data->set_error();
  MaybeSignalCandidatesAllocationDone();
}

void BasicPortAllocatorSession::OnProtocolEnabled(AllocationSequence* seq, ProtocolType proto) {
  std::vector<Candidate> candidates;
  for (PortData& data : ports_) {
    if (data.sequence() != seq) continue;
    for (const Candidate& c : data.port()->Candidates()) {
      ProtocolType pvalue;
      if (StringToProto(c.protocol().c_str(), &pvalue) && pvalue == proto) candidates.push_back(c);
    }
  }
  if (!candidates.empty()) SignalCandidatesReady(this, candidates);
}

void BasicPortAllocatorSession::MaybeSignalCandidatesAllocationDone() {
  if (!allocation_sequences_created_) return;
  for (AllocationSequence* seq : sequences_) {
    if (seq->state() == AllocationSequence::kRunning) return;
  }
  for (PortData& data : ports_) {
    if (!data.complete() && !data.error()) return;
  }
  SignalCandidatesAllocationDone(this);
}

void BasicPortAllocatorSession::OnPortAllocationComplete(AllocationSequence* seq) {
  (void)seq;
  MaybeSignalCandidatesAllocationDone();
}

void BasicPortAllocatorSession::OnPortDestroyed(PortInterface* port) {
  for (auto it = ports_.begin(); it != ports_.end(); ++it) {
    if (it->port() == port) {
      ports_.erase(it);
      return;
    }
  }
}

void BasicPortAllocatorSession::OnShake() {
  std::vector<Port*> ports;
  std::vector<Connection*> connections;
  for (PortData& data : ports_) {
    if (data.complete()) ports.push_back(data.port());
  }
  for (Port* port : ports) {
    for (auto& entry : port->connections()) connections.push_back(entry.second);
  }
  for (Connection* conn : connections) conn->Destroy();
  if (running_ || !ports.empty() || !connections.empty()) {
    network_thread_->PostDelayed(ShakeDelay(), this, MSG_SHAKE);
  }
}

void BasicPortAllocatorSession::OnConnectionCreated(Port* port, Connection* conn) {
  (void)port;
  conn->SignalStateChange.connect(this, &BasicPortAllocatorSession::OnConnectionStateChange);
}

void BasicPortAllocatorSession::OnConnectionStateChange(Connection* conn) {
  if (conn->write_state() != Connection::STATE_WRITABLE) return;
  int klass = ConnectionClass(conn->local_candidate());
  if (allocator_->best_connection_class() == -1 || klass < allocator_->best_connection_class()) {
    allocator_->set_best_connection_class(klass);
  }
}

// ---------------------------------------------------------------------------
// AllocationSequence

AllocationSequence::AllocationSequence(BasicPortAllocatorSession* session, drell_base::Network* network,
                                       PortConfiguration* config, uint32_t flags)
    : session_(session), network_(network), ip_(network->GetIPs().empty() ? drell_base::IPAddress() : network->ip()),
      config_(config), state_(kInit), flags_(flags), step_(0) {
  int best = session_->allocator()->best_connection_class();
  drell_base::ProxyType proxy = session_->allocator()->proxy().type;
  if (best == -1 && (proxy == drell_base::PROXY_HTTPS || proxy == drell_base::PROXY_UNKNOWN)) best = 1;
  for (int phase = 0; phase < kNumPhases; ++phase) {
    step_delays_[phase] = best < 1 ? phase : std::max(0, phase - best);
  }
}

bool AllocationSequence::Init() {
  if (IsFlagSet(PORTALLOCATOR_ENABLE_SHARED_SOCKET) && !IsFlagSet(PORTALLOCATOR_ENABLE_SHARED_UFRAG)) {
    LOG(LS_ERROR) << "Shared socket option can't be set without shared ufrag.";
    return false;
  }
  if (IsFlagSet(PORTALLOCATOR_ENABLE_SHARED_SOCKET)) {
    udp_socket_.reset(session_->socket_factory()->CreateUdpSocket(drell_base::SocketAddress(ip_, 0),
                                                                  session_->allocator()->min_port(),
                                                                  session_->allocator()->max_port()));
    if (udp_socket_) udp_socket_->SignalReadPacket.connect(this, &AllocationSequence::OnReadPacket);
  }
  drell_base::Message first;
  first.message_id = MSG_ALLOCATION_PHASE;
  OnMessage(&first);
  return true;
}

AllocationSequence::~AllocationSequence() { session_->network_thread()->Clear(this); }

void AllocationSequence::DisableEquivalentPhases(drell_base::Network* network, PortConfiguration* config,
                                                 uint32_t* flags) {
  if (network_ != network || ip_ != (network->GetIPs().empty() ? drell_base::IPAddress() : network->ip())) return;
  *flags |= PORTALLOCATOR_DISABLE_UDP | PORTALLOCATOR_DISABLE_TCP;
  if (config_ && config) {
    if (config_->stun_address == config->stun_address) *flags |= PORTALLOCATOR_DISABLE_STUN;
    if (!config_->relays.empty()) *flags |= PORTALLOCATOR_DISABLE_RELAY;
  }
}

void AllocationSequence::Start() {
  // Nothing is left to run once every phase ran; starting again would keep
  // the session waiting on a sequence that never completes.
  if (state_ == kCompleted) return;
  state_ = kRunning;
  session_->network_thread()->Clear(this, MSG_ALLOCATION_PHASE);
  session_->network_thread()->PostDelayed(static_cast<int>(kDefaultStepDelay), this, MSG_ALLOCATION_PHASE);
}

void AllocationSequence::Stop() {
  if (state_ == kRunning) {
    state_ = kStopped;
    session_->network_thread()->Clear(this, MSG_ALLOCATION_PHASE);
  }
}

void AllocationSequence::OnMessage(drell_base::Message* msg) {
  if (msg->message_id != MSG_ALLOCATION_PHASE) return;
  for (int phase = 0; phase < kNumPhases; ++phase) {
    if (step_delays_[phase] != step_) continue;
    switch (phase) {
      case PHASE_UDP:
        CreateUDPPorts();
        CreateStunPorts();
        EnableProtocol(PROTO_UDP);
        break;
      case PHASE_RELAY:
        CreateRelayPorts();
        break;
      case PHASE_TCP:
        CreateTCPPorts();
        EnableProtocol(PROTO_TCP);
        break;
      case PHASE_SSLTCP:
        state_ = kCompleted;
        EnableProtocol(PROTO_SSLTCP);
        break;
    }
  }
  ++step_;
  if (state_ == kRunning) {
    session_->network_thread()->PostDelayed(static_cast<int>(kDefaultStepDelay), this, MSG_ALLOCATION_PHASE);
  }
  if (state_ == kCompleted) {
    session_->network_thread()->Clear(this, MSG_ALLOCATION_PHASE);
    SignalPortAllocationComplete(this);
  }
}

void AllocationSequence::EnableProtocol(ProtocolType proto) {
  if (ProtocolEnabled(proto)) return;
  protocols_.push_back(proto);
  session_->OnProtocolEnabled(this, proto);
}

bool AllocationSequence::ProtocolEnabled(ProtocolType proto) const {
  return std::find(protocols_.begin(), protocols_.end(), proto) != protocols_.end();
}

void AllocationSequence::CreateUDPPorts() {
  if (IsFlagSet(PORTALLOCATOR_DISABLE_UDP)) return;
  UDPPort* port = nullptr;
  BasicPortAllocator* allocator = session_->allocator();
  if (IsFlagSet(PORTALLOCATOR_ENABLE_SHARED_SOCKET) && udp_socket_) {
    port = UDPPort::Create(session_->network_thread(), network_, udp_socket_.get(), session_->username(),
                           session_->password());
  } else {
    port = UDPPort::Create(session_->network_thread(), session_->socket_factory(), network_, ip_,
                           allocator->min_port(), allocator->max_port(), session_->username(), session_->password());
  }
  if (!port) return;
  ports_.push_back(port);
  if (IsFlagSet(PORTALLOCATOR_ENABLE_SHARED_SOCKET) && !IsFlagSet(PORTALLOCATOR_DISABLE_STUN) && config_) {
    port->set_server_addr(config_->stun_address);
  }
  port->SignalDestroyed.connect(this, &AllocationSequence::OnPortDestroyed);
  session_->AddAllocatedPort(port, this, true);
}

void AllocationSequence::CreateTCPPorts() {
  if (IsFlagSet(PORTALLOCATOR_DISABLE_TCP)) return;
  BasicPortAllocator* allocator = session_->allocator();
  Port* port = TCPPort::Create(session_->network_thread(), session_->socket_factory(), network_, ip_,
                               allocator->min_port(), allocator->max_port(), session_->username(),
                               session_->password(), allocator->allow_tcp_listen());
  if (port) session_->AddAllocatedPort(port, this, true);
}

void AllocationSequence::CreateStunPorts() {
  if (IsFlagSet(PORTALLOCATOR_DISABLE_STUN) || IsFlagSet(PORTALLOCATOR_ENABLE_SHARED_SOCKET)) return;
  if (!config_ || config_->stun_address.IsNil()) return;
  BasicPortAllocator* allocator = session_->allocator();
  Port* port = StunPort::Create(session_->network_thread(), session_->socket_factory(), network_, ip_,
                                allocator->min_port(), allocator->max_port(), session_->username(),
                                session_->password(), config_->stun_address);
  if (port) session_->AddAllocatedPort(port, this, true);
}

void AllocationSequence::CreateRelayPorts() {
  if (IsFlagSet(PORTALLOCATOR_DISABLE_RELAY) || !config_) return;
  for (const RelayServerConfig& relay : config_->relays) {
    if (relay.type == RELAY_TURN) {
      CreateTurnPort(relay);
    } else if (relay.type == RELAY_LEGACY) {
      CreateGturnPort(relay);
    }
  }
}

void AllocationSequence::CreateGturnPort(const RelayServerConfig& config) {
  BasicPortAllocator* allocator = session_->allocator();
  RelayPort* port = RelayPort::Create(session_->network_thread(), session_->socket_factory(), network_, ip_,
                                      allocator->min_port(), allocator->max_port(), config_->username,
                                      config_->password);
  if (!port) return;
  session_->AddAllocatedPort(port, this, false);
  for (const ProtocolAddress& a : config.ports) {
    port->AddServerAddress(a);
    port->AddExternalAddress(a);
  }
  port->PrepareAddress();
}

void AllocationSequence::CreateTurnPort(const RelayServerConfig& config) {
  BasicPortAllocator* allocator = session_->allocator();
  for (const ProtocolAddress& a : config.ports) {
    if (a.proto != PROTO_UDP) continue;
    TurnPort* port = TurnPort::Create(session_->network_thread(), session_->socket_factory(), network_, ip_,
                                      allocator->min_port(), allocator->max_port(), session_->username(),
                                      session_->password(), a.address, config.credentials);
    if (port) session_->AddAllocatedPort(port, this, true);
  }
}

void AllocationSequence::OnReadPacket(drell_base::AsyncPacketSocket* socket, const char* data, size_t size,
                                      const drell_base::SocketAddress& remote_addr) {
  for (Port* port : ports_) {
    if (port->HandleIncomingPacket(socket, data, size, remote_addr)) return;
  }
}

void AllocationSequence::OnPortDestroyed(PortInterface* port) {
  ports_.erase(std::remove(ports_.begin(), ports_.end(), port), ports_.end());
}

}  // namespace corvid
