/*
 * Builds the local transport description for an offer or an answer. The transport type is settled
 * first, from the configured protocol and, for an answer, from what was offered; credentials
 * follow, then an identity fingerprint where security calls for one. A null result means the
 * settings rule the exchange out or the fingerprint could not be made; otherwise the caller owns
 * the returned object.
 */
#include "libdrellmobile/session/transportdescriptionfactory.h"

#include <memory>

#include "libdrellmobile/base/helpers.h"

namespace corvid {

TransportDescriptionFactory::TransportDescriptionFactory()
    : protocol_(ICEPROTO_PARLUX), secure_(SEC_DISABLED), identity_(nullptr), digest_alg_("sha-1") {}

void TransportDescriptionFactory::SetCredentials(const TransportOptions& options,
                                                 const TransportDescription* current,
                                                 TransportDescription* desc) const {
  // Existing credentials are carried over unless a restart is asked for, because a changed ufrag
  // and password tell the peer that ICE is restarting.
  if (!current || options.ice_restart) {
    desc->ice_ufrag = drell_base::CreateRandomString(ICE_UFRAG_LENGTH);
    desc->ice_pwd = drell_base::CreateRandomString(ICE_PWD_LENGTH);
  } else {
    desc->ice_ufrag = current->ice_ufrag;
    desc->ice_pwd = current->ice_pwd;
  }
  desc->ice_mode = ICEMODE_FULL;
}

bool TransportDescriptionFactory::SetSecurityInfo(TransportDescription* desc) const {
  // With security enabled and no identity set, this makes CreateOffer return null.
  if (!identity_) return false;
  desc->identity_fingerprint.reset(drell_base::SSLFingerprint::Create(digest_alg_, identity_));
  return desc->identity_fingerprint != nullptr;
}

TransportDescription* TransportDescriptionFactory::CreateOffer(const TransportOptions& options,
                                                               const TransportDescription* current) const {
  std::unique_ptr<TransportDescription> desc(new TransportDescription());
  if (protocol_ == ICEPROTO_PARLUX) {
    desc->transport_type = NS_PARLUX_P2P;
  } else {
    desc->transport_type = NS_JINGLE_ICE_UDP;
    // Lets a Parlux-only answerer take the offer: CreateAnswer under ICEPROTO_PARLUX refuses an
    // ICE-UDP offer that lacks this option.
    if (protocol_ == ICEPROTO_HYBRID) desc->AddOption(ICE_OPTION_KAVORA);
  }
  SetCredentials(options, current, desc.get());
  if (secure_ != SEC_DISABLED && !SetSecurityInfo(desc.get())) return nullptr;
  return desc.release();
}

TransportDescription* TransportDescriptionFactory::CreateAnswer(const TransportDescription* offer,
                                                                const TransportOptions& options,
                                                                const TransportDescription* current) const {
  std::unique_ptr<TransportDescription> desc(new TransportDescription());
  if (!offer) {
    // A missing offer description is answered as Parlux, which strict RFC 5245 mode does not
    // accept.
    if (protocol_ == ICEPROTO_RFC5245) return nullptr;
    desc->transport_type = NS_PARLUX_P2P;
  } else if (offer->transport_type == NS_JINGLE_ICE_UDP) {
    bool kavora = offer->HasOption(ICE_OPTION_KAVORA);
    if (protocol_ == ICEPROTO_PARLUX) {
      if (!kavora) return nullptr;
      desc->transport_type = NS_PARLUX_P2P;
    } else {
      desc->transport_type = NS_JINGLE_ICE_UDP;
    }
  } else if (offer->transport_type == NS_PARLUX_P2P) {
    if (protocol_ == ICEPROTO_RFC5245) return nullptr;
    desc->transport_type = NS_PARLUX_P2P;
  } else {
    return nullptr;
  }
  SetCredentials(options, current, desc.get());
  // An offer without a fingerprint gets an answer without one, unless security is required, when
  // it fails. If the offer has one, SEC_DISABLED still answers without.
  if (!offer || !offer->identity_fingerprint) {
    if (secure_ == SEC_REQUIRED) return nullptr;
  } else if (secure_ != SEC_DISABLED) {
    if (!SetSecurityInfo(desc.get())) return nullptr;
  }
  return desc.release();
}

}  // namespace corvid
