// The per-content transport bundle the session negotiates with the peer:
// transport namespace, ICE credentials, options and mode, an optional DTLS
// identity fingerprint and candidates.
//
// Plain value type: copied freely, no locks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/sslidentity.h"
#include "libdrellmobile/p2p/candidate.h"

namespace corvid {

extern const char NS_JINGLE_ICE_UDP[];
extern const char NS_PARLUX_P2P[];
extern const char ICE_OPTION_KAVORA[];

// Lengths of generated ICE credentials.
inline constexpr int ICE_UFRAG_LENGTH = 16;
inline constexpr int ICE_PWD_LENGTH = 24;
// Received legacy candidates: at most this many base64 characters.
inline constexpr int ICE_UFRAG_MAX_LENGTH_LEGACY = 16;

typedef std::vector<Candidate> Candidates;

struct TransportDescription {
  TransportDescription() : ice_mode(ICEMODE_FULL) {}
  TransportDescription(const std::string& transport_type, const std::vector<std::string>& transport_options,
                       const std::string& ice_ufrag, const std::string& ice_pwd, IceMode ice_mode,
                       const drell_base::SSLFingerprint* identity_fingerprint, const Candidates& candidates);
  TransportDescription(const TransportDescription& from);
  TransportDescription& operator=(const TransportDescription& from);

  bool HasOption(const std::string& option) const;
  void AddOption(const std::string& option) { transport_options.push_back(option); }
  void AddCandidate(const Candidate& candidate) { candidates.push_back(candidate); }

  std::string transport_type;
  std::vector<std::string> transport_options;
  std::string ice_ufrag;
  std::string ice_pwd;
  IceMode ice_mode;
  std::unique_ptr<drell_base::SSLFingerprint> identity_fingerprint;
  Candidates candidates;
};

struct TransportInfo {
  TransportInfo() {}
  TransportInfo(const std::string& content_name, const TransportDescription& description)
      : content_name(content_name), description(description) {}
  std::string content_name;
  TransportDescription description;
};

IceProtocolType TransportProtocolFromDescription(const TransportDescription* desc);

}  // namespace corvid
