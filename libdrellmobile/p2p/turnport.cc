#include "libdrellmobile/p2p/turnport.h"

#include <cstring>

#include "libdrellmobile/base/bytebuffer.h"
#include "libdrellmobile/base/helpers.h"
#include "libdrellmobile/base/logging.h"

namespace corvid {

namespace {
const int TURN_MIN_LIFETIME = 120;
const int TURN_REFRESH_MARGIN_MS = 60 * 1000;
const uint32_t TURN_REQUESTED_TRANSPORT_UDP = 0x11000000;
const size_t TURN_CHANNEL_HEADER_SIZE = 4;

bool IsTurnChannelData(uint16_t msg_type) { return (msg_type & 0xC000) == 0x4000; }
}  // namespace

// ---------------------------------------------------------------------------
// Requests

class TurnAllocateRequest : public StunRequest {
 public:
  TurnAllocateRequest(TurnPort* port, bool stale_nonce_retry)
      : StunRequest(new TurnMessage()), port_(port), stale_nonce_retry_(stale_nonce_retry),
        retried_(std::make_shared<bool>(false)) {}
  std::shared_ptr<bool> retried() const { return retried_; }

  void Prepare(StunMessage* request) override {
    request->SetType(STUN_ALLOCATE_REQUEST);
    request->AddAttribute(new StunUInt32Attribute(STUN_ATTR_REQUESTED_TRANSPORT, TURN_REQUESTED_TRANSPORT_UDP));
    if (!port_->hash_.empty()) port_->AddRequestAuthInfo(this, request);
  }

  void OnResponse(StunMessage* response) override {
    const StunAddressAttribute* mapped_attr = response->GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
    if (!mapped_attr) return;
    const StunAddressAttribute* relayed_attr = response->GetAddress(STUN_ATTR_XOR_RELAYED_ADDRESS);
    const StunUInt32Attribute* lifetime_attr = response->GetUInt32(STUN_ATTR_TURN_LIFETIME);
    port_->set_related_address(mapped_attr->GetAddress());
    if (!relayed_attr || !lifetime_attr) return;
    port_->OnAllocateSuccess(relayed_attr->GetAddress(), mapped_attr->GetAddress(),
                             static_cast<int>(lifetime_attr->value()));
  }

  void OnErrorResponse(StunMessage* response) override {
    const StunErrorCodeAttribute* error_code = response->GetErrorCode();
    int code = error_code ? error_code->code() : 0;
    if (code == STUN_ERROR_UNAUTHORIZED || code == STUN_ERROR_STALE_CREDENTIALS) {
      // Credentials were sent and refused: the password is wrong.
      if (code == STUN_ERROR_UNAUTHORIZED && !port_->hash_.empty()) return;
      if (!port_->UpdateCredentials(response, true)) return;
      *retried_ = true;
      port_->SendAllocateRequest(false);
    } else if (code == STUN_ERROR_STALE_NONCE && !stale_nonce_retry_) {
      // The nonce aged on the server: the same request again with the new
      // one, once.
      if (!port_->UpdateNonce(response)) return;
      *retried_ = true;
      port_->SendAllocateRequest(true);
    }
  }

 private:
  TurnPort* port_;
  bool stale_nonce_retry_;
  std::shared_ptr<bool> retried_;
};

class TurnRefreshRequest : public StunRequest {
 public:
  TurnRefreshRequest(TurnPort* port, bool stale_nonce_retry)
      : StunRequest(new TurnMessage()), port_(port), stale_nonce_retry_(stale_nonce_retry) {}

  void Prepare(StunMessage* request) override {
    request->SetType(TURN_REFRESH_REQUEST);
    port_->AddRequestAuthInfo(this, request);
  }
  void OnResponse(StunMessage* response) override {
    if (const StunUInt32Attribute* lifetime_attr = response->GetUInt32(STUN_ATTR_TURN_LIFETIME)) {
      port_->ScheduleRefresh(static_cast<int>(lifetime_attr->value()));
    }
  }
  void OnErrorResponse(StunMessage* response) override {
    const StunErrorCodeAttribute* error_code = response->GetErrorCode();
    if (error_code && error_code->code() == STUN_ERROR_STALE_NONCE && !stale_nonce_retry_ &&
        port_->UpdateNonce(response)) {
      port_->request_manager_.Send(new TurnRefreshRequest(port_, true));
    }
  }

 private:
  TurnPort* port_;
  bool stale_nonce_retry_;
};

class TurnCreatePermissionRequest : public StunRequest {
 public:
  TurnCreatePermissionRequest(TurnPort* port, const drell_base::SocketAddress& ext_addr, bool stale_nonce_retry)
      : StunRequest(new TurnMessage()), port_(port), ext_addr_(ext_addr), stale_nonce_retry_(stale_nonce_retry) {}

  void Prepare(StunMessage* request) override {
    request->SetType(TURN_CREATE_PERMISSION_REQUEST);
    request->AddAttribute(new StunXorAddressAttribute(STUN_ATTR_XOR_PEER_ADDRESS, ext_addr_));
    port_->AddRequestAuthInfo(this, request);
  }
  void OnResponse(StunMessage* response) override {
    (void)response;
    // Permissions expire after 300 s whether or not a channel ever binds.
    if (TurnEntry* entry = port_->FindEntry(ext_addr_)) entry->SendCreatePermissionRequest(TURN_PERMISSION_REFRESH_DELAY);
  }
  void OnErrorResponse(StunMessage* response) override {
    const StunErrorCodeAttribute* error_code = response->GetErrorCode();
    if (error_code && error_code->code() == STUN_ERROR_STALE_NONCE && !stale_nonce_retry_ &&
        port_->UpdateNonce(response)) {
      port_->request_manager_.Send(new TurnCreatePermissionRequest(port_, ext_addr_, true));
    }
  }

 private:
  TurnPort* port_;
  drell_base::SocketAddress ext_addr_;
  bool stale_nonce_retry_;
};

class TurnChannelBindRequest : public StunRequest {
 public:
  TurnChannelBindRequest(TurnPort* port, int channel_id, const drell_base::SocketAddress& ext_addr,
                         bool stale_nonce_retry)
      : StunRequest(new TurnMessage()), port_(port), channel_id_(channel_id), ext_addr_(ext_addr),
        stale_nonce_retry_(stale_nonce_retry) {}

  void Prepare(StunMessage* request) override {
    request->SetType(TURN_CHANNEL_BIND_REQUEST);
    request->AddAttribute(
        new StunUInt32Attribute(STUN_ATTR_CHANNEL_NUMBER, static_cast<uint32_t>(channel_id_) << 16));
    request->AddAttribute(new StunXorAddressAttribute(STUN_ATTR_XOR_PEER_ADDRESS, ext_addr_));
    port_->AddRequestAuthInfo(this, request);
  }
  void OnResponse(StunMessage* response) override {
    (void)response;
    if (TurnEntry* entry = port_->FindEntry(ext_addr_)) entry->OnChannelBindSuccess();
  }
  void OnErrorResponse(StunMessage* response) override {
    const StunErrorCodeAttribute* error_code = response->GetErrorCode();
    if (error_code && error_code->code() == STUN_ERROR_STALE_NONCE && !stale_nonce_retry_ &&
        port_->UpdateNonce(response)) {
      port_->request_manager_.Send(new TurnChannelBindRequest(port_, channel_id_, ext_addr_, true));
    }
  }

 private:
  TurnPort* port_;
  int channel_id_;
  drell_base::SocketAddress ext_addr_;
  bool stale_nonce_retry_;
};

// ---------------------------------------------------------------------------
// TurnPort

TurnPort::TurnPort(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory, drell_base::Network* network,
                   const drell_base::IPAddress& ip, int min_port, int max_port, const std::string& username,
                   const std::string& password, const drell_base::SocketAddress& server_address,
                   const RelayCredentials& credentials)
    : Port(thread, RELAY_PORT_TYPE, ICE_TYPE_PREFERENCE_RELAY, factory, network, ip, min_port, max_port, username,
           password),
      server_address_(server_address), credentials_(credentials), socket_(nullptr), resolver_(nullptr), error_(0),
      request_manager_(thread), next_channel_number_(TURN_CHANNEL_NUMBER_START), allocated_(false), failed_(false),
      alive_(std::make_shared<bool>(true)) {
  request_manager_.SignalSendPacket.connect(this, &TurnPort::OnSendStunPacket);
}

TurnPort* TurnPort::Create(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory,
                           drell_base::Network* network, const drell_base::IPAddress& ip, int min_port, int max_port,
                           const std::string& username, const std::string& password,
                           const drell_base::SocketAddress& server_address, const RelayCredentials& credentials) {
  auto* port = new TurnPort(thread, factory, network, ip, min_port, max_port, username, password, server_address,
                            credentials);
  if (!port->Init()) {
    delete port;
    return nullptr;
  }
  return port;
}

bool TurnPort::Init() {
  socket_ = socket_factory()->CreateUdpSocket(drell_base::SocketAddress(ip(), 0), min_port(), max_port());
  if (!socket_) return false;
  socket_->SignalReadPacket.connect(this, &TurnPort::OnReadPacket);
  return true;
}

TurnPort::~TurnPort() {
  alive_.reset();
  while (!entries_.empty()) {
    delete entries_.front();
    entries_.pop_front();
  }
  if (resolver_) resolver_->Destroy(false);
  request_manager_.Clear();
  delete socket_;
}

void TurnPort::PrepareAddress() {
  if (credentials_.username.empty() || credentials_.password.empty()) {
    LOG(LS_ERROR) << "TURN allocation without credentials";
    OnAllocateFailed();
    return;
  }
  if (server_address_.port() == 0) server_address_.SetPort(TURN_DEFAULT_PORT);
  if (server_address_.IsUnresolvedIP()) {
    ResolveTurnAddress();
    return;
  }
  SendAllocateRequest(false);
}

void TurnPort::ResolveTurnAddress() {
  if (resolver_) return;
  resolver_ = new drell_base::AsyncResolver();
  resolver_->SignalWorkDone.connect(this, &TurnPort::OnResolveResult);
  resolver_->set_address(server_address_);
  resolver_->Start();
}

void TurnPort::OnResolveResult(drell_base::SignalThread* signal_thread) {
  if (signal_thread != resolver_) return;
  if (resolver_->error() != 0) {
    OnAllocateFailed();
    return;
  }
  server_address_ = resolver_->address();
  PrepareAddress();
}

void TurnPort::SendAllocateRequest(bool stale_nonce_retry) {
  auto* request = new TurnAllocateRequest(this, stale_nonce_retry);
  std::weak_ptr<bool> alive = alive_;
  std::shared_ptr<bool> retried = request->retried();
  // Every ending of the allocation that is neither a success nor a retry -
  // a refusal, a time-out - reports the failure; a request dropped because
  // the port goes away answers nothing.
  request->set_completion(StunRequest::Completion(
      [this, alive, retried](int code, const StunMessage*) {
        if (alive.expired() || *retried) return;
        if (code == 0 && allocated_) return;
        if (code == 0) return;  // a success without the mandatory attributes waits
        OnAllocateFailed();
      },
      plat::kCompletionDroppedCode));
  request_manager_.Send(request);
}

void TurnPort::OnAllocateSuccess(const drell_base::SocketAddress& address, const drell_base::SocketAddress& mapped,
                                 int lifetime) {
  (void)mapped;
  if (allocated_) return;
  allocated_ = true;
  AddAddress(address, socket_->GetLocalAddress(), UDP_PROTOCOL_NAME, RELAY_PORT_TYPE, ICE_TYPE_PREFERENCE_RELAY, true);
  ScheduleRefresh(lifetime);
}

void TurnPort::OnAllocateFailed() {
  if (allocated_ || failed_) return;
  failed_ = true;
  SignalPortError(this);
}

bool TurnPort::UpdateCredentials(StunMessage* response, bool need_realm) {
  const StunByteStringAttribute* realm_attr = response->GetByteString(STUN_ATTR_REALM);
  if (!realm_attr) return !need_realm && UpdateNonce(response);
  if (realm_attr->GetString() != realm_ || hash_.empty()) {
    realm_ = realm_attr->GetString();
    if (!ComputeStunCredentialHash(credentials_.username, realm_, credentials_.password, &hash_)) return false;
  }
  return UpdateNonce(response);
}

bool TurnPort::UpdateNonce(StunMessage* response) {
  const StunByteStringAttribute* nonce_attr = response->GetByteString(STUN_ATTR_NONCE);
  if (!nonce_attr) return false;
  nonce_ = nonce_attr->GetString();
  // A stale-nonce answer may also name a new realm.
  if (const StunByteStringAttribute* realm_attr = response->GetByteString(STUN_ATTR_REALM)) {
    if (realm_attr->GetString() != realm_) {
      realm_ = realm_attr->GetString();
      ComputeStunCredentialHash(credentials_.username, realm_, credentials_.password, &hash_);
    }
  }
  return true;
}

void TurnPort::ScheduleRefresh(int lifetime) {
  if (lifetime < TURN_MIN_LIFETIME) return;
  request_manager_.SendDelayed(new TurnRefreshRequest(this, false), lifetime * 1000 - TURN_REFRESH_MARGIN_MS);
}

void TurnPort::AddRequestAuthInfo(StunRequest* request, StunMessage* msg) {
  msg->AddAttribute(new StunByteStringAttribute(STUN_ATTR_USERNAME, credentials_.username));
  msg->AddAttribute(new StunByteStringAttribute(STUN_ATTR_REALM, realm_));
  msg->AddAttribute(new StunByteStringAttribute(STUN_ATTR_NONCE, nonce_));
  msg->AddMessageIntegrity(hash_);
  request->set_integrity_key(hash_);
}

void TurnPort::OnSendStunPacket(const void* data, size_t size, StunRequest* request) {
  (void)request;
  Send(data, size);
}

int TurnPort::Send(const void* data, size_t size) { return socket_->SendTo(data, size, server_address_); }

int TurnPort::NextChannelNumber() {
  // Channel numbers are 0x4000-0x7FFF; after the last one, the first free
  // number from the start is reused. None free: -1 (the peer then gets send
  // indications only).
  const int range = TURN_CHANNEL_NUMBER_END - TURN_CHANNEL_NUMBER_START + 1;
  for (int tries = 0; tries < range; ++tries) {
    if (next_channel_number_ > TURN_CHANNEL_NUMBER_END || next_channel_number_ < TURN_CHANNEL_NUMBER_START) {
      next_channel_number_ = TURN_CHANNEL_NUMBER_START;
    }
    int candidate = next_channel_number_++;
    if (!FindEntry(candidate)) return candidate;
  }
  return -1;
}

Connection* TurnPort::CreateConnection(const Candidate& address, CandidateOrigin origin) {
  (void)origin;
  if (address.protocol() != UDP_PROTOCOL_NAME || !IsCompatibleAddress(address.address())) return nullptr;
  auto* entry = new TurnEntry(this, NextChannelNumber(), address.address());
  entries_.push_back(entry);
  entry->SendCreatePermissionRequest(0);
  Connection* conn = new ProxyConnection(this, 0, address);
  AddConnection(conn);
  return conn;
}

TurnEntry* TurnPort::FindEntry(const drell_base::SocketAddress& addr) const {
  for (TurnEntry* e : entries_) {
    if (e->address() == addr) return e;
  }
  return nullptr;
}

TurnEntry* TurnPort::FindEntry(int channel_id) const {
  for (TurnEntry* e : entries_) {
    if (e->channel_id() == channel_id) return e;
  }
  return nullptr;
}

int TurnPort::ChannelOf(const drell_base::SocketAddress& addr) const {
  TurnEntry* e = FindEntry(addr);
  return e ? e->channel_id() : -1;
}

int TurnPort::EntryStateOf(const drell_base::SocketAddress& addr) const {
  TurnEntry* e = FindEntry(addr);
  return e ? e->state() : -1;
}

int TurnPort::SendTo(const void* data, size_t size, const drell_base::SocketAddress& addr, bool payload) {
  TurnEntry* entry = FindEntry(addr);
  if (!entry) return 0;
  int sent = entry->Send(data, size, payload);
  if (sent <= 0) return -1;
  return static_cast<int>(size);
}

void TurnPort::OnReadPacket(drell_base::AsyncPacketSocket* socket, const char* data, size_t size,
                            const drell_base::SocketAddress& remote_addr) {
  (void)socket;
  // Only the server speaks on this socket; anything else is not ours.
  if (remote_addr != server_address_) return;
  if (size < TURN_CHANNEL_HEADER_SIZE) return;
  uint16_t msg_type = static_cast<uint16_t>((static_cast<uint8_t>(data[0]) << 8) | static_cast<uint8_t>(data[1]));
  if (IsTurnChannelData(msg_type)) {
    HandleChannelData(msg_type, data, size);
  } else if (msg_type == TURN_DATA_INDICATION) {
    HandleDataIndication(data, size);
  } else {
    if (IsStunSuccessResponseType(msg_type) && !StunMessage::ValidateMessageIntegrity(data, size, hash_)) return;
    request_manager_.CheckResponse(data, size);
  }
}

void TurnPort::HandleDataIndication(const char* data, size_t size) {
  TurnMessage msg;
  drell_base::ByteBuffer buf(data, size);
  if (!msg.Read(&buf)) return;
  const StunAddressAttribute* addr_attr = msg.GetAddress(STUN_ATTR_XOR_PEER_ADDRESS);
  const StunByteStringAttribute* data_attr = msg.GetByteString(STUN_ATTR_DATA);
  if (!addr_attr || !data_attr) return;
  drell_base::SocketAddress ext_addr(addr_attr->GetAddress());
  bool permitted = false;
  for (TurnEntry* e : entries_) permitted = permitted || e->address().ipaddr() == ext_addr.ipaddr();
  if (!permitted) return;
  DispatchPacket(data_attr->bytes(), data_attr->length(), ext_addr);
}

void TurnPort::HandleChannelData(int channel_id, const char* data, size_t size) {
  uint16_t len = static_cast<uint16_t>((static_cast<uint8_t>(data[2]) << 8) | static_cast<uint8_t>(data[3]));
  if (len > size - TURN_CHANNEL_HEADER_SIZE) return;
  TurnEntry* entry = FindEntry(channel_id);
  if (!entry) return;
  DispatchPacket(data + TURN_CHANNEL_HEADER_SIZE, len, entry->address());
}

void TurnPort::DispatchPacket(const char* data, size_t size, const drell_base::SocketAddress& remote_addr) {
  if (Connection* conn = GetConnection(remote_addr)) {
    conn->OnReadPacket(data, size);
  } else {
    Port::OnReadPacket(data, size, remote_addr, PROTO_UDP);
  }
}

int TurnPort::SetOption(drell_base::Socket::Option opt, int value) { return socket_->SetOption(opt, value); }
int TurnPort::GetOption(drell_base::Socket::Option opt, int* value) { return socket_->GetOption(opt, value); }

// ---------------------------------------------------------------------------
// TurnEntry

TurnEntry::TurnEntry(TurnPort* port, int channel_id, const drell_base::SocketAddress& ext_addr)
    : port_(port), channel_id_(channel_id), ext_addr_(ext_addr), state_(STATE_UNBOUND) {}

void TurnEntry::SendCreatePermissionRequest(int delay) {
  port_->request_manager_.SendDelayed(new TurnCreatePermissionRequest(port_, ext_addr_, false), delay);
}

void TurnEntry::SendChannelBindRequest(int delay) {
  port_->request_manager_.SendDelayed(new TurnChannelBindRequest(port_, channel_id_, ext_addr_, false), delay);
}

void TurnEntry::OnChannelBindSuccess() {
  state_ = STATE_BOUND;
  SendChannelBindRequest(TURN_CHANNEL_REFRESH_DELAY);
}

int TurnEntry::Send(const void* data, size_t size, bool payload) {
  drell_base::ByteBuffer buf;
  if (state_ == STATE_BOUND) {
    buf.WriteUInt16(static_cast<uint16_t>(channel_id_));
    buf.WriteUInt16(static_cast<uint16_t>(size));
    buf.WriteBytes(static_cast<const char*>(data), size);
  } else {
    TurnMessage msg;
    msg.SetType(TURN_SEND_INDICATION);
    msg.SetTransactionID(drell_base::CreateRandomString(kStunTransactionIdLength));
    msg.AddAttribute(new StunXorAddressAttribute(STUN_ATTR_XOR_PEER_ADDRESS, ext_addr_));
    msg.AddAttribute(new StunByteStringAttribute(STUN_ATTR_DATA, data, size));
    if (!msg.Write(&buf)) return -1;
    if (state_ == STATE_UNBOUND && payload && channel_id_ >= TURN_CHANNEL_NUMBER_START) {
      SendChannelBindRequest(0);
      state_ = STATE_BINDING;
    }
  }
  return port_->Send(buf.Data(), buf.Length());
}

}  // namespace corvid
