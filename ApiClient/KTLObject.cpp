/*
 * Implements the object that wraps a JSON value and the class-level services around it. Property
 * reads go to the JSON, with converted children kept in a side cache; writes must update both, or
 * a later read returns the old child. objectForJSON_defaultClass_surrogates_batchClassMap() picks
 * a class for received JSON and builds the object in a fixed order. Field lists, patches and
 * descriptions are computed from the dictionaries on demand, and the property and key lists come
 * from walking the class chain up to KTLObject.
 */
#include "ApiClient/KTLObject.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

#include "ApiClient/KTLJSONParser.h"
#include "ApiClient/KTLUtilities.h"

namespace {

// Separate caches for the two kinds of merged map. They are allocated once and never freed, so
// they stay usable during static destruction.
KTLMergedMapCache<KTLKeyMap>& keyMapCache() {
  static auto* c = new KTLMergedMapCache<KTLKeyMap>;
  return *c;
}
KTLMergedMapCache<KTLClassMap>& arrayMapCache() {
  static auto* c = new KTLMergedMapCache<KTLClassMap>;
  return *c;
}
// Kinds are registered at start-up, before any answer is parsed.
std::map<std::string, const KTLClass*>*& kindRegistry() {
  // Null until the first registration. The pointer is returned by reference so that
  // registerObjectClass_forKind() can fill it in.
  static std::map<std::string, const KTLClass*>* r = nullptr;
  return r;
}

bool lessIgnoringCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

}  // namespace

const KTLClass& KTLObject::staticClass() {
  static const KTLClass& cls = *new KTLClass([] {
    KTLClass::Definition d;
    d.name = "KTLObject";
    d.role = KTLClass::Role::Object;
    d.factory = [] { return std::make_shared<KTLObject>(); };
    return d;
  }());
  return cls;
}

std::shared_ptr<KTLObject> KTLObject::objectOfClass_withJSON(const KTLClass& cls, KTLValue json) {
  auto obj = cls.newObject();
  // A class whose factory yields nothing gives nullptr here. Surrogates are not set; a caller that
  // needs them sets them itself.
  if (obj) obj->setJSON(std::move(json));
  return obj;
}

// Joins the maps that cls and its ancestors up to KTLObject declare for themselves.
std::shared_ptr<const KTLKeyMap> KTLObject::propertyToJSONKeyMapForClass(const KTLClass& cls) {
  return KTLUtilities::mergedClassDictionaryForSelector_startClass_ancestorClass_cache<KTLKeyMap>(
      [](const KTLClass& c) { return c.ownKeyMap(); }, cls, staticClass(), keyMapCache());
}

std::shared_ptr<const KTLClassMap> KTLObject::arrayPropertyToClassMapForClass(const KTLClass& cls) {
  return KTLUtilities::mergedClassDictionaryForSelector_startClass_ancestorClass_cache<KTLClassMap>(
      [](const KTLClass& c) { return c.ownArrayPropertyToClassMap(); }, cls, staticClass(), arrayMapCache());
}

// A second registration of a kind replaces the first. Only the address is kept, so the class must
// live as long as the registry.
void KTLObject::registerObjectClass_forKind(const KTLClass& cls, const std::string& kind) {
  auto*& registry = kindRegistry();
  if (!registry) registry = new std::map<std::string, const KTLClass*>;
  (*registry)[kind] = &cls;
}

const KTLClass* KTLObject::registeredObjectClassForKind(const std::string& kind) {
  auto* registry = kindRegistry();
  if (!registry) return nullptr;
  auto it = registry->find(kind);
  return it == registry->end() ? nullptr : it->second;
}

// The class is settled in steps: the default, then a class registered for the JSON's "kind", then
// KTLObject if the result is missing or not an object class, and last its surrogate. A registered
// kind therefore beats the caller's default, and a surrogate beats both.
std::shared_ptr<KTLObject> KTLObject::objectForJSON_defaultClass_surrogates_batchClassMap(
    const KTLValue& json, const KTLClass* defaultClass, const KTLSurrogatesRef& surrogates,
    const KTLBatchClassMap* batchClassMap) {
  if (json.isNone() || json.isNull() || json.count() == 0) return nullptr;
  if (!json.isDictionary() && !json.isArray()) return nullptr;
  const KTLClass* cls = defaultClass;
  if (json.isDictionary()) {
    KTLValue kind = json.member("kind");
    if (kind.isString() && !kind.stringIf()->empty()) {
      // An unregistered kind leaves the default class in place.
      if (const KTLClass* registered = registeredObjectClassForKind(*kind.stringIf())) cls = registered;
    }
  }
  if (!cls || cls->role() != KTLClass::Role::Object) cls = &staticClass();
  if (surrogates) {
    // Looked up once, by the class chosen so far: a surrogate that has a surrogate of its own is
    // not followed further.
    auto it = surrogates->find(cls);
    if (it != surrogates->end() && it->second) cls = it->second;
  }
  auto obj = cls->newObject();
  if (!obj) return nullptr;
  // Surrogates go in first so that children built from the JSON can use them; batch items come
  // last because they are made from the JSON.
  obj->setSurrogates(surrogates);
  obj->setJSON(json);
  if (obj->adoptsBatchItemCreation()) obj->createItemsWithClassMap(batchClassMap);
  return obj;
}

// Lists dynamic properties, the class's own before inherited ones, and stops after KTLObject.
std::vector<std::string> KTLObject::allDeclaredPropertiesForClass(const KTLClass& cls) {
  std::vector<std::string> out;
  for (const KTLClass* c = &cls; c; c = c->superclass()) {
    for (const auto& p : c->ownProperties())
      if (p.isDynamic) out.push_back(p.name);
    if (c == &staticClass()) break;
  }
  return out;
}

std::vector<std::string> KTLObject::allKnownKeysForClass(const KTLClass& cls) {
  auto names = allDeclaredPropertiesForClass(cls);
  auto keyMap = propertyToJSONKeyMapForClass(cls);
  // A property without an entry in the key map has the same name in the JSON, so its name is kept.
  for (auto& n : names) {
    auto it = keyMap->find(n);
    if (it != keyMap->end()) n = it->second;
  }
  return names;
}

// Builds the parts of a partial-response field list. {"kind": "k", "items": [{"id": "1", "name":
// "a"}], "user": {"id": 2}} gives "items(id,name)", "kind" and "user/id". Null members and empty
// containers add nothing.
std::vector<std::string> KTLObject::fieldsElementsForJSON(const KTLDictionaryRef& json) {
  std::vector<std::string> out;
  if (!json) return out;
  std::vector<std::string> keys;
  for (const auto& [k, v] : *json) keys.push_back(k);
  // A stable sort keeps keys that differ only in case in the dictionary's own order.
  std::stable_sort(keys.begin(), keys.end(), lessIgnoringCase);
  for (const auto& key : keys) {
    const KTLValue& v = json->at(key);
    if (v.isString() || v.isNumber()) {
      out.push_back(key);
    } else if (auto d = v.dictionary()) {
      for (const auto& sub : fieldsElementsForJSON(d)) out.push_back(key + "/" + sub);
    } else if (auto a = v.array()) {
      if (a->empty()) continue;
      // The first element stands for the whole array; fields found only in later elements are not
      // listed.
      if (auto first = a->front().dictionary()) {
        out.push_back(key + "(" + fieldsDescriptionForJSON(first) + ")");
      } else {
        out.push_back(key);
      }
    }
  }
  return out;
}

std::string KTLObject::fieldsDescriptionForJSON(const KTLDictionaryRef& json) {
  std::string out;
  for (const auto& e : fieldsElementsForJSON(json)) {
    if (!out.empty()) out += ",";
    out += e;
  }
  return out;
}

// Original {"a": 1, "b": 2, "c": {"x": 1, "y": 2}} and new {"a": 1, "c": {"x": 1, "y": 3}, "d": 4}
// give {"b": null, "c": {"y": 3}, "d": 4}. Dictionaries are compared member by member, while a
// changed array is sent whole. Either argument may be null and then counts as empty.
KTLDictionaryRef KTLObject::patchDictionaryForJSON_fromOriginalJSON(const KTLDictionaryRef& newJSON,
                                                                   const KTLDictionaryRef& originalJSON) {
  auto patch = std::make_shared<KTLDictionary>();
  if (originalJSON) {
    for (const auto& [key, oldValue] : *originalJSON) {
      KTLValue newValue;
      if (newJSON) {
        auto it = newJSON->find(key);
        if (it != newJSON->end()) newValue = it->second;
      }
      if (newValue.isNone()) {
        (*patch)[key] = KTLValue::null();  // the member is to be cleared
      } else if (!(newValue.isIdenticalTo(oldValue) || newValue == oldValue)) {
        if (newValue.isDictionary() && oldValue.isDictionary()) {
          (*patch)[key] = KTLValue(patchDictionaryForJSON_fromOriginalJSON(newValue.dictionary(), oldValue.dictionary()));
        } else {
          (*patch)[key] = newValue;
        }
      }
    }
  }
  // Adds only keys the original lacks; shared keys were settled above, and writing them here would
  // undo the nested patches.
  if (newJSON) {
    for (const auto& [key, value] : *newJSON)
      if (!originalJSON || !originalJSON->count(key)) (*patch)[key] = value;
  }
  return patch;
}

// None removes the member, while a null value is stored as JSON null. The dictionary is created on
// the first real write, and nothing happens when the JSON is an array.
void KTLObject::setJSONValue_forKey(KTLValue value, const std::string& key) {
  if (json_.isNone()) {
    if (value.isNone()) return;
    json_ = KTLValue::newDictionary();
  }
  auto d = json_.dictionary();
  if (!d) return;
  if (value.isNone()) {
    d->erase(key);
  } else {
    (*d)[key] = std::move(value);
  }
}

KTLValue KTLObject::JSONValueForKey(const std::string& key) const { return json_.member(key); }

// Const because reading a property may fill the cache, which is mutable. None drops an entry, and
// the dictionary is allocated only once there is something to keep.
void KTLObject::setCacheChild_forKey(KTLValue value, const std::string& key) const {
  if (childCache_ || value.isNone()) {
    if (!childCache_) return;
    if (value.isNone()) {
      childCache_->erase(key);
    } else {
      (*childCache_)[key] = std::move(value);
    }
    return;
  }
  childCache_ = std::make_shared<KTLDictionary>();
  (*childCache_)[key] = std::move(value);
}

KTLValue KTLObject::cacheChildForKey(const std::string& key) const {
  if (!childCache_) return KTLValue();
  auto it = childCache_->find(key);
  return it == childCache_->end() ? KTLValue() : it->second;
}

// Keys present in the JSON that no declared property maps to.
std::vector<std::string> KTLObject::additionalJSONKeys() const {
  std::vector<std::string> out;
  auto d = json_.dictionary();
  if (!d) return out;
  auto known = allKnownKeysForClass(objectClass());
  for (const auto& [k, v] : *d)
    if (std::find(known.begin(), known.end(), k) == known.end()) out.push_back(k);
  return out;
}

// Converts on first access and then answers from the cache, so repeated reads return the same
// child. Results the conversion does not mark cacheable are converted again on each call.
KTLValue KTLObject::additionalPropertyForName(const std::string& key) const {
  KTLValue cached = cacheChildForKey(key);
  if (cached) return cached;
  KTLValue json = JSONValueForKey(key);
  if (json.isNone()) {
    setCacheChild_forKey(KTLValue(), key);
    return json;
  }
  bool cacheable = false;
  KTLValue result = objectFromJSON_defaultClass_surrogates_isCacheable(
      json, objectClass().classForAdditionalProperties(), surrogates(), &cacheable);
  if (cacheable) setCacheChild_forKey(result, key);
  return result;
}

void KTLObject::setAdditionalProperty_forName(const KTLValue& value, const std::string& key) {
  bool cacheable = false;
  KTLValue json =
      jsonFromAPIObject_expectedClass_isCacheable(value, objectClass().classForAdditionalProperties(), &cacheable);
  setJSONValue_forKey(json, key);
  // Replaces or drops the cached child along with the JSON; otherwise additionalPropertyForName()
  // would go on returning the previous one.
  setCacheChild_forKey(cacheable ? value : KTLValue(), key);
}

std::map<std::string, KTLValue> KTLObject::additionalProperties() const {
  std::map<std::string, KTLValue> out;
  for (const auto& key : additionalJSONKeys()) out[key] = additionalPropertyForName(key);
  return out;
}

void KTLObject::setProperty_forKey(std::any value, const std::string& key) {
  // An empty std::any removes the entry, so propertyForKey() gives the same answer for a cleared
  // key as for one never set.
  if (!value.has_value()) {
    userProperties_.erase(key);
  } else {
    userProperties_[key] = std::move(value);
  }
}

std::any KTLObject::propertyForKey(const std::string& key) const {
  auto it = userProperties_.find(key);
  return it == userProperties_.end() ? std::any() : it->second;
}

std::string KTLObject::JSONString() const {
  plat::Error error;
  auto text = KTLJSONParser::stringWithObject_humanReadable_error(json_, true, &error);
  // Without a JSON form the error's description is returned as the text, for example when no JSON
  // was ever set.
  return text ? *text : error.description();
}

std::shared_ptr<KTLObject> KTLObject::patchObjectFromOriginal(const std::shared_ptr<KTLObject>& original) const {
  // With no original, the members of this object all count as new and the patch holds its whole
  // JSON.
  auto patch = patchDictionaryForJSON_fromOriginalJSON(JSONDictionary(), original ? original->JSONDictionary() : nullptr);
  if (patch->empty()) return nullptr;
  return objectOfClass_withJSON(objectClass(), KTLValue(patch));
}

bool KTLObject::isEqual(const std::shared_ptr<const KTLObject>& other) const {
  if (other.get() == this) return true;
  if (!other) return false;
  const KTLClass& mine = objectClass();
  const KTLClass& theirs = other->objectClass();
  // Sibling classes are unequal even with the same JSON; a class and its subclass can be equal.
  if (!theirs.isSubclassOfClass(mine) && !mine.isSubclassOfClass(theirs)) return false;
  return json_.isIdenticalTo(other->json_) || json_ == other->json_;
}

// Uses KTLObject's class address rather than the object's own class, since objects of different
// classes can be equal and must then hash alike.
size_t KTLObject::hash() const { return reinterpret_cast<size_t>(&staticClass()); }

std::shared_ptr<KTLObject> KTLObject::copy() const {
  // Starts from the runtime class, so copying through a base pointer keeps the derived type.
  auto obj = objectClass().newObject();
  obj->setJSON(json_.deepCopy());
  obj->setSurrogates(surrogates_);
  return obj;
}

// Summarizes one level only: a dictionary shows its keys, as {id,name}, and an array its size, as
// [3]. A "?" after a key marks one that no declared property maps to.
std::string KTLObject::description() const {
  std::string fields;
  auto known = allKnownKeysForClass(objectClass());
  if (auto d = json_.dictionary()) {
    bool first = true;
    for (const auto& [key, v] : *d) {
      std::string summary;
      if (auto sub = v.dictionary()) {
        std::string keys;
        for (const auto& [k, e] : *sub) keys += (keys.empty() ? "" : ",") + k;
        summary = "{" + keys + "}";
      } else if (auto a = v.array()) {
        summary = "[" + std::to_string(a->size()) + "]";
      } else if (const std::string* s = v.stringIf()) {
        summary = "\"" + *s + "\"";
      } else {
        summary = v.description();
      }
      bool isKnown = std::find(known.begin(), known.end(), key) != known.end();
      fields += (first ? "" : " ") + key + (isKnown ? "" : "?") + ":" + summary;
      first = false;
    }
  }
  char head[160];
  // The buffer limits only the class name and address; the fields are appended as strings and may
  // be any length.
  std::snprintf(head, sizeof head, "%s %p: {", objectClass().name().c_str(), static_cast<const void*>(this));
  return head + fields + "}";
}

std::string KTLVersionString() {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%d", 2, 0);
  return buf;
}
