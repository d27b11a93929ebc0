/*
 * Builds the value classes once each on first use and never frees them, so their addresses stay
 * valid as identities.
 */
#include "ApiClient/KTLClass.h"

namespace {
const KTLClass& makeValueClass(const char* name) {
  KTLClass::Definition d;
  d.name = name;
  // No factory is set, so newObject returns null for these.
  d.role = KTLClass::Role::Value;
  return *new KTLClass(std::move(d));
}
}  // namespace

const KTLClass& KTLClass::stringClass() {
  static const KTLClass& c = makeValueClass("NSString");
  return c;
}
const KTLClass& KTLClass::numberClass() {
  static const KTLClass& c = makeValueClass("NSNumber");
  return c;
}
const KTLClass& KTLClass::dateTimeClass() {
  static const KTLClass& c = makeValueClass("KTLDateTime");
  return c;
}
const KTLClass& KTLClass::rootObjectClass() {
  static const KTLClass& c = makeValueClass("NSObject");
  return c;
}

bool KTLClass::isSubclassOfClass(const KTLClass& other) const {
  // The walk starts at this class, so a class counts as its own subclass.
  for (const KTLClass* c = this; c; c = c->superclass())
    if (c == &other) return true;
  return false;
}
