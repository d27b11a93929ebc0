// The application's folders. Everything lives under one root:
//   $RELLIX_HOME, else $XDG_DATA_HOME/rellix, else $HOME/.local/share/rellix
// (read on every call, so a test can point it at a temporary folder):
//   <root>/Documents  the documents folder (the model puts its "data" here)
//   <root>/Caches     caches that may be deleted at any time
//   <root>/Library    private application data: Preferences (user
//                     defaults) and Keychains (the keychain store)
//   <root>/tmp        temporary files
// The functions only compute paths; callers create what they use
// (plat::files::createFolder). Thread-safe.
#pragma once

#include <string>

namespace plat {

class Folders {
 public:
  static constexpr const char* kRootEnvironmentVariable = "RELLIX_HOME";

  static std::string rootFolder();
  static std::string documentsFolder();
  static std::string cachesFolder();
  static std::string libraryFolder();
  static std::string preferencesFolder();  // <root>/Library/Preferences
  static std::string keychainsFolder();    // <root>/Library/Keychains
  static std::string temporaryFolder();
};

}  // namespace plat
