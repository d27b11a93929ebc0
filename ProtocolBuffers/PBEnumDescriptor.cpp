/*
 * Copies a static value table into a descriptor that is never freed here, then answers lookups by
 * scanning that list from the front, with null for a miss.
 */
#include "ProtocolBuffers/PBEnumDescriptor.h"

#include <string>

#include "ProtocolBuffers/PBClassRegistry.h"

PBEnumDescriptor* PBEnumDescriptor::allocDescriptorForName_values_valueCount_enumVerifier(
    const char* name, const PBEnumValueDescription* values, uint32_t valueCount, Verifier verifier) {
  std::vector<PBEnumValueDescriptor> list;
  list.reserve(valueCount);
  // An enumeration "Color" with a record "Red" yields "ColorRed", the form enumValueWithName
  // expects.
  for (uint32_t i = 0; i < valueCount; ++i) list.emplace_back(&values[i], std::string(name) + values[i].name);
  return new PBEnumDescriptor(name, std::move(list), verifier);
}

PBEnumDescriptor* PBEnumDescriptor::descriptorForName(const char* name) {
  const PBEnumClass* enumClass = PBClassRegistry::enumClassNamed(name);
  return enumClass == nullptr ? nullptr : enumClass->enumDescriptor();
}

// When two values share a number, the first in table order wins. The pointer leads into values_,
// so it lives as long as the descriptor.
const PBEnumValueDescriptor* PBEnumDescriptor::enumValueWithNumber(int32_t number) const {
  for (const auto& v : values_) {
    if (v.number() == number) return &v;
  }
  return nullptr;
}

const PBEnumValueDescriptor* PBEnumDescriptor::enumValueWithName(const std::string& name) const {
  for (const auto& v : values_) {
    if (v.name() == name) return &v;
  }
  return nullptr;
}

PBEnumDescriptor* PBGeneratedEnumDescriptor::enumDescriptor() {
  static PBEnumDescriptor* base = new PBEnumDescriptor("", {}, nullptr);
  return base;
}
