/*
 * Gives a collection answer index access, lookup by identifier and iteration, on top of the
 * "items" property. Lookups and iteration each keep state in mutable members, so even const calls
 * change the object. The array-shaped answer converts its elements on request and caches the
 * outcome.
 */
#include "ApiClient/KTLCollectionObject.h"

const KTLClass& KTLCollectionObject::staticClass() {
  static const KTLClass& cls = *new KTLClass([] {
    KTLClass::Definition d;
    d.name = "KTLCollectionObject";
    d.superclass = &KTLObject::staticClass;
    d.factory = [] { return std::make_shared<KTLCollectionObject>(); };
    return d;
  }());
  return cls;
}

KTLArrayRef KTLCollectionObject::items() const { return valueForKey("items").array(); }

KTLValue KTLCollectionObject::itemAtIndex(size_t index) const {
  auto a = items();
  if (!a || index >= a->size()) return KTLValue();
  return (*a)[index];
}

KTLValue KTLCollectionObject::itemForIdentifier(const KTLValue& identifier) const {
  // The map is a plain list of pairs searched in order, since keys are compared with KTLValue
  // equality. It does not follow later changes to the items; call resetIdentifierMap after those.
  if (!identifierMap_) {
    auto map = std::make_shared<std::vector<std::pair<KTLValue, KTLValue>>>();
    if (auto a = items()) {
      for (const auto& item : *a) {
        KTLValue id;
        if (auto obj = item.object()) id = obj->valueForKey("identifier");
        if (id.isNone() || id.isNull()) continue;
        bool seen = false;
        for (const auto& [k, v] : *map) seen = seen || k == id;
        if (!seen) map->emplace_back(id, item);  // the first item with an id wins
      }
    }
    identifierMap_ = map;
  }
  for (const auto& [k, v] : *identifierMap_)
    if (k == identifier) return v;
  return KTLValue();
}

KTLArray::const_iterator KTLCollectionObject::begin() const {
  // Holding the array here keeps it alive while the iterators are in use. Call begin() before
  // end(), as a range-for does, so that both refer to the same array.
  iterated_ = items();
  if (!iterated_) iterated_ = std::make_shared<KTLArray>();
  return iterated_->cbegin();
}

KTLArray::const_iterator KTLCollectionObject::end() const {
  if (!iterated_) iterated_ = std::make_shared<KTLArray>();
  return iterated_->cend();
}

const KTLClass& KTLResultArray::staticClass() {
  static const KTLClass& cls = *new KTLClass([] {
    KTLClass::Definition d;
    d.name = "KTLResultArray";
    d.superclass = &KTLCollectionObject::staticClass;
    d.factory = [] { return std::make_shared<KTLResultArray>(); };
    return d;
  }());
  return cls;
}

KTLValue KTLResultArray::itemsWithItemClass(const KTLClass* itemClass) const {
  static const std::string kKey = "result_array_items";
  // The key does not include the class, so the class of the call that filled the cache stays in
  // effect for later calls.
  KTLValue cached = cacheChildForKey(kKey);
  if (cached) return cached;
  KTLValue result = JSON();
  if (result.isArray())
    result = objectFromJSON_defaultClass_surrogates_isCacheable(result, itemClass, surrogates(), nullptr);
  setCacheChild_forKey(result, kKey);
  return result;
}
