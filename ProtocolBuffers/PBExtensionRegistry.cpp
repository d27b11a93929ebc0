/*
 * Keeps a two-level map from containing type to field number to extension; the extensions are
 * borrowed pointers and must outlive the registry.
 */
#include "ProtocolBuffers/PBExtensionRegistry.h"

#include "ProtocolBuffers/PBExtensionField.h"

void PBExtensionRegistry::addExtension(const PBExtensionField* extension) {
  if (extension == nullptr) return;
  mutableClassMap_[extension->containingType()][extension->fieldNumber()] = extension;
}

const PBExtensionField* PBExtensionRegistry::getExtension_fieldNumber(const PBDescriptor* containingType,
                                                                     int32_t fieldNumber) const {
  // Uses find rather than the index operator, so a miss inserts nothing and concurrent lookups
  // stay read-only.
  auto it = mutableClassMap_.find(containingType);
  if (it == mutableClassMap_.end()) return nullptr;
  auto found = it->second.find(fieldNumber);
  return found == it->second.end() ? nullptr : found->second;
}

void PBExtensionRegistry::addExtensions(const PBExtensionRegistry* other) {
  if (other == nullptr || other == this) return;
  for (const auto& [type, numbers] : other->mutableClassMap_) {
    auto& own = mutableClassMap_[type];
    for (const auto& [number, extension] : numbers) own[number] = extension;
  }
}

// Creates an empty map for a type not yet present, so even a call meant for reading can modify the
// registry.
PBExtensionRegistry::NumberMap& PBExtensionRegistry::extensionMapForContainingType(const PBDescriptor* containingType) {
  return mutableClassMap_[containingType];
}
