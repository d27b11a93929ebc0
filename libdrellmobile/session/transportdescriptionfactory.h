// Our side's transport description when we offer or answer: which transport
// namespace (by our ICE dialect and what the peer offered), which ICE
// credentials (new ones or those in use), and our certificate's
// fingerprint when DTLS is wanted.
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
