/*
 * Implements the PLAIN login: the handler picks the mechanism by name and creates it, and the
 * mechanism builds the auth element from the JID's node and the password.
 */
#include "libdrellmobile/xmpp/plainsaslhandler.h"

#include <algorithm>

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/constants.h"

namespace vesk {

XmlElement* SaslPlainMechanism::StartSaslAuth() {
  XmlElement* el = new XmlElement(QN_SASL_AUTH, true);
  el->AddAttr(QN_MECHANISM, "PLAIN");

  std::string password = password_.Reveal();
  // Sized once, so the secret is never copied into a buffer we cannot wipe.
  std::string credential;
  // The 2 covers the two NUL bytes: a 5-byte node and an 8-byte password need 15 bytes. The
  // leading NUL leaves the authorization identity empty.
  credential.reserve(2 + user_jid_.node().size() + password.size());
  credential.push_back('\0');
  credential.append(user_jid_.node());
  credential.push_back('\0');
  credential.append(password);
  std::string encoded = Base64EncodeFromArray(credential);
  el->AddText(encoded);
  drell_base::WipeString(&credential);
  drell_base::WipeString(&password);
  drell_base::WipeString(&encoded);
  return el;
}

// An empty result means no offered mechanism is acceptable, either because PLAIN is absent or
// because the stream is unencrypted and plain text is not allowed.
std::string PlainSaslHandler::ChooseBestSaslMechanism(const std::vector<std::string>& mechanisms, bool encrypted) {
  if (std::find(mechanisms.begin(), mechanisms.end(), "PLAIN") != mechanisms.end() && (encrypted || allow_plain_)) {
    return "PLAIN";
  }
  return std::string();
}

SaslMechanism* PlainSaslHandler::CreateSaslMechanism(const std::string& mechanism) {
  if (mechanism == "PLAIN") return new SaslPlainMechanism(jid_, password_);
  return nullptr;
}

}  // namespace vesk
