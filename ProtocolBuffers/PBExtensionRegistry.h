// The extensions a parse should recognise, by containing message type and
// field number. Roots fill theirs at program load; afterwards registries are
// only read.
// Thread context: filled once, then read from any thread.
#pragma once

#include <cstdint>
#include <map>

class PBDescriptor;
class PBExtensionField;

class PBExtensionRegistry {
 public:
  using NumberMap = std::map<int32_t, const PBExtensionField*>;

  // Files the extension under its containing type and number; a later one
  // with the same pair replaces the earlier.
  void addExtension(const PBExtensionField* extension);
  const PBExtensionField* getExtension_fieldNumber(const PBDescriptor* containingType, int32_t fieldNumber) const;
  // Adds all of the other registry's entries (they win on equal numbers).
  void addExtensions(const PBExtensionRegistry* other);
  NumberMap& extensionMapForContainingType(const PBDescriptor* containingType);
  const std::map<const PBDescriptor*, NumberMap>& classMap() const { return mutableClassMap_; }

 private:
  std::map<const PBDescriptor*, NumberMap> mutableClassMap_;
};
