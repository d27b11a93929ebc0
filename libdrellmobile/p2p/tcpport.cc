/*
 * Offers a TCP host candidate and carries packets over TCP sockets, accepted or dialled. Create
 * builds the port and, if allowed, its listening socket; PrepareAddress or the later
 * OnAddressReady publishes the address. An accepted socket waits in incoming_, its packets going
 * to the port, until CreateConnection for the same remote address moves it into a TCPConnection;
 * with no such socket the connection dials out itself. From then on the connection owns the socket
 * and reads from it, and SendTo looks there before trying incoming_.
 */
#include "libdrellmobile/p2p/tcpport.h"

#include <cerrno>

#include "libdrellmobile/base/logging.h"

namespace corvid {

TCPPort::TCPPort(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory, drell_base::Network* network,
                 const drell_base::IPAddress& ip, int min_port, int max_port, const std::string& username,
                 const std::string& password, bool allow_listen)
    : Port(thread, LOCAL_PORT_TYPE, ICE_TYPE_PREFERENCE_HOST_TCP, factory, network, ip, min_port, max_port, username,
           password),
      incoming_only_(false), allow_listen_(allow_listen), socket_(nullptr), error_(0) {}

// Init is a separate step because a constructor can't return failure: when the listening socket
// can't be made, the port is deleted and the caller gets null.
TCPPort* TCPPort::Create(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory,
                         drell_base::Network* network, const drell_base::IPAddress& ip, int min_port, int max_port,
                         const std::string& username, const std::string& password, bool allow_listen) {
  auto* port = new TCPPort(thread, factory, network, ip, min_port, max_port, username, password, allow_listen);
  if (!port->Init()) {
    delete port;
    return nullptr;
  }
  return port;
}

// Without allow_listen_ this succeeds and leaves socket_ null, the state that PrepareAddress,
// SetOption and GetOption test for.
bool TCPPort::Init() {
  if (allow_listen_) {
    socket_ = socket_factory()->CreateServerTcpSocket(drell_base::SocketAddress(ip(), 0), min_port(), max_port(), 0);
    if (!socket_) return false;
    socket_->SignalNewConnection.connect(this, &TCPPort::OnNewConnection);
    socket_->SignalAddressReady.connect(this, &TCPPort::OnAddressReady);
  }
  return true;
}

// Deletes the listening socket and the accepted sockets that no connection has claimed. Claimed
// ones left the list in GetIncoming and belong to their TCPConnection, so they aren't deleted
// twice.
TCPPort::~TCPPort() {
  delete socket_;
  for (Incoming& in : incoming_) delete in.socket;
  incoming_.clear();
}

void TCPPort::PrepareAddress() {
  if (socket_) {
    drell_base::AsyncPacketSocket::State state = socket_->GetState();
    // In other states nothing is published here; OnAddressReady adds the address once the socket
    // reports it.
    if (state == drell_base::AsyncPacketSocket::STATE_BOUND || state == drell_base::AsyncPacketSocket::STATE_CLOSED) {
      AddAddress(socket_->GetLocalAddress(), socket_->GetLocalAddress(), TCP_PROTOCOL_NAME, LOCAL_PORT_TYPE,
                 ICE_TYPE_PREFERENCE_HOST_TCP, true);
    }
  } else {
    // Not listening: the candidate still says where we are, with port 0.
    drell_base::SocketAddress addr(ip(), 0);
    AddAddress(addr, addr, TCP_PROTOCOL_NAME, LOCAL_PORT_TYPE, ICE_TYPE_PREFERENCE_HOST_TCP, true);
  }
}

void TCPPort::OnAddressReady(drell_base::AsyncPacketSocket* socket, const drell_base::SocketAddress& address) {
  (void)socket;
  AddAddress(address, address, TCP_PROTOCOL_NAME, LOCAL_PORT_TYPE, ICE_TYPE_PREFERENCE_HOST_TCP, true);
}

// The refusals come before GetIncoming, which takes the socket off the list: a return after that
// point would leave the socket without an owner. Null means the candidate was refused.
Connection* TCPPort::CreateConnection(const Candidate& address, CandidateOrigin origin) {
  if (address.protocol() != TCP_PROTOCOL_NAME && address.protocol() != SSLTCP_PROTOCOL_NAME) return nullptr;
  if (origin == ORIGIN_OTHER_PORT) return nullptr;
  if (incoming_only_ && origin == ORIGIN_MESSAGE) return nullptr;
  if (address.protocol() == SSLTCP_PROTOCOL_NAME && origin == ORIGIN_THIS_PORT) return nullptr;
  if (!IsCompatibleAddress(address.address())) return nullptr;
  // The port keeps one connection per remote address: a second would take
  // the first one's place in the map and be lost there with its socket.
  if (GetConnection(address.address())) return nullptr;
  TCPConnection* conn;
  if (drell_base::AsyncPacketSocket* socket = GetIncoming(address.address(), true)) {
    // Until now the port read this socket. The TCPConnection constructor connects its own reader,
    // so without this step a packet would reach both.
    socket->SignalReadPacket.disconnect(this);
    conn = new TCPConnection(this, address, socket);
  } else {
    conn = new TCPConnection(this, address);
  }
  AddConnection(conn);
  return conn;
}

// Finds the first accepted socket with this remote address. With `remove` the entry goes and the
// caller becomes the owner; without it the list keeps the socket and the pointer is only borrowed.
drell_base::AsyncPacketSocket* TCPPort::GetIncoming(const drell_base::SocketAddress& addr, bool remove) {
  for (auto it = incoming_.begin(); it != incoming_.end(); ++it) {
    if (it->addr == addr) {
      drell_base::AsyncPacketSocket* socket = it->socket;
      if (remove) incoming_.erase(it);
      return socket;
    }
  }
  return nullptr;
}

// Uses the connection's socket or, before there is a connection, the accepted one, so that a peer
// that has dialled in can be answered before CreateConnection runs. It never dials: an address
// with neither gives -1.
int TCPPort::SendTo(const void* data, size_t size, const drell_base::SocketAddress& addr, bool payload) {
  (void)payload;
  drell_base::AsyncPacketSocket* socket = nullptr;
  // The cast holds because CreateConnection adds only TCPConnection objects.
  if (auto* conn = static_cast<TCPConnection*>(GetConnection(addr))) {
    socket = conn->socket();
  } else {
    socket = GetIncoming(addr, false);
  }
  if (!socket) return -1;
  int sent = socket->Send(data, size);
  if (sent < 0) error_ = socket->GetError();
  return sent;
}

int TCPPort::SetOption(drell_base::Socket::Option opt, int value) {
  return socket_ ? socket_->SetOption(opt, value) : -1;
}

int TCPPort::GetOption(drell_base::Socket::Option opt, int* value) {
  return socket_ ? socket_->GetOption(opt, value) : -1;
}

// The remote address is the key by which GetIncoming later finds the socket. Reading goes to the
// port because no connection exists yet to take the first packets.
void TCPPort::OnNewConnection(drell_base::AsyncPacketSocket* socket, drell_base::AsyncPacketSocket* new_socket) {
  (void)socket;
  incoming_.push_back(Incoming{new_socket->GetRemoteAddress(), new_socket});
  new_socket->SignalReadPacket.connect(this, &TCPPort::OnReadPacket);
}

void TCPPort::OnReadPacket(drell_base::AsyncPacketSocket* socket, const char* data, size_t size,
                           const drell_base::SocketAddress& remote_addr) {
  (void)socket;
  Port::OnReadPacket(data, size, remote_addr, PROTO_TCP);
}

// A given socket is taken over as already connected; a null one makes the connection dial the
// candidate's address. If the factory yields no socket the object still exists, and Send answers
// ENOTCONN.
TCPConnection::TCPConnection(TCPPort* port, const Candidate& candidate, drell_base::AsyncPacketSocket* socket)
    : Connection(port, 0, candidate), socket_(socket), error_(0) {
  bool outgoing = socket_ == nullptr;
  if (outgoing) {
    drell_base::Network* network = port->Network();
    drell_base::IPAddress local_ip = network && !network->GetIPs().empty() ? network->ip() : drell_base::IPAddress();
    // An unspecified address has no family to make the socket with; the
    // port's own address binds it to the same interface instead.
    if (drell_base::IPIsUnspec(local_ip)) local_ip = port->ip();
    int opts = candidate.protocol() == SSLTCP_PROTOCOL_NAME ? drell_base::PacketSocketFactory::OPT_SSLTCP : 0;
    socket_ = port->socket_factory()->CreateClientTcpSocket(drell_base::SocketAddress(local_ip, 0),
                                                           candidate.address(), port->proxy(), port->user_agent(),
                                                           opts);
    if (socket_) {
      // The connect is still under way, so the connection counts as unconnected until OnConnect.
      set_connected(false);
      socket_->SignalConnect.connect(this, &TCPConnection::OnConnect);
    }
  }
  if (socket_) {
    socket_->SignalReadPacket.connect(this, &TCPConnection::OnReadPacket);
    socket_->SignalClose.connect(this, &TCPConnection::OnClose);
  }
}

TCPConnection::~TCPConnection() { delete socket_; }

int TCPConnection::Send(const void* data, size_t size) {
  if (!socket_) {
    error_ = ENOTCONN;
    return -1;
  }
  // Data is refused with EWOULDBLOCK until the connection is writable. TCPPort::SendTo writes to
  // the socket directly and doesn't pass this test.
  if (write_state() != STATE_WRITABLE) {
    error_ = EWOULDBLOCK;
    return -1;
  }
  int sent = socket_->Send(data, size);
  if (sent < 0) {
    error_ = socket_->GetError();
  } else {
    send_rate_tracker_.Update(static_cast<size_t>(sent));
  }
  return sent;
}

void TCPConnection::OnConnect(drell_base::AsyncPacketSocket* socket) {
  (void)socket;
  set_connected(true);
}

void TCPConnection::OnReadPacket(drell_base::AsyncPacketSocket* socket, const char* data, size_t size,
                                 const drell_base::SocketAddress& remote_addr) {
  (void)socket;
  (void)remote_addr;
  Connection::OnReadPacket(data, size);
}

// The time-out state makes Send refuse further data through its STATE_WRITABLE test. The socket
// object itself stays until the destructor.
void TCPConnection::OnClose(drell_base::AsyncPacketSocket* socket, int error) {
  (void)socket;
  (void)error;
  set_connected(false);
  set_write_state(STATE_WRITE_TIMEOUT);
}

}  // namespace corvid
