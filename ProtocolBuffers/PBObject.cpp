/*
 * Supplies identity-based defaults: debug text and hash both come from the object's address, so a
 * subclass that compares by value has to override hash() along with isEqual().
 */
#include "ProtocolBuffers/PBObject.h"

#include <cstdio>

std::string PBObject::description() const {
  return std::string("<") + className() + " " + PBAddressString(this) + ">";
}

uint32_t PBObject::hash() const {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this) >> 4);
}

bool PBObjectsEqual(const PBObject* a, const PBObject* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return a->isEqual(b);
}

std::string PBAddressString(const void* p) {
  char buf[32];
  snprintf(buf, sizeof buf, "%p", p);
  return buf;
}
