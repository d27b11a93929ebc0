#include "ApiClient/KTLRuntimeCommon.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "ApiClient/KTLDateTime.h"
#include "ApiClient/KTLObject.h"
#include "ApiClient/KTLQuery.h"

namespace {

struct DispatchStore {
  std::mutex mutex;
  // (declaring class, selector) → dispatch; entries are never removed, so
  // the pointers handed out stay valid.
  std::map<std::pair<const KTLClass*, std::string>, std::unique_ptr<KTLPropertyDispatch>> entries;
};

DispatchStore& store() {
  static DispatchStore* s = new DispatchStore;
  return *s;
}

bool namesMatch(const std::string& property, std::string_view candidate) {
  if (property.size() != candidate.size() || property.empty()) return false;
  if (std::tolower(static_cast<unsigned char>(property[0])) != std::tolower(static_cast<unsigned char>(candidate[0])))
    return false;
  return property.compare(1, std::string::npos, candidate.substr(1)) == 0;
}

const KTLClass* returnClassForKind(KTLPropertyKind kind, const KTLPropertyDeclaration& decl) {
  switch (kind) {
    case KTLPropertyKind::String: return &KTLClass::stringClass();
    case KTLPropertyKind::Number: return &KTLClass::numberClass();
    case KTLPropertyKind::DateTime: return &KTLClass::dateTimeClass();
    case KTLPropertyKind::Array: return &KTLClass::rootObjectClass();
    case KTLPropertyKind::Any: return &KTLClass::rootObjectClass();
    case KTLPropertyKind::Object: return decl.objectClass ? &decl.objectClass() : &KTLObject::staticClass();
    default: return nullptr;
  }
}

}  // namespace

const KTLClass& KTLRuntimeCommon::ancestorClassForClass(const KTLClass& cls) {
  return cls.role() == KTLClass::Role::Query ? KTLQuery::staticClass() : KTLObject::staticClass();
}

std::shared_ptr<const KTLKeyMap> KTLRuntimeCommon::propertyToJSONKeyMapForClass(const KTLClass& cls) {
  return cls.role() == KTLClass::Role::Query ? KTLQuery::propertyToJSONKeyMapForClass(cls)
                                             : KTLObject::propertyToJSONKeyMapForClass(cls);
}

std::shared_ptr<const KTLClassMap> KTLRuntimeCommon::arrayPropertyToClassMapForClass(const KTLClass& cls) {
  return cls.role() == KTLClass::Role::Query ? KTLQuery::arrayPropertyToClassMapForClass(cls)
                                             : KTLObject::arrayPropertyToClassMapForClass(cls);
}

const KTLPropertyDispatch* KTLRuntimeCommon::resolveInstanceMethod_onClass(std::string_view selector,
                                                                          const KTLClass& cls) {
  if (const KTLPropertyDispatch* stored = getStoredDispatchForClass_selector(cls, selector)) return stored;

  std::string_view candidate = selector;
  if (!selector.empty() && selector.back() == ':') {
    if (selector.size() < 5) return nullptr;
    candidate = selector.substr(3, selector.size() - 4);
  }

  const KTLClass& ancestor = ancestorClassForClass(cls);
  const KTLClass* declaring = nullptr;
  const KTLPropertyDeclaration* found = nullptr;
  for (const KTLClass* c = &cls; c && !found; c = c->superclass()) {
    for (const auto& p : c->ownProperties()) {
      if (namesMatch(p.name, candidate)) {
        declaring = c;
        found = &p;
        break;
      }
    }
    if (c == &ancestor) break;
  }
  if (!found || !found->isDynamic) return nullptr;

  auto dispatch = std::make_unique<KTLPropertyDispatch>();
  dispatch->declaringClass = declaring;
  dispatch->propertyName = found->name;
  dispatch->kind = found->kind;
  dispatch->returnClass = returnClassForKind(found->kind, *found);
  auto keyMap = propertyToJSONKeyMapForClass(*declaring);
  auto key = keyMap->find(found->name);
  dispatch->jsonKey = key != keyMap->end() ? key->second : found->name;
  if (found->kind == KTLPropertyKind::Array) {
    auto arrayMap = arrayPropertyToClassMapForClass(*declaring);
    auto element = arrayMap->find(dispatch->jsonKey);
    if (element != arrayMap->end()) dispatch->containedClass = element->second;
  }

  DispatchStore& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto& slot = s.entries[{declaring, std::string(selector)}];
  if (!slot) slot = std::move(dispatch);  // a dispatch stored meanwhile stays
  // The receiving class finds it on later lookups through its superclasses.
  return slot.get();
}

const KTLPropertyDispatch* KTLRuntimeCommon::getStoredDispatchForClass_selector(const KTLClass& cls,
                                                                              std::string_view selector) {
  const KTLClass& ancestor = ancestorClassForClass(cls);
  DispatchStore& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::string key(selector);
  for (const KTLClass* c = &cls; c; c = c->superclass()) {
    auto it = s.entries.find({c, key});
    if (it != s.entries.end()) return it->second.get();
    if (c == &ancestor) break;
  }
  return nullptr;
}

KTLValue KTLRuntimeCommon::objectFromJSON_defaultClass_surrogates_isCacheable(const KTLValue& json,
                                                                             const KTLClass* defaultClass,
                                                                             const KTLSurrogatesRef& surrogates,
                                                                             bool* isCacheable) {
  bool cacheable = true;
  KTLValue result;
  if (json.isDictionary()) {
    const KTLClass* cls = defaultClass;
    if (!cls || cls == &KTLClass::rootObjectClass() || cls->role() != KTLClass::Role::Object)
      cls = &KTLObject::staticClass();
    result = KTLValue(KTLObject::objectForJSON_defaultClass_surrogates_batchClassMap(json, cls, surrogates, nullptr));
  } else if (auto a = json.array()) {
    auto out = std::make_shared<KTLArray>();
    out->reserve(a->size());
    for (const auto& e : *a) {
      KTLValue v = objectFromJSON_defaultClass_surrogates_isCacheable(e, defaultClass, surrogates, nullptr);
      // An element that makes no object (an empty JSON object) keeps its
      // place as the null value, so indexes match the JSON.
      out->push_back(v.isNone() ? KTLValue::null() : v);
    }
    result = KTLValue(out);
  } else if (json.isString()) {
    if (defaultClass == &KTLClass::dateTimeClass()) {
      result = KTLValue(KTLDateTime::dateTimeWithRFC3339String(*json.stringIf()));
    } else {
      result = json;
      cacheable = false;
    }
  } else if (json.isNumber() || json.isNull()) {
    result = json;
    cacheable = false;
  }
  if (isCacheable) *isCacheable = cacheable;
  return result;
}

KTLValue KTLRuntimeCommon::jsonFromAPIObject_expectedClass_isCacheable(const KTLValue& value,
                                                                      const KTLClass* expectedClass,
                                                                      bool* isCacheable) {
  bool cacheable = true;
  KTLValue result;
  if (value.isString() || value.isNumber() || value.isNull()) {
    result = value;
    cacheable = false;
  } else if (auto obj = value.object()) {
    if (!obj->JSON()) obj->setJSON(KTLValue::newDictionary());
    result = obj->JSON();
  } else if (auto a = value.array()) {
    auto out = std::make_shared<KTLArray>();
    out->reserve(a->size());
    for (const auto& e : *a) {
      KTLValue j = jsonFromAPIObject_expectedClass_isCacheable(e, expectedClass, nullptr);
      out->push_back(j.isNone() ? KTLValue::null() : j);
    }
    result = KTLValue(out);
  } else if (auto dt = value.dateTime()) {
    result = KTLValue(dt->RFC3339String());
  } else if (auto d = value.dictionary()) {
    // A plain dictionary is already JSON.
    result = value;
  }
  if (isCacheable) *isCacheable = cacheable;
  return result;
}

KTLValue KTLRuntimeCommon::getPropertyValue(const KTLPropertyDispatch* d) const {
  if (!d) return KTLValue();
  const std::string& key = d->jsonKey;
  switch (d->kind) {
    case KTLPropertyKind::Int32:
    case KTLPropertyKind::UInt32:
    case KTLPropertyKind::Int64:
    case KTLPropertyKind::UInt64:
    case KTLPropertyKind::Float:
    case KTLPropertyKind::Double:
    case KTLPropertyKind::Number: {
      KTLValue n = KTLNumberFromJSONValue(JSONValueForKey(key));
      return n.isNumber() ? n : KTLValue();
    }
    case KTLPropertyKind::Bool: {
      KTLValue v = JSONValueForKey(key);
      return v.isNone() ? KTLValue(false) : KTLValue(v.boolValue());
    }
    case KTLPropertyKind::String: return JSONValueForKey(key);
    case KTLPropertyKind::DateTime: {
      KTLValue cached = cacheChildForKey(key);
      if (cached) return cached;
      KTLValue json = JSONValueForKey(key);
      if (json.isNull()) return json;
      if (!json.isString()) return KTLValue();
      KTLValue dt(KTLDateTime::dateTimeWithRFC3339String(*json.stringIf()));
      setCacheChild_forKey(dt, key);
      return dt;
    }
    case KTLPropertyKind::Array: {
      KTLValue cached = cacheChildForKey(key);
      if (cached) return cached;
      KTLValue json = JSONValueForKey(key);
      KTLValue result = json;
      if (json.isArray())
        result = objectFromJSON_defaultClass_surrogates_isCacheable(json, d->containedClass, surrogates(), nullptr);
      setCacheChild_forKey(result, key);
      return result;
    }
    case KTLPropertyKind::Any: {
      KTLValue cached = cacheChildForKey(key);
      if (cached) return cached;
      KTLValue json = JSONValueForKey(key);
      if (json.isNone()) return json;
      bool cacheable = false;
      KTLValue result = objectFromJSON_defaultClass_surrogates_isCacheable(json, nullptr, surrogates(), &cacheable);
      if (cacheable) setCacheChild_forKey(result, key);
      return result;
    }
    case KTLPropertyKind::Object: {
      KTLValue cached = cacheChildForKey(key);
      if (cached) return cached;
      KTLValue json = JSONValueForKey(key);
      if (json.isDictionary()) {
        KTLValue obj(KTLObject::objectForJSON_defaultClass_surrogates_batchClassMap(json, d->returnClass,
                                                                                     surrogates(), nullptr));
        setCacheChild_forKey(obj, key);
        return obj;
      }
      if (json.isNull()) setCacheChild_forKey(KTLValue(), key);
      return json;
    }
  }
  return KTLValue();
}

void KTLRuntimeCommon::setPropertyValue(const KTLPropertyDispatch* d, const KTLValue& value) {
  if (!d) return;
  const std::string& key = d->jsonKey;
  switch (d->kind) {
    case KTLPropertyKind::Int32:
    case KTLPropertyKind::UInt32:
    case KTLPropertyKind::Int64:
    case KTLPropertyKind::UInt64:
    case KTLPropertyKind::Float:
    case KTLPropertyKind::Double:
    case KTLPropertyKind::Number:
    case KTLPropertyKind::Bool:
    case KTLPropertyKind::String: setJSONValue_forKey(value, key); return;
    case KTLPropertyKind::DateTime:
    case KTLPropertyKind::Object: {
      if (value.isNull() || value.isNone()) {
        setJSONValue_forKey(value, key);
        setCacheChild_forKey(KTLValue(), key);
        return;
      }
      setJSONValue_forKey(jsonFromAPIObject_expectedClass_isCacheable(value, d->returnClass, nullptr), key);
      setCacheChild_forKey(value, key);
      return;
    }
    case KTLPropertyKind::Array: {
      setJSONValue_forKey(jsonFromAPIObject_expectedClass_isCacheable(value, d->containedClass, nullptr), key);
      setCacheChild_forKey(value, key);
      return;
    }
    case KTLPropertyKind::Any: {
      bool cacheable = false;
      setJSONValue_forKey(jsonFromAPIObject_expectedClass_isCacheable(value, nullptr, &cacheable), key);
      setCacheChild_forKey(cacheable ? value : KTLValue(), key);
      return;
    }
  }
}

KTLValue KTLRuntimeCommon::valueForKey(std::string_view propertyName) const {
  return getPropertyValue(resolveInstanceMethod_onClass(propertyName, objectClass()));
}

void KTLRuntimeCommon::setValue_forKey(const KTLValue& value, std::string_view propertyName) {
  if (propertyName.empty()) return;
  std::string selector = "set" + std::string(propertyName) + ":";
  selector[3] = static_cast<char>(std::toupper(static_cast<unsigned char>(selector[3])));
  setPropertyValue(resolveInstanceMethod_onClass(selector, objectClass()), value);
}

std::optional<std::string> KTLRuntimeCommon::stringProperty(const KTLPropertyDispatch* d) const {
  KTLValue v = getPropertyValue(d);
  if (const std::string* s = v.stringIf()) return *s;
  return std::nullopt;
}

std::optional<KTLNumber> KTLRuntimeCommon::numberProperty(const KTLPropertyDispatch* d) const {
  KTLValue v = getPropertyValue(d);
  if (!v.isNumber()) return std::nullopt;
  return KTLNumber(v);
}

std::optional<std::vector<std::string>> KTLRuntimeCommon::stringArrayProperty(const KTLPropertyDispatch* d) const {
  auto a = getPropertyValue(d).array();
  if (!a) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *a) out.push_back(e.stringValue());
  return out;
}

std::optional<std::vector<KTLNumber>> KTLRuntimeCommon::numberArrayProperty(const KTLPropertyDispatch* d) const {
  auto a = getPropertyValue(d).array();
  if (!a) return std::nullopt;
  std::vector<KTLNumber> out;
  for (const auto& e : *a) out.push_back(KTLNumber(KTLNumberFromJSONValue(e)));
  return out;
}

void KTLRuntimeCommon::setStringProperty(const KTLPropertyDispatch* d, const std::optional<std::string>& v) {
  setPropertyValue(d, v ? KTLValue(*v) : KTLValue());
}

void KTLRuntimeCommon::setNumberProperty(const KTLPropertyDispatch* d, const std::optional<KTLNumber>& v) {
  setPropertyValue(d, v ? v->value() : KTLValue());
}

void KTLRuntimeCommon::setStringArrayProperty(const KTLPropertyDispatch* d,
                                              const std::optional<std::vector<std::string>>& v) {
  if (!v) return setPropertyValue(d, KTLValue());
  auto a = std::make_shared<KTLArray>();
  for (const auto& s : *v) a->push_back(KTLValue(s));
  setPropertyValue(d, KTLValue(a));
}

void KTLRuntimeCommon::setNumberArrayProperty(const KTLPropertyDispatch* d,
                                              const std::optional<std::vector<KTLNumber>>& v) {
  if (!v) return setPropertyValue(d, KTLValue());
  auto a = std::make_shared<KTLArray>();
  for (const auto& n : *v) a->push_back(n.value());
  setPropertyValue(d, KTLValue(a));
}

KTLValue KTLNumberFromJSONValue(const KTLValue& value) {
  const std::string* s = value.stringIf();
  if (!s) return value;
  if (s->find('.') == std::string::npos) {
    if (!s->empty() && (*s)[0] == '-') return KTLValue(static_cast<long long>(std::strtoll(s->c_str(), nullptr, 10)));
    uint64_t u = std::strtoull(s->c_str(), nullptr, 10);
    if (u <= static_cast<uint64_t>(INT64_MAX)) return KTLValue(static_cast<long long>(u));
    return KTLValue(static_cast<unsigned long long>(u));
  }
  // The decimal point is always "." whatever the process's locale.
  std::istringstream in(*s);
  in.imbue(std::locale::classic());
  double d = 0;
  in >> d;
  return KTLValue(in.fail() ? 0.0 : d);
}
