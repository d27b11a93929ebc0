/*
 * Simulates UDP and TCP sockets in memory: sending becomes an event with a due time, and Wait runs
 * due events, which fill the receiver's queue and raise its signal. A datagram or connect passes
 * Route for address translation, then DeliveryTime for loss and delay, and then joins the event
 * heap. Server and sockets use each other's fields, while events name sockets by id or address
 * because a socket may be deleted before they run. The server indexes the sockets without owning
 * them.
 */
#include "tests/Support/VirtualSocketServer.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/Clock/Clock.h"
#include "Platform/Clock/ClockWait.h"

namespace rellix::test {

namespace {
constexpr int64_t kNanosPerMs = 1000000;
// Accepted sockets not yet taken by Accept belong to the server.
}  // namespace

VirtualSocketServer::VirtualSocketServer() : random_(1) {}

VirtualSocketServer::~VirtualSocketServer() {
  // Pending events capture this server, so they go first. A socket that outlives the server finds
  // server_ null, and its destructor and Close then return early.
  events_.clear();
  std::vector<VirtualSocket*> left;
  for (auto& entry : sockets_) {
    if (entry.second->server_ == this) entry.second->server_ = nullptr;
  }
}

drell_base::Socket* VirtualSocketServer::CreateSocket(int type) { return CreateAsyncSocket(AF_INET, type); }
drell_base::Socket* VirtualSocketServer::CreateSocket(int family, int type) {
  return CreateAsyncSocket(family, type);
}
drell_base::AsyncSocket* VirtualSocketServer::CreateAsyncSocket(int type) { return CreateAsyncSocket(AF_INET, type); }

drell_base::AsyncSocket* VirtualSocketServer::CreateAsyncSocket(int family, int type) {
  if (type != SOCK_DGRAM && type != SOCK_STREAM) return nullptr;
  // Ids come from a counter and are not reused, so an event holding the id of a deleted socket
  // finds nothing rather than a newer socket.
  auto* socket = new VirtualSocket(this, family == AF_UNSPEC ? AF_INET : family, type, next_socket_id_++);
  sockets_[socket->id()] = socket;
  return socket;
}

void VirtualSocketServer::SetLink(const drell_base::IPAddress& a, const drell_base::IPAddress& b,
                                  const LinkProperties& link) {
  links_[{a, b}] = link;
  links_[{b, a}] = link;
}

NatBox* VirtualSocketServer::AddNat(NatType type, const drell_base::IPAddress& external_ip,
                                    const std::vector<drell_base::IPAddress>& internal_ips) {
  auto box = std::make_unique<NatBox>(type, external_ip);
  for (const auto& ip : internal_ips) box->AddInternalIP(ip);
  hosts_.insert(external_ip);
  nats_.push_back(std::move(box));
  return nats_.back().get();
}

// Keeps events_ as a min-heap: std::greater puts the earliest due time in front, and seq lets
// events due at the same nanosecond run in the order they were scheduled.
void VirtualSocketServer::Schedule(int64_t due_ns, std::function<void()> run) {
  events_.push_back(Event{due_ns, next_seq_++, std::move(run)});
  std::push_heap(events_.begin(), events_.end(), std::greater<Event>());
}

bool VirtualSocketServer::RunDue() {
  bool ran = false;
  while (!events_.empty() && events_.front().due_ns <= plat::Clock::monotonicNanos()) {
    std::pop_heap(events_.begin(), events_.end(), std::greater<Event>());
    // The event leaves the heap before it runs because its handler may call Schedule, which
    // changes events_ and may move its storage.
    Event event = std::move(events_.back());
    events_.pop_back();
    event.run();
    ran = true;
  }
  return ran;
}

// Example under a virtual clock: now is 5 ms, cms is 100 and the next event is due at 25 ms, so
// the clock jumps by 20 ms and the event runs. With nothing due before 105 ms it jumps the full
// 100 ms. A wake-up that came earlier is kept in woken_ and ends the call without a jump.
bool VirtualSocketServer::Wait(int cms, bool process_io) {
  (void)process_io;
  if (RunDue()) return true;
  {
    std::lock_guard<std::mutex> lock(wake_mutex_);
    if (woken_) {
      woken_ = false;
      return true;
    }
  }
  if (cms == 0) return true;
  int64_t now = plat::Clock::monotonicNanos();
  int64_t until = cms == kForever ? INT64_MAX : now + static_cast<int64_t>(cms) * kNanosPerMs;
  if (!events_.empty()) until = std::min(until, events_.front().due_ns);
  if (plat::Clock::isVirtual() && until != INT64_MAX) {
    // Nothing can happen before `until`: jump there.
    if (until > now) plat::VirtualClock::advance(until - now);
    RunDue();
    return true;
  }
  // Real time, or nothing ever due: wait for a wake-up (or the real end).
  std::unique_lock<std::mutex> lock(wake_mutex_);
  // With no event and no time-out there is no moment to jump to, even under a virtual clock, so
  // only WakeUp ends this wait.
  if (until == INT64_MAX) {
    wake_cv_.wait(lock, [this] { return woken_; });
  } else {
    plat::ClockWait::waitUntil(wake_cv_, lock, until, [this] { return woken_; });
  }
  woken_ = false;
  // The lock is released before events run: a handler that calls WakeUp would otherwise block on
  // the mutex this thread holds.
  lock.unlock();
  RunDue();
  return true;
}

void VirtualSocketServer::WakeUp() {
  std::lock_guard<std::mutex> lock(wake_mutex_);
  woken_ = true;
  wake_cv_.notify_all();
}

const LinkProperties& VirtualSocketServer::Link(const drell_base::IPAddress& a,
                                                const drell_base::IPAddress& b) const {
  auto it = links_.find({a, b});
  return it != links_.end() ? it->second : default_link_;
}

// Applies loss, bottleneck, delay with jitter, and ordering, in that sequence; reliable traffic
// takes only the fixed delay and the ordering. The link is chosen by the addresses passed in,
// which Route has already rewritten for datagrams and connects.
int64_t VirtualSocketServer::DeliveryTime(const drell_base::SocketAddress& from, const drell_base::SocketAddress& to,
                                          bool reliable, size_t size) {
  const LinkProperties& link = Link(from.ipaddr(), to.ipaddr());
  if (!reliable && link.loss > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < link.loss) return -1;
  const int64_t now = plat::Clock::monotonicNanos();
  int64_t leaves = now;
  if (!reliable && link.rate_bps > 0) {
    int64_t& free = bottleneck_free_ns_[{from.ipaddr(), to.ipaddr()}];
    // free is when the link finishes what it has accepted. At 1000000 bit/s, 1250 bytes take 10
    // ms: of two datagrams sent at once on an idle link, the first leaves after 10 ms and the
    // second after 20 ms. With queue_ms at 5 the second sees 10 ms of waiting and is dropped.
    const int64_t waiting = std::max<int64_t>(0, free - now);
    if (link.queue_ms > 0 && waiting > int64_t{link.queue_ms} * kNanosPerMs) return -1;  // queue full
    free = std::max(free, now) + static_cast<int64_t>(size) * 8 * 1000000000 / link.rate_bps;
    leaves = free;
  }
  int64_t delay = link.delay_ms;
  if (!reliable && link.jitter_ms > 0) delay += std::uniform_int_distribution<int>(0, link.jitter_ms)(random_);
  int64_t due = leaves + delay * kNanosPerMs;
  if (reliable || !link.reorder) {
    // After a packet due at 30 ms, one computed for 12 ms between the same addresses and ports is
    // moved to 30 ms, and its later sequence number keeps it second. Flows on other ports are not
    // held back.
    int64_t& last = last_delivery_[{from, to}];
    due = std::max(due, last);
    last = due;
  }
  return due;
}

NatBox* VirtualSocketServer::NatOf(const drell_base::IPAddress& ip) const {
  for (const auto& nat : nats_) {
    if (nat->IsInternal(ip)) return nat.get();
  }
  return nullptr;
}

NatBox* VirtualSocketServer::NatWithExternal(const drell_base::IPAddress& ip) const {
  for (const auto& nat : nats_) {
    if (nat->external_ip() == ip) return nat.get();
  }
  return nullptr;
}

bool VirtualSocketServer::Route(drell_base::SocketAddress* from, drell_base::SocketAddress* to) {
  NatBox* src_nat = NatOf(from->ipaddr());
  NatBox* dst_nat = NatOf(to->ipaddr());
  if (src_nat && src_nat == dst_nat) return true;
  if (dst_nat) return false;  // private addresses behind a box are unreachable from outside
  // The sender is translated first because the receiving box must judge the packet by the sender's
  // outside address. Sending to the own box's external address uses both mappings of that box.
  if (src_nat) *from = src_nat->MapOutbound(*from, *to);
  if (NatBox* in = NatWithExternal(to->ipaddr())) {
    drell_base::SocketAddress internal;
    if (!in->MapInbound(*to, *from, &internal)) return false;
    *to = internal;
  }
  return true;
}

bool VirtualSocketServer::IsKnownHost(const drell_base::IPAddress& ip) const { return hosts_.count(ip) != 0; }

VirtualSocket* VirtualSocketServer::Lookup(uint64_t id) const {
  auto it = sockets_.find(id);
  return it != sockets_.end() ? it->second : nullptr;
}

int VirtualSocketServer::Bind(VirtualSocket* socket, const drell_base::SocketAddress& requested) {
  drell_base::SocketAddress addr = requested;
  if (addr.IsNil() || addr.IsAnyIP() || drell_base::IPIsUnspec(addr.ipaddr())) {
    addr = drell_base::SocketAddress(default_host_, addr.port());
  }
  if (addr.port() == 0) {
    // Port 0 takes the next number from a counter per IP, starting at 49152 and skipping ports in
    // use for this socket type. UDP and TCP share the counter but may hold the same port.
    uint16_t& next = next_port_[addr.ipaddr()];
    if (next == 0) next = 49152;
    do {
      addr.SetPort(next++);
    } while (bound_.count({socket->type_, addr}));
  } else if (bound_.count({socket->type_, addr})) {
    socket->error_ = EADDRINUSE;
    return -1;
  }
  bound_[{socket->type_, addr}] = socket->id();
  hosts_.insert(addr.ipaddr());
  socket->local_ = addr;
  socket->bound_ = true;
  return 0;
}

void VirtualSocketServer::Unbind(VirtualSocket* socket) {
  if (!socket->bound_) return;
  auto it = bound_.find({socket->type_, socket->local_});
  if (it != bound_.end() && it->second == socket->id()) bound_.erase(it);
  socket->bound_ = false;
}

void VirtualSocketServer::Forget(VirtualSocket* socket) {
  Unbind(socket);
  sockets_.erase(socket->id());
}

int VirtualSocketServer::SendDatagram(VirtualSocket* socket, const char* data, size_t size,
                                      const drell_base::SocketAddress& to_in) {
  if (!socket->bound_ && Bind(socket, drell_base::SocketAddress()) < 0) return -1;
  drell_base::SocketAddress from = socket->local_;
  drell_base::SocketAddress to = to_in;
  bool routed = Route(&from, &to);
  // The tap runs before the drop checks, so it also sees datagrams that never arrive, with the
  // destination as the sender gave it.
  if (tap_) tap_(Packet{plat::Clock::monotonicMillis(), from, to_in, std::string(data, size), false});
  if (!routed || blackholes_.count(to.ipaddr())) return static_cast<int>(size);
  int64_t due = DeliveryTime(from, to, false, size);
  if (due < 0) return static_cast<int>(size);
  std::string bytes(data, size);
  Schedule(due, [this, from, to, bytes] {
    // The receiver is looked up on arrival, so a socket bound while the datagram is in flight
    // still gets it, and one deleted meanwhile does not.
    auto it = bound_.find({SOCK_DGRAM, to});
    if (it == bound_.end()) return;
    VirtualSocket* target = Lookup(it->second);
    if (!target) return;
    target->datagrams_.push_back(VirtualSocket::Datagram{from, bytes});
    target->SignalReadEvent(target);
  });
  return static_cast<int>(size);
}

// Plays the handshake as two events: arrival at the listener, then the answer at the client. The 0
// returned only means the attempt has begun; success comes as SignalConnectEvent and refusal as
// SignalCloseEvent with ECONNREFUSED, while a dropped packet brings no signal.
int VirtualSocketServer::Connect(VirtualSocket* socket, const drell_base::SocketAddress& to_in) {
  if (!socket->bound_ && Bind(socket, drell_base::SocketAddress()) < 0) return -1;
  drell_base::SocketAddress from = socket->local_;
  drell_base::SocketAddress to = to_in;
  socket->remote_ = to_in;
  socket->state_ = drell_base::Socket::CS_CONNECTING;
  bool routed = Route(&from, &to);
  if (tap_) tap_(Packet{plat::Clock::monotonicMillis(), from, to_in, std::string(), true});
  if (!routed || blackholes_.count(to.ipaddr())) return 0;
  int64_t due = DeliveryTime(from, to, true);
  uint64_t client_id = socket->id();
  Schedule(due, [this, client_id, from, to, to_in] {
    VirtualSocket* client = Lookup(client_id);
    if (!client || client->state_ != drell_base::Socket::CS_CONNECTING) return;
    auto it = bound_.find({SOCK_STREAM, to});
    VirtualSocket* listener = it != bound_.end() ? Lookup(it->second) : nullptr;
    int64_t back = DeliveryTime(to, from, true);
    if (!listener || !listener->listening_) {
      // An IP is known once a socket was bound to it or a NAT box took it, and it stays known.
      // Known hosts refuse a port without a listener; an unknown one leaves the client connecting.
      if (!IsKnownHost(to.ipaddr())) return;
      Schedule(back, [this, client_id] {
        VirtualSocket* c = Lookup(client_id);
        if (!c || c->state_ != drell_base::Socket::CS_CONNECTING) return;
        c->state_ = drell_base::Socket::CS_CLOSED;
        c->error_ = ECONNREFUSED;
        c->SignalCloseEvent(c, ECONNREFUSED);
      });
      return;
    }
    auto* accepted = static_cast<VirtualSocket*>(CreateAsyncSocket(listener->family_, SOCK_STREAM));
    // The accepted socket shares the listener's address but is not entered in bound_, so deleting
    // it leaves the listener's port bound.
    accepted->local_ = listener->local_;
    accepted->remote_ = from;
    accepted->state_ = drell_base::Socket::CS_CONNECTED;
    accepted->peer_ = client_id;
    client->peer_ = accepted->id();
    listener->accept_queue_.push_back(accepted->id());
    listener->SignalReadEvent(listener);
    Schedule(back, [this, client_id] {
      VirtualSocket* c = Lookup(client_id);
      if (!c || c->state_ != drell_base::Socket::CS_CONNECTING) return;
      c->state_ = drell_base::Socket::CS_CONNECTED;
      c->SignalConnectEvent(c);
    });
  });
  return 0;
}

// CloseStream passes the same address pair to DeliveryTime, whose ordering keeps the close from
// overtaking bytes sent before it. Without a peer the bytes are dropped silently.
void VirtualSocketServer::SendStream(VirtualSocket* socket, const char* data, size_t size) {
  VirtualSocket* peer = Lookup(socket->peer_);
  if (!peer) return;
  int64_t due = DeliveryTime(socket->local_, peer->local_, true);
  uint64_t peer_id = peer->id();
  std::string bytes(data, size);
  Schedule(due, [this, peer_id, bytes] {
    VirtualSocket* p = Lookup(peer_id);
    if (!p || p->state_ != drell_base::Socket::CS_CONNECTED) return;
    p->stream_ += bytes;
    p->SignalReadEvent(p);
  });
}

// Clearing peer_ makes Close followed by the destructor announce the end only once. Bytes the peer
// has already received stay readable, since RecvFrom does not check the state.
void VirtualSocketServer::CloseStream(VirtualSocket* socket) {
  VirtualSocket* peer = Lookup(socket->peer_);
  socket->peer_ = 0;
  if (!peer) return;
  int64_t due = DeliveryTime(socket->local_, peer->local_, true);
  uint64_t peer_id = peer->id();
  Schedule(due, [this, peer_id] {
    VirtualSocket* p = Lookup(peer_id);
    if (!p || p->state_ == drell_base::Socket::CS_CLOSED) return;
    p->state_ = drell_base::Socket::CS_CLOSED;
    p->peer_ = 0;
    p->SignalCloseEvent(p, 0);
  });
}

VirtualSocket::VirtualSocket(VirtualSocketServer* server, int family, int type, uint64_t id)
    : server_(server), family_(family), type_(type), id_(id) {}

VirtualSocket::~VirtualSocket() {
  if (!server_) return;
  if (!udp() && peer_) server_->CloseStream(this);
  // Connections waiting to be accepted go with their listener.
  for (uint64_t pending : accept_queue_) {
    // Deleting a pending socket runs this destructor for it, which tells its client of the close
    // and removes it from the server.
    if (VirtualSocket* s = server_->Lookup(pending)) delete s;
  }
  server_->Forget(this);
}

int VirtualSocket::Bind(const drell_base::SocketAddress& addr) {
  if (bound_) {
    error_ = EINVAL;
    return -1;
  }
  return server_->Bind(this, addr);
}

int VirtualSocket::Connect(const drell_base::SocketAddress& addr) {
  if (udp()) {
    remote_ = addr;
    state_ = CS_CONNECTED;
    return 0;
  }
  // A listening socket fails here too, because Listen sets CS_CONNECTING. A refused one is
  // CS_CLOSED again and may retry from the same local port.
  if (state_ != CS_CLOSED) {
    error_ = EALREADY;
    return -1;
  }
  return server_->Connect(this, addr);
}

int VirtualSocket::Send(const void* pv, size_t cb) {
  if (udp()) return SendTo(pv, cb, remote_);
  if (state_ != CS_CONNECTED) {
    error_ = ENOTCONN;
    return -1;
  }
  server_->SendStream(this, static_cast<const char*>(pv), cb);
  return static_cast<int>(cb);
}

int VirtualSocket::SendTo(const void* pv, size_t cb, const drell_base::SocketAddress& addr) {
  if (!udp()) return Send(pv, cb);
  return server_->SendDatagram(this, static_cast<const char*>(pv), cb, addr);
}

int VirtualSocket::Recv(void* pv, size_t cb) { return RecvFrom(pv, cb, nullptr); }

int VirtualSocket::RecvFrom(void* pv, size_t cb, drell_base::SocketAddress* paddr) {
  if (udp()) {
    if (datagrams_.empty()) {
      error_ = EWOULDBLOCK;
      return -1;
    }
    Datagram d = std::move(datagrams_.front());
    datagrams_.erase(datagrams_.begin());
    // What does not fit is lost with the datagram: 1200 bytes read into a 1000-byte buffer return
    // 1000 and drop 200. A stream keeps the rest for the next call.
    size_t n = std::min(cb, d.data.size());
    std::memcpy(pv, d.data.data(), n);
    if (paddr) *paddr = d.from;
    return static_cast<int>(n);
  }
  if (stream_.empty()) {
    error_ = EWOULDBLOCK;
    return -1;
  }
  size_t n = std::min(cb, stream_.size());
  std::memcpy(pv, stream_.data(), n);
  stream_.erase(0, n);
  if (paddr) *paddr = remote_;
  return static_cast<int>(n);
}

int VirtualSocket::Listen(int backlog) {
  (void)backlog;
  if (udp() || !bound_) {
    error_ = EINVAL;
    return -1;
  }
  listening_ = true;
  // As with the operating system's sockets, a listening socket reports
  // "connecting".
  state_ = CS_CONNECTING;
  return 0;
}

drell_base::AsyncSocket* VirtualSocket::Accept(drell_base::SocketAddress* paddr) {
  while (!accept_queue_.empty()) {
    uint64_t id = accept_queue_.front();
    accept_queue_.erase(accept_queue_.begin());
    VirtualSocket* s = server_->Lookup(id);
    if (!s) continue;
    if (paddr) *paddr = s->remote_;
    return s;
  }
  error_ = EWOULDBLOCK;
  return nullptr;
}

int VirtualSocket::Close() {
  if (!server_) return 0;
  if (!udp() && peer_) server_->CloseStream(this);
  state_ = CS_CLOSED;
  listening_ = false;
  return 0;
}

int VirtualSocket::GetOption(Option opt, int* value) {
  auto it = options_.find(opt);
  if (it == options_.end()) {
    error_ = ENOPROTOOPT;
    return -1;
  }
  *value = it->second;
  return 0;
}

int VirtualSocket::SetOption(Option opt, int value) {
  // Options are only stored for GetOption to return; they do not change how packets travel.
  options_[opt] = value;
  return 0;
}

}  // namespace rellix::test
