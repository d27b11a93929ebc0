// The crash marker: a file the crash reporter's handler writes when the
// process dies of a crash (KRACrashReporting.h starts it), so that the next
// launch can tell a real crash from a launch that was killed, signed out or
// sent away before it became stable. The launch step reads and clears it.
//
// Main thread.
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
};
