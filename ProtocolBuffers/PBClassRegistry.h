// Finds generated message classes and enumerations by name at run time (the
// names in field records are fixed; generated code registers its classes
// while the program loads).
// Thread context: filled during static initialization, read-only afterwards.
#pragma once

#include "ProtocolBuffers/PBTypes.h"

namespace PBClassRegistry {
void registerMessageClass(const PBMessageClass* messageClass);
void registerEnumClass(const PBEnumClass* enumClass);
const PBMessageClass* messageClassNamed(const char* name);
// The enumeration named, where name is the enumeration's own name (without
// the "EnumDescriptor" suffix).
const PBEnumClass* enumClassNamed(const char* name);
}  // namespace PBClassRegistry

// Registers a generated file's classes at load time.
struct PBClassRegistrar {
  PBClassRegistrar(const PBMessageClass* const* messages, int messageCount, const PBEnumClass* const* enums,
                   int enumCount);
};
