// A small TURN server (UDP, long-term credentials) for the virtual test
// network, where coturn cannot run: allocate, refresh, create-permission,
// channel-bind, send and data indications and channel data. Enough for the
// TURN port and two ICE channels relayed through it; not a general server
// (one realm, one user, no TCP, no even-port or reservation).
//
// Used on the thread that runs the virtual socket server.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "libdrellmobile/base/asyncudpsocket.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/socketserver.h"

namespace corvid {
class TurnMessage;
}

namespace rellix::test {

class VirtualTurnServer : public sigslot::has_slots<> {
 public:
  VirtualTurnServer(drell_base::SocketServer* ss, const drell_base::SocketAddress& address, const std::string& user,
                    const std::string& password);
  ~VirtualTurnServer() override;

  drell_base::SocketAddress address() const { return socket_->GetLocalAddress(); }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  size_t allocation_count() const { return allocations_.size(); }
  // Relayed packets in each direction, counted for tests that need to know
  // the relay really carried the pair.
  int relayed_to_peers() const { return relayed_to_peers_; }
  int relayed_to_clients() const { return relayed_to_clients_; }
  int refreshes() const { return refreshes_; }

 private:
  struct Allocation {
    drell_base::SocketAddress client;
    std::unique_ptr<drell_base::AsyncUDPSocket> relay;
    std::set<drell_base::IPAddress> permissions;
    std::map<uint16_t, drell_base::SocketAddress> channels;
    std::map<drell_base::SocketAddress, uint16_t> channel_of_peer;
    int64_t expires_ms = 0;
  };

  void OnClientPacket(drell_base::AsyncPacketSocket*, const char* data, size_t size,
                      const drell_base::SocketAddress& from);
  void OnRelayPacket(drell_base::AsyncPacketSocket* relay, const char* data, size_t size,
                     const drell_base::SocketAddress& from);
  void HandleRequest(const corvid::TurnMessage& request, const char* data, size_t size,
                     const drell_base::SocketAddress& from);
  void HandleSendIndication(const corvid::TurnMessage& indication, const drell_base::SocketAddress& from);
  void HandleChannelData(const char* data, size_t size, const drell_base::SocketAddress& from);
  void SendError(const corvid::TurnMessage& request, int code, const char* reason,
                 const drell_base::SocketAddress& to);
  void SendSigned(corvid::TurnMessage* response, const drell_base::SocketAddress& to);
  Allocation* Live(const drell_base::SocketAddress& client);

  drell_base::SocketServer* ss_;
  std::unique_ptr<drell_base::AsyncUDPSocket> socket_;
  std::string user_;
  std::string password_;
  std::string realm_ = "rellix.test";
  std::string nonce_ = "5d1c0a7b9e2f4d61";
  std::string key_;
  std::map<drell_base::SocketAddress, std::unique_ptr<Allocation>> allocations_;
  int relayed_to_peers_ = 0;
  int relayed_to_clients_ = 0;
  int refreshes_ = 0;
};

}  // namespace rellix::test
