// The crash marker: a file written when the process dies of a fatal signal,
// so that the next launch can tell a real crash from a launch that was
// killed, signed out or sent away before it became stable. The crash
// reporter's signal handler writes it (installCrashHandler() here stands in
// until the reporter's own capture lands); the launch step reads and clears
// it.
//
// Main thread, except the handler, which runs on the crashing thread and
// uses plain system calls on a path prepared before.
#pragma once

#include <string>

class KRACrashMarker {
 public:
  // <caches>/Tarnwick/crashed
  static std::string markerPath();
  static std::string crashFolder();
  static bool exists();
  static void clear();
  // Writes the marker now (what the handler does), for tests and tools.
  static bool write();
  // Fatal signals (SEGV, BUS, ILL, FPE, ABRT) write the marker and then
  // go on to the action installed before (the default one, or a
  // sanitizer's report). Once per process.
  static void installCrashHandler();
};
