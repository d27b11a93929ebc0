// The crash reporter as the shell starts it, in a child process that really
// dies: the reporter's handler writes the marker the launch-recovery state
// reads (and a dump beside it), and the crash goes on to the handler that
// was there before (a sanitizer's report, in the real process).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "RellixApp/Source/Shell/KRACrashDetector.h"
#include "RellixApp/Source/Shell/KRACrashMarker.h"
#include "RellixApp/Source/Shell/KRACrashReporting.h"
#include "tests/Support/TemporaryHome.h"

namespace {

constexpr int kPreviousHandlerExit = 42;

void previousHandler(int) { ::_exit(kPreviousHandlerExit); }

TEST(CrashMarkerTest, AFatalSignalWritesTheMarkerThenReachesThePreviousHandler) {
  rellix::test::TemporaryHome home;
  KRACrashMarker::clear();
  ASSERT_FALSE(KRACrashMarker::exists());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct sigaction before {};
    before.sa_handler = previousHandler;
    sigemptyset(&before.sa_mask);
    ::sigaction(SIGFPE, &before, nullptr);
    KRAStartCrashReporting({});
    ::raise(SIGFPE);
    ::_exit(0);  // never reached when the handlers work
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), kPreviousHandlerExit);
  EXPECT_TRUE(KRACrashMarker::exists());
  bool dumped = false;
  for (const auto& entry : std::filesystem::directory_iterator(KRACrashMarker::crashFolder()))
    dumped = dumped || entry.path().extension() == ".dmp";
  EXPECT_TRUE(dumped) << "no dump beside the marker";
  KRACrashMarker::clear();
  EXPECT_FALSE(KRACrashMarker::exists());
}

// With nothing installed before, the process still dies of the signal.
TEST(CrashMarkerTest, WithoutAPreviousHandlerTheProcessDiesOfTheSignal) {
  rellix::test::TemporaryHome home;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGILL, SIG_DFL);
    KRAStartCrashReporting({});
    ::raise(SIGILL);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGILL);
  EXPECT_TRUE(KRACrashMarker::exists());
}

}  // namespace

namespace {

// Declining the reports empties the crash folder but keeps it (private), so
// the running reporter still has where to write the next crash's dump.
TEST(CrashMarkerTest, WipingTheCrashLogKeepsTheReportersFolder) {
  rellix::test::TemporaryHome home;
  ASSERT_TRUE(KRACrashMarker::write());
  const std::string folder = KRACrashMarker::crashFolder();
  ::chmod(folder.c_str(), 0700);
  { std::ofstream(folder + "/ABCD.dmp") << "MDMP"; }
  { std::ofstream(folder + "/Config-xyz") << "config"; }
  KRACrashDetectorEnvironment::processEnvironment().wipeCrashLog();
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

}  // namespace
