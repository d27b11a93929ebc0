// Points the application's folders (and so user defaults and keychain) at a
// fresh temporary folder for one test, and removes it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/Foundation/UserDefaults.h"

class TemporaryHome {
 public:
  TemporaryHome() {
    char pattern[] = "/tmp/rellix-common-test-XXXXXX";
    path_ = mkdtemp(pattern);
    setenv("RELLIX_HOME", path_.c_str(), 1);
    plat::UserDefaults::resetStandardUserDefaults();
  }
  ~TemporaryHome() {
    plat::UserDefaults::resetStandardUserDefaults();
    unsetenv("RELLIX_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
