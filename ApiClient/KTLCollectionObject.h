// A collection answer: an API object whose "items" property lists its
// elements (a generated collection class declares it), with index access,
// lookup by the items' "identifier" member and iteration. KTLResultArray is
// an answer whose JSON is an array instead of a dictionary.
//
// One thread at a time, like every API object.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ApiClient/KTLObject.h"

class KTLCollectionObject : public KTLObject {
 public:
  static const KTLClass& staticClass();
  const KTLClass& objectClass() const override { return staticClass(); }

  // The "items" property (none when the class declares none).
  KTLArrayRef items() const;
  // None when the index is not below the count.
  KTLValue itemAtIndex(size_t index) const;
  KTLValue objectAtIndexedSubscript(long index) const { return index < 0 ? KTLValue() : itemAtIndex(size_t(index)); }
  // The first item whose "identifier" member equals the value. The map is
  // built on first use and kept until resetIdentifierMap.
  KTLValue itemForIdentifier(const KTLValue& identifier) const;
  void resetIdentifierMap() { identifierMap_.reset(); }

  KTLArray::const_iterator begin() const;
  KTLArray::const_iterator end() const;

 private:
  mutable std::shared_ptr<const std::vector<std::pair<KTLValue, KTLValue>>> identifierMap_;
  mutable KTLArrayRef iterated_;
};

class KTLResultArray : public KTLCollectionObject {
 public:
  static const KTLClass& staticClass();
  const KTLClass& objectClass() const override { return staticClass(); }

  // The array's elements converted with the class as default class, cached.
  KTLValue itemsWithItemClass(const KTLClass* itemClass) const;
};
