/*
 * Gives the process a new temporary folder as its folders root while the object lives, then puts
 * the old root back and deletes the folder. An empty `path_` marks a failed start and leaves the
 * destructor nothing to undo.
 */
#include "RellixApp/Source/Tour/KRATourHome.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/UserDefaults.h"

KRATourHome::KRATourHome() {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) {
    std::fprintf(stderr, "rellix: no temporary folder for the tour: %s\n", error.message().c_str());
    return;
  }
  const std::string pattern = (temporary / "rellix-tour-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) {
    std::perror(("rellix: mkdtemp " + pattern).c_str());
    return;
  }
  path_ = buffer.data();
  // Stays unset if there was no variable, so the destructor removes it instead of setting it
  // empty.
  if (const char* root = std::getenv(plat::Folders::kRootEnvironmentVariable)) savedRoot_ = root;
  ::setenv(plat::Folders::kRootEnvironmentVariable, path_.c_str(), 1);
  // Defaults opened before now would still write where the root was.
  plat::UserDefaults::resetStandardUserDefaults();
}

KRATourHome::~KRATourHome() {
  if (path_.empty()) return;
  // Done before the folder goes, so the tour's defaults are dropped first.
  plat::UserDefaults::resetStandardUserDefaults();
  if (savedRoot_)
    ::setenv(plat::Folders::kRootEnvironmentVariable, savedRoot_->c_str(), 1);
  else
    ::unsetenv(plat::Folders::kRootEnvironmentVariable);
  std::error_code ignored;
  // The error_code form reports failure without throwing a filesystem error out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}
