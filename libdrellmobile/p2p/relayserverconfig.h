// Relay and TURN server settings handed from the allocator to its ports.
//
// Plain values; no thread affinity.
#pragma once

#include <string>
#include <vector>

#include "libdrellmobile/base/socketaddress.h"
#include "libdrellmobile/p2p/candidate.h"

namespace corvid {

struct ProtocolAddress {
  ProtocolAddress() : proto(PROTO_UDP) {}
  ProtocolAddress(const drell_base::SocketAddress& a, ProtocolType p) : address(a), proto(p) {}
  drell_base::SocketAddress address;
  ProtocolType proto;
};

typedef std::vector<ProtocolAddress> PortList;

struct RelayCredentials {
  RelayCredentials() {}
  RelayCredentials(const std::string& u, const std::string& p) : username(u), password(p) {}
  std::string username;
  std::string password;
};

enum RelayType { RELAY_LEGACY = 0, RELAY_TURN = 1 };

struct RelayServerConfig {
  explicit RelayServerConfig(RelayType type) : type(type) {}
  RelayType type;
  PortList ports;
  RelayCredentials credentials;
};

}  // namespace corvid
