// Crashing child processes for the capture tests: the child makes a reporter
// writing into a folder, runs the crash, and the parent reads what it left.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace crash_test {

struct CrashRun {
  int status = 0;  // waitpid's status
  std::vector<std::string> dumps;    // paths of the .dmp files
  std::vector<std::string> configs;  // paths of the Config- files
};

// Forks; the child creates a reporter for `folder` (product "Rellix",
// version "1.0", a loopback URL) and runs `crash`. A child that lives on for
// 30 s is killed by SIGALRM, so a hang in the crash path fails the test.
CrashRun runCrashingChild(const std::string& folder, const std::function<void()>& crash);
// As above but the child only runs `body` (it sets up what it needs itself).
CrashRun runChild(const std::string& folder, const std::function<void()>& body);

std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix,
                                           const std::string& suffix = "");
// The kernel's thread ids of this process right now.
std::vector<int> currentThreadIds();
void writeTextFile(const std::string& path, const std::string& text);
std::string readTextFile(const std::string& path);

// Crash functions, kept out of the sanitizers so the fault is the
// processor's own, and out of line so a backtrace names them.
void crashByNullWrite();
void crashByStackOverflow();
void crashByAbort();
void crashByBreakpoint();
void crashByUncaughtException();

}  // namespace crash_test
