#include "tests/Support/RequirePeer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace rellix::test {
namespace {

bool isExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

bool runningInCI() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// GTEST_SKIP and GTEST_FAIL return from the function they are written in.
void recordSkip(const std::string& message) { GTEST_SKIP() << message; }
void recordFailure(const std::string& message) { GTEST_FAIL() << message; }

// A Python module, not a program: present when the system's interpreter
// can import it. The command is fixed text, never built from input.
bool pythonModulePresent(const char* importCommand) {
  if (!isExecutable("/usr/bin/python3")) return false;
  return std::system(importCommand) == 0;
}

bool hasLabel(const std::string& labels, const std::string& wanted) {
  std::stringstream list(labels);
  std::string label;
  while (std::getline(list, label, ',')) {
    if (label == wanted) return true;
  }
  return false;
}

}  // namespace

std::string findProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return isExecutable(program) ? program : std::string();
  const char* pathVariable = std::getenv("PATH");
  std::string folders = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
  folders += ":/usr/local/sbin:/usr/sbin:/sbin";
  std::stringstream list(folders);
  std::string folder;
  while (std::getline(list, folder, ':')) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + program;
    if (isExecutable(candidate)) return candidate;
  }
  return {};
}

bool RequirePeer(const std::string& program) {
  // Run by CTest, the test must carry its peer label; run by hand, the
  // variable is absent and there is nothing to check.
  if (const char* labels = std::getenv("RELLIX_CTEST_LABELS")) {
    if (!hasLabel(labels, "peer:" + program)) {
      recordFailure("this test runs the peer '" + program + "' but has no CTest label peer:" + program +
                    "; add it to the LABELS of its rellix_test()");
      return false;
    }
  }
  // Peers whose label is not the name of the program that runs them.
  std::string what = program;
  if (program == "standins") what = "/usr/bin/python3";
  if (program == "dante") what = "danted";
  if (program == "xvfb") what = "Xvfb";
  if (program == "gstreamer") what = "gst-launch-1.0";
  bool present;
  if (program == "slixmpp") {
    what = "python3-slixmpp";
    present = pythonModulePresent("/usr/bin/python3 -c 'import slixmpp' >/dev/null 2>&1");
  } else {
    present = !findProgram(what).empty();
  }
  if (what != program) what += " (for " + program + ")";
  if (present) return true;
  const std::string message = "peer program " + what + " is not installed (tools/packages.txt lists its package)";
  if (runningInCI()) {
    recordFailure(message + "; CI=true needs every peer");
  } else {
    recordSkip(message);
  }
  return false;
}

bool RequireEnvironment(bool ready, const std::string& missing) {
  if (ready) return true;
  if (runningInCI()) {
    recordFailure(missing + "; CI=true needs the whole test environment");
  } else {
    recordSkip(missing);
  }
  return false;
}

}  // namespace rellix::test
