// Sets of protocol-buffer objects and their conversions to and from object
// arrays: the model keeps invitee ids, member ids and other messages in sets
// that compare members by value (isEqual/hash), and hands them to messages as
// repeated fields.
// Thread context: none of its own; a set belongs to the thread that uses it.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_set>
#include <vector>

#include "ProtocolBuffers/PBArray.h"

struct PBObjectValueHash {
  size_t operator()(const std::shared_ptr<PBObject>& object) const { return object ? object->hash() : 0; }
};

struct PBObjectValueEqual {
  bool operator()(const std::shared_ptr<PBObject>& a, const std::shared_ptr<PBObject>& b) const {
    return PBObjectsEqual(a.get(), b.get());
  }
};

// An unordered set whose members compare by value.
class PBObjectSet {
 public:
  using Members = std::unordered_set<std::shared_ptr<PBObject>, PBObjectValueHash, PBObjectValueEqual>;

  PBObjectSet() = default;
  // setWithPBArray: the objects of an object-valued array (equal ones collapse).
  static PBObjectSet setWithPBArray(const PBArray& array);

  // addObjectsFromPBArray: adds each object in array order.
  void addObjectsFromPBArray(const PBArray& array);
  // pbArray: a new object array holding each member once, in the set's order.
  std::shared_ptr<PBMutableArray> pbArray() const;

  void addObject(std::shared_ptr<PBObject> object) { members_.insert(std::move(object)); }
  bool containsObject(const std::shared_ptr<PBObject>& object) const { return members_.count(object) != 0; }
  size_t count() const { return members_.size(); }
  const Members& members() const { return members_; }

 private:
  Members members_;
};

// A set that keeps its members in the order they were first added.
class PBObjectOrderedSet {
 public:
  PBObjectOrderedSet() = default;
  // orderedSetWithPBArray: the array's objects in array order; a repeated
  // object stays at its first place.
  static PBObjectOrderedSet orderedSetWithPBArray(const PBArray& array);

  void addObjectsFromPBArray(const PBArray& array);
  std::shared_ptr<PBMutableArray> pbArray() const;

  void addObject(std::shared_ptr<PBObject> object);
  bool containsObject(const std::shared_ptr<PBObject>& object) const { return index_.count(object) != 0; }
  size_t count() const { return order_.size(); }
  const std::shared_ptr<PBObject>& objectAtIndex(size_t index) const { return order_.at(index); }

 private:
  std::vector<std::shared_ptr<PBObject>> order_;
  PBObjectSet::Members index_;
};
