#include "tests/Support/TemporaryHome.h"

#include <cstdlib>

#include "Platform/Foundation/UserDefaults.h"

namespace rellix::test {

// User defaults cache the file of the home they were first read from, so
// they are dropped on both sides of the switch.
TemporaryHome::TemporaryHome(const std::string& prefix) : folder_(prefix) {
  ::setenv("RELLIX_HOME", folder_.path().c_str(), 1);
  plat::UserDefaults::resetStandardUserDefaults();
}

TemporaryHome::~TemporaryHome() {
  plat::UserDefaults::resetStandardUserDefaults();
  ::unsetenv("RELLIX_HOME");
}

}  // namespace rellix::test
