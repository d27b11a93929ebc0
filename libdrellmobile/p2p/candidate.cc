#include "libdrellmobile/p2p/candidate.h"

#include <strings.h>

#include <cmath>
#include <sstream>

namespace corvid {

const char UDP_PROTOCOL_NAME[] = "udp";
const char TCP_PROTOCOL_NAME[] = "tcp";
const char SSLTCP_PROTOCOL_NAME[] = "ssltcp";

const char LOCAL_PORT_TYPE[] = "local";
const char STUN_PORT_TYPE[] = "stun";
const char RELAY_PORT_TYPE[] = "relay";

static const char* const kProtoNames[] = {UDP_PROTOCOL_NAME, TCP_PROTOCOL_NAME, SSLTCP_PROTOCOL_NAME};

const char* ProtoToString(ProtocolType proto) {
  if (proto < PROTO_UDP || proto > PROTO_LAST) return "";
  return kProtoNames[proto];
}

bool StringToProto(const char* value, ProtocolType* proto) {
  if (!value) return false;
  for (int i = 0; i <= PROTO_LAST; ++i) {
    if (strcasecmp(kProtoNames[i], value) == 0) {
      *proto = static_cast<ProtocolType>(i);
      return true;
    }
  }
  return false;
}

Candidate::Candidate() : component_(0), priority_(0), generation_(0) {}

Candidate::Candidate(const std::string& id, int component, const std::string& protocol,
                     const drell_base::SocketAddress& address, uint32_t priority, const std::string& username,
                     const std::string& password, const std::string& type, const std::string& network_name,
                     uint32_t generation, const std::string& foundation)
    : id_(id), component_(component), protocol_(protocol), address_(address), priority_(priority),
      username_(username), password_(password), type_(type), network_name_(network_name),
      generation_(generation), foundation_(foundation) {}

std::string Candidate::generation_str() const { return std::to_string(generation_); }

void Candidate::set_generation_str(const std::string& str) {
  std::istringstream in(str);
  uint32_t value;
  if (in >> value) generation_ = value;
}

float Candidate::preference() const {
  uint32_t top = priority_ >> 24;
  return static_cast<float>(((top * 100) / 127) / 100.0);
}

void Candidate::set_preference(float preference) {
  float scaled = preference * 127.0f;
  uint64_t v = scaled > 0.0f ? static_cast<uint64_t>(scaled) : 0;
  // Truncating alone reads 0.99 back as 125, which the getter shows as
  // 0.98: take the next step when that is the one that reads back the same.
  int64_t percent = std::lround(static_cast<double>(preference) * 100.0);
  if (v > 0 && static_cast<int64_t>((v * 100) / 127) < percent && static_cast<int64_t>(((v + 1) * 100) / 127) == percent) {
    ++v;
  }
  priority_ = v < 256 ? static_cast<uint32_t>(v << 24) : 0xFFFFFFFFu;
}

bool Candidate::IsEquivalent(const Candidate& c) const {
  return id_ == c.id_ && component_ == c.component_ && protocol_ == c.protocol_ && address_ == c.address_ &&
         username_ == c.username_ && password_ == c.password_ && type_ == c.type_ &&
         generation_ == c.generation_ && foundation_ == c.foundation_ && related_address_ == c.related_address_;
}

std::string Candidate::ToString() const {
  std::ostringstream ost;
  ost << "Cand[" << id_ << ":" << component_ << ":" << type_ << ":" << protocol_ << ":" << network_name_ << ":"
      << address_.ToString() << ":" << username_ << ":" << password_ << "]";
  return ost.str();
}

}  // namespace corvid
