// Independent readers of our minidumps: lldb (threads, registers and a
// backtrace against this very binary, found by its build id) and llvm's
// obj2yaml (the streams and their fields).
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/CrashReporter/CrashTestSupport.h"
#include "tests/CrashReporter/MinidumpReader.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"

using namespace crash_test;


namespace {

// The shell joins stderr to stdout, so a tool's complaint appears in the traced text. The exit
// status is dropped; the tests judge by the text alone.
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

// Resolved in the test process, since in the shell of popen the same link would name another
// program. readlink writes no terminator: the zeroed buffer with one byte held back provides it. A
// failure gives an empty string.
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
    // fork copies just the calling thread, so the child begins with one thread and this worker
    // makes the second.
    const CrashRun run = runCrashingChild(folder, [] { std::thread([] { crashByNullWrite(); }).join(); });
    // An ASSERT cannot be used in a function that returns a value; the callers assert on the empty
    // path instead.
    EXPECT_EQ(run.dumps.size(), 1u);
    return run.dumps.empty() ? "" : run.dumps[0];
  }
};

}  // namespace

// Checks that a debugger can unwind from the saved registers and stack back to the function that
// faulted.
TEST_F(PeerReaderTest, LldbShowsThreadsAndABacktraceThroughTheCrashingFunction) {
  if (!rellix::test::RequirePeer("lldb")) return;
  const std::string dump = crashedWorkerDump();
  ASSERT_FALSE(dump.empty());
  // --batch makes lldb quit after its commands, which ends the read in runAndCapture, and
  // --no-lldbinit keeps a user's own settings out of the output.
  const std::string out = runAndCapture(rellix::test::findProgram("lldb-14") + " --batch --no-lldbinit -o 'target create --core " +
                                        dump + " " + executable() + "' -o 'thread list' -o 'bt' -o 'register read rip rsp'");
  SCOPED_TRACE(out);
  EXPECT_NE(out.find("stop reason = signal SIGSEGV"), std::string::npos);
  // The dump has addresses; the function's name comes from the executable given to lldb, so that
  // must be the file the child ran, with its symbols.
  EXPECT_NE(out.find("crash_test::crashByNullWrite"), std::string::npos);
  // Two threads: the waiting main thread and the crashed worker.
  EXPECT_NE(out.find("thread #2"), std::string::npos);
  // A further thread, such as a helper of the reporter showing up in the dump, would fail here.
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
  // The padding is part of each match, so these strings follow obj2yaml's column layout exactly. A
  // type it has no name for is printed as a number, like 0x18 in the test further down.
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
  // 0xB is 11, the number of SIGSEGV: the exception code on Linux is the signal.
  std::snprintf(code, sizeof code, "Exception Code:  0xB");
  EXPECT_NE(out.find(code), std::string::npos);
  EXPECT_NE(out.find("Thread ID:       0x"), std::string::npos);
}

namespace {

// The hex after "Content:" of the first stream of `type` in obj2yaml's text.
std::string rawStreamContent(const std::string& yaml, const std::string& type) {
  // The newline ends the match, so a search for "0x1" does not stop at "0x18".
  const size_t at = yaml.find("- Type:            " + type + "\n");
  if (at == std::string::npos) return "";
  const size_t next = yaml.find("- Type:", at + 1);
  const size_t content = yaml.find("Content:", at);
  // Content beyond the next "- Type:" belongs to a later stream. For the last stream next is npos,
  // the largest size_t, so its content still passes.
  if (content == std::string::npos || content > next) return "";
  const size_t begin = yaml.find_first_not_of(' ', content + 8);
  std::string hex = yaml.substr(begin, yaml.find('\n', begin) - begin);
  // YAML quotes a run of hex that happens to read as a number.
  if (hex.size() >= 2 && hex.front() == '\'' && hex.back() == '\'') hex = hex.substr(1, hex.size() - 2);
  // Anything but hex digits gives an empty string, so the length check in the test fails instead
  // of wrong numbers being decoded.
  return hex.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos ? hex : "";
}

// Lowest byte first, two digits a byte: "10270000" gives 0x10 + (0x27 << 8) = 10000. Hex that ends
// early leaves the higher bytes zero. The result has room for 8 bytes at most.
uint64_t littleEndianHex(const std::string& hex, size_t byteOffset, size_t bytes) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes && 2 * (byteOffset + i) + 2 <= hex.size(); ++i)
    v |= std::strtoull(hex.substr(2 * (byteOffset + i), 2).c_str(), nullptr, 16) << (8 * i);
  return v;
}

// A minidump string (byte length, UTF-16) of ASCII text at `rva`.
std::string minidumpStringAt(const std::string& dump, uint64_t rva) {
  // Read from the file itself, because the yaml's stream content holds the offsets of the names
  // and not their text.
  const std::string bytes = readTextFile(dump);
  if (rva + 4 > bytes.size()) return "";
  uint32_t length = 0;
  std::memcpy(&length, bytes.data() + rva, 4);
  std::string text;
  // Takes the low byte of each two-byte unit, which is enough for ASCII: a length of 4 reads at i
  // = 0 and 2. The second condition stops at the end of the file if the length runs past it.
  for (uint32_t i = 0; i + 1 < length && rva + 4 + i < bytes.size(); i += 2) text.push_back(bytes[rva + 4 + i]);
  return text;
}

}  // namespace

// The thread names and the processor, as obj2yaml reads them: every thread
// of the thread list has its name (the crashed worker the one it was given),
// and the system info names the processor's vendor as /proc/cpuinfo does,
// which comes along whole.
TEST_F(PeerReaderTest, Obj2YamlReadsTheThreadNamesAndTheProcessor) {
  if (!rellix::test::RequirePeer("obj2yaml")) return;
  const std::string folder = root() + "/dumps";
  const CrashRun run = runCrashingChild(folder, [] {
    std::thread([] {
      // Linux takes names of up to 15 characters and refuses longer ones; this has 12. The thread
      // names itself before it crashes, so the name is in place when the dump is made.
      pthread_setname_np(pthread_self(), "tarnwick-wkr");
      crashByNullWrite();
    }).join();
  });
  ASSERT_EQ(run.dumps.size(), 1u);
  const std::string dump = run.dumps[0];
  const std::string out = runAndCapture(rellix::test::findProgram("obj2yaml") + " " + dump);
  SCOPED_TRACE(out.substr(0, 3000));

  MinidumpReader reader(dump);
  const auto exception = reader.exception();
  ASSERT_TRUE(exception.has_value());
  // obj2yaml prints this stream as raw bytes, so the test decodes the records itself.
  const std::string names = rawStreamContent(out, "0x18");
  const size_t namesAt = out.find("Type:            0x18");
  ASSERT_GE(names.size(), 8u) << "no thread names stream, or not in hex: "
                              << (namesAt == std::string::npos ? std::string("(none)") : out.substr(namesAt, 400));
  const uint64_t count = littleEndianHex(names, 0, 4);
  // A 4-byte count, then 12 bytes per thread, each byte two digits: two threads make 2 * (4 + 24)
  // = 56.
  ASSERT_EQ(names.size(), 2 * (4 + 12 * count));
  bool sawWorker = false;
  for (uint64_t i = 0; i < count; ++i) {
    // A record is a 4-byte thread id and an 8-byte offset of the name: record 1 has them at bytes
    // 16 and 20.
    const uint64_t tid = littleEndianHex(names, 4 + 12 * i, 4);
    const std::string name = minidumpStringAt(dump, littleEndianHex(names, 8 + 12 * i, 8));
    char idText[32];
    // "Thread Id" is the thread list's spelling, "Thread ID" the exception's. The newline keeps
    // 0x1A from matching 0x1AB.
    std::snprintf(idText, sizeof idText, "Thread Id:       0x%llX\n", static_cast<unsigned long long>(tid));
    EXPECT_NE(out.find(idText), std::string::npos) << "thread " << tid << " is not in the thread list";
    EXPECT_FALSE(name.empty()) << "thread " << tid;
    if (tid == exception->threadId) {
      EXPECT_EQ(name, "tarnwick-wkr");
      sawWorker = true;
    }
  }
  EXPECT_TRUE(sawWorker);

  const std::string cpuinfo = readTextFile("/proc/cpuinfo");
  const size_t vendorAt = cpuinfo.find("vendor_id");
  ASSERT_NE(vendorAt, std::string::npos);
  const size_t valueAt = cpuinfo.find(": ", vendorAt) + 2;
  const std::string vendor = cpuinfo.substr(valueAt, cpuinfo.find('\n', valueAt) - valueAt);
  // This is the system info's own field; the last check, with a tab before the colon, looks for
  // the copied text of /proc/cpuinfo.
  EXPECT_NE(out.find("Vendor ID:       " + vendor), std::string::npos) << vendor;
  EXPECT_NE(out.find("Type:            LinuxCPUInfo"), std::string::npos);
  EXPECT_NE(out.find("vendor_id\t: " + vendor), std::string::npos);
}
