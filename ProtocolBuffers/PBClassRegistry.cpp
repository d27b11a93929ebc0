/*
 * Keeps two maps, one for message classes and one for enumerations, from a class's name to its
 * descriptor. Registrars fill them, and lookups return the stored pointer or null for a null or
 * unknown name.
 */
#include "ProtocolBuffers/PBClassRegistry.h"

#include <map>
#include <string>

namespace {
// Built on first use, so registrars in other files can run in any order during static
// initialization.
std::map<std::string, const PBMessageClass*>& messages() {
  static std::map<std::string, const PBMessageClass*> map;
  return map;
}
std::map<std::string, const PBEnumClass*>& enums() {
  static std::map<std::string, const PBEnumClass*> map;
  return map;
}
}  // namespace

void PBClassRegistry::registerMessageClass(const PBMessageClass* messageClass) {
  // The pointer is stored without ownership, and a later class of the same name replaces the
  // earlier one.
  messages()[messageClass->name] = messageClass;
}

void PBClassRegistry::registerEnumClass(const PBEnumClass* enumClass) { enums()[enumClass->name] = enumClass; }

const PBMessageClass* PBClassRegistry::messageClassNamed(const char* name) {
  if (name == nullptr) return nullptr;
  auto it = messages().find(name);
  return it == messages().end() ? nullptr : it->second;
}

const PBEnumClass* PBClassRegistry::enumClassNamed(const char* name) {
  if (name == nullptr) return nullptr;
  auto it = enums().find(name);
  return it == enums().end() ? nullptr : it->second;
}

PBClassRegistrar::PBClassRegistrar(const PBMessageClass* const* messageList, int messageCount,
                                   const PBEnumClass* const* enumList, int enumCount) {
  for (int i = 0; i < messageCount; ++i) PBClassRegistry::registerMessageClass(messageList[i]);
  for (int i = 0; i < enumCount; ++i) PBClassRegistry::registerEnumClass(enumList[i]);
}
