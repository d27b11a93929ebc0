#include "libdrellmobile/p2p/relayport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "libdrellmobile/base/bytebuffer.h"
#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/base/timeutils.h"

namespace corvid {

const char RELAY_MAGIC_COOKIE[] = {'\x72', '\xC6', '\x4B', '\xC6'};

namespace {
const int RETRY_TIMEOUT = 50 * 1000;
}

RelayPort::RelayPort(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory,
                     drell_base::Network* network, const drell_base::IPAddress& ip, int min_port, int max_port,
                     const std::string& username, const std::string& password)
    : Port(thread, RELAY_PORT_TYPE, ICE_TYPE_PREFERENCE_RELAY, factory, network, ip, min_port, max_port, username,
           password),
      ready_(false), error_(0) {
  entries_.push_back(new RelayEntry(this, drell_base::SocketAddress()));
}

RelayPort* RelayPort::Create(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory,
                             drell_base::Network* network, const drell_base::IPAddress& ip, int min_port,
                             int max_port, const std::string& username, const std::string& password) {
  return new RelayPort(thread, factory, network, ip, min_port, max_port, username, password);
}

RelayPort::~RelayPort() {
  for (RelayEntry* entry : entries_) delete entry;
  entries_.clear();
  thread()->Clear(this);
}

void RelayPort::AddServerAddress(const ProtocolAddress& addr) {
  // With an HTTPS proxy, SSL-TCP is the likeliest way through: try it first.
  if (addr.proto == PROTO_SSLTCP && (proxy().type == drell_base::PROXY_HTTPS || proxy().type == drell_base::PROXY_UNKNOWN)) {
    server_addr_.push_front(addr);
  } else {
    server_addr_.push_back(addr);
  }
}

void RelayPort::AddExternalAddress(const ProtocolAddress& addr) {
  for (const ProtocolAddress& a : external_addr_) {
    if (a.address == addr.address && a.proto == addr.proto) return;
  }
  external_addr_.push_back(addr);
}

void RelayPort::SetReady() {
  if (ready_) return;
  for (const ProtocolAddress& a : external_addr_) {
    AddAddress(a.address, a.address, ProtoToString(a.proto), RELAY_PORT_TYPE, ICE_TYPE_PREFERENCE_RELAY, false);
  }
  ready_ = true;
  SignalPortComplete(this);
}

const ProtocolAddress* RelayPort::ServerAddress(size_t index) const {
  return index < server_addr_.size() ? &server_addr_[index] : nullptr;
}

bool RelayPort::HasMagicCookie(const char* data, size_t size) {
  if (size < 24 + RELAY_MAGIC_COOKIE_SIZE) return false;
  return std::memcmp(data + 24, RELAY_MAGIC_COOKIE, RELAY_MAGIC_COOKIE_SIZE) == 0;
}

void RelayPort::PrepareAddress() {
  ready_ = false;
  entries_[0]->Connect();
}

Connection* RelayPort::CreateConnection(const Candidate& address, CandidateOrigin origin) {
  if (address.protocol() != UDP_PROTOCOL_NAME && origin != ORIGIN_THIS_PORT) return nullptr;
  if (address.type() == Type()) return nullptr;
  if (!IsCompatibleAddress(address.address())) return nullptr;
  size_t index = 0;
  for (size_t i = 0; i < Candidates().size(); ++i) {
    if (Candidates()[i].protocol() == address.protocol()) {
      index = i;
      break;
    }
  }
  Connection* conn = new ProxyConnection(this, index, address);
  AddConnection(conn);
  return conn;
}

int RelayPort::SendTo(const void* data, size_t size, const drell_base::SocketAddress& addr, bool payload) {
  RelayEntry* entry = nullptr;
  for (RelayEntry* e : entries_) {
    if (e->address().IsNil() && payload) {
      entry = e;
      entry->set_address(addr);
      break;
    }
    if (e->address() == addr) {
      entry = e;
      break;
    }
  }
  if (!entry && payload) {
    entry = new RelayEntry(this, addr);
    if (!entries_.empty()) entry->SetServerIndex(static_cast<size_t>(entries_[0]->server_index()));
    entry->Connect();
    entries_.push_back(entry);
  }
  if (!entry || !entry->connected()) {
    entry = entries_[0];
    if (!entry->connected()) {
      error_ = EWOULDBLOCK;
      return -1;
    }
  }
  int sent = entry->SendTo(data, size, addr);
  if (sent <= 0) {
    error_ = entry->current_connection() ? entry->current_connection()->socket()->GetError() : 0;
    return -1;
  }
  return static_cast<int>(size);
}

int RelayPort::SetOption(drell_base::Socket::Option opt, int value) {
  int result = 0;
  for (RelayEntry* e : entries_) {
    if (RelayConnection* c = e->current_connection()) {
      if (c->SetSocketOption(opt, value) < 0) {
        result = -1;
        error_ = c->socket()->GetError();
      }
    }
  }
  options_.push_back(OptionValue(opt, value));
  return result;
}

int RelayPort::GetOption(drell_base::Socket::Option opt, int* value) {
  for (const OptionValue& o : options_) {
    if (o.first == opt) {
      *value = o.second;
      return 0;
    }
  }
  return -1;
}

void RelayPort::OnReadPacket(const char* data, size_t size, const drell_base::SocketAddress& remote_addr,
                             ProtocolType proto) {
  if (Connection* conn = GetConnection(remote_addr)) {
    conn->OnReadPacket(data, size);
  } else {
    Port::OnReadPacket(data, size, remote_addr, proto);
  }
}

RelayConnection::RelayConnection(const ProtocolAddress* protocol_address, drell_base::AsyncPacketSocket* socket,
                                 drell_base::Thread* thread)
    : socket_(socket), protocol_address_(protocol_address), request_manager_(new StunTransactionManager(thread)) {
  request_manager_->SignalSendPacket.connect(this, &RelayConnection::OnSendPacket);
}

RelayConnection::~RelayConnection() {
  delete request_manager_;
  delete socket_;
}

int RelayConnection::SetSocketOption(drell_base::Socket::Option opt, int value) {
  return socket_ ? socket_->SetOption(opt, value) : -1;
}

bool RelayConnection::CheckResponse(StunMessage* msg) { return request_manager_->CheckResponse(msg); }

void RelayConnection::OnSendPacket(const void* data, size_t size, StunRequest* req) {
  (void)req;
  Send(data, size);
}

int RelayConnection::Send(const void* pv, size_t cb) { return socket_->SendTo(pv, cb, GetAddress()); }

void RelayConnection::SendAllocateRequest(RelayEntry* entry, int delay) {
  request_manager_->SendDelayed(new AllocateRequest(entry, this), delay);
}

RelayEntry::RelayEntry(RelayPort* port, const drell_base::SocketAddress& ext_addr)
    : port_(port), ext_addr_(ext_addr), server_index_(0), connected_(false), locked_(false),
      current_connection_(nullptr) {}

RelayEntry::~RelayEntry() {
  delete current_connection_;
  port_->thread()->Clear(this);
}

void RelayEntry::Connect() {
  if (connected_) return;
  const ProtocolAddress* ra = port_->ServerAddress(static_cast<size_t>(server_index_));
  if (!ra) return;
  // The connect timer of the previous attempt belongs to it alone.
  port_->thread()->Clear(this, kMessageConnectTimeout);
  if (current_connection_) {
    port_->thread()->Dispose(current_connection_);
    current_connection_ = nullptr;
  }
  drell_base::AsyncPacketSocket* socket = nullptr;
  drell_base::SocketAddress local(port_->ip(), 0);
  if (ra->proto == PROTO_UDP) {
    socket = port_->socket_factory()->CreateUdpSocket(local, port_->min_port(), port_->max_port());
  } else if (ra->proto == PROTO_TCP || ra->proto == PROTO_SSLTCP) {
    int opts = ra->proto == PROTO_SSLTCP ? drell_base::PacketSocketFactory::OPT_SSLTCP : 0;
    socket = port_->socket_factory()->CreateClientTcpSocket(local, ra->address, port_->proxy(), port_->user_agent(),
                                                           opts);
  }
  if (!socket) {
    port_->thread()->Post(this, kMessageConnectTimeout);
    return;
  }
  socket->SignalReadPacket.connect(this, &RelayEntry::OnReadPacket);
  current_connection_ = new RelayConnection(ra, socket, port_->thread());
  for (const RelayPort::OptionValue& o : port_->options()) current_connection_->SetSocketOption(o.first, o.second);
  if (ra->proto == PROTO_TCP || ra->proto == PROTO_SSLTCP) {
    socket->SignalClose.connect(this, &RelayEntry::OnSocketClose);
    socket->SignalConnect.connect(this, &RelayEntry::OnSocketConnect);
    port_->thread()->PostDelayed(RELAY_SOFT_TIMEOUT_MS, this, kMessageConnectTimeout);
  } else {
    current_connection_->SendAllocateRequest(this, 0);
  }
}

void RelayEntry::Disconnect() {
  port_->thread()->Clear(this, kMessageConnectTimeout);
  delete current_connection_;
  current_connection_ = nullptr;
  connected_ = false;
}

void RelayEntry::OnConnect(const drell_base::SocketAddress& mapped_addr, RelayConnection* connection) {
  (void)connection;
  connected_ = true;
  port_->set_related_address(drell_base::SocketAddress());
  port_->AddExternalAddress(ProtocolAddress(mapped_addr, PROTO_UDP));
  port_->SetReady();
}

void RelayEntry::ScheduleKeepAlive() {
  if (current_connection_) current_connection_->SendAllocateRequest(this, RELAY_KEEPALIVE_DELAY_MS);
}

int RelayEntry::SendTo(const void* data, size_t size, const drell_base::SocketAddress& addr) {
  if (locked_ && addr == ext_addr_) return SendPacket(data, size);
  RelayMessage request;
  request.SetType(STUN_SEND_REQUEST);
  request.AddAttribute(new StunByteStringAttribute(STUN_ATTR_MAGIC_COOKIE, RELAY_MAGIC_COOKIE, RELAY_MAGIC_COOKIE_SIZE));
  request.AddAttribute(new StunByteStringAttribute(STUN_ATTR_USERNAME, port_->username_fragment()));
  request.AddAttribute(new StunAddressAttribute(STUN_ATTR_DESTINATION_ADDRESS, addr));
  if (addr == ext_addr_) request.AddAttribute(new StunUInt32Attribute(STUN_ATTR_OPTIONS, 1));
  request.AddAttribute(new StunByteStringAttribute(STUN_ATTR_DATA_RELAY, data, size));
  drell_base::ByteBuffer buf;
  if (!request.Write(&buf)) return -1;
  return SendPacket(buf.Data(), buf.Length());
}

void RelayEntry::HandleConnectFailure(drell_base::AsyncPacketSocket* socket) {
  if (socket && (!current_connection_ || socket != current_connection_->socket())) return;
  port_->thread()->Clear(this, kMessageConnectTimeout);
  if (current_connection_) port_->SignalConnectFailure(current_connection_->protocol_address());
  ++server_index_;
  Connect();
}

void RelayEntry::OnMessage(drell_base::Message* pmsg) {
  if (pmsg->message_id != kMessageConnectTimeout) return;
  if (current_connection_) {
    const ProtocolAddress* ra = current_connection_->protocol_address();
    port_->SignalSoftTimeout(ra);
    HandleConnectFailure(current_connection_->socket());
  } else {
    HandleConnectFailure(nullptr);
  }
}

void RelayEntry::OnSocketConnect(drell_base::AsyncPacketSocket* socket) {
  // The connect ended: its time-out no longer applies.
  port_->thread()->Clear(this, kMessageConnectTimeout);
  if (current_connection_ && socket == current_connection_->socket()) current_connection_->SendAllocateRequest(this, 0);
}

void RelayEntry::OnSocketClose(drell_base::AsyncPacketSocket* socket, int error) {
  (void)error;
  HandleConnectFailure(socket);
}

void RelayEntry::OnReadPacket(drell_base::AsyncPacketSocket* socket, const char* data, size_t size,
                              const drell_base::SocketAddress& remote_addr) {
  (void)remote_addr;
  if (!current_connection_ || socket != current_connection_->socket()) return;
  if (!port_->HasMagicCookie(data, size)) {
    if (locked_) port_->OnReadPacket(data, size, ext_addr_, PROTO_UDP);
    return;
  }
  RelayMessage msg;
  drell_base::ByteBuffer buf(data, size);
  if (!msg.Read(&buf)) return;
  if (current_connection_->CheckResponse(&msg)) return;
  if (msg.type() == STUN_SEND_RESPONSE) {
    if (const StunUInt32Attribute* options_attr = msg.GetUInt32(STUN_ATTR_OPTIONS)) {
      if (options_attr->value() & 0x1) locked_ = true;
    }
    return;
  }
  if (msg.type() != STUN_DATA_INDICATION) return;
  const StunAddressAttribute* addr_attr = msg.GetAddress(STUN_ATTR_SOURCE_ADDRESS2);
  const StunByteStringAttribute* data_attr = msg.GetByteString(STUN_ATTR_DATA_RELAY);
  if (!addr_attr || addr_attr->family() != STUN_ADDRESS_IPV4 || !data_attr) return;
  port_->OnReadPacket(data_attr->bytes(), data_attr->length(), addr_attr->GetAddress(), PROTO_UDP);
}

int RelayEntry::SendPacket(const void* data, size_t size) {
  if (!current_connection_) return 0;
  return current_connection_->Send(data, size);
}

AllocateRequest::AllocateRequest(RelayEntry* entry, RelayConnection* connection)
    : StunRequest(new RelayMessage()), entry_(entry), connection_(connection), start_time_(drell_base::Time()) {}

void AllocateRequest::Prepare(StunMessage* request) {
  request->SetType(STUN_ALLOCATE_REQUEST);
  request->AddAttribute(new StunByteStringAttribute(STUN_ATTR_USERNAME, entry_->port()->username_fragment()));
}

int AllocateRequest::GetNextDelay() {
  int delay = 100 * std::max(1 << count_, 2);
  ++count_;
  if (count_ == 5) timeout_ = true;
  return delay;
}

void AllocateRequest::OnResponse(StunMessage* response) {
  // A connection given up waits to be deleted; its late answers are not the
  // entry's any more.
  if (entry_->current_connection() != connection_) return;
  const StunAddressAttribute* addr_attr = response->GetAddress(STUN_ATTR_MAPPED_ADDRESS);
  if (addr_attr && addr_attr->family() == STUN_ADDRESS_IPV4) entry_->OnConnect(addr_attr->GetAddress(), connection_);
  entry_->ScheduleKeepAlive();
}

void AllocateRequest::OnErrorResponse(StunMessage* response) {
  (void)response;
  if (entry_->current_connection() != connection_) return;
  if (drell_base::TimeSince(start_time_) <= RETRY_TIMEOUT) entry_->ScheduleKeepAlive();
}

void AllocateRequest::OnTimeout() {
  if (entry_->current_connection() != connection_) return;
  entry_->HandleConnectFailure(connection_->socket());
}

}  // namespace corvid
