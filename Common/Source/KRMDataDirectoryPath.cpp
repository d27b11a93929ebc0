#include "Common/Source/KRMDataDirectoryPath.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Common/Source/KRCURLUtilities.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"

std::optional<std::string> KRMDataDirectoryPath(std::string* outWhy) {
  const std::string path = plat::files::appendingPathComponent(plat::Folders::documentsFolder(), "data");
  if (!plat::files::createFolder(path, true)) {
    if (outWhy) *outWhy = "the data folder " + path + " cannot be made: " + std::strerror(errno);
    return std::nullopt;
  }
  // Every store opens its files here: a folder we cannot write in fails the
  // start, not each store later.
  if (::access(path.c_str(), W_OK) != 0) {
    if (outWhy) *outWhy = "the data folder " + path + " is not writable: " + std::strerror(errno);
    return std::nullopt;
  }
  KRCURLUtilities::setSkipBackupAttribute(plat::URL::fileURLWithPath(path));
  return path;
}
