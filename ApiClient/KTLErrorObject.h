// A JSON-RPC error as an API object, {"code", "message", "data": [{"domain",
// "reason", "message", "location"}]}, and its platform error form: domain
// "com.kavora.KTLJSONRPCErrorDomain", the object's code, and in the user
// info the object's JSON under "KTLStructuredError" (error values carry
// property-list values), the message under "error" and "(message)" as the
// failure reason.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ApiClient/KTLObject.h"
#include "Platform/Foundation/Error.h"

inline constexpr const char* kKTLJSONRPCErrorDomain = "com.kavora.KTLJSONRPCErrorDomain";
inline constexpr const char* kKTLStructuredErrorKey = "KTLStructuredError";

class KTLErrorObjectData : public KTLObject {
 public:
  static const KTLClass& staticClass();
  const KTLClass& objectClass() const override { return staticClass(); }
  std::optional<std::string> domain() const;
  std::optional<std::string> reason() const;
  std::optional<std::string> message() const;
  std::optional<std::string> location() const;
};

class KTLErrorObject : public KTLObject {
 public:
  static const KTLClass& staticClass();
  const KTLClass& objectClass() const override { return staticClass(); }
  static std::shared_ptr<KTLErrorObject> objectWithJSON(KTLDictionaryRef json);

  std::optional<KTLNumber> code() const;
  void setCode(std::optional<KTLNumber> code);
  std::optional<std::string> message() const;
  void setMessage(std::optional<std::string> message);
  std::optional<std::vector<std::shared_ptr<KTLErrorObjectData>>> data() const;

  plat::Error foundationError() const;
  // The structured error an error carries, rebuilt from its JSON; none
  // when it carries none.
  static std::shared_ptr<KTLErrorObject> underlyingObjectForError(const plat::Error& error);
};

// Property-list values ⇄ JSON values (for error user info and settings).
plat::Value KTLPlatformValueFromValue(const KTLValue& value);
KTLValue KTLValueFromPlatformValue(const plat::Value& value);
