// Makes the local transport description of a content for an offer or an
// answer: the transport type from the configured ICE dialect and the peer's
// offer, fresh or current ICE credentials, and a DTLS fingerprint when
// security asks for one.
#pragma once

#include <string>

#include "libdrellmobile/base/sslidentity.h"
#include "libdrellmobile/p2p/transportdescription.h"
// Only for the security policy the media descriptions share with us.
#include "libdrellmobile/session/mediasessiondescription.h"

namespace corvid {

struct TransportOptions {
  TransportOptions() : ice_restart(false) {}
  bool ice_restart;
};

class TransportDescriptionFactory {
 public:
  TransportDescriptionFactory();

  IceProtocolType protocol() const { return protocol_; }
  void set_protocol(IceProtocolType protocol) { protocol_ = protocol; }
  SecurePolicy secure() const { return secure_; }
  void set_secure(SecurePolicy secure) { secure_ = secure; }
  drell_base::SSLIdentity* identity() const { return identity_; }
  void set_identity(drell_base::SSLIdentity* identity) { identity_ = identity; }
  const std::string& digest_algorithm() const { return digest_alg_; }
  void set_digest_algorithm(const std::string& alg) { digest_alg_ = alg; }

  // The caller owns the result; null on failure.
  TransportDescription* CreateOffer(const TransportOptions& options, const TransportDescription* current) const;
  TransportDescription* CreateAnswer(const TransportDescription* offer, const TransportOptions& options,
                                     const TransportDescription* current) const;

 private:
  void SetCredentials(const TransportOptions& options, const TransportDescription* current,
                      TransportDescription* desc) const;
  bool SetSecurityInfo(TransportDescription* desc) const;

  IceProtocolType protocol_;
  SecurePolicy secure_;
  drell_base::SSLIdentity* identity_;  // not owned
  std::string digest_alg_;
};

}  // namespace corvid
