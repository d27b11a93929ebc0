// The crash handler: signal handlers for SEGV, BUS, ILL, FPE, TRAP, ABRT and
// SYS on an alternate stack, the other threads' registers gathered by a
// real-time signal into a slot per thread, and the terminate handler for
// uncaught C++ exceptions. Each crash writes a minidump named after a fresh
// UUID into the dump folder, then calls the after-write callback (the Config
// file), restores the previous handlers and raises the signal again.
//
// Made and torn down by the reporter on the controller's queue; one may be
// installed per process. Everything the crash paths touch is reserved at
// install, in pages of its own; the crash paths call only async-signal-safe
// functions.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace kavora_tarnwick {

struct CrashSnapshot;

class CrashHandler {
 public:
  // Called with the folder, the minidump id, the context and whether the
  // minidump was written. Runs inside the signal handler.
  using AfterWriteCallback = bool (*)(const char* folder, const char* minidumpId, void* context, bool succeeded);
  // For an uncaught exception: the callback gets the exception's type name
  // and what() text through these (null otherwise).
  struct ExceptionInfo {
    const char* name;
    const char* reason;
  };

  static constexpr int kHandledSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT, SIGSYS};
  // The exception-flags value of a dump made for an uncaught exception.
  static constexpr uint32_t kUncaughtExceptionFlags = 0xDEADC0DE;

  // Reserves the crash paths' memory and installs the handlers (fails when
  // another handler is installed or memory cannot be had).
  static CrashHandler* install(const char* dumpFolder, AfterWriteCallback afterWrite, void* context);
  // Restores the previous signal actions and terminate handler, frees.
  static void uninstall(CrashHandler* handler);
  static CrashHandler* installed();

  // Gives the calling thread an alternate signal stack (once; a thread with
  // one already keeps it), so that its stack overflow can be reported.
  static void prepareCurrentThread();

  // Writes a dump of the running process now, without a signal; for tests
  // and the benchmark. Answers whether it was written; `idOut` (37 bytes)
  // gets its id.
  bool writeDumpNow(char* idOut);

  const char* dumpFolder() const;
  // Whether the last dump stopped waiting for a thread's registers at the
  // time-out (and asked the tracing helper), rather than being woken by the
  // last answer; for tests and the benchmark.
  bool lastGatherTimedOut() const;
  // While the after-write callback runs for an uncaught exception: its
  // name and reason; otherwise both null.
  static ExceptionInfo currentExceptionInfo();

  struct State;

 private:
  explicit CrashHandler(State* state) : state_(state) {}
  State* state_;
};

// The signal that asks another thread for its registers.
int snapshotSignal();

}  // namespace kavora_tarnwick
