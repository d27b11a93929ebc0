/*
 * Builds "folder/name.type", as in "/res/KIPAppsList.plist" for folder "/res"; an empty
 * RELLIX_RESOURCES counts as unset, and the file's existence isn't checked.
 */
#include "RellixApp/Source/Root/KRAApplicationResources.h"

#include <cstdlib>

std::string KRAApplicationResourcePath(const std::string& name, const std::string& type) {
  const char* folder = std::getenv("RELLIX_RESOURCES");
  const std::string base = folder && *folder ? std::string(folder) : std::string(RELLIX_APP_RESOURCES);
  return base + "/" + name + "." + type;
}
