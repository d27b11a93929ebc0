// What the shell tests put in place of the crash reporter and the process:
// a crash marker, a waiting report and exit() that only record what was
// asked of them.
#pragma once

#include <functional>
#include <memory>

#include "RellixApp/Source/Shell/KRACrashDetector.h"

namespace rellix::test {

struct Heard {
  bool marker = false;
  int wipedCrashLogs = 0;
  int exits = 0;
  int lastExit = -1;
  bool uploading = false;
  bool hasReport = false;
};

inline KRACrashDetectorEnvironment fakeCrashEnvironment(const std::shared_ptr<Heard>& heard) {
  KRACrashDetectorEnvironment env;
  env.crashMarkerExists = [heard] { return heard->marker; };
  env.clearCrashMarker = [heard] { heard->marker = false; };
  env.hasReportToUpload = [heard](std::function<void(bool)> answer) { answer(heard->hasReport); };
  env.setUploadingEnabled = [heard](bool on) { heard->uploading = on; };
  env.wipeCrashLog = [heard] { ++heard->wipedCrashLogs; };
  env.exitProcess = [heard](int status) {
    ++heard->exits;
    heard->lastExit = status;
  };
  return env;
}

}  // namespace rellix::test
