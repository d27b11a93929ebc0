#include "CrashReporter/CrashHandler.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include "CrashReporter/CrashSnapshot.h"
#include "CrashReporter/MinidumpGenerator.h"
#include "CrashReporter/SignalSafe.h"
#include "Platform/Dispatch/ThreadStart.h"

namespace kavora_tarnwick {

namespace {
constexpr int kSignalCount = sizeof(CrashHandler::kHandledSignals) / sizeof(int);
// How long the crashing thread waits for the others' registers, and how long
// a parked thread waits before giving up on a dump that never finished.
constexpr int64_t kGatherTimeoutNanos = 500 * 1000000LL;
constexpr int64_t kParkTimeoutSeconds = 30;
constexpr size_t kAltStackBytes = 64 * 1024;
}  // namespace

struct CrashHandler::State {
  char folder[1024];
  AfterWriteCallback afterWrite;
  void* context;
  struct sigaction previous[kSignalCount];
  struct sigaction previousSnapshot;
  std::terminate_handler previousTerminate;
  std::atomic<int32_t> crashingTid;
  // The dumps so far, and the last one whose threads were released (the
  // futex word the parked threads wait on). Numbered, so that a thread
  // still leaving its park after one dump does not park again when the
  // next begins, and wait out that dump's time-out.
  std::atomic<int32_t> dumpNumber;
  std::atomic<int32_t> released;
  // Set once the thread slots are listed: a snapshot signal's handler reads
  // the slots only after it, since the signal itself orders nothing for the
  // memory model.
  std::atomic<int32_t> listed;
  // Futex word: the threads asked for their registers that have not
  // answered yet; the last to answer wakes the dumping thread.
  std::atomic<int32_t> unanswered;
  bool gatherTimedOut;  // the last gather ended by its time-out
  char exceptionName[256];
  char exceptionReason[256];
  bool inException;
  char dumpId[40];
  char dumpPath[1200];
  alignas(8) char dirents[16384];
  ProcessFacts facts;
  CrashSnapshot snapshot;
  GeneratorScratch scratch;
  size_t mappedBytes;
  // Shared with the tracing helper process, which writes here what it read.
  struct TracedRegisters {
    int32_t tid;
    int32_t ok;
    user_regs_struct regs;
    user_fpregs_struct fpregs;
  } * traced;
  size_t tracedCount;
};

void captureRegisters(ThreadSlot& slot, const ucontext_t* uc) {
  std::memcpy(slot.gregs, uc->uc_mcontext.gregs, sizeof slot.gregs);
  slot.hasRegisters = true;
  slot.hasFloat = uc->uc_mcontext.fpregs != nullptr;
  if (slot.hasFloat) std::memcpy(slot.fpregs, uc->uc_mcontext.fpregs, sizeof slot.fpregs);
}

int snapshotSignal() { return SIGRTMIN + 3; }

namespace {

// The registration: one pointer in a page of its own, read-only while a
// handler is installed, so a stray write cannot redirect the crash path.
CrashHandler** registrationPage() {
  static CrashHandler** page = [] {
    void* p = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<CrashHandler**>(p);
  }();
  return page;
}

bool setRegistration(CrashHandler* handler) {
  CrashHandler** page = registrationPage();
  if (!page || ::mprotect(page, 4096, PROT_READ | PROT_WRITE) != 0) return false;
  *page = handler;
  return handler ? ::mprotect(page, 4096, PROT_READ) == 0 : true;
}

CrashHandler::State* g_state = nullptr;  // set with the registration, read by the signal paths

void futexWait(std::atomic<int32_t>* word, int32_t value, int64_t seconds) {
  timespec ts{static_cast<time_t>(seconds), 0};
  ::syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAIT, value, &ts, nullptr, 0);
}

void futexWakeAll(std::atomic<int32_t>* word) {
  ::syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

void napNanos(long nanos) {
  timespec ts{0, nanos};
  ::nanosleep(&ts, nullptr);
}

void restoreActions(CrashHandler::State* s) {
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(CrashHandler::kHandledSignals[i], &s->previous[i], nullptr);
}

// Lists /proc/self/task into the snapshot's slots.
void listThreads(CrashHandler::State* s) {
  CrashSnapshot& snap = s->snapshot;
  s->listed.store(0, std::memory_order_relaxed);
  snap.threadCount = 0;
  const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd < 0) return;
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, s->dirents, sizeof s->dirents);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      auto* d = reinterpret_cast<struct dirent64*>(s->dirents + off);
      off += d->d_reclen;
      if (d->d_name[0] < '0' || d->d_name[0] > '9' || snap.threadCount >= kMaxDumpThreads) continue;
      ThreadSlot& slot = snap.threads[snap.threadCount++];
      slot.tid = std::atoi(d->d_name);
      slot.hasRegisters = false;
      slot.hasFloat = false;
      slot.state.store(kSlotFree, std::memory_order_relaxed);
    }
  }
  ::syscall(SYS_close, fd);
  s->listed.store(1, std::memory_order_release);
}

// Asks every other thread for its registers; they park until released.
// The dumping thread sleeps on one futex until the last of them answered
// (or the time-out passed), instead of polling their slots.
void gatherThreads(CrashHandler::State* s, const ucontext_t* uc) {
  CrashSnapshot& snap = s->snapshot;
  const int32_t self = safeGettid();
  const pid_t pid = ::getpid();
  s->unanswered.store(0, std::memory_order_relaxed);
  for (uint32_t i = 0; i < snap.threadCount; ++i) {
    ThreadSlot& slot = snap.threads[i];
    if (slot.tid == self) {
      captureRegisters(slot, uc);
      continue;
    }
    slot.state.store(kSlotRequested, std::memory_order_release);
    // Counted before the signal goes, so that an early answer cannot take
    // the count below what is still owed.
    s->unanswered.fetch_add(1, std::memory_order_acq_rel);
    if (::syscall(SYS_tgkill, pid, slot.tid, snapshotSignal()) != 0) {
      s->unanswered.fetch_sub(1, std::memory_order_acq_rel);
    }
  }
  const int64_t deadline = safeMonotonicNanos() + kGatherTimeoutNanos;
  s->gatherTimedOut = false;
  for (;;) {
    const int32_t left = s->unanswered.load(std::memory_order_acquire);
    if (left <= 0) break;
    const int64_t remaining = deadline - safeMonotonicNanos();
    if (remaining <= 0) {
      s->gatherTimedOut = true;
      break;
    }
    timespec ts{static_cast<time_t>(remaining / 1000000000), static_cast<long>(remaining % 1000000000)};
    // Returns at once when an answer changed the count since it was read.
    ::syscall(SYS_futex, reinterpret_cast<int32_t*>(&s->unanswered), FUTEX_WAIT_PRIVATE, left, &ts, nullptr, 0);
  }
}

// The fallback for threads that did not answer the signal (they block it, or
// are stopped): a helper process, allowed to trace this one, reads their
// registers by ptrace into shared pages. Raw system calls only: a clone
// without the library's fork handlers.
void traceSilentThreads(CrashHandler::State* s) {
  CrashSnapshot& snap = s->snapshot;
  size_t n = 0;
  for (uint32_t i = 0; i < snap.threadCount && n < s->tracedCount; ++i) {
    if (snap.threads[i].state.load(std::memory_order_acquire) != kSlotRequested) continue;
    s->traced[n].tid = snap.threads[i].tid;
    s->traced[n].ok = 0;
    ++n;
  }
  if (n == 0) return;
  const long child = ::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr);
  if (child < 0) return;
  if (child == 0) {
    for (size_t k = 0; k < n; ++k) {
      const pid_t tid = s->traced[k].tid;
      if (::syscall(SYS_ptrace, PTRACE_SEIZE, tid, nullptr, nullptr) != 0) continue;
      if (::syscall(SYS_ptrace, PTRACE_INTERRUPT, tid, nullptr, nullptr) == 0) {
        int status = 0;
        ::syscall(SYS_wait4, tid, &status, __WALL, nullptr);
        if (::syscall(SYS_ptrace, PTRACE_GETREGS, tid, nullptr, &s->traced[k].regs) == 0) {
          ::syscall(SYS_ptrace, PTRACE_GETFPREGS, tid, nullptr, &s->traced[k].fpregs);
          s->traced[k].ok = 1;
        }
      }
      ::syscall(SYS_ptrace, PTRACE_DETACH, tid, nullptr, nullptr);
    }
    ::syscall(SYS_exit, 0);
  }
  // Yama lets only an ancestor trace: this process names its helper.
  ::syscall(SYS_prctl, PR_SET_PTRACER, child, 0, 0, 0);
  int status = 0;
  ::syscall(SYS_wait4, child, &status, __WALL, nullptr);
  ::syscall(SYS_prctl, PR_SET_PTRACER, 0, 0, 0, 0);
  for (size_t k = 0; k < n; ++k) {
    if (!s->traced[k].ok) continue;
    for (uint32_t i = 0; i < snap.threadCount; ++i) {
      ThreadSlot& slot = snap.threads[i];
      if (slot.tid != s->traced[k].tid) continue;
      const user_regs_struct& r = s->traced[k].regs;
      greg_t* g = slot.gregs;
      g[REG_R8] = static_cast<greg_t>(r.r8), g[REG_R9] = static_cast<greg_t>(r.r9);
      g[REG_R10] = static_cast<greg_t>(r.r10), g[REG_R11] = static_cast<greg_t>(r.r11);
      g[REG_R12] = static_cast<greg_t>(r.r12), g[REG_R13] = static_cast<greg_t>(r.r13);
      g[REG_R14] = static_cast<greg_t>(r.r14), g[REG_R15] = static_cast<greg_t>(r.r15);
      g[REG_RDI] = static_cast<greg_t>(r.rdi), g[REG_RSI] = static_cast<greg_t>(r.rsi);
      g[REG_RBP] = static_cast<greg_t>(r.rbp), g[REG_RBX] = static_cast<greg_t>(r.rbx);
      g[REG_RDX] = static_cast<greg_t>(r.rdx), g[REG_RAX] = static_cast<greg_t>(r.rax);
      g[REG_RCX] = static_cast<greg_t>(r.rcx), g[REG_RSP] = static_cast<greg_t>(r.rsp);
      g[REG_RIP] = static_cast<greg_t>(r.rip), g[REG_EFL] = static_cast<greg_t>(r.eflags);
      g[REG_CSGSFS] = static_cast<greg_t>((r.cs & 0xFFFF) | ((r.gs & 0xFFFF) << 16) | ((r.fs & 0xFFFF) << 32));
      std::memcpy(slot.fpregs, &s->traced[k].fpregs, sizeof slot.fpregs);
      slot.hasRegisters = true;
      slot.hasFloat = true;
      slot.state.store(kSlotCaptured, std::memory_order_release);
    }
  }
}

void releaseThreads(CrashHandler::State* s) {
  s->released.store(s->dumpNumber.load(std::memory_order_relaxed), std::memory_order_release);
  ::syscall(SYS_futex, reinterpret_cast<int32_t*>(&s->released), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

// The shared crash path: snapshot, minidump, after-write callback.
bool dumpProcess(CrashHandler::State* s, const ucontext_t* uc, int sig, int code, uint64_t address, uint32_t flags) {
  CrashSnapshot& snap = s->snapshot;
  s->dumpNumber.fetch_add(1, std::memory_order_acq_rel);
  snap.signal = sig;
  snap.signalCode = code;
  snap.faultAddress = address;
  snap.crashingTid = safeGettid();
  snap.exceptionFlags = flags;
  listThreads(s);
  gatherThreads(s, uc);
  traceSilentThreads(s);
  bool written = false;
  if (s->folder[0] && safeUUID(s->dumpId)) {
    size_t len = 0;
    s->dumpPath[0] = 0;
    safeAppend(s->dumpPath, &len, sizeof s->dumpPath, s->folder);
    if (len && s->dumpPath[len - 1] != '/') safeAppend(s->dumpPath, &len, sizeof s->dumpPath, "/");
    safeAppend(s->dumpPath, &len, sizeof s->dumpPath, s->dumpId);
    safeAppend(s->dumpPath, &len, sizeof s->dumpPath, ".dmp");
    MinidumpGenerator generator(snap, s->facts, s->scratch);
    written = generator.write(s->dumpPath);
  }
  if (s->afterWrite) s->afterWrite(s->folder, s->dumpId, s->context, written);
  releaseThreads(s);
  return written;
}

// The handled signals, blocked while a dump is written: one sent from
// outside meanwhile (a kill from another process) waits until the dump is
// done instead of being taken for a crash of the handler itself. A fault of
// the handler still ends the process, since the kernel takes a fault that
// is blocked as fatal.
void crashSignalMask(sigset_t* set) {
  sigemptyset(set);
  for (int sig : CrashHandler::kHandledSignals) sigaddset(set, sig);
}

bool isFaultSignal(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP;
}

void crashSignalHandler(int sig, siginfo_t* info, void* ucv) {
  const int savedErrno = errno;
  CrashHandler::State* s = g_state;
  auto* uc = static_cast<ucontext_t*>(ucv);
  const int32_t self = safeGettid();
  int32_t expected = 0;
  if (!s) {
    ::signal(sig, SIG_DFL);
  } else if (s->crashingTid.compare_exchange_strong(expected, self)) {
    const uint64_t address = isFaultSignal(sig) ? reinterpret_cast<uint64_t>(info->si_addr)
                                                : static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
    dumpProcess(s, uc, sig, info->si_code, address, static_cast<uint32_t>(info->si_code));
    restoreActions(s);
  } else if (expected == self) {
    // A crash inside this handler (or the abort after an uncaught exception
    // was already reported): hand the signal to the previous handlers.
    restoreActions(s);
  } else {
    // Another thread is writing the dump; the process ends when it is done.
    for (;;) napNanos(100000000);
  }
  // A fault repeats when the instruction runs again; a sent signal is sent
  // once more, to be delivered once this handler returns.
  // A breakpoint trap has already moved past its instruction, so it too is
  // sent again rather than repeated.
  if (info->si_code <= 0 || !isFaultSignal(sig) || sig == SIGTRAP) ::syscall(SYS_tgkill, ::getpid(), self, sig);
  errno = savedErrno;
}

void snapshotSignalHandler(int, siginfo_t*, void* ucv) {
  const int savedErrno = errno;
  CrashHandler::State* s = g_state;
  if (s && s->crashingTid.load(std::memory_order_acquire) != 0 && s->listed.load(std::memory_order_acquire) != 0) {
    const int32_t self = safeGettid();
    for (uint32_t i = 0; i < s->snapshot.threadCount; ++i) {
      ThreadSlot& slot = s->snapshot.threads[i];
      if (slot.tid != self || slot.state.load(std::memory_order_acquire) != kSlotRequested) continue;
      const int32_t dump = s->dumpNumber.load(std::memory_order_acquire);
      captureRegisters(slot, static_cast<ucontext_t*>(ucv));
      slot.state.store(kSlotCaptured, std::memory_order_release);
      if (s->unanswered.fetch_sub(1, std::memory_order_acq_rel) == 1) futexWakeAll(&s->unanswered);
      // Parked so that its stack stays as captured while it is written.
      for (int32_t r; (r = s->released.load(std::memory_order_acquire)) - dump < 0;) futexWait(&s->released, r, kParkTimeoutSeconds);
      break;
    }
  }
  errno = savedErrno;
}

void terminateHandler() {
  CrashHandler::State* s = g_state;
  if (s) {
    int32_t expected = 0;
    const int32_t self = safeGettid();
    if (s->crashingTid.compare_exchange_strong(expected, self)) {
      s->exceptionName[0] = s->exceptionReason[0] = 0;
      if (std::type_info* type = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        safeStrlcpy(s->exceptionName, status == 0 && demangled ? demangled : type->name(), sizeof s->exceptionName);
        std::free(demangled);
        try {
          std::rethrow_exception(std::current_exception());
        } catch (const std::exception& e) {
          safeStrlcpy(s->exceptionReason, e.what(), sizeof s->exceptionReason);
        } catch (...) {
        }
      }
      s->inException = true;
      sigset_t blocked, previousMask;
      crashSignalMask(&blocked);
      ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
      ucontext_t uc;
      ::getcontext(&uc);
      dumpProcess(s, &uc, SIGABRT, 0, static_cast<uint64_t>(uc.uc_mcontext.gregs[REG_RIP]),
                  CrashHandler::kUncaughtExceptionFlags);
      s->inException = false;
      // The abort that follows is this same crash: it must not give a
      // second report, so it goes to the previous handlers.
      restoreActions(s);
      ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    }
    if (s->previousTerminate) s->previousTerminate();
  }
  std::abort();
}

struct AltStack {
  void* base = nullptr;
  ~AltStack() {
    if (!base) return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == static_cast<char*>(base) + 4096) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
    }
    ::munmap(base, kAltStackBytes + 4096);
  }
};

// From /proc/self/stat: the lowest of the start-up block's start (field
// 28), the arguments' start (48) and the environment's start (50); 0 when
// the file cannot be read.
uint64_t readStartupBlockStart() {
  char text[4096];
  const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = 0;
  // The command name (field 2) may hold spaces and parentheses: the fields
  // are counted from the last ')', which is followed by field 3.
  const char* p = nullptr;
  for (const char* q = text; *q; ++q) {
    if (*q == ')') p = q;
  }
  if (!p) return 0;
  constexpr int kStartStackField = 28, kArgStartField = 48, kEnvStartField = 50;
  uint64_t lowest = 0;
  int field = 2;
  for (++p; *p && field < kEnvStartField;) {
    while (*p == ' ') ++p;
    ++field;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint64_t>(*p++ - '0');
    while (*p && *p != ' ') ++p;
    if ((field == kStartStackField || field == kArgStartField || field == kEnvStartField) && v && (!lowest || v < lowest)) {
      lowest = v;
    }
  }
  return lowest;
}

void readFacts(ProcessFacts& f) {
  const ssize_t n = ::readlink("/proc/self/exe", f.executablePath, sizeof f.executablePath - 1);
  f.executablePath[n > 0 ? n : 0] = 0;
  utsname u{};
  if (::uname(&u) == 0) {
    size_t len = 0;
    safeAppend(f.osDescription, &len, sizeof f.osDescription, u.sysname);
    for (const char* part : {u.release, u.version, u.machine}) {
      safeAppend(f.osDescription, &len, sizeof f.osDescription, " ");
      safeAppend(f.osDescription, &len, sizeof f.osDescription, part);
    }
    uint32_t* numbers[] = {&f.osMajor, &f.osMinor, &f.osBuild};
    const char* p = u.release;
    for (uint32_t* out : numbers) {
      while (*p && (*p < '0' || *p > '9')) ++p;
      uint32_t v = 0;
      while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint32_t>(*p++ - '0');
      *out = v;
    }
  }
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  f.processorCount = cpus > 0 ? static_cast<uint32_t>(cpus) : 1;
  f.startSeconds = safeWallSeconds();
  f.startupBlockStart = readStartupBlockStart();
}

}  // namespace

CrashHandler* CrashHandler::installed() {
  CrashHandler** page = registrationPage();
  return page ? *page : nullptr;
}

void CrashHandler::prepareCurrentThread() {
  thread_local AltStack altStack;
  if (altStack.base) return;
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  // A guard page below the stack, so a handler overflowing it faults.
  void* p = ::mmap(nullptr, kAltStackBytes + 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  ::mprotect(p, 4096, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(p) + 4096;
  stack.ss_size = kAltStackBytes;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(p, kAltStackBytes + 4096);
    return;
  }
  altStack.base = p;
}

CrashHandler* CrashHandler::install(const char* dumpFolder, AfterWriteCallback afterWrite, void* context) {
  if (installed()) return nullptr;
  const size_t bytes = (sizeof(State) + sizeof(CrashHandler) + 4095) & ~size_t{4095};
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* state = static_cast<State*>(p);
  state->mappedBytes = bytes;
  safeStrlcpy(state->folder, dumpFolder ? dumpFolder : "", sizeof state->folder);
  state->afterWrite = afterWrite;
  state->context = context;
  readFacts(state->facts);
  state->tracedCount = 64;
  void* shared = ::mmap(nullptr, state->tracedCount * sizeof(State::TracedRegisters), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    ::munmap(p, bytes);
    return nullptr;
  }
  state->traced = static_cast<State::TracedRegisters*>(shared);
  auto* handler = new (static_cast<char*>(p) + sizeof(State)) CrashHandler(state);
  if (!setRegistration(handler)) {
    ::munmap(p, bytes);
    return nullptr;
  }
  g_state = state;
  prepareCurrentThread();
  plat::setThreadStartHook(&CrashHandler::prepareCurrentThread);

  struct sigaction snapshot{};
  snapshot.sa_sigaction = snapshotSignalHandler;
  snapshot.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&snapshot.sa_mask);
  ::sigaction(snapshotSignal(), &snapshot, &state->previousSnapshot);
  struct sigaction action{};
  action.sa_sigaction = crashSignalHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  crashSignalMask(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kHandledSignals[i], &action, &state->previous[i]);
  state->previousTerminate = std::set_terminate(terminateHandler);
  return handler;
}

void CrashHandler::uninstall(CrashHandler* handler) {
  if (!handler || installed() != handler) return;
  State* s = handler->state_;
  plat::setThreadStartHook(nullptr);
  std::set_terminate(s->previousTerminate);
  restoreActions(s);
  ::sigaction(snapshotSignal(), &s->previousSnapshot, nullptr);
  setRegistration(nullptr);
  g_state = nullptr;
  ::munmap(s->traced, s->tracedCount * sizeof(State::TracedRegisters));
  ::munmap(s, s->mappedBytes);
}

bool CrashHandler::writeDumpNow(char* idOut) {
  State* s = state_;
  int32_t expected = 0;
  if (!s->crashingTid.compare_exchange_strong(expected, safeGettid())) return false;
  ucontext_t uc;
  ::getcontext(&uc);
  const bool written = dumpProcess(s, &uc, 0, 0, 0, 0);
  if (idOut) safeStrlcpy(idOut, s->dumpId, 37);
  s->crashingTid.store(0);
  return written;
}

const char* CrashHandler::dumpFolder() const { return state_->folder; }

bool CrashHandler::lastGatherTimedOut() const { return state_->gatherTimedOut; }

CrashHandler::ExceptionInfo CrashHandler::currentExceptionInfo() {
  const State* s = g_state;
  if (!s || !s->inException) return {nullptr, nullptr};
  return {s->exceptionName, s->exceptionReason};
}

}  // namespace kavora_tarnwick
