// The candidate record every layer of connectivity exchanges (ports make
// them, the allocator collects them, the ICE channel pairs them), plus the
// transport enumerations shared by the transport code.
//
// Plain value type: copied between threads, never shared.
#pragma once

#include <cstdint>
#include <string>

#include "libdrellmobile/base/socketaddress.h"

namespace corvid {

enum ProtocolType { PROTO_UDP = 0, PROTO_TCP = 1, PROTO_SSLTCP = 2, PROTO_LAST = PROTO_SSLTCP };

extern const char UDP_PROTOCOL_NAME[];
extern const char TCP_PROTOCOL_NAME[];
extern const char SSLTCP_PROTOCOL_NAME[];

extern const char LOCAL_PORT_TYPE[];
extern const char STUN_PORT_TYPE[];
extern const char RELAY_PORT_TYPE[];

// Top byte of a candidate priority, per kind of candidate.
enum {
  ICE_TYPE_PREFERENCE_HOST = 126,
  ICE_TYPE_PREFERENCE_SRFLX = 110,
  ICE_TYPE_PREFERENCE_PRFLX = 100,
  ICE_TYPE_PREFERENCE_HOST_TCP = 90,
  ICE_TYPE_PREFERENCE_RELAY = 0,
};

enum IceRole { ICEROLE_CONTROLLING = 0, ICEROLE_CONTROLLED = 1, ICEROLE_UNKNOWN = 2 };
enum IceMode { ICEMODE_FULL = 0, ICEMODE_LITE = 1 };
enum IceProtocolType { ICEPROTO_PARLUX = 0, ICEPROTO_HYBRID = 1, ICEPROTO_RFC5245 = 2 };
// CA_UPDATE: a change of streams inside a running session (media only).
enum ContentAction { CA_OFFER = 0, CA_PRANSWER = 1, CA_ANSWER = 2, CA_UPDATE = 3 };
enum ContentSource { CS_LOCAL = 0, CS_REMOTE = 1 };

const char* ProtoToString(ProtocolType proto);
bool StringToProto(const char* value, ProtocolType* proto);

class Candidate {
 public:
  Candidate();
  Candidate(const std::string& id, int component, const std::string& protocol,
            const drell_base::SocketAddress& address, uint32_t priority, const std::string& username,
            const std::string& password, const std::string& type, const std::string& network_name,
            uint32_t generation, const std::string& foundation);

  const std::string& id() const { return id_; }
  void set_id(const std::string& id) { id_ = id; }
  int component() const { return component_; }
  void set_component(int component) { component_ = component; }
  const std::string& protocol() const { return protocol_; }
  void set_protocol(const std::string& protocol) { protocol_ = protocol; }
  const drell_base::SocketAddress& address() const { return address_; }
  void set_address(const drell_base::SocketAddress& address) { address_ = address; }
  uint32_t priority() const { return priority_; }
  void set_priority(uint32_t priority) { priority_ = priority; }
  const std::string& username() const { return username_; }
  void set_username(const std::string& username) { username_ = username; }
  const std::string& password() const { return password_; }
  void set_password(const std::string& password) { password_ = password; }
  const std::string& type() const { return type_; }
  void set_type(const std::string& type) { type_ = type; }
  const std::string& network_name() const { return network_name_; }
  void set_network_name(const std::string& name) { network_name_ = name; }
  uint32_t generation() const { return generation_; }
  void set_generation(uint32_t generation) { generation_ = generation; }
  std::string generation_str() const;
  // Keeps the old value when the text does not start with a number.
  void set_generation_str(const std::string& str);
  const std::string& foundation() const { return foundation_; }
  void set_foundation(const std::string& foundation) { foundation_ = foundation; }
  const drell_base::SocketAddress& related_address() const { return related_address_; }
  void set_related_address(const drell_base::SocketAddress& address) { related_address_ = address; }

  // The legacy dialect's 0..1 preference, derived from the top byte.
  float preference() const;
  void set_preference(float preference);

  // Priority and network name do not take part.
  bool IsEquivalent(const Candidate& other) const;
  std::string ToString() const;

 private:
  std::string id_;
  int component_;
  std::string protocol_;
  drell_base::SocketAddress address_;
  uint32_t priority_;
  std::string username_;
  std::string password_;
  std::string type_;
  std::string network_name_;
  uint32_t generation_;
  std::string foundation_;
  drell_base::SocketAddress related_address_;
};

}  // namespace corvid
