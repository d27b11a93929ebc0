// What a dump holds and what it must not: no environment value, a
// placeholder for a stack that cannot be read, the process's own times.
// Each dump comes from a crashing child process.
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CrashReporter/CrashHandler.h"
#include "CrashReporter/MinidumpGenerator.h"
#include "tests/CrashReporter/CrashTestSupport.h"
#include "tests/CrashReporter/MinidumpReader.h"
#include "tests/Support/TemporaryHome.h"

using namespace crash_test;

namespace {

class DumpContentTest : public rellix::test::TemporaryHomeTest {
 protected:
  std::string folder() const { return root() + "/dumps"; }
};

}  // namespace

namespace {

// Fields of /proc/self/stat by their number (from 1), counted after the
// command name, which may hold spaces.
uint64_t statField(int number) {
  const std::string text = readTextFile("/proc/self/stat");
  std::istringstream in(text.substr(text.rfind(')') + 2));
  std::string value;
  for (int field = 3; field <= number && in >> value; ++field) {
  }
  return std::stoull(value);
}

std::string randomHex(size_t bytes) {
  std::string out;
  std::ifstream random("/dev/urandom", std::ios::binary);
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes; ++i) {
    const auto b = static_cast<unsigned char>(random.get());
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace

// The environment sits at the top of the main thread's stack, with the
// arguments, and holds what no report may carry (passwords, tokens): a
// secret written there must be nowhere in the dump, whose main thread's
// stack ends below it.
TEST_F(DumpContentTest, NoEnvironmentValueReachesADump) {
  constexpr int kStartStackField = 28, kEnvStartField = 50, kEnvEndField = 51;
  const uint64_t envStart = statField(kEnvStartField), envEnd = statField(kEnvEndField);
  const uint64_t startupBlock = statField(kStartStackField);
  const std::string secret = "MY_SECRET_TOKEN=" + randomHex(24);
  ASSERT_GT(envEnd - envStart, secret.size() + 1) << "too little environment to hold the secret";
  // A child of fork has this process's layout: the same addresses.
  const CrashRun run = runCrashingChild(folder(), [&] {
    std::memcpy(reinterpret_cast<char*>(envStart), secret.c_str(), secret.size() + 1);
    crashByNullWrite();
  });
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
  ASSERT_EQ(run.dumps.size(), 1u);
  const std::string bytes = readTextFile(run.dumps[0]);
  EXPECT_EQ(bytes.find(secret.substr(secret.find('=') + 1)), std::string::npos) << "the secret is in the dump";
  MinidumpReader dump(run.dumps[0]);
  const auto exception = dump.exception();
  ASSERT_TRUE(exception.has_value());
  bool sawMain = false;
  for (const auto& t : dump.threads()) {
    if (t.threadId != exception->threadId) continue;  // the child's main thread crashed
    sawMain = true;
    EXPECT_LE(t.stack.startOfMemoryRange + t.stack.memory.dataSize, startupBlock) << "the main thread's stack";
    EXPECT_GT(t.stack.memory.dataSize, 0u);
  }
  EXPECT_TRUE(sawMain);
}

namespace {

// Blocks the snapshot signal (so the tracing helper reads its registers),
// then puts `sp` in the stack pointer and spins there until the process ends.
__attribute__((noinline, no_sanitize("address", "undefined"))) void spinWithStackPointer(std::atomic<int>* ready,
                                                                                         uint64_t sp) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, kavora_tarnwick::snapshotSignal());
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  __asm__ volatile(
      "movl $1, (%0)\n\t"
      "movq %1, %%rsp\n\t"
      "1: pause\n\t"
      "jmp 1b\n\t"
      :
      : "r"(ready), "r"(sp)
      : "memory");
  __builtin_unreachable();
}

}  // namespace

// A thread whose stack pointer is 0 or in no mapping has no stack to copy:
// it gets the marked placeholder, listed in the memory list as well.
TEST_F(DumpContentTest, AThreadWithoutAReadableStackGetsThePlaceholder) {
  for (const uint64_t sp : {uint64_t{0}, uint64_t{0x10}}) {
    SCOPED_TRACE(sp);
    const std::string dir = folder() + "-" + std::to_string(sp);
    const std::string expect = dir + ".tid";
    const CrashRun run = runCrashingChild(dir, [&] {
      std::atomic<int> ready{0};
      std::thread([&] {
        writeTextFile(expect, std::to_string(::syscall(SYS_gettid)));
        spinWithStackPointer(&ready, sp);
      }).detach();
      while (!ready.load()) ::usleep(1000);
      crashByNullWrite();
    });
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
    ASSERT_EQ(run.dumps.size(), 1u);
    MinidumpReader dump(run.dumps[0]);
    const uint32_t spinner = static_cast<uint32_t>(std::atoi(readTextFile(expect).c_str()));
    bool seen = false;
    for (const auto& t : dump.threads()) {
      if (t.threadId != spinner) continue;
      seen = true;
      EXPECT_EQ(dump.context(t).rsp, sp);
      EXPECT_EQ(t.stack.startOfMemoryRange, kavora_tarnwick::kPlaceholderStackAddress);
      ASSERT_EQ(t.stack.memory.dataSize, 16u);
      for (int word = 0; word < 4; ++word) {
        EXPECT_EQ(dump.at<uint32_t>(t.stack.memory.rva + 4 * word), kavora_tarnwick::kPlaceholderStack[word]) << word;
      }
    }
    EXPECT_TRUE(seen);
    bool listed = false;
    for (const auto& m : dump.memory()) listed = listed || m.startOfMemoryRange == kavora_tarnwick::kPlaceholderStackAddress;
    EXPECT_TRUE(listed) << "the placeholder is in the memory list";
  }
}

// The misc stream's process times are the process's own, in whole seconds:
// a child that spent over a second in each writes at least 1 for each.
TEST_F(DumpContentTest, TheMiscStreamCarriesTheProcessTimes) {
  const std::string expect = root() + "/times";
  const CrashRun run = runCrashingChild(folder(), [&] {
    auto used = [] {
      struct rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      return usage;
    };
    volatile uint64_t spin = 0;
    while (used().ru_utime.tv_sec < 1) {
      for (int i = 0; i < 1000000; ++i) spin = spin + static_cast<uint64_t>(i);
    }
    // Reading zeros is the kernel's work.
    std::vector<char> buffer(1 << 20);
    const int zero = ::open("/dev/zero", O_RDONLY);
    while (used().ru_stime.tv_sec < 1) (void)!::read(zero, buffer.data(), buffer.size());
    ::close(zero);
    const auto before = used();
    writeTextFile(expect, std::to_string(before.ru_utime.tv_sec) + " " + std::to_string(before.ru_stime.tv_sec));
    crashByNullWrite();
  });
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
  ASSERT_EQ(run.dumps.size(), 1u);
  MinidumpReader dump(run.dumps[0]);
  const auto misc = dump.stream(kavora_tarnwick::kStreamMiscInfo);
  ASSERT_TRUE(misc.has_value());
  const auto info = dump.at<kavora_tarnwick::MDMiscInfo>(misc->rva);
  EXPECT_TRUE(info.flags1 & 2) << "process times present";
  std::istringstream in(readTextFile(expect));
  uint32_t user = 0, kernel = 0;
  in >> user >> kernel;
  ASSERT_GE(user, 1u);
  ASSERT_GE(kernel, 1u);
  EXPECT_GE(info.processUserTime, user);
  EXPECT_LE(info.processUserTime, user + 1);
  EXPECT_GE(info.processKernelTime, kernel);
  EXPECT_LE(info.processKernelTime, kernel + 1);
}
