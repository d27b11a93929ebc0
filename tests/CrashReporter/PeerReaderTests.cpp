// Independent readers of our minidumps: lldb (threads, registers and a
// backtrace against this very binary, found by its build id) and llvm's
// obj2yaml (the streams and their fields).
#include <array>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/CrashReporter/CrashTestSupport.h"
#include "tests/CrashReporter/MinidumpReader.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"

using namespace crash_test;


// ThreadSanitizer runs a thread of its own in every process, so a dump there
// lists one more thread than the test made; thread counts are checked in the
// AddressSanitizer build.
#if defined(__SANITIZE_THREAD__)
#define SKIP_THREAD_COUNTS_UNDER_TSAN() GTEST_SKIP() << "ThreadSanitizer adds a thread of its own"
#else
#define SKIP_THREAD_COUNTS_UNDER_TSAN() (void)0
#endif

namespace {

std::string runAndCapture(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
  }
  return out;
}

std::string executable() {
  char exe[1024] = {};
  return ::readlink("/proc/self/exe", exe, sizeof exe - 1) > 0 ? exe : "";
}

class PeerReaderTest : public rellix::test::TemporaryHomeTest {
 protected:
  // A dump of a child whose worker thread crashed by a null write while the
  // main thread waited for it.
  std::string crashedWorkerDump() {
    const std::string folder = root() + "/dumps";
    const CrashRun run = runCrashingChild(folder, [] { std::thread([] { crashByNullWrite(); }).join(); });
    EXPECT_EQ(run.dumps.size(), 1u);
    return run.dumps.empty() ? "" : run.dumps[0];
  }
};

}  // namespace

TEST_F(PeerReaderTest, LldbShowsThreadsAndABacktraceThroughTheCrashingFunction) {
  SKIP_THREAD_COUNTS_UNDER_TSAN();
  if (!rellix::test::RequirePeer("lldb")) return;
  const std::string dump = crashedWorkerDump();
  ASSERT_FALSE(dump.empty());
  const std::string out = runAndCapture(rellix::test::findProgram("lldb-14") + " --batch --no-lldbinit -o 'target create --core " +
                                        dump + " " + executable() + "' -o 'thread list' -o 'bt' -o 'register read rip rsp'");
  SCOPED_TRACE(out);
  EXPECT_NE(out.find("stop reason = signal SIGSEGV"), std::string::npos);
  EXPECT_NE(out.find("crash_test::crashByNullWrite"), std::string::npos);
  // Two threads: the waiting main thread and the crashed worker.
  EXPECT_NE(out.find("thread #2"), std::string::npos);
  EXPECT_EQ(out.find("thread #3"), std::string::npos);
  EXPECT_NE(out.find("rip = 0x"), std::string::npos);
}

TEST_F(PeerReaderTest, Obj2YamlReadsEveryStream) {
  if (!rellix::test::RequirePeer("obj2yaml")) return;
  const std::string dump = crashedWorkerDump();
  ASSERT_FALSE(dump.empty());
  MinidumpReader reader(dump);
  const std::string out = runAndCapture(rellix::test::findProgram("obj2yaml") + " " + dump);
  SCOPED_TRACE(out.substr(0, 4000));
  EXPECT_NE(out.find("--- !minidump"), std::string::npos);
  for (const char* stream : {"Type:            ThreadList", "Type:            ModuleList", "Type:            MemoryList",
                             "Type:            SystemInfo", "Type:            Exception", "Type:            MiscInfo",
                             "Type:            LinuxMaps", "Type:            LinuxProcStatus",
                             "Type:            LinuxCMDLine", "Type:            LinuxAuxv"}) {
    EXPECT_NE(out.find(stream), std::string::npos) << stream;
  }
  EXPECT_NE(out.find("Processor Arch:  AMD64"), std::string::npos);
  EXPECT_NE(out.find("Platform ID:     Linux"), std::string::npos);
  EXPECT_NE(out.find("Module Name:     '" + executable() + "'"), std::string::npos);
  const auto exception = reader.exception();
  ASSERT_TRUE(exception.has_value());
  char code[64];
  std::snprintf(code, sizeof code, "Exception Code:  0xB");
  EXPECT_NE(out.find(code), std::string::npos);
  EXPECT_NE(out.find("Thread ID:       0x"), std::string::npos);
}
