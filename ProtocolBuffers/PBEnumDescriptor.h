// Descriptors of enumerations, built once from static value tables by the
// generated "...EnumDescriptor" classes and read from any thread afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ProtocolBuffers/PBTypes.h"

class PBEnumValueDescriptor {
 public:
  PBEnumValueDescriptor(const PBEnumValueDescription* description, std::string name)
      : description_(description), name_(std::move(name)), number_(description->number) {}
  // The enumeration's name directly followed by the value's record name.
  const std::string& name() const { return name_; }
  int32_t number() const { return number_; }
  const PBEnumValueDescription* valueDescription() const { return description_; }

 private:
  const PBEnumValueDescription* description_;
  std::string name_;
  int32_t number_;
};

class PBEnumDescriptor {
 public:
  using Verifier = bool (*)(int32_t);

  // Builds a descriptor that lives for the process.
  static PBEnumDescriptor* allocDescriptorForName_values_valueCount_enumVerifier(const char* name,
                                                                                const PBEnumValueDescription* values,
                                                                                uint32_t valueCount, Verifier verifier);
  // The descriptor of the enumeration registered under the name (its
  // "<name>EnumDescriptor" class), or null.
  static PBEnumDescriptor* descriptorForName(const char* name);

  PBEnumDescriptor(std::string name, std::vector<PBEnumValueDescriptor> values, Verifier verifier)
      : name_(std::move(name)), values_(std::move(values)), enumVerifier_(verifier) {}

  const std::string& name() const { return name_; }
  const std::vector<PBEnumValueDescriptor>& values() const { return values_; }
  Verifier enumVerifier() const { return enumVerifier_; }
  bool isValidValue(int32_t number) const { return enumVerifier_ != nullptr && enumVerifier_(number); }
  const PBEnumValueDescriptor* enumValueWithNumber(int32_t number) const;
  const PBEnumValueDescriptor* enumValueWithName(const std::string& name) const;

 private:
  std::string name_;
  std::vector<PBEnumValueDescriptor> values_;
  Verifier enumVerifier_;
};

// Base of the generated "<Enum>EnumDescriptor" classes; each answers
// enumDescriptor() with its one shared descriptor.
class PBGeneratedEnumDescriptor {
 public:
  // The base's descriptor: no name, no values, no verifier.
  static PBEnumDescriptor* enumDescriptor();
};
