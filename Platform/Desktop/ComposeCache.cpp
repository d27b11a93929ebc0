#include "Platform/Desktop/ComposeCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace plat {

namespace {

constexpr mode_t kUserOnly = S_IRWXU;

bool nonEmpty(const char* v) { return v && *v; }

// Makes each missing folder on the path; true when the last one is a folder.
bool makeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), kUserOnly) != 0 && errno != EEXIST) return false;
  }
  if (::mkdir(path.c_str(), kUserOnly) != 0 && errno != EEXIST) return false;
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::string> composeCacheFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // A relative value is to be ignored, as the XDG base folders say.
  if (nonEmpty(cache) && cache[0] == '/') return std::string(cache) + "/rellix/compose";
  const char* home = std::getenv("HOME");
  if (nonEmpty(home) && home[0] == '/') return std::string(home) + "/.cache/rellix/compose";
  return std::nullopt;
}

void keepComposeTableFromBeingParsedEachStart() {
  if (nonEmpty(std::getenv(kComposeCacheVariable))) return;
  const std::optional<std::string> folder = composeCacheFolder();
  if (!folder || !makeFolders(*folder)) return;
  ::setenv(kComposeCacheVariable, folder->c_str(), 1);
}

}  // namespace plat
