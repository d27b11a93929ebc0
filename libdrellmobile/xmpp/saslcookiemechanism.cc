/*
 * Builds the single auth element of a token login and wipes the plain credential strings it used.
 */
#include "libdrellmobile/xmpp/saslcookiemechanism.h"

#include "libdrellmobile/base/cryptstring.h"
#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/constants.h"

namespace vesk {

SaslCookieMechanism::~SaslCookieMechanism() { drell_base::WipeString(&cookie_); }

XmlElement* SaslCookieMechanism::StartSaslAuth() {
  XmlElement* el = new XmlElement(QN_SASL_AUTH, true);
  el->AddAttr(QN_MECHANISM, mechanism_);
  if (!token_service_.empty()) el->AddAttr(QN_KAVORA_AUTH_SERVICE, token_service_);

  // Layout is NUL, username, NUL, token: "ab" and "xyz" give 2 + 2 + 3 = 7 bytes. Reserving that
  // size first avoids a reallocation that would leave an unwiped token copy behind.
  std::string credential;
  credential.reserve(2 + username_.size() + cookie_.size());
  credential.push_back('\0');
  credential.append(username_);
  credential.push_back('\0');
  credential.append(cookie_);
  std::string encoded = Base64EncodeFromArray(credential);
  el->AddText(encoded);
  drell_base::WipeString(&credential);
  drell_base::WipeString(&encoded);
  return el;
}

}  // namespace vesk
