/*
 * Fills value-comparing sets from object arrays and turns them back into arrays. The ordered set
 * holds its members in a vector for order and in a hash index for lookups, and addObject grows
 * both together. A member's hash and equality must not change while a set holds it, or lookups
 * break.
 */
#include "ProtocolBuffers/Schema/PBObjectSets.h"

PBObjectSet PBObjectSet::setWithPBArray(const PBArray& array) {
  PBObjectSet set;
  set.members_.reserve(array.count());
  set.addObjectsFromPBArray(array);
  return set;
}

void PBObjectSet::addObjectsFromPBArray(const PBArray& array) {
  for (uint32_t i = 0; i < array.count(); ++i) members_.insert(array.objectAtIndex(i));
}

std::shared_ptr<PBMutableArray> PBObjectSet::pbArray() const {
  auto array = PBMutableArray::arrayWithValueType_capacity(PBArrayValueTypeObject, static_cast<uint32_t>(members_.size()));
  for (const auto& member : members_) array->addObject(member);
  return array;
}

PBObjectOrderedSet PBObjectOrderedSet::orderedSetWithPBArray(const PBArray& array) {
  PBObjectOrderedSet set;
  set.addObjectsFromPBArray(array);
  return set;
}

void PBObjectOrderedSet::addObjectsFromPBArray(const PBArray& array) {
  for (uint32_t i = 0; i < array.count(); ++i) addObject(array.objectAtIndex(i));
}

void PBObjectOrderedSet::addObject(std::shared_ptr<PBObject> object) {
  // The index takes a copy of the pointer, which leaves the original to move into the vector.
  // Adding A, B and an equal A again leaves A, B.
  if (index_.insert(object).second) order_.push_back(std::move(object));
}

std::shared_ptr<PBMutableArray> PBObjectOrderedSet::pbArray() const {
  auto array = PBMutableArray::arrayWithValueType_capacity(PBArrayValueTypeObject, static_cast<uint32_t>(order_.size()));
  for (const auto& member : order_) array->addObject(member);
  return array;
}
