#include "libdrellmobile/p2p/transportdescription.h"

#include <algorithm>

namespace corvid {

const char NS_JINGLE_ICE_UDP[] = "urn:xmpp:jingle:transports:ice-udp:1";
const char NS_PARLUX_P2P[] = "http://www.kavora.com/transport/p2p";
const char ICE_OPTION_KAVORA[] = "kavora-ice";

static drell_base::SSLFingerprint* CopyFingerprint(const drell_base::SSLFingerprint* from) {
  return from ? new drell_base::SSLFingerprint(*from) : nullptr;
}

TransportDescription::TransportDescription(const std::string& transport_type,
                                           const std::vector<std::string>& transport_options,
                                           const std::string& ice_ufrag, const std::string& ice_pwd,
                                           IceMode ice_mode,
                                           const drell_base::SSLFingerprint* identity_fingerprint,
                                           const Candidates& candidates)
    : transport_type(transport_type), transport_options(transport_options), ice_ufrag(ice_ufrag),
      ice_pwd(ice_pwd), ice_mode(ice_mode), identity_fingerprint(CopyFingerprint(identity_fingerprint)),
      candidates(candidates) {}

TransportDescription::TransportDescription(const TransportDescription& from)
    : transport_type(from.transport_type), transport_options(from.transport_options), ice_ufrag(from.ice_ufrag),
      ice_pwd(from.ice_pwd), ice_mode(from.ice_mode),
      identity_fingerprint(CopyFingerprint(from.identity_fingerprint.get())), candidates(from.candidates) {}

TransportDescription& TransportDescription::operator=(const TransportDescription& from) {
  if (this == &from) return *this;
  transport_type = from.transport_type;
  transport_options = from.transport_options;
  ice_ufrag = from.ice_ufrag;
  ice_pwd = from.ice_pwd;
  ice_mode = from.ice_mode;
  identity_fingerprint.reset(CopyFingerprint(from.identity_fingerprint.get()));
  candidates = from.candidates;
  return *this;
}

bool TransportDescription::HasOption(const std::string& option) const {
  return std::find(transport_options.begin(), transport_options.end(), option) != transport_options.end();
}

IceProtocolType TransportProtocolFromDescription(const TransportDescription* desc) {
  if (desc->transport_type == NS_JINGLE_ICE_UDP) {
    return desc->HasOption(ICE_OPTION_KAVORA) ? ICEPROTO_HYBRID : ICEPROTO_RFC5245;
  }
  return ICEPROTO_PARLUX;
}

}  // namespace corvid
