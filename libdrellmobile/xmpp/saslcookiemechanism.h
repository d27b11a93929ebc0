// The token mechanisms of the maker's server ("X-OAUTH2", "X-KAVORA-TOKEN"):
// the user's JID text and an access token in one auth element, with the
// token's service named in an attribute.
//
// Owned by the login task; signaling thread only.
#pragma once

#include <string>

#include "libdrellmobile/xmpp/saslmechanism.h"

namespace vesk {

class SaslCookieMechanism : public SaslMechanism {
 public:
  SaslCookieMechanism(const std::string& mechanism, const std::string& username, const std::string& cookie,
                      const std::string& token_service)
      : mechanism_(mechanism), username_(username), cookie_(cookie), token_service_(token_service) {}
  ~SaslCookieMechanism() override;

  std::string GetMechanismName() override { return mechanism_; }
  XmlElement* StartSaslAuth() override;

 private:
  std::string mechanism_;
  std::string username_;
  std::string cookie_;
  std::string token_service_;
};

}  // namespace vesk
