// One row of the people lists: a chat person, a social-network person or a
// circle (exactly one of them set). Compared by object, as the lists diff
// their rows by identity.
//
// A plain value; the screens use it on the main queue.
#pragma once

#include <memory>
#include <vector>

#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"

struct KRAPeopleEntity {
  std::shared_ptr<KRMPerson> person;
  std::shared_ptr<KRMKVexoPerson> vexoPerson;
  std::shared_ptr<KRMKVexoCircle> circle;

  static KRAPeopleEntity withPerson(std::shared_ptr<KRMPerson> p) { return {std::move(p), nullptr, nullptr}; }
  static KRAPeopleEntity withVexoPerson(std::shared_ptr<KRMKVexoPerson> p) { return {nullptr, std::move(p), nullptr}; }
  static KRAPeopleEntity withCircle(std::shared_ptr<KRMKVexoCircle> c) { return {nullptr, nullptr, std::move(c)}; }
  bool isEmpty() const { return !person && !vexoPerson && !circle; }
  bool isCircle() const { return circle != nullptr; }
  // The object itself, for the model's observations that name an entity.
  const void* object() const {
    if (person) return person.get();
    if (vexoPerson) return vexoPerson.get();
    return circle.get();
  }
  bool operator==(const KRAPeopleEntity& other) const {
    return person == other.person && vexoPerson == other.vexoPerson && circle == other.circle;
  }
};

using KRAPeopleEntities = std::vector<KRAPeopleEntity>;
