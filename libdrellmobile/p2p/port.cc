#include "libdrellmobile/p2p/port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "libdrellmobile/base/bytebuffer.h"
#include "libdrellmobile/base/helpers.h"
#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/base/messagedigest.h"
#include "libdrellmobile/base/timeutils.h"
#include "libdrellmobile/p2p/transportdescription.h"

namespace corvid {

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The next character of the base64 alphabet ("/" wraps to "A"); other
// characters are left alone.
char NextBase64Char(char c) {
  const char* p = std::strchr(kBase64Alphabet, c);
  if (!p || c == '\0') return c;
  return p[1] ? p[1] : kBase64Alphabet[0];
}

std::string ComputeFoundation(const std::string& type, const std::string& protocol,
                              const drell_base::SocketAddress& base_address) {
  std::ostringstream ost;
  ost << type << base_address.ipaddr().ToString() << protocol;
  return std::to_string(drell_base::ComputeCrc32(ost.str()));
}

}  // namespace

// ---------------------------------------------------------------------------
// Port

Port::Port(drell_base::Thread* thread, drell_base::Network* network, const drell_base::IPAddress& ip,
           const std::string& username_fragment, const std::string& password)
    : thread_(thread), factory_(nullptr), type_preference_(0), send_retransmit_count_attribute_(false),
      network_(network), ip_(ip), min_port_(0), max_port_(0), component_(1), generation_(0),
      ice_username_fragment_(username_fragment), password_(password), lifetime_(LT_PRESTART),
      enable_port_packets_(false), ice_protocol_(ICEPROTO_PARLUX), ice_role_(ICEROLE_UNKNOWN), tiebreaker_(0),
      shared_socket_(true) {
  Construct();
}

Port::Port(drell_base::Thread* thread, const std::string& type, int type_preference,
           drell_base::PacketSocketFactory* factory, drell_base::Network* network, const drell_base::IPAddress& ip,
           int min_port, int max_port, const std::string& username_fragment, const std::string& password)
    : thread_(thread), factory_(factory), type_(type), type_preference_(type_preference),
      send_retransmit_count_attribute_(false), network_(network), ip_(ip), min_port_(min_port),
      max_port_(max_port), component_(1), generation_(0), ice_username_fragment_(username_fragment),
      password_(password), lifetime_(LT_PRESTART), enable_port_packets_(false), ice_protocol_(ICEPROTO_PARLUX),
      ice_role_(ICEROLE_UNKNOWN), tiebreaker_(0), shared_socket_(false) {
  Construct();
}

void Port::Construct() {
  if (ice_username_fragment_.empty()) {
    ice_username_fragment_ = drell_base::CreateRandomString(ICE_UFRAG_LENGTH);
    password_ = drell_base::CreateRandomString(ICE_PWD_LENGTH);
  }
}

Port::~Port() {
  // Connections go without their destroyed signals; copy first because each
  // one's destructor leaves the map alone but signals may not.
  std::map<drell_base::SocketAddress, Connection*> list;
  list.swap(connections_);
  for (auto& entry : list) delete entry.second;
}

Connection* Port::GetConnection(const drell_base::SocketAddress& remote_addr) {
  auto iter = connections_.find(remote_addr);
  return iter != connections_.end() ? iter->second : nullptr;
}

void Port::AddAddress(const drell_base::SocketAddress& address, const drell_base::SocketAddress& base_address,
                      const std::string& protocol, const std::string& type, uint32_t type_preference, bool final) {
  Candidate c;
  c.set_id(drell_base::CreateRandomString(8));
  c.set_component(component_);
  c.set_type(type);
  c.set_protocol(protocol);
  c.set_address(address);
  c.set_priority((type_preference << 24) |
                 (static_cast<uint32_t>(drell_base::IPAddressPrecedence(address.ipaddr())) << 8) |
                 static_cast<uint32_t>(256 - component_));
  c.set_username(username_fragment());
  c.set_password(password_);
  c.set_network_name(network_ ? network_->name() : std::string());
  c.set_generation(generation_);
  c.set_related_address(related_address_);
  c.set_foundation(ComputeFoundation(type, protocol, base_address));
  candidates_.push_back(c);
  SignalCandidateReady(this, c);
  if (final) SignalPortComplete(this);
}

void Port::AddConnection(Connection* conn) {
  connections_[conn->remote_candidate().address()] = conn;
  conn->SignalDestroyed.connect(this, &Port::OnConnectionDestroyed);
  SignalConnectionCreated(this, conn);
}

void Port::OnReadPacket(const char* data, size_t size, const drell_base::SocketAddress& addr, ProtocolType proto) {
  if (enable_port_packets_) {
    SignalReadPacket(this, data, size, addr);
    return;
  }
  IceMessage* raw_msg = nullptr;
  std::string remote_username;
  if (!GetStunMessage(data, size, addr, &raw_msg, &remote_username)) return;
  std::unique_ptr<IceMessage> msg(raw_msg);
  if (!msg) return;
  if (msg->type() == STUN_BINDING_REQUEST) {
    if (ice_protocol_ == ICEPROTO_RFC5245 && !MaybeIceRoleConflict(addr, msg.get(), remote_username)) return;
    SignalUnknownAddress(this, addr, proto, msg.get(), remote_username, false);
  }
}

bool Port::GetStunMessage(const char* data, size_t size, const drell_base::SocketAddress& addr,
                          IceMessage** out_msg, std::string* out_username) {
  *out_msg = nullptr;
  out_username->clear();

  if (ice_protocol_ == ICEPROTO_RFC5245 && !StunMessage::ValidateFingerprint(data, size)) return false;

  std::unique_ptr<IceMessage> stun_msg(new IceMessage());
  drell_base::ByteBuffer buf(data, size);
  if (!stun_msg->Read(&buf) || buf.Length() > 0) return false;

  if (stun_msg->type() == STUN_BINDING_REQUEST) {
    if (!stun_msg->GetByteString(STUN_ATTR_USERNAME) ||
        (ice_protocol_ == ICEPROTO_RFC5245 && !stun_msg->GetByteString(STUN_ATTR_MESSAGE_INTEGRITY))) {
      SendBindingErrorResponse(stun_msg.get(), addr, STUN_ERROR_BAD_REQUEST, STUN_ERROR_REASON_BAD_REQUEST);
      return true;
    }
    std::string local_ufrag, remote_ufrag;
    if (!ParseStunUsername(stun_msg.get(), &local_ufrag, &remote_ufrag) || local_ufrag != username_fragment()) {
      SendBindingErrorResponse(stun_msg.get(), addr, STUN_ERROR_UNAUTHORIZED, STUN_ERROR_REASON_UNAUTHORIZED);
      return true;
    }
    if (ice_protocol_ == ICEPROTO_RFC5245 && !StunMessage::ValidateMessageIntegrity(data, size, password_)) {
      SendBindingErrorResponse(stun_msg.get(), addr, STUN_ERROR_UNAUTHORIZED, STUN_ERROR_REASON_UNAUTHORIZED);
      return true;
    }
    *out_username = remote_ufrag;
  } else if (stun_msg->type() == 0x0010) {
    // A keep-alive indication: no username to check.
  } else if (stun_msg->type() == STUN_BINDING_RESPONSE) {
  } else if (stun_msg->type() == STUN_BINDING_ERROR_RESPONSE) {
    if (!stun_msg->GetErrorCode()) return true;
  } else {
    return true;
  }
  *out_msg = stun_msg.release();
  return true;
}

bool Port::IsCompatibleAddress(const drell_base::SocketAddress& addr) const {
  int family = ip_.family();
  if (addr.ipaddr().family() != family) return false;
  if (family == AF_INET6 && (drell_base::IPIsPrivate(ip_) != drell_base::IPIsPrivate(addr.ipaddr()))) return false;
  return true;
}

bool Port::ParseStunUsername(const StunMessage* stun_msg, std::string* local_ufrag, std::string* remote_ufrag) const {
  local_ufrag->clear();
  remote_ufrag->clear();
  const StunByteStringAttribute* username_attr = stun_msg->GetByteString(STUN_ATTR_USERNAME);
  if (!username_attr) return false;
  const std::string username = username_attr->GetString();
  if (ice_protocol_ == ICEPROTO_RFC5245) {
    size_t colon_pos = username.find(':');
    if (colon_pos == std::string::npos) return false;
    *local_ufrag = username.substr(0, colon_pos);
    *remote_ufrag = username.substr(colon_pos + 1);
  } else if (ice_protocol_ == ICEPROTO_PARLUX) {
    size_t local_len = username_fragment().size();
    if (username.size() < local_len) return false;
    *local_ufrag = username.substr(0, local_len);
    *remote_ufrag = username.substr(local_len);
  }
  return true;
}

bool Port::MaybeIceRoleConflict(const drell_base::SocketAddress& addr, IceMessage* stun_msg,
                                const std::string& remote_ufrag) {
  (void)addr;
  bool ret = true;
  IceRole remote_ice_role = ICEROLE_UNKNOWN;
  uint64_t remote_tiebreaker = 0;
  if (const StunUInt64Attribute* stun_attr = stun_msg->GetUInt64(STUN_ATTR_ICE_CONTROLLING)) {
    remote_ice_role = ICEROLE_CONTROLLING;
    remote_tiebreaker = stun_attr->value();
    // Our own check, looped back.
    if (remote_ufrag == username_fragment() && remote_tiebreaker == IceTiebreaker()) return true;
  }
  if (const StunUInt64Attribute* stun_attr = stun_msg->GetUInt64(STUN_ATTR_ICE_CONTROLLED)) {
    remote_ice_role = ICEROLE_CONTROLLED;
    remote_tiebreaker = stun_attr->value();
  }
  switch (ice_role_) {
    case ICEROLE_CONTROLLING:
      if (remote_ice_role == ICEROLE_CONTROLLING) {
        if (remote_tiebreaker >= tiebreaker_) {
          SignalRoleConflict();
        } else {
          SendBindingErrorResponse(stun_msg, addr, STUN_ERROR_ROLE_CONFLICT, STUN_ERROR_REASON_ROLE_CONFLICT);
          ret = false;
        }
      }
      break;
    case ICEROLE_CONTROLLED:
      if (remote_ice_role == ICEROLE_CONTROLLED) {
        if (remote_tiebreaker < tiebreaker_) {
          SignalRoleConflict();
        } else {
          SendBindingErrorResponse(stun_msg, addr, STUN_ERROR_ROLE_CONFLICT, STUN_ERROR_REASON_ROLE_CONFLICT);
          ret = false;
        }
      }
      break;
    default:
      break;
  }
  return ret;
}

void Port::CreateStunUsername(const std::string& remote_username, std::string* stun_username_attr_str) const {
  stun_username_attr_str->clear();
  *stun_username_attr_str = remote_username;
  if (ice_protocol_ == ICEPROTO_RFC5245) stun_username_attr_str->append(":");
  stun_username_attr_str->append(username_fragment());
}

std::string Port::username_fragment() const {
  if (ice_protocol_ == ICEPROTO_PARLUX && component_ == 2 && !ice_username_fragment_.empty()) {
    std::string frag = ice_username_fragment_;
    frag.back() = NextBase64Char(frag.back());
    return frag;
  }
  return ice_username_fragment_;
}

void Port::SendBindingResponse(StunMessage* request, const drell_base::SocketAddress& addr) {
  const StunByteStringAttribute* username_attr = request->GetByteString(STUN_ATTR_USERNAME);
  if (!username_attr) return;

  IceMessage response;
  response.SetType(STUN_BINDING_RESPONSE);
  response.SetTransactionID(request->transaction_id());
  if (const StunUInt32Attribute* retransmit_attr = request->GetUInt32(STUN_ATTR_RETRANSMIT_COUNT)) {
    response.AddAttribute(new StunUInt32Attribute(STUN_ATTR_RETRANSMIT_COUNT, retransmit_attr->value()));
  }
  if (ice_protocol_ == ICEPROTO_PARLUX) {
    response.AddAttribute(new StunAddressAttribute(STUN_ATTR_MAPPED_ADDRESS, addr));
    response.AddAttribute(new StunByteStringAttribute(STUN_ATTR_USERNAME, username_attr->GetString()));
  } else if (ice_protocol_ == ICEPROTO_RFC5245) {
    response.AddAttribute(new StunXorAddressAttribute(STUN_ATTR_XOR_MAPPED_ADDRESS, addr));
    response.AddMessageIntegrity(password_);
    response.AddFingerprint();
  }
  drell_base::ByteBuffer buf;
  if (!response.Write(&buf)) return;
  SendTo(buf.Data(), buf.Length(), addr, false);

  if (Connection* conn = GetConnection(addr)) conn->ReceivedPing();
}

void Port::SendBindingErrorResponse(StunMessage* request, const drell_base::SocketAddress& addr, int error_code,
                                    const std::string& reason) {
  IceMessage response;
  response.SetType(STUN_BINDING_ERROR_RESPONSE);
  response.SetTransactionID(request->transaction_id());

  StunErrorCodeAttribute* error_attr = StunMessage::CreateErrorCode();
  if (ice_protocol_ == ICEPROTO_PARLUX) {
    error_attr->SetClass(static_cast<uint8_t>(error_code / 256));
    error_attr->SetNumber(static_cast<uint8_t>(error_code % 256));
  } else if (ice_protocol_ == ICEPROTO_RFC5245) {
    error_attr->SetCode(error_code);
  }
  error_attr->SetReason(reason);
  response.AddAttribute(error_attr);

  if (ice_protocol_ == ICEPROTO_PARLUX) {
    if (const StunByteStringAttribute* username_attr = request->GetByteString(STUN_ATTR_USERNAME)) {
      response.AddAttribute(new StunByteStringAttribute(STUN_ATTR_USERNAME, username_attr->GetString()));
    }
  } else if (ice_protocol_ == ICEPROTO_RFC5245) {
    // Without valid credentials there is nothing to key the answer with.
    if (error_code != STUN_ERROR_BAD_REQUEST && error_code != STUN_ERROR_UNAUTHORIZED) {
      response.AddMessageIntegrity(password_);
    }
    response.AddFingerprint();
  }
  drell_base::ByteBuffer buf;
  if (!response.Write(&buf)) return;
  SendTo(buf.Data(), buf.Length(), addr, false);
}

void Port::OnMessage(drell_base::Message* pmsg) {
  if (pmsg->message_id == MSG_CHECKTIMEOUT) {
    lifetime_ = LT_POSTTIMEOUT;
    CheckTimeout();
  }
}

std::string Port::ToString() const {
  std::ostringstream ost;
  ost << "Port[" << content_name_ << ":" << component_ << ":" << generation_ << ":" << type_ << ":"
      << (network_ ? network_->ToString() : std::string()) << "]";
  return ost.str();
}

void Port::Start() {
  if (lifetime_ == LT_PRESTART) {
    lifetime_ = LT_PRETIMEOUT;
    thread_->PostDelayed(kPortTimeoutDelay, this, MSG_CHECKTIMEOUT);
  }
}

void Port::Destroy() {
  SignalDestroyed(this);
  delete this;
}

void Port::OnConnectionDestroyed(Connection* conn) {
  auto iter = connections_.find(conn->remote_candidate().address());
  if (iter != connections_.end() && iter->second == conn) connections_.erase(iter);
  CheckTimeout();
}

void Port::CheckTimeout() {
  if (lifetime_ == LT_POSTTIMEOUT && connections_.empty()) Destroy();
}

// ---------------------------------------------------------------------------
// ConnectionRequest

ConnectionRequest::ConnectionRequest(Connection* connection)
    : StunRequest(new IceMessage()), connection_(connection) {}

void ConnectionRequest::Prepare(StunMessage* request) {
  Port* port = connection_->port();
  request->SetType(STUN_BINDING_REQUEST);
  std::string username;
  port->CreateStunUsername(connection_->remote_candidate().username(), &username);
  request->AddAttribute(new StunByteStringAttribute(STUN_ATTR_USERNAME, username));

  if (port->send_retransmit_count_attribute()) {
    request->AddAttribute(new StunUInt32Attribute(
        STUN_ATTR_RETRANSMIT_COUNT, static_cast<uint32_t>(connection_->pings_since_last_response_.size() - 1)));
  }

  if (port->IceProtocol() == ICEPROTO_RFC5245) {
    if (port->GetIceRole() == ICEROLE_CONTROLLED) {
      request->AddAttribute(new StunUInt64Attribute(STUN_ATTR_ICE_CONTROLLED, port->IceTiebreaker()));
    } else if (port->GetIceRole() == ICEROLE_CONTROLLING) {
      request->AddAttribute(new StunUInt64Attribute(STUN_ATTR_ICE_CONTROLLING, port->IceTiebreaker()));
      if (connection_->use_candidate_attr()) {
        request->AddAttribute(new StunByteStringAttribute(STUN_ATTR_USE_CANDIDATE));
      }
    }
    uint32_t prflx_priority = (ICE_TYPE_PREFERENCE_SRFLX << 24) | (connection_->local_candidate().priority() & 0xFFFFFF);
    request->AddAttribute(new StunUInt32Attribute(STUN_ATTR_PRIORITY, prflx_priority));
    request->AddMessageIntegrity(connection_->remote_candidate().password());
    request->AddFingerprint();
  }
}

void ConnectionRequest::OnResponse(StunMessage* response) {
  connection_->OnConnectionRequestResponse(this, response);
}

void ConnectionRequest::OnErrorResponse(StunMessage* response) {
  connection_->OnConnectionRequestErrorResponse(this, response);
}

int ConnectionRequest::GetNextDelay() {
  timeout_ = true;
  return CONNECTION_RESPONSE_TIMEOUT;
}

// ---------------------------------------------------------------------------
// Connection

Connection::Connection(Port* port, size_t index, const Candidate& remote_candidate)
    : port_(port), local_candidate_index_(index), remote_candidate_(remote_candidate),
      read_state_(STATE_READ_INIT), write_state_(STATE_WRITE_INIT), connected_(true), pruned_(false),
      use_candidate_attr_(true), remote_ice_mode_(ICEMODE_FULL), requests_(port->thread()), rtt_(DEFAULT_RTT),
      last_ping_sent_(0), last_ping_received_(0), last_data_received_(0), last_ping_response_received_(0),
      reported_(false), state_(STATE_WAITING) {
  requests_.SignalSendPacket.connect(this, &Connection::OnSendStunPacket);
}

Connection::~Connection() {}

const Candidate& Connection::local_candidate() const { return port_->Candidates()[local_candidate_index_]; }

uint64_t Connection::priority() const {
  IceRole role = port_->GetIceRole();
  if (role == ICEROLE_UNKNOWN) return 0;
  uint32_t g, d;
  if (role == ICEROLE_CONTROLLING) {
    g = local_candidate().priority();
    d = remote_candidate_.priority();
  } else {
    g = remote_candidate_.priority();
    d = local_candidate().priority();
  }
  uint64_t lo = std::min(g, d), hi = std::max(g, d);
  return (lo << 32) + 2 * hi + (g > d ? 1 : 0);
}

void Connection::set_read_state(ReadState value) {
  ReadState old_value = read_state_;
  read_state_ = value;
  if (value != old_value) {
    SignalStateChange(this);
    CheckToDestroy();
  }
}

void Connection::set_write_state(WriteState value) {
  WriteState old_value = write_state_;
  write_state_ = value;
  if (value != old_value) {
    SignalStateChange(this);
    CheckToDestroy();
  }
}

void Connection::set_connected(bool value) {
  bool old_value = connected_;
  connected_ = value;
  if (value != old_value) SignalStateChange(this);
}

void Connection::OnSendStunPacket(const void* data, size_t size, StunRequest* req) {
  (void)req;
  port_->SendTo(data, size, remote_candidate_.address(), false);
}

void Connection::OnReadPacket(const char* data, size_t size) {
  IceMessage* raw_msg = nullptr;
  std::string remote_ufrag;
  const drell_base::SocketAddress& addr(remote_candidate_.address());
  if (!port_->GetStunMessage(data, size, addr, &raw_msg, &remote_ufrag)) {
    if (read_state_ == STATE_READABLE) {
      last_data_received_ = drell_base::Time();
      recv_rate_tracker_.Update(size);
      SignalReadPacket(this, data, size);
      if (!pruned_ && write_state_ == STATE_WRITE_TIMEOUT) set_write_state(STATE_WRITE_INIT);
    }
    return;
  }
  std::unique_ptr<IceMessage> msg(raw_msg);
  if (!msg) return;

  IceProtocolType proto = port_->IceProtocol();
  switch (msg->type()) {
    case STUN_BINDING_REQUEST:
      if (remote_ufrag != remote_candidate_.username()) {
        port_->SendBindingErrorResponse(msg.get(), addr, STUN_ERROR_UNAUTHORIZED, STUN_ERROR_REASON_UNAUTHORIZED);
        break;
      }
      if (proto == ICEPROTO_RFC5245 && !port_->MaybeIceRoleConflict(addr, msg.get(), remote_ufrag)) break;
      port_->SendBindingResponse(msg.get(), addr);
      if (!pruned_ && write_state_ == STATE_WRITE_TIMEOUT) set_write_state(STATE_WRITE_INIT);
      if (proto == ICEPROTO_RFC5245 && port_->GetIceRole() == ICEROLE_CONTROLLED &&
          msg->GetByteString(STUN_ATTR_USE_CANDIDATE)) {
        SignalUseCandidate(this);
      }
      break;
    case 0x0010:
      if (proto == ICEPROTO_RFC5245 && read_state_ == STATE_READABLE) ReceivedPing();
      break;
    case STUN_BINDING_RESPONSE:
    case STUN_BINDING_ERROR_RESPONSE:
      if (proto == ICEPROTO_PARLUX ||
          StunMessage::ValidateMessageIntegrity(data, size, remote_candidate_.password())) {
        requests_.CheckResponse(msg.get());
      }
      break;
    default:
      break;
  }
}

void Connection::Prune() {
  if (!pruned_) {
    pruned_ = true;
    requests_.Clear();
    set_write_state(STATE_WRITE_TIMEOUT);
  }
}

void Connection::Destroy() {
  set_read_state(STATE_READ_TIMEOUT);
  set_write_state(STATE_WRITE_TIMEOUT);
}

void Connection::UpdateState(uint32_t now) {
  uint32_t rtt = std::max(MINIMUM_RTT, std::min(MAXIMUM_RTT, 2 * rtt_));

  if (read_state_ == STATE_READABLE && last_ping_received_ + CONNECTION_READ_TIMEOUT <= now &&
      last_data_received_ + CONNECTION_READ_TIMEOUT <= now) {
    set_read_state(STATE_READ_TIMEOUT);
  }

  size_t n = pings_since_last_response_.size();
  if (write_state_ == STATE_WRITABLE && n >= CONNECTION_WRITE_CONNECT_FAILURES &&
      pings_since_last_response_[CONNECTION_WRITE_CONNECT_FAILURES - 1] + rtt < now &&
      pings_since_last_response_[0] + CONNECTION_WRITE_CONNECT_TIMEOUT < now) {
    set_write_state(STATE_WRITE_UNRELIABLE);
  }

  if ((write_state_ == STATE_WRITE_UNRELIABLE || write_state_ == STATE_WRITE_INIT) &&
      !pings_since_last_response_.empty() && pings_since_last_response_[0] + CONNECTION_WRITE_TIMEOUT < now) {
    set_write_state(STATE_WRITE_TIMEOUT);
  }
}

void Connection::Ping(uint32_t now) {
  last_ping_sent_ = now;
  pings_since_last_response_.push_back(now);
  requests_.Send(new ConnectionRequest(this));
  state_ = STATE_INPROGRESS;
}

void Connection::ReceivedPing() {
  last_ping_received_ = drell_base::Time();
  set_read_state(STATE_READABLE);
}

void Connection::OnConnectionRequestResponse(ConnectionRequest* request, StunMessage* response) {
  (void)response;
  uint32_t rtt = static_cast<uint32_t>(std::max(0, request->Elapsed()));
  set_write_state(STATE_WRITABLE);
  set_state(STATE_SUCCEEDED);
  if (remote_ice_mode_ == ICEMODE_LITE) ReceivedPing();
  pings_since_last_response_.clear();
  last_ping_response_received_ = drell_base::Time();
  rtt_ = (3 * rtt_ + rtt) / 4;
}

void Connection::OnConnectionRequestErrorResponse(ConnectionRequest* request, StunMessage* response) {
  (void)request;
  const StunErrorCodeAttribute* error_attr = response->GetErrorCode();
  int error_code = STUN_ERROR_GLOBAL_FAILURE;
  bool has_code = false;
  if (error_attr) {
    has_code = true;
    if (port_->IceProtocol() == ICEPROTO_PARLUX) {
      error_code = error_attr->eclass() * 256 + error_attr->number();
    } else {
      error_code = error_attr->code();
    }
  }
  if (has_code && (error_code == STUN_ERROR_UNAUTHORIZED || error_code == STUN_ERROR_UNKNOWN_ATTRIBUTE ||
                   error_code == STUN_ERROR_STALE_CREDENTIALS || error_code == STUN_ERROR_SERVER_ERROR)) {
    // The next ping tries again.
  } else if (has_code && error_code == STUN_ERROR_ROLE_CONFLICT) {
    port_->SignalRoleConflict();
  } else {
    set_state(STATE_FAILED);
    set_write_state(STATE_WRITE_TIMEOUT);
  }
}

void Connection::CheckToDestroy() {
  if ((read_state_ == STATE_READ_INIT || read_state_ == STATE_READ_TIMEOUT) &&
      write_state_ == STATE_WRITE_TIMEOUT) {
    port_->thread()->Post(this, MSG_DELETE);
  }
}

void Connection::OnMessage(drell_base::Message* pmsg) {
  if (pmsg->message_id != MSG_DELETE) return;
  SignalDestroyed(this);
  delete this;
}

std::string Connection::ToString() const {
  static const char kReadCodes[] = "-RxT";
  static const char kWriteCodes[] = "WIxT";
  std::ostringstream ss;
  ss << "Conn[" << port_->content_name() << ":" << local_candidate().id() << ":" << local_candidate().component()
     << ":" << local_candidate().generation() << ":" << local_candidate().type() << ":"
     << local_candidate().protocol() << ":" << local_candidate().address().ToString() << "->"
     << remote_candidate_.id() << ":" << remote_candidate_.component() << ":" << remote_candidate_.type() << ":"
     << remote_candidate_.protocol() << ":" << remote_candidate_.address().ToString() << "|"
     << kReadCodes[read_state_] << kWriteCodes[write_state_] << (pruned_ ? "P" : "-") << "|" << rtt_ << "]";
  return ss.str();
}

// ---------------------------------------------------------------------------
// ProxyConnection

ProxyConnection::ProxyConnection(Port* port, size_t index, const Candidate& candidate)
    : Connection(port, index, candidate), error_(0) {}

int ProxyConnection::Send(const void* data, size_t size) {
  if (write_state_ == STATE_WRITE_INIT || write_state_ == STATE_WRITE_TIMEOUT) {
    error_ = EWOULDBLOCK;
    return -1;
  }
  int sent = port_->SendTo(data, size, remote_candidate_.address(), true);
  if (sent <= 0) {
    error_ = port_->GetError();
  } else {
    send_rate_tracker_.Update(static_cast<size_t>(sent));
  }
  return sent;
}

}  // namespace corvid
