// The crash reporter in the application: the shared controller, pointed at
// the crash-report host of the services in use, started on the main thread
// before the main loop so that a crash at any later point leaves a dump and
// the marker the next launch reads. Nothing is sent until the user agrees
// in the crash alert.
//
// Main thread (the controller itself works on its own queue).
#pragma once

#include <functional>
#include <string>

struct TarnwickUploadOutcome;

// Where the user's lines go: none prints them on standard output.
using KRAUserLine = std::function<void(const std::string& line)>;
void KRATellUser(const KRAUserLine& to, const std::string& line);

struct KRACrashReportingOptions {
  std::string crashReportHost;   // host:port; empty: the build's
  std::string trustedCAFile;     // a CA the upload trusts besides the system's
  // What became of a consented report's upload, for the user (any thread).
  KRAUserLine say;   // sent
  KRAUserLine fail;  // not sent
};

// Starts the shared controller once per process; later calls do nothing.
void KRAStartCrashReporting(const KRACrashReportingOptions& options);

// The user's line for an upload's outcome.
std::string KRACrashUploadOutcomeLine(const TarnwickUploadOutcome& outcome);
// The line of a launch without a window that finds a report waiting, whose
// question it cannot ask.
inline constexpr const char* kKRAWaitingCrashReportLine =
    "rellix: a crash report from an earlier run waits for your consent; start rellix with its window to send it or not";
// Whether a report waits for the user's consent; asks the reporter's queue
// and waits for its answer (nothing else runs there before consent).
bool KRACrashReportIsWaiting();

// Crashes the process on purpose (a write through a null pointer) to try
// the crash path end to end; debug builds only.
[[noreturn]] void KRACrashNow();
