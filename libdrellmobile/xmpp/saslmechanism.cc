/*
 * Supplies the default challenge answer and the Base64 helpers; the string form passes an explicit
 * length, so NUL bytes inside a credential are encoded and do not end it.
 */
#include "libdrellmobile/xmpp/saslmechanism.h"

#include "libdrellmobile/base/base64.h"
#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/constants.h"

namespace vesk {

XmlElement* SaslMechanism::HandleSaslChallenge(const XmlElement*) { return new XmlElement(QN_SASL_ABORT, true); }

std::string SaslMechanism::Base64EncodeFromArray(const std::string& bytes) {
  return Base64Encode(bytes.data(), bytes.size());
}

std::string SaslMechanism::Base64Encode(const char* bytes, size_t len) {
  std::string result;
  drell_base::Base64::EncodeFromArray(bytes, len, &result);
  return result;
}

}  // namespace vesk
