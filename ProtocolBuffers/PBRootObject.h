// Base of the per-schema-file root classes that own extension registries,
// and keeper of the process-wide table of extensions by singleton name
// ("<scope class>_<extension>"), through which a class answers the static
// function named after one of its extensions.
// Thread context: filled at program load, read-only afterwards.
#pragma once

#include <string>

class PBExtensionField;
class PBExtensionRegistry;

class PBRootObject {
 public:
  // A root without extensions or imports has no registry.
  static const PBExtensionRegistry* extensionRegistry() { return nullptr; }
  // Files the extension under its singleton name, replacing an earlier one.
  static void globallyRegisterExtension(const PBExtensionField* extension);
  static const PBExtensionField* extensionForSingletonName(const std::string& singletonName);
};
