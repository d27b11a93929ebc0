// An in-process socket server for tests: virtual UDP and TCP sockets on a
// virtual network with per-link delay, jitter, loss and reordering and NAT
// boxes in front of chosen hosts. Time is plat::Clock's: under a virtual
// clock a Wait with nothing due advances the clock itself to the next
// delivery or time-out, so every retransmission and time-out of the code
// under test runs in virtual time, fast and the same on every run (the
// random link effects come from a seeded generator).
//
// One thread runs it (the test's thread, as the message queue's socket
// server); only WakeUp may be called from elsewhere. Under the virtual clock
// it never waits for work of other threads (a host-name resolver): time
// moves on at once, so tests on it give servers by address.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "libdrellmobile/base/asyncsocket.h"
#include "libdrellmobile/base/socketserver.h"
#include "tests/Support/NatServer.h"

namespace rellix::test {

class VirtualSocket;

struct LinkProperties {
  int delay_ms = 0;
  // A uniformly drawn extra delay of 0..jitter_ms.
  int jitter_ms = 0;
  // Share of UDP packets dropped (0..1); TCP is never lost.
  double loss = 0.0;
  // Without reordering a packet never overtakes an earlier one on its link.
  bool reorder = false;
  // A bottleneck for UDP in each direction: datagrams leave one after the
  // other at this rate (0: no limit) from a drop-tail queue that holds at
  // most queue_ms of waiting (0: unbounded). Loss applies before the queue.
  int64_t rate_bps = 0;
  int queue_ms = 0;
};

class VirtualSocketServer : public drell_base::SocketServer {
 public:
  VirtualSocketServer();
  ~VirtualSocketServer() override;

  drell_base::Socket* CreateSocket(int type) override;
  drell_base::Socket* CreateSocket(int family, int type) override;
  drell_base::AsyncSocket* CreateAsyncSocket(int type) override;
  drell_base::AsyncSocket* CreateAsyncSocket(int family, int type) override;

  void SetMessageQueue(drell_base::MessageQueue* queue) override { queue_ = queue; }
  bool Wait(int cms, bool process_io) override;
  void WakeUp() override;

  void SetSeed(uint32_t seed) { random_.seed(seed); }
  void SetDefaultLink(const LinkProperties& link) { default_link_ = link; }
  // Properties between two hosts, in both directions.
  void SetLink(const drell_base::IPAddress& a, const drell_base::IPAddress& b, const LinkProperties& link);
  // A socket bound to the any-address gets this IP.
  void SetDefaultHost(const drell_base::IPAddress& ip) { default_host_ = ip; }
  // Everything sent to this IP vanishes (TCP connects never finish).
  void SetBlackhole(const drell_base::IPAddress& ip) { blackholes_.insert(ip); }

  // The box sits in front of `internal_ips`; the server keeps it.
  NatBox* AddNat(NatType type, const drell_base::IPAddress& external_ip,
                 const std::vector<drell_base::IPAddress>& internal_ips);

  // Sees every UDP datagram as it leaves (after NAT translation) and
  // every TCP connect; for assertions on what went on the wire.
  struct Packet {
    int64_t sent_ms;
    drell_base::SocketAddress from;
    drell_base::SocketAddress to;
    std::string data;
    bool tcp;
  };
  void SetTap(std::function<void(const Packet&)> tap) { tap_ = std::move(tap); }

  // Internal: the sockets' entry points.
  int Bind(VirtualSocket* socket, const drell_base::SocketAddress& addr);
  void Unbind(VirtualSocket* socket);
  int SendDatagram(VirtualSocket* socket, const char* data, size_t size, const drell_base::SocketAddress& to);
  int Connect(VirtualSocket* socket, const drell_base::SocketAddress& to);
  void SendStream(VirtualSocket* socket, const char* data, size_t size);
  void CloseStream(VirtualSocket* socket);
  void Forget(VirtualSocket* socket);
  VirtualSocket* Lookup(uint64_t id) const;

 private:
  struct Event {
    int64_t due_ns;
    uint64_t seq;
    std::function<void()> run;
    bool operator>(const Event& other) const {
      return due_ns != other.due_ns ? due_ns > other.due_ns : seq > other.seq;
    }
  };

  void Schedule(int64_t due_ns, std::function<void()> run);
  // Runs every event due by now; true when one ran.
  bool RunDue();
  const LinkProperties& Link(const drell_base::IPAddress& a, const drell_base::IPAddress& b) const;
  // Delivery time on the link, or -1 when the packet is lost; `size` counts
  // for a bottleneck.
  int64_t DeliveryTime(const drell_base::SocketAddress& from, const drell_base::SocketAddress& to, bool reliable,
                       size_t size = 0);
  // Applies the NAT boxes: false when the packet is dropped.
  bool Route(drell_base::SocketAddress* from, drell_base::SocketAddress* to);
  NatBox* NatOf(const drell_base::IPAddress& internal_ip) const;
  NatBox* NatWithExternal(const drell_base::IPAddress& external_ip) const;
  bool IsKnownHost(const drell_base::IPAddress& ip) const;

  drell_base::MessageQueue* queue_ = nullptr;
  std::vector<Event> events_;
  uint64_t next_seq_ = 0;
  uint64_t next_socket_id_ = 1;
  std::map<uint64_t, VirtualSocket*> sockets_;
  std::map<std::pair<int, drell_base::SocketAddress>, uint64_t> bound_;
  std::map<drell_base::IPAddress, uint16_t> next_port_;
  std::set<drell_base::IPAddress> hosts_;
  std::set<drell_base::IPAddress> blackholes_;
  std::vector<std::unique_ptr<NatBox>> nats_;
  LinkProperties default_link_;
  std::map<std::pair<drell_base::IPAddress, drell_base::IPAddress>, LinkProperties> links_;
  std::map<std::pair<drell_base::SocketAddress, drell_base::SocketAddress>, int64_t> last_delivery_;
  // When each direction's bottleneck has sent what it holds.
  std::map<std::pair<drell_base::IPAddress, drell_base::IPAddress>, int64_t> bottleneck_free_ns_;
  drell_base::IPAddress default_host_;
  std::mt19937 random_;
  std::function<void(const Packet&)> tap_;

  std::mutex wake_mutex_;
  std::condition_variable wake_cv_;
  bool woken_ = false;

  friend class VirtualSocket;
};

class VirtualSocket : public drell_base::AsyncSocket {
 public:
  VirtualSocket(VirtualSocketServer* server, int family, int type, uint64_t id);
  ~VirtualSocket() override;

  drell_base::SocketAddress GetLocalAddress() const override { return local_; }
  drell_base::SocketAddress GetRemoteAddress() const override { return remote_; }
  int Bind(const drell_base::SocketAddress& addr) override;
  int Connect(const drell_base::SocketAddress& addr) override;
  int Send(const void* pv, size_t cb) override;
  int SendTo(const void* pv, size_t cb, const drell_base::SocketAddress& addr) override;
  int Recv(void* pv, size_t cb) override;
  int RecvFrom(void* pv, size_t cb, drell_base::SocketAddress* paddr) override;
  int Listen(int backlog) override;
  drell_base::AsyncSocket* Accept(drell_base::SocketAddress* paddr) override;
  int Close() override;
  int GetError() const override { return error_; }
  void SetError(int error) override { error_ = error; }
  ConnState GetState() const override { return state_; }
  int EstimateMTU(uint16_t* mtu) override {
    *mtu = 1500;
    return 0;
  }
  int GetOption(Option opt, int* value) override;
  int SetOption(Option opt, int value) override;

  uint64_t id() const { return id_; }
  bool udp() const { return type_ == SOCK_DGRAM; }

 private:
  friend class VirtualSocketServer;

  VirtualSocketServer* server_;
  int family_;
  int type_;
  uint64_t id_;
  drell_base::SocketAddress local_;
  drell_base::SocketAddress remote_;
  int error_ = 0;
  ConnState state_ = CS_CLOSED;
  bool bound_ = false;
  bool listening_ = false;
  uint64_t peer_ = 0;
  struct Datagram {
    drell_base::SocketAddress from;
    std::string data;
  };
  std::vector<Datagram> datagrams_;
  std::string stream_;
  std::vector<uint64_t> accept_queue_;
  std::map<Option, int> options_;
};

}  // namespace rellix::test
