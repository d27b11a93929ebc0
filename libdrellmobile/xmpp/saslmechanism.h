// One SASL mechanism of a login: it makes the first auth element and answers
// challenges. The default answers every challenge with an abort, for
// mechanisms that have no challenge step.
//
// Owned by the login task; signaling thread only.
#pragma once

#include <string>
#include <vector>

namespace vesk {

class XmlElement;

class SaslMechanism {
 public:
  virtual ~SaslMechanism() {}
  virtual std::string GetMechanismName() = 0;
  // A new element (the caller owns it).
  virtual XmlElement* StartSaslAuth() = 0;
  // The answer to a challenge (owned by the caller), or null.
  virtual XmlElement* HandleSaslChallenge(const XmlElement* challenge);
  virtual void HandleSaslSuccess(const XmlElement*) {}
  virtual void HandleSaslFailure(const XmlElement*) {}

  static std::string Base64EncodeFromArray(const std::string& bytes);
  static std::string Base64Encode(const char* bytes, size_t len);
};

// Chooses and makes the mechanism of a login.
class SaslHandler {
 public:
  virtual ~SaslHandler() {}
  // The chosen name, "" for none.
  virtual std::string ChooseBestSaslMechanism(const std::vector<std::string>& mechanisms, bool encrypted) = 0;
  // A new mechanism (the caller owns it), or null.
  virtual SaslMechanism* CreateSaslMechanism(const std::string& mechanism) = 0;
};

}  // namespace vesk
