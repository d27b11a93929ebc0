// The crash reporter in the application: the shared controller, pointed at
// the crash-report host of the services in use, started on the main thread
// before the main loop so that a crash at any later point leaves a dump and
// the marker the next launch reads. Nothing is sent until the user agrees
// in the crash alert.
//
// Main thread (the controller itself works on its own queue).
#pragma once

#include <string>

struct KRACrashReportingOptions {
  std::string crashReportHost;   // host:port; empty: the build's
  std::string trustedCAFile;     // a CA the upload trusts besides the system's
};

// Starts the shared controller once per process; later calls do nothing.
void KRAStartCrashReporting(const KRACrashReportingOptions& options);

// Crashes the process on purpose (a write through a null pointer) to try
// the crash path end to end; debug builds only.
[[noreturn]] void KRACrashNow();
