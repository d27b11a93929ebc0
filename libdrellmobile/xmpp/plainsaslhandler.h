// The password login used when no pre-login authenticator is given: the
// PLAIN mechanism, offered only over an encrypted stream unless plain text
// is explicitly allowed.
//
// Owned by the engine; signaling thread only.
#pragma once

#include "libdrellmobile/base/cryptstring.h"
#include "libdrellmobile/xmpp/jid.h"
#include "libdrellmobile/xmpp/saslmechanism.h"

namespace vesk {

class SaslPlainMechanism : public SaslMechanism {
 public:
  SaslPlainMechanism(const Jid& user_jid, const drell_base::CryptString& password)
      : user_jid_(user_jid), password_(password) {}

  std::string GetMechanismName() override { return "PLAIN"; }
  XmlElement* StartSaslAuth() override;

 private:
  Jid user_jid_;
  drell_base::CryptString password_;
};

class PlainSaslHandler : public SaslHandler {
 public:
  PlainSaslHandler(const Jid& jid, const drell_base::CryptString& password, bool allow_plain)
      : jid_(jid), password_(password), allow_plain_(allow_plain) {}

  std::string ChooseBestSaslMechanism(const std::vector<std::string>& mechanisms, bool encrypted) override;
  SaslMechanism* CreateSaslMechanism(const std::string& mechanism) override;

 private:
  Jid jid_;
  drell_base::CryptString password_;
  bool allow_plain_;
};

}  // namespace vesk
