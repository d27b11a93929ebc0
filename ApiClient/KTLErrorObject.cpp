/*
 * Carries structured errors between API objects, platform errors and the value trees stored in
 * user info. The accessors hold no fields of their own: they look a property up by name in their
 * class definition and read or write the wrapped JSON through it. foundationError() packs that
 * JSON under kKTLStructuredErrorKey and underlyingObjectForError() finds it there and rebuilds the
 * object, so both depend on the same key. The two recursive converters at the end take the JSON
 * across in either direction.
 */
#include "ApiClient/KTLErrorObject.h"

#include "ApiClient/KTLDateTime.h"

namespace {
// Getters pass the property name, setters the "setCode:" form; either must match a property in the
// class definition.
const KTLPropertyDispatch* dispatch(const KTLClass& cls, const char* name) {
  return KTLRuntimeCommon::resolveInstanceMethod_onClass(name, cls);
}
}  // namespace

const KTLClass& KTLErrorObjectData::staticClass() {
  // The lambda runs once, on first use, and the class object is never deleted, so references and
  // pointers to it stay valid until the process ends.
  static const KTLClass& cls = *new KTLClass([] {
    KTLClass::Definition d;
    d.name = "KTLErrorObjectData";
    d.superclass = &KTLObject::staticClass;
    d.factory = [] { return std::make_shared<KTLErrorObjectData>(); };
    d.properties = {{"domain", KTLPropertyKind::String},
                    {"reason", KTLPropertyKind::String},
                    {"message", KTLPropertyKind::String},
                    {"location", KTLPropertyKind::String}};
    return d;
  }());
  return cls;
}

std::optional<std::string> KTLErrorObjectData::domain() const { return stringProperty(dispatch(staticClass(), "domain")); }
std::optional<std::string> KTLErrorObjectData::reason() const { return stringProperty(dispatch(staticClass(), "reason")); }
std::optional<std::string> KTLErrorObjectData::message() const { return stringProperty(dispatch(staticClass(), "message")); }
std::optional<std::string> KTLErrorObjectData::location() const {
  return stringProperty(dispatch(staticClass(), "location"));
}

const KTLClass& KTLErrorObject::staticClass() {
  static const KTLClass& cls = *new KTLClass([] {
    KTLClass::Definition d;
    d.name = "KTLErrorObject";
    d.superclass = &KTLObject::staticClass;
    d.factory = [] { return std::make_shared<KTLErrorObject>(); };
    d.properties = {{"code", KTLPropertyKind::Number},
                    {"message", KTLPropertyKind::String},
                    {"data", KTLPropertyKind::Array}};
    // Names the element class of "data", the same one data() gives as its template argument;
    // change the two together.
    d.arrayPropertyToClassMap = [] { return KTLClassMap{{"data", &KTLErrorObjectData::staticClass()}}; };
    return d;
  }());
  return cls;
}

// Hides the base's function of the same name, which would build a plain KTLObject without the
// accessors for code, message and data.
std::shared_ptr<KTLErrorObject> KTLErrorObject::objectWithJSON(KTLDictionaryRef json) {
  auto obj = std::make_shared<KTLErrorObject>();
  obj->setJSON(KTLValue(std::move(json)));
  return obj;
}

std::optional<KTLNumber> KTLErrorObject::code() const { return numberProperty(dispatch(staticClass(), "code")); }
void KTLErrorObject::setCode(std::optional<KTLNumber> code) {
  setNumberProperty(dispatch(staticClass(), "setCode:"), code);
}
std::optional<std::string> KTLErrorObject::message() const { return stringProperty(dispatch(staticClass(), "message")); }
void KTLErrorObject::setMessage(std::optional<std::string> message) {
  setStringProperty(dispatch(staticClass(), "setMessage:"), message);
}
std::optional<std::vector<std::shared_ptr<KTLErrorObjectData>>> KTLErrorObject::data() const {
  return objectArrayProperty<KTLErrorObjectData>(dispatch(staticClass(), "data"));
}

// From {"code": 404, "message": "Not Found"} comes code 404, with "Not Found" under "error" and
// "(Not Found)" as the failure reason. Without a message those two entries are left out; without a
// code the error gets 0.
plat::Error KTLErrorObject::foundationError() const {
  plat::Dictionary userInfo;
  userInfo[kKTLStructuredErrorKey] = KTLPlatformValueFromValue(JSON());
  if (auto m = message()) {
    userInfo["error"] = plat::Value(*m);
    userInfo[plat::kLocalizedFailureReasonErrorKey] = plat::Value("(" + *m + ")");
  }
  auto c = code();
  return plat::Error(kKTLJSONRPCErrorDomain, c ? c->longLongValue() : 0, std::move(userInfo));
}

std::shared_ptr<KTLErrorObject> KTLErrorObject::underlyingObjectForError(const plat::Error& error) {
  auto it = error.userInfo().find(kKTLStructuredErrorKey);
  // User info may hold any type under the key, so the type is tested before converting.
  if (it == error.userInfo().end() || !it->second.isDictionary()) return nullptr;
  return objectWithJSON(KTLValueFromPlatformValue(it->second).dictionary());
}

plat::Value KTLPlatformValueFromValue(const KTLValue& value) {
  using T = KTLValue::Type;
  switch (value.type()) {
    case T::Bool: return plat::Value(value.boolValue());
    case T::Int64: return plat::Value(value.int64Value());
    case T::UInt64: return plat::Value(value.uint64Value());
    case T::Double: return plat::Value(value.doubleValue());
    case T::String: return plat::Value(*value.stringIf());
    case T::Array: {
      plat::Array a;
      for (const auto& e : *value.array()) a.push_back(KTLPlatformValueFromValue(e));
      return plat::Value(std::move(a));
    }
    case T::Dictionary: {
      plat::Dictionary d;
      for (const auto& [k, e] : *value.dictionary()) d[k] = KTLPlatformValueFromValue(e);
      return plat::Value(std::move(d));
    }
    // An object is written as its JSON stands now and a date-time as RFC 3339 text, so neither
    // type comes back from KTLValueFromPlatformValue().
    case T::Object: return KTLPlatformValueFromValue(value.object()->JSON());
    case T::DateTime: return plat::Value(value.dateTime()->RFC3339String());
    default: return plat::Value();
  }
}

KTLValue KTLValueFromPlatformValue(const plat::Value& value) {
  using T = plat::Value::Type;
  switch (value.type()) {
    case T::Null: return KTLValue::null();
    case T::Bool: return KTLValue(value.boolValue());
    case T::Integer: return KTLValue(static_cast<long long>(value.int64Value()));
    case T::Double: return KTLValue(value.doubleValue());
    case T::String: return KTLValue(*value.stringIf());
    case T::Array: {
      auto a = std::make_shared<KTLArray>();
      for (const auto& e : value.arrayValue()) a->push_back(KTLValueFromPlatformValue(e));
      return KTLValue(a);
    }
    case T::Dictionary: {
      auto d = std::make_shared<KTLDictionary>();
      for (const auto& [k, e] : value.dictionaryValue()) (*d)[k] = KTLValueFromPlatformValue(e);
      return KTLValue(d);
    }
    // Platform types with no case above are reduced to their string form.
    default: return KTLValue(value.stringValue());
  }
}
