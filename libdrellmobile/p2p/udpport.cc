/*
 * Gathers the host and server-reflexive candidates of one UDP socket, keeps the STUN binding alive
 * and passes packets between the socket and the port's connections. PrepareAddress or the socket's
 * address signal leads to OnLocalAddressReady, which adds the host candidate and then either
 * finishes or sends a binding request, after resolving the server's name if needed. The mapped
 * address in the answer can become a second candidate. StunBindingRequest reports to its port and
 * queues its own successor in requests_, so the exchange goes on after gathering has ended.
 */
#include "libdrellmobile/p2p/udpport.h"

#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/base/timeutils.h"

namespace corvid {

namespace {
const int KEEPALIVE_DELAY = 10 * 1000;
// Milliseconds before the next request when one has timed out. After an error response the longer
// keep-alive delay applies instead.
const int RETRY_DELAY = 50;
// Greatest age at which a failed request still gets a successor. The successor starts again at age
// zero, so this does not bound the whole series.
const int RETRY_TIMEOUT = 50 * 1000;
}  // namespace

// The age counts from construction, not from sending, so a wait in SendDelayed is part of it. With
// the default delay, a keep-alive refused 200 ms after it was sent is about 10200 ms old, below
// 50000, and is followed by another.
StunBindingRequest::StunBindingRequest(UDPPort* port, bool keep_alive, const drell_base::SocketAddress& addr)
    : port_(port), keep_alive_(keep_alive), server_addr_(addr), start_time_(drell_base::Time()) {}

void StunBindingRequest::Prepare(StunMessage* request) { request->SetType(STUN_BINDING_REQUEST); }

void StunBindingRequest::OnResponse(StunMessage* response) {
  const StunAddressAttribute* addr_attr = response->GetAddress(STUN_ATTR_MAPPED_ADDRESS);
  if (addr_attr && (addr_attr->family() == STUN_ADDRESS_IPV4 || addr_attr->family() == STUN_ADDRESS_IPV6)) {
    port_->OnStunBindingRequestSucceeded(addr_attr->GetAddress());
  }
  // Runs even when the answer held no usable address, so one odd answer does not stop the
  // keep-alives.
  if (keep_alive_) {
    // The server address is copied from this request, while the delay is read from the port each
    // time, so a changed delay applies from the next answer on.
    port_->requests_.SendDelayed(new StunBindingRequest(port_, true, server_addr_), port_->stun_keepalive_delay());
  }
}

void StunBindingRequest::OnErrorResponse(StunMessage* response) {
  (void)response;
  port_->OnStunBindingOrResolveRequestFailed();
  if (keep_alive_ && drell_base::TimeSince(start_time_) <= RETRY_TIMEOUT) {
    port_->requests_.SendDelayed(new StunBindingRequest(port_, true, server_addr_), port_->stun_keepalive_delay());
  }
}

void StunBindingRequest::OnTimeout() {
  port_->OnStunBindingOrResolveRequestFailed();
  if (keep_alive_ && drell_base::TimeSince(start_time_) <= RETRY_TIMEOUT) {
    port_->requests_.SendDelayed(new StunBindingRequest(port_, true, server_addr_), RETRY_DELAY);
  }
}

// The socket is dereferenced for the base class, so it must not be null and must already know its
// local IP.
UDPPort::UDPPort(drell_base::Thread* thread, drell_base::Network* network, drell_base::AsyncPacketSocket* socket,
                 const std::string& username, const std::string& password)
    : Port(thread, network, socket->GetLocalAddress().ipaddr(), username, password), requests_(thread),
      socket_(socket), error_(0), resolver_(nullptr), ready_(false), stun_keepalive_delay_(KEEPALIVE_DELAY) {}

UDPPort::UDPPort(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory, drell_base::Network* network,
                 const drell_base::IPAddress& ip, int min_port, int max_port, const std::string& username,
                 const std::string& password)
    : Port(thread, LOCAL_PORT_TYPE, ICE_TYPE_PREFERENCE_HOST, factory, network, ip, min_port, max_port, username,
           password),
      requests_(thread), socket_(nullptr), error_(0), resolver_(nullptr), ready_(false),
      stun_keepalive_delay_(KEEPALIVE_DELAY) {}

UDPPort* UDPPort::Create(drell_base::Thread* thread, drell_base::Network* network,
                         drell_base::AsyncPacketSocket* socket, const std::string& username,
                         const std::string& password) {
  auto* port = new UDPPort(thread, network, socket, username, password);
  if (!port->Init()) {
    delete port;
    return nullptr;
  }
  return port;
}

UDPPort* UDPPort::Create(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory,
                         drell_base::Network* network, const drell_base::IPAddress& ip, int min_port, int max_port,
                         const std::string& username, const std::string& password) {
  auto* port = new UDPPort(thread, factory, network, ip, min_port, max_port, username, password);
  if (!port->Init()) {
    delete port;
    return nullptr;
  }
  return port;
}

bool UDPPort::Init() {
  if (!SharedSocket()) {
    socket_ = socket_factory()->CreateUdpSocket(drell_base::SocketAddress(ip(), 0), min_port(), max_port());
    if (!socket_) return false;
    // On a shared socket reads are not connected here; its packets arrive through
    // HandleIncomingPacket.
    socket_->SignalReadPacket.connect(this, &UDPPort::OnReadPacket);
  }
  socket_->SignalAddressReady.connect(this, &UDPPort::OnLocalAddressReady);
  // The request manager only signals that a packet is due; OnSendPacket is what puts it on the
  // socket.
  requests_.SignalSendPacket.connect(this, &UDPPort::OnSendPacket);
  return true;
}

UDPPort::~UDPPort() {
  if (resolver_) resolver_->Destroy(false);
  // Pending requests hold a raw pointer to this port, so they are dropped before the socket goes.
  requests_.Clear();
  // After a failed Init socket_ is null here, and deleting null does nothing.
  if (!SharedSocket()) delete socket_;
}

void UDPPort::PrepareAddress() {
  // A socket that is not bound yet reaches the same handler later, through SignalAddressReady.
  if (socket_->GetState() == drell_base::AsyncPacketSocket::STATE_BOUND) {
    OnLocalAddressReady(socket_, socket_->GetLocalAddress());
  }
}

void UDPPort::OnLocalAddressReady(drell_base::AsyncPacketSocket* socket, const drell_base::SocketAddress& address) {
  (void)socket;
  // Added before any result is signalled, so listeners to the completion signal find the host
  // candidate in place.
  AddAddress(address, address, UDP_PROTOCOL_NAME, LOCAL_PORT_TYPE, ICE_TYPE_PREFERENCE_HOST, false);
  if (!server_addr_.IsNil()) {
    SendStunBindingRequest();
  } else {
    SetResult(true);
  }
}

void UDPPort::SendStunBindingRequest() {
  // The name lookup comes back to this method through OnResolveResult, then with the resolved
  // address.
  if (server_addr_.IsUnresolvedIP()) {
    ResolveStunAddress();
    return;
  }
  // Nothing is lost by returning: OnLocalAddressReady calls this method again once the socket has
  // its address.
  if (socket_->GetState() != drell_base::AsyncPacketSocket::STATE_BOUND) return;
  if (server_addr_.family() != ip().family()) return;
  requests_.Send(new StunBindingRequest(this, true, server_addr_));
}

void UDPPort::ResolveStunAddress() {
  // The resolver is kept until the destructor, so a port makes at most one lookup. This also ends
  // the chain if the address is still unresolved when OnResolveResult sends again.
  if (resolver_) return;
  resolver_ = new drell_base::AsyncResolver();
  resolver_->SignalWorkDone.connect(this, &UDPPort::OnResolveResult);
  resolver_->set_address(server_addr_);
  resolver_->Start();
}

void UDPPort::OnResolveResult(drell_base::SignalThread* thread) {
  if (thread != resolver_) return;
  if (resolver_->error() != 0) OnStunBindingOrResolveRequestFailed();
  // OnReadPacket compares senders with server_addr_, so the resolved address must replace the name
  // for answers to be recognized.
  server_addr_ = resolver_->address();
  SendStunBindingRequest();
}

void UDPPort::OnStunBindingRequestSucceeded(const drell_base::SocketAddress& stun_addr) {
  // Only the first result counts. Later keep-alive answers, and an answer that follows a reported
  // failure, add no candidate.
  if (ready_) return;
  // On a shared socket a mapped address equal to the local one means no translation took place,
  // and the host candidate already covers it. A port with its own socket adds the address even
  // when the two are equal.
  if (!SharedSocket() || stun_addr != socket_->GetLocalAddress()) {
    // Set before AddAddress so that the new candidate can refer to the local address it was mapped
    // from.
    set_related_address(socket_->GetLocalAddress());
    AddAddress(stun_addr, socket_->GetLocalAddress(), UDP_PROTOCOL_NAME, STUN_PORT_TYPE,
               ICE_TYPE_PREFERENCE_SRFLX, false);
  }
  SetResult(true);
}

void UDPPort::OnStunBindingOrResolveRequestFailed() {
  if (ready_) return;
  // A host port on a shared socket still has its host candidate.
  SetResult(SharedSocket());
}

void UDPPort::SetResult(bool success) {
  // Set before signalling, so a listener that calls back into the port already sees gathering as
  // ended.
  ready_ = true;
  if (success) {
    SignalPortComplete(this);
  } else {
    SignalPortError(this);
  }
}

void UDPPort::OnSendPacket(const void* data, size_t size, StunRequest* request) {
  // The cast is unchecked and relies on requests_ holding nothing but StunBindingRequest objects.
  auto* sreq = static_cast<StunBindingRequest*>(request);
  socket_->SendTo(data, size, sreq->server_addr());
}

int UDPPort::SendTo(const void* data, size_t size, const drell_base::SocketAddress& addr, bool payload) {
  (void)payload;
  int sent = socket_->SendTo(data, size, addr);
  // A later successful send does not clear the error, so GetError reports the last failure.
  if (sent < 0) error_ = socket_->GetError();
  return sent;
}

void UDPPort::OnReadPacket(drell_base::AsyncPacketSocket* socket, const char* data, size_t size,
                           const drell_base::SocketAddress& remote_addr) {
  (void)socket;
  if (remote_addr == server_addr_) {
    // Only answers to a pending binding request count; anything else the
    // server sends is dropped here.
    requests_.CheckResponse(data, size);
    return;
  }
  // A sender without a connection goes to the base class, which sees the packet as coming from an
  // unknown address.
  if (Connection* conn = GetConnection(remote_addr)) {
    conn->OnReadPacket(data, size);
  } else {
    Port::OnReadPacket(data, size, remote_addr, PROTO_UDP);
  }
}

bool UDPPort::HandleIncomingPacket(drell_base::AsyncPacketSocket* socket, const char* data, size_t size,
                                   const drell_base::SocketAddress& remote_addr) {
  OnReadPacket(socket, data, size, remote_addr);
  // True even when OnReadPacket dropped the packet, so the caller learns nothing about its fate.
  return true;
}

int UDPPort::SetOption(drell_base::Socket::Option opt, int value) { return socket_->SetOption(opt, value); }
int UDPPort::GetOption(drell_base::Socket::Option opt, int* value) { return socket_->GetOption(opt, value); }

Connection* UDPPort::CreateConnection(const Candidate& address, CandidateOrigin origin) {
  (void)origin;
  if (address.protocol() != UDP_PROTOCOL_NAME) return nullptr;
  if (!IsCompatibleAddress(address.address())) return nullptr;
  // On a shared socket the host candidate must come first, so this returns null until
  // OnLocalAddressReady has run.
  if (SharedSocket() && (Candidates().empty() || Candidates()[0].type() != LOCAL_PORT_TYPE)) return nullptr;
  Connection* conn = new ProxyConnection(this, 0, address);
  AddConnection(conn);
  return conn;
}

StunPort::StunPort(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory, drell_base::Network* network,
                   const drell_base::IPAddress& ip, int min_port, int max_port, const std::string& username,
                   const std::string& password, const drell_base::SocketAddress& server_addr)
    : UDPPort(thread, factory, network, ip, min_port, max_port, username, password) {
  // The base constructor was given the host type, so it is replaced here, before Init and before
  // any candidate exists.
  set_type(STUN_PORT_TYPE);
  set_server_addr(server_addr);
}

StunPort* StunPort::Create(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory,
                           drell_base::Network* network, const drell_base::IPAddress& ip, int min_port, int max_port,
                           const std::string& username, const std::string& password,
                           const drell_base::SocketAddress& server_addr) {
  auto* port = new StunPort(thread, factory, network, ip, min_port, max_port, username, password, server_addr);
  if (!port->Init()) {
    delete port;
    return nullptr;
  }
  return port;
}

}  // namespace corvid
