#include "Common/Source/KRMDataDirectoryPath.h"

#include "Common/Source/KRCURLUtilities.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"

std::optional<std::string> KRMDataDirectoryPath() {
  const std::string path = plat::files::appendingPathComponent(plat::Folders::documentsFolder(), "data");
  if (!plat::files::createFolder(path, true)) return std::nullopt;
  KRCURLUtilities::setSkipBackupAttribute(plat::URL::fileURLWithPath(path));
  return path;
}
