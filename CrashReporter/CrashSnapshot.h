// What a crash path gathers before the minidump is written: the signal, the
// faulting thread and the registers of every thread of the process. It lives
// in pages reserved at install (CrashHandler), written only on a crash, by
// the crashing thread and (each into its own slot) by the threads it asks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sys/ucontext.h>

namespace kavora_tarnwick {

inline constexpr int kMaxDumpThreads = 512;

enum ThreadSlotState : int32_t { kSlotFree = 0, kSlotRequested = 1, kSlotCaptured = 2 };

struct ThreadSlot {
  int32_t tid;
  std::atomic<int32_t> state;
  bool hasRegisters;
  bool hasFloat;
  greg_t gregs[NGREG];
  uint8_t fpregs[512];
};

// Fixed facts read at install, so the crash path need not ask for them.
struct ProcessFacts {
  char executablePath[1024];
  char osDescription[512];  // "Linux <release> <version> <machine>"
  uint32_t osMajor, osMinor, osBuild;
  uint32_t processorCount;
  int64_t startSeconds;
  // The lowest address of what the kernel put at the top of the main
  // thread's stack at exec (argc, the argument and environment vectors, the
  // auxiliary vector and the strings they point to); 0 when unknown. The
  // main thread's stack is copied only up to here: the environment holds
  // passwords and tokens that no report may carry.
  uint64_t startupBlockStart;
};

struct CrashSnapshot {
  int signal;          // 0 when the dump is not about a signal
  int signalCode;      // si_code
  uint64_t faultAddress;
  int32_t crashingTid;
  uint32_t exceptionFlags;  // si_code, or the uncaught-exception marker
  uint32_t threadCount;
  ThreadSlot threads[kMaxDumpThreads];
};

// Copies the registers of `uc` into `slot`. Async-signal-safe.
void captureRegisters(ThreadSlot& slot, const ucontext_t* uc);

}  // namespace kavora_tarnwick
