// NAT boxes of the virtual test network: full cone, address-restricted,
// port-restricted and symmetric, each with one external IP in front of a set
// of internal IPs. The virtual socket server asks a box to map a packet's
// source on the way out and to admit (and map back) a packet on the way in.
//
// Used on the thread that runs the virtual socket server.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "libdrellmobile/base/socketaddress.h"

namespace rellix::test {

enum class NatType { kFullCone, kAddressRestricted, kPortRestricted, kSymmetric };

const char* NatTypeName(NatType type);

class NatBox {
 public:
  NatBox(NatType type, const drell_base::IPAddress& external_ip);

  NatType type() const { return type_; }
  const drell_base::IPAddress& external_ip() const { return external_ip_; }
  void AddInternalIP(const drell_base::IPAddress& ip) { internal_.insert(ip); }
  bool IsInternal(const drell_base::IPAddress& ip) const { return internal_.count(ip) != 0; }

  // The external address a packet from `internal` to `remote` leaves with
  // (made on first use; symmetric boxes make one per remote).
  drell_base::SocketAddress MapOutbound(const drell_base::SocketAddress& internal,
                                        const drell_base::SocketAddress& remote);
  // The internal address a packet from `remote` to `external` goes to;
  // false when the box drops it.
  bool MapInbound(const drell_base::SocketAddress& external, const drell_base::SocketAddress& remote,
                  drell_base::SocketAddress* internal) const;

  size_t mapping_count() const { return mappings_.size(); }

 private:
  struct Mapping {
    drell_base::SocketAddress internal;
    drell_base::SocketAddress external;
    std::set<drell_base::SocketAddress> sent_to;
  };

  NatType type_;
  drell_base::IPAddress external_ip_;
  std::set<drell_base::IPAddress> internal_;
  // Keyed by (internal, remote) for symmetric boxes, by (internal, nil)
  // otherwise.
  std::map<std::pair<drell_base::SocketAddress, drell_base::SocketAddress>, size_t> by_source_;
  std::map<uint16_t, size_t> by_external_port_;
  std::vector<Mapping> mappings_;
  uint16_t next_port_;
};

}  // namespace rellix::test
