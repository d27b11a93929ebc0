/*
 * Derives each folder path from rootFolder, which reads the environment anew each time, so a
 * change of variables shows up in the next call.
 */
#include "Platform/Foundation/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "Platform/Foundation/Files.h"

namespace plat {

namespace {

// Unset and empty variables both come out as "", so callers move on to their next choice in either
// case.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string homeFolder() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  // Without HOME, the user database entry for the real user id supplies the folder.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

}  // namespace

// The application's own variable is taken as it stands, even if relative. With only HOME=/home/u
// set, the result is "/home/u/.local/share/rellix".
std::string Folders::rootFolder() {
  std::string root = env(kRootEnvironmentVariable);
  if (!root.empty()) return root;
  std::string xdg = env("XDG_DATA_HOME");
  // XDG asks that a relative value be ignored.
  if (!xdg.empty() && xdg.front() == '/') return files::appendingPathComponent(xdg, "rellix");
  return files::appendingPathComponent(homeFolder(), ".local/share/rellix");
}

std::string Folders::documentsFolder() { return files::appendingPathComponent(rootFolder(), "Documents"); }
std::string Folders::cachesFolder() { return files::appendingPathComponent(rootFolder(), "Caches"); }
std::string Folders::libraryFolder() { return files::appendingPathComponent(rootFolder(), "Library"); }
std::string Folders::preferencesFolder() { return files::appendingPathComponent(libraryFolder(), "Preferences"); }
std::string Folders::keychainsFolder() { return files::appendingPathComponent(libraryFolder(), "Keychains"); }
std::string Folders::temporaryFolder() { return files::appendingPathComponent(rootFolder(), "tmp"); }

}  // namespace plat
