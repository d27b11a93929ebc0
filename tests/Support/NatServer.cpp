/*
 * Models the address translation of a NAT box with one list of mappings and two indexes into it,
 * by source and by external port. Outbound packets create or reuse a mapping and record whom they
 * were sent to; inbound packets only read that record to decide whether they may pass. So a packet
 * can come in only on a port that an earlier outbound packet opened.
 */
#include "tests/Support/NatServer.h"

namespace rellix::test {

const char* NatTypeName(NatType type) {
  switch (type) {
    case NatType::kFullCone:
      return "full cone";
    case NatType::kAddressRestricted:
      return "address-restricted";
    case NatType::kPortRestricted:
      return "port-restricted";
    case NatType::kSymmetric:
      return "symmetric";
  }
  return "?";
}

NatBox::NatBox(NatType type, const drell_base::IPAddress& external_ip)
    : type_(type), external_ip_(external_ip), next_port_(40000) {}

drell_base::SocketAddress NatBox::MapOutbound(const drell_base::SocketAddress& internal,
                                              const drell_base::SocketAddress& remote) {
  // One internal address sending to two remotes gets ports 40000 and 40001 from a symmetric box,
  // but 40000 for both from the other types, whose key has an empty remote.
  auto key = std::make_pair(internal, type_ == NatType::kSymmetric ? remote : drell_base::SocketAddress());
  auto it = by_source_.find(key);
  size_t index;
  if (it == by_source_.end()) {
    index = mappings_.size();
    Mapping m;
    m.internal = internal;
    m.external = drell_base::SocketAddress(external_ip_, next_port_++);
    mappings_.push_back(m);
    by_source_[key] = index;
    by_external_port_[m.external.port()] = index;
  } else {
    index = it->second;
  }
  // Recorded on reuse as well, because a restricted box admits replies only from remotes in this
  // set.
  mappings_[index].sent_to.insert(remote);
  return mappings_[index].external;
}

bool NatBox::MapInbound(const drell_base::SocketAddress& external, const drell_base::SocketAddress& remote,
                        drell_base::SocketAddress* internal) const {
  // Only the port is looked up, so the caller must already have chosen the box by its external IP.
  auto it = by_external_port_.find(external.port());
  if (it == by_external_port_.end()) return false;
  const Mapping& m = mappings_[it->second];
  bool allowed = false;
  switch (type_) {
    case NatType::kFullCone:
      allowed = true;
      break;
    case NatType::kAddressRestricted:
      // Ports are ignored: having sent to port 5000 of a host also admits its port 6000, which the
      // next case refuses.
      for (const auto& sent : m.sent_to) allowed = allowed || sent.ipaddr() == remote.ipaddr();
      break;
    case NatType::kPortRestricted:
    case NatType::kSymmetric:
      allowed = m.sent_to.count(remote) != 0;
      break;
  }
  if (!allowed) return false;
  *internal = m.internal;
  return true;
}

}  // namespace rellix::test
