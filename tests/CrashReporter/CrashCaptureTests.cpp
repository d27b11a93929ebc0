// Crashes in child processes: each must leave one minidump and one Config
// file, end by its own signal, and the dump must show the process as it was.
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "CrashReporter/CrashHandler.h"
#include "CrashReporter/TarnwickReporter.h"
#include "CrashReporter/Uploader.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Dispatch/ThreadStart.h"
#include "tests/CrashReporter/CrashTestSupport.h"
#include "tests/CrashReporter/MinidumpReader.h"
#include "tests/Support/TemporaryHome.h"

using namespace crash_test;
using kavora_tarnwick::CrashHandler;


namespace {

// Names the dump folder inside the test's temporary root without creating it. Tests that install
// the handler themselves make the folder first.
class CrashCaptureTest : public rellix::test::TemporaryHomeTest {
 protected:
  std::string folder() const { return root() + "/dumps"; }
};

// Keeps the permission bits and masks off the file type. The struct starts zeroed, so a path that
// does not exist gives 0, which no test here expects.
int mode(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// Threads that wait until the process ends, so the dump has them to list.
void startIdleThreads(int count) {
  // Static because the detached threads go on using both after this function has returned.
  static std::mutex m;
  static std::condition_variable cv;
  // The short sleep after the loop gives the new threads time to start and reach their wait before
  // the caller lists them.
  for (int i = 0; i < count; ++i) {
    std::thread([] {
      std::unique_lock<std::mutex> lock(m);
      // The condition is never true, so a spurious wake-up cannot let a thread finish.
      cv.wait(lock, [] { return false; });
    }).detach();
  }
  ::usleep(50000);
}

// One way to crash, with the signal the process must end by.
struct SignalCase {
  const char* name;
  void (*crash)();
  int signal;
};

// A case prints as its name (its pointers would name it differently in
// every build).
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class CrashBySignalTest : public CrashCaptureTest, public ::testing::WithParamInterface<SignalCase> {};

}  // namespace

TEST_P(CrashBySignalTest, LeavesOneDumpAndConfigAndDiesByItsSignal) {
  const SignalCase c = GetParam();
  const std::string expect = root() + "/expect";
  // The child dies by a signal and shares no variables with the parent, so what it knows about
  // itself has to come back through a file.
  const CrashRun run = runCrashingChild(folder(), [&] {
    startIdleThreads(3);
    std::string ids;
    // Taken after the idle threads have started and just before the crash, so the list matches
    // what the dump should contain.
    for (int tid : currentThreadIds()) ids += std::to_string(tid) + " ";
    writeTextFile(expect, std::to_string(::getpid()) + "\n" + ids);
    c.crash();
  });
  // Must come first, because WTERMSIG has a meaning only for a process that was ended by a signal.
  ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
  EXPECT_EQ(WTERMSIG(run.status), c.signal);
  ASSERT_EQ(run.dumps.size(), 1u);
  ASSERT_EQ(run.configs.size(), 1u);
  // A dump contains the memory of the process, so the folder and both files are open to their
  // owner alone.
  EXPECT_EQ(mode(folder()), 0700);
  EXPECT_EQ(mode(run.dumps[0]), 0600);
  EXPECT_EQ(mode(run.configs[0]), 0600);
  EXPECT_EQ(readTextFile(folder() + "/" + kTarnwickCrashMarkerName), "1\n") << "the marker the next launch counts";

  MinidumpReader dump(run.dumps[0]);
  ASSERT_TRUE(dump.valid());
  const std::string text = readTextFile(expect);
  // The first line is the pid and the second the thread ids. For "812", a line break and "812 815
  // ", atoi stops at the break and gives 812, and the stream below yields 812 and 815.
  const int pid = std::atoi(text.c_str());
  std::vector<int> tids;
  std::istringstream in(text.substr(text.find('\n') + 1));
  for (int t; in >> t;) tids.push_back(t);

  // Every thread of the process, each with its registers and some stack.
  const auto threads = dump.threads();
  // The count catches a thread that is missing, and the lookup in the loop one that does not
  // belong to the process.
  ASSERT_EQ(threads.size(), tids.size());
  for (const auto& t : threads) {
    EXPECT_NE(std::find(tids.begin(), tids.end(), static_cast<int>(t.threadId)), tids.end()) << t.threadId;
    const auto ctx = dump.context(t);
    EXPECT_NE(ctx.rsp, 0u) << "thread " << t.threadId;
    EXPECT_NE(ctx.rip, 0u) << "thread " << t.threadId;
    EXPECT_GT(t.stack.memory.dataSize, 0u) << "thread " << t.threadId;
    // At most a guard page above the stack pointer (after an overflow).
    EXPECT_LE(t.stack.startOfMemoryRange, ctx.rsp + 4096);
  }
  const auto exception = dump.exception();
  ASSERT_TRUE(exception.has_value());
  // On Linux the main thread's id equals the process id, so the pid from the file can be compared
  // with a thread id.
  EXPECT_EQ(exception->threadId, static_cast<uint32_t>(pid));  // the main thread crashed
  EXPECT_EQ(exception->exceptionRecord.exceptionCode, static_cast<uint32_t>(c.signal));
  // The fault address is known in advance only for the null write. The stack overflow also ends in
  // SIGSEGV but faults wherever its stack runs out, hence the check of the name.
  if (c.signal == SIGSEGV && std::string(c.name) == "NullWrite") {
    EXPECT_EQ(exception->exceptionRecord.exceptionAddress, 0u);
  }
  EXPECT_NE(exception->threadContext.rva, 0u);

  // The Config file names this dump.
  auto config = Uploader::readConfigFile(run.configs[0]);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ((*config)["MinidumpDir"], folder());
  // MinidumpID is the dump's file name without its extension, which is how the two files are
  // matched.
  EXPECT_EQ(folder() + "/" + (*config)["MinidumpID"] + ".dmp", run.dumps[0]);
  EXPECT_EQ((*config)["TarnwickProduct"], "Rellix");
  EXPECT_TRUE(config->count("TarnwickProcessCrashTime"));
  EXPECT_TRUE(config->count("TarnwickProcessUpTime"));
}

// The case name becomes the last part of the test name. The framework accepts only letters, digits
// and underscores there, so a new case needs a name of that form.
INSTANTIATE_TEST_SUITE_P(Signals, CrashBySignalTest,
                         ::testing::Values(SignalCase{"NullWrite", crashByNullWrite, SIGSEGV},
                                           SignalCase{"Abort", crashByAbort, SIGABRT},
                                           SignalCase{"Breakpoint", crashByBreakpoint, SIGTRAP},
                                           SignalCase{"StackOverflow", crashByStackOverflow, SIGSEGV}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrashCaptureTest, WorkerCrashingWhileMainHoldsALockNamesTheWorker) {
  const std::string expect = root() + "/worker";
  const CrashRun run = runCrashingChild(folder(), [&] {
    // The main thread is stuck in join with the lock held when the worker faults, so the report
    // has to be completed without the main thread making progress.
    std::mutex lock;
    std::lock_guard<std::mutex> held(lock);
    std::thread worker([&] {
      // The kernel's thread id is written, not the C++ one, because the dump identifies threads by
      // it.
      writeTextFile(expect, std::to_string(::syscall(SYS_gettid)));
      crashByNullWrite();
    });
    worker.join();
  });
  ASSERT_TRUE(WIFSIGNALED(run.status));
  EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
  ASSERT_EQ(run.dumps.size(), 1u);
  MinidumpReader dump(run.dumps[0]);
  const auto exception = dump.exception();
  ASSERT_TRUE(exception.has_value());
  EXPECT_EQ(exception->threadId, static_cast<uint32_t>(std::atoi(readTextFile(expect).c_str())));
  const auto threads = dump.threads();
  // Just the main thread and the worker.
  ASSERT_EQ(threads.size(), 2u);
  for (const auto& t : threads) EXPECT_NE(dump.context(t).rsp, 0u) << t.threadId;
}

TEST_F(CrashCaptureTest, StackOverflowOnAPlatformThreadIsReported) {
  const CrashRun run = runCrashingChild(folder(), [] {
    // A handler cannot run on a stack that is used up, so the overflowing thread needs an
    // alternate signal stack. This worker is started by the platform, not by the test, and so
    // depends on the platform's thread-start hook for one.
    plat::DispatchQueue::globalQueue()->async([] { crashByStackOverflow(); });
    // Keeps the main thread from returning, which could end the child before the worker has
    // crashed.
    for (;;) ::pause();
  });
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
  EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
  ASSERT_EQ(run.dumps.size(), 1u);
  MinidumpReader dump(run.dumps[0]);
  const auto exception = dump.exception();
  ASSERT_TRUE(exception.has_value());
  EXPECT_EQ(exception->exceptionRecord.exceptionCode, static_cast<uint32_t>(SIGSEGV));
  // A lower bound, since the queue may run more than one worker.
  EXPECT_GE(dump.threads().size(), 2u);
}

TEST_F(CrashCaptureTest, ThreadBlockingTheSnapshotSignalIsReadByTheTracingHelper) {
  const std::string expect = root() + "/silent";
  const CrashRun run = runCrashingChild(folder(), [&] {
    std::atomic<bool> ready{false};
    std::thread([&] {
      sigset_t set;
      sigemptyset(&set);
      // The signal mask belongs to one thread, so only this one is unable to answer the snapshot
      // signal, and its registers have to be obtained from outside it.
      sigaddset(&set, kavora_tarnwick::snapshotSignal());
      pthread_sigmask(SIG_BLOCK, &set, nullptr);
      writeTextFile(expect, std::to_string(::syscall(SYS_gettid)));
      // Set last, after the mask is in place and the id is on disk. The main thread waits for it,
      // so the crash cannot come before either.
      ready = true;
      for (;;) ::pause();
    }).detach();
    while (!ready) ::usleep(1000);
    crashByNullWrite();
  });
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
  ASSERT_EQ(run.dumps.size(), 1u);
  MinidumpReader dump(run.dumps[0]);
  const uint32_t silent = static_cast<uint32_t>(std::atoi(readTextFile(expect).c_str()));
  // Needed because the loop skips other threads: if the silent one were missing, none of the
  // checks inside would run and the test would pass.
  bool seen = false;
  for (const auto& t : dump.threads()) {
    if (t.threadId != silent) continue;
    seen = true;
    EXPECT_NE(dump.context(t).rsp, 0u);
    EXPECT_NE(dump.context(t).rip, 0u);
    EXPECT_GT(t.stack.memory.dataSize, 0u);
  }
  EXPECT_TRUE(seen);
}

TEST_F(CrashCaptureTest, UncaughtExceptionGivesOneReportWithItsNameAndReason) {
  const CrashRun run = runCrashingChild(folder(), [] { crashByUncaughtException(); });
  ASSERT_TRUE(WIFSIGNALED(run.status));
  // An uncaught exception reaches std::terminate, which aborts, so the process ends by SIGABRT
  // although the report is of type exception.
  EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
  ASSERT_EQ(run.dumps.size(), 1u) << "the abort after terminate must not give a second report";
  ASSERT_EQ(run.configs.size(), 1u);
  auto config = Uploader::readConfigFile(run.configs[0]);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ((*config)["TarnwickServerParameterPrefix_type"], "exception");
  EXPECT_EQ((*config)["TarnwickServerParameterPrefix_exceptionName"], "std::out_of_range");
  EXPECT_EQ((*config)["TarnwickServerParameterPrefix_exceptionReason"], "index 7 out of range");
  MinidumpReader dump(run.dumps[0]);
  const auto exception = dump.exception();
  ASSERT_TRUE(exception.has_value());
  // These flags set a report made for an uncaught exception apart from one made for a plain
  // signal.
  EXPECT_EQ(exception->exceptionRecord.exceptionFlags, CrashHandler::kUncaughtExceptionFlags);
  EXPECT_EQ(dump.threads().size(), 2u);
}

namespace {
// Runs as the after-write callback, inside the handler and with the dump already written. The
// fault comes before the return, so the returned value never matters.
bool crashingAfterWrite(const char*, const char*, void*, bool) {
  crashByNullWrite();
  return true;
}
}  // namespace

TEST_F(CrashCaptureTest, CrashInsideTheHandlerStillEndsTheProcess) {
  const std::string dir = folder();
  ::mkdir(dir.c_str(), 0700);
  const CrashRun run = runChild(dir, [&] {
    // Starts from the default actions, so that nothing inherited from the parent takes the signal
    // in place of ending the process.
    for (int sig : CrashHandler::kHandledSignals) ::signal(sig, SIG_DFL);
    // A failed installation ends the child by an ordinary exit, which the WIFSIGNALED assertion
    // reports with its status and cannot mistake for a crash.
    if (!CrashHandler::install(dir.c_str(), crashingAfterWrite, nullptr)) ::_exit(90);
    crashByAbort();
  });
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
  EXPECT_EQ(WTERMSIG(run.status), SIGSEGV) << "the handler's own fault ends the process (not a hang: SIGALRM)";
  // The dump of the abort was complete before the callback ran, and the second fault adds no
  // other.
  EXPECT_EQ(run.dumps.size(), 1u);
}

TEST_F(CrashCaptureTest, DumpListsTheExecutableFirstWithItsBuildId) {
  const CrashRun run = runCrashingChild(folder(), [] { crashByNullWrite(); });
  ASSERT_EQ(run.dumps.size(), 1u);
  MinidumpReader dump(run.dumps[0]);
  const auto modules = dump.modules();
  ASSERT_GT(modules.size(), 2u);
  char exe[1024] = {};
  // readlink adds no terminating zero. The zeroed buffer and the one byte held back keep exe a
  // proper string even if the path fills it.
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  EXPECT_EQ(modules[0].name, exe);
  const auto id = buildIdOfFile(exe);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(modules[0].buildId, id);
  // Without this flag a dump that lists no C library would pass, as the checks in the loop would
  // simply not run.
  bool libc = false;
  for (const auto& m : modules) {
    if (m.name.find("libc.so") != std::string::npos) {
      libc = true;
      EXPECT_EQ(m.buildId, buildIdOfFile(m.name));
      EXPECT_GT(m.size, 0u);
    }
  }
  EXPECT_TRUE(libc);
  // The Linux streams, and the pid in the misc stream.
  EXPECT_NE(dump.streamText(kavora_tarnwick::kStreamLinuxMaps).find(exe), std::string::npos);
  EXPECT_NE(dump.streamText(kavora_tarnwick::kStreamLinuxProcStatus).find("Pid:"), std::string::npos);
  EXPECT_FALSE(dump.streamText(kavora_tarnwick::kStreamLinuxCmdLine).empty());
  EXPECT_FALSE(dump.streamText(kavora_tarnwick::kStreamLinuxAuxv).empty());
  const auto misc = dump.stream(kavora_tarnwick::kStreamMiscInfo);
  ASSERT_TRUE(misc.has_value());
  const auto info = dump.at<kavora_tarnwick::MDMiscInfo>(misc->rva);
  // The lowest bit of flags1 says that the process id field is filled in, so it is checked before
  // the field itself.
  EXPECT_TRUE(info.flags1 & 1);
  EXPECT_NE(info.processId, 0u);
  // The bytes around the faulting instruction are in the memory list.
  const auto exception = dump.exception();
  ASSERT_TRUE(exception.has_value());
  const auto ctx = dump.at<kavora_tarnwick::MDContextAMD64>(exception->threadContext.rva);
  bool pcCovered = false;
  for (const auto& m : dump.memory()) {
    // The range excludes its end: 256 bytes from 0x1000 cover a rip of 0x10ff but not 0x1100. The
    // size limit keeps a large region that happens to contain the address from counting as the
    // small window around the instruction.
    if (ctx.rip >= m.startOfMemoryRange && ctx.rip < m.startOfMemoryRange + m.memory.dataSize &&
        m.memory.dataSize <= 256) {
      pcCovered = true;
    }
  }
  EXPECT_TRUE(pcCovered);
}

TEST_F(CrashCaptureTest, UninstallRestoresThePreviousActions) {
  const std::string dir = folder();
  ::mkdir(dir.c_str(), 0700);
  // This test installs the handler in the test process itself, not in a child, so the action found
  // here must be back in place at the end.
  struct sigaction before{};
  ::sigaction(SIGSEGV, nullptr, &before);
  CrashHandler* handler = CrashHandler::install(dir.c_str(), nullptr, nullptr);
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(CrashHandler::install(dir.c_str(), nullptr, nullptr), nullptr) << "one handler per process";
  struct sigaction during{};
  ::sigaction(SIGSEGV, nullptr, &during);
  EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
  // SA_ONSTACK makes the kernel switch to the thread's alternate stack, without which a stack
  // overflow could not be handled.
  EXPECT_TRUE(during.sa_flags & SA_ONSTACK);
  // Threads the platform starts get an alternate stack of their own (one
  // that had none before: the sanitizers give threads one already).
  std::thread([] {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ASSERT_EQ(::sigaltstack(&off, nullptr), 0);
    // Called by hand, as a plain std::thread does not go through the platform's own thread start.
    // While the handler is installed, this call gives the thread its stack.
    plat::threadDidStart();
    stack_t now{};
    ::sigaltstack(nullptr, &now);
    EXPECT_FALSE(now.ss_flags & SS_DISABLE);
    EXPECT_GE(now.ss_size, 32u * 1024);
  }).join();
  CrashHandler::uninstall(handler);
  std::thread([] {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    plat::threadDidStart();
    stack_t now{};
    ::sigaltstack(nullptr, &now);
    EXPECT_TRUE(now.ss_flags & SS_DISABLE) << "no hook after uninstall";
  }).join();
  struct sigaction after{};
  ::sigaction(SIGSEGV, nullptr, &after);
  // Uninstalling puts back the saved action and also clears the slot for the one handler, so that
  // a later test can install its own.
  EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
  EXPECT_EQ(CrashHandler::installed(), nullptr);
}

TEST_F(CrashCaptureTest, DumpWithoutACrashListsEveryThreadAndNoException) {
  const std::string dir = folder();
  ::mkdir(dir.c_str(), 0700);
  CrashHandler* handler = CrashHandler::install(dir.c_str(), nullptr, nullptr);
  ASSERT_NE(handler, nullptr);
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&] {
      while (!stop) ::usleep(1000);
    });
  }
  char id[37] = {};
  // Counted while the four workers run, not assumed to be five, because the process may have other
  // threads. The workers are stopped only after the dump, so the number still holds when it is
  // written.
  const size_t expected = currentThreadIds().size();
  EXPECT_TRUE(handler->writeDumpNow(id));
  stop = true;
  for (auto& t : workers) t.join();
  CrashHandler::uninstall(handler);
  MinidumpReader dump(dir + "/" + id + ".dmp");
  ASSERT_TRUE(dump.valid());
  EXPECT_EQ(dump.threads().size(), expected);
  // With no signal behind it the dump carries no exception at all, not an empty one.
  EXPECT_FALSE(dump.exception().has_value());
  for (const auto& t : dump.threads()) EXPECT_NE(dump.context(t).rsp, 0u);
}

namespace {

// What the after-write callback of a sent-signal case does: sends the
// signal as another process would while the report is written, then notes
// that it went on to the end.
struct SentSignal {
  const char* name;
  void (*crash)();
  int signal;
  bool toThread;  // to the crashing thread (tgkill) or to the process (kill)
};
// The handler is installed with no context pointer, so the callback finds its case and its output
// path in globals. Both are filled before the child starts, which then has its own copy.
SentSignal g_sent;
// A fixed array spares the callback any memory allocation while it runs inside a signal handler.
char g_finishedPath[1024];

// A signal sent with tgkill can be taken only by the crashing thread, which is busy in the
// handler. One sent with kill may go to any thread of the process that does not block it.
bool sendingAfterWrite(const char*, const char*, void*, bool succeeded) {
  if (g_sent.toThread) {
    ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), g_sent.signal);
  } else {
    ::kill(::getpid(), g_sent.signal);
  }
  // Getting here is what the test looks for: had the signal ended the process, the file would not
  // exist. Its text also tells whether the dump itself succeeded.
  const int fd = ::open(g_finishedPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    const char* text = succeeded ? "written" : "failed";
    (void)!::write(fd, text, std::strlen(text));
    ::close(fd);
  }
  return true;
}

void PrintTo(const SentSignal& c, std::ostream* out) { *out << c.name; }

class SentSignalTest : public CrashCaptureTest, public ::testing::WithParamInterface<SentSignal> {};

}  // namespace

// A signal sent from outside while a dump is written (a second one, of
// another kind) is no crash of the handler: the report is finished, and the
// process ends after it.
TEST_P(SentSignalTest, ASignalSentDuringTheDumpWaitsUntilTheReportIsDone) {
  const std::string dir = folder();
  ::mkdir(dir.c_str(), 0700);
  g_sent = GetParam();
  const std::string finished = root() + "/finished";
  // Must be done before the child is started, or the callback would have no path to open.
  std::snprintf(g_finishedPath, sizeof g_finishedPath, "%s", finished.c_str());
  const CrashRun run = runChild(dir, [&] {
    for (int sig : CrashHandler::kHandledSignals) ::signal(sig, SIG_DFL);
    if (!CrashHandler::install(dir.c_str(), sendingAfterWrite, nullptr)) ::_exit(90);
    g_sent.crash();
  });
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
  EXPECT_EQ(readTextFile(finished), "written") << "the sent signal ended the process inside the handler";
  EXPECT_EQ(run.dumps.size(), 1u);
}

// In each case the signal sent differs from the one that started the report, and both ways of
// sending are covered.
INSTANTIATE_TEST_SUITE_P(Signals, SentSignalTest,
                         ::testing::Values(SentSignal{"AbortToTheProcessAfterAFault", crashByNullWrite, SIGABRT, false},
                                           SentSignal{"BusErrorToTheProcessAfterAFault", crashByNullWrite, SIGBUS, false},
                                           SentSignal{"FaultToTheThreadAfterAnAbort", crashByAbort, SIGSEGV, true},
                                           SentSignal{"TrapToTheThreadAfterAFault", crashByNullWrite, SIGTRAP, true}),
                         [](const auto& info) { return std::string(info.param.name); });


// Every thread that can answer the snapshot signal does, and the last
// answer wakes the dumping thread: no dump waits out its time-out, not even
// one right after another, while the threads of the first still leave their
// parks.
TEST_F(CrashCaptureTest, BackToBackDumpsHearFromEveryThreadWithoutTheTimeOut) {
  const std::string dir = folder();
  ::mkdir(dir.c_str(), 0700);
  CrashHandler* handler = CrashHandler::install(dir.c_str(), nullptr, nullptr);
  ASSERT_NE(handler, nullptr);
  // Many threads make a lost answer likely to show, and many dumps in a row make a new request
  // meet threads still leaving the previous one.
  constexpr int kIdleThreads = 29, kDumps = 20;
  // Threads that wake often, as a process's workers do.
  std::atomic<bool> stop{false};
  std::vector<std::thread> idle;
  for (int i = 0; i < kIdleThreads; ++i) {
    idle.emplace_back([&] {
      while (!stop) ::usleep(500);
    });
  }
  std::vector<std::string> ids;
  for (int i = 0; i < kDumps; ++i) {
    char id[37] = {};
    ASSERT_TRUE(handler->writeDumpNow(id));
    // Read right after each dump, since the flag speaks of the last one only and a time-out in an
    // earlier round could otherwise go unseen.
    EXPECT_FALSE(handler->lastGatherTimedOut()) << "dump " << i;
    ids.push_back(id);
  }
  stop = true;
  for (auto& t : idle) t.join();
  // The dumps are not examined, only counted on to succeed, so they are removed here.
  for (const auto& id : ids) ::unlink((dir + "/" + id + ".dmp").c_str());
  CrashHandler::uninstall(handler);
}
