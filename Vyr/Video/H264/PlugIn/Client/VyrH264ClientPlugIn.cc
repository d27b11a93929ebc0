/*
 * A mutex-guarded count lets several users share one start-up: the first initialisation runs the
 * steps of a table in order, later ones just raise the count, and the last release walks the same
 * table backwards. A step that fails has the finished ones undone and leaves the count at zero, so
 * the next call tries again from the start. Registration with a session stands apart and touches
 * neither lock nor count.
 */
#include "Vyr/Video/H264/PlugIn/Client/VyrH264ClientPlugIn.h"

#include <mutex>

#include "Vyr/Client/VyrClientMediaSession.h"
#include "Vyr/Utils/VyrLog.h"
#include "Vyr/Video/H264/Payload/VyrH264SvcPacketTracker.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264LogCategories.h"

namespace {

// Held through the steps themselves, so a second caller waits until the first start-up has
// succeeded or failed.
std::mutex gLock;
int32_t gReferences = 0;

bool RegisterCategories() {
  static constexpr struct {
    const char* name;
    const char* description;
  } kCategories[] = {
      {kVyrH264SvcPace, "PACE for H264 SVC encoder"},
      {kVyrH264SvcEncoderPlugIn, "Plug-in for encoding H.264 SVC Video"},
      {kVyrH264SvcMatcherStats, "Overall statistics for H.264 Matcher"},
      {kVyrH264SvcMatcherDrop, "Statistics on packets dropped by H.264 Matcher"},
      {kVyrH264SvcBitRate, "Average encoded bit rate"},
      {kVyrH264SvcDecoderPlugIn, "Plug-in for decoding H.264 SVC Video"},
      {kVyrH264SvcDecoderPlugInNack, "NACK messages send by the plug-in for decoding H.264 SVC Video"},
      {kVyrH264SvcEncoderPlugInFrameDrop, "Monitoring frame dropped in the H.264 SVC Video"},
  };
  for (const auto& c : kCategories) {
    if (!VyrLogRegisterCategory(c.name, c.description)) return false;
  }
  return true;
}

// The parts below the plug-ins that need starting: the codec cores start
// with each plug-in, so the payload library and the log are all there is.
struct Step {
  bool (*initialize)();
  void (*uninitialize)();
};
// Order matters: start-up goes down the table, teardown up. A null uninitialize means there is
// nothing to undo.
constexpr Step kSteps[] = {
    {VyrH264SvcPacketTrackerInitialize, nullptr},
    {RegisterCategories, nullptr},
};

}  // namespace

bool VyrH264ClientPlugInInitialize() {
  std::lock_guard<std::mutex> g(gLock);
  if (gReferences > 0) {
    ++gReferences;
    return true;
  }
  size_t done = 0;
  for (; done < sizeof kSteps / sizeof kSteps[0]; ++done) {
    if (!kSteps[done].initialize()) break;
  }
  if (done < sizeof kSteps / sizeof kSteps[0]) {
    // done is the index of the failed step, which is itself not undone: if step 1 fails, just step
    // 0 is visited.
    while (done-- > 0) {
      if (kSteps[done].uninitialize) kSteps[done].uninitialize();
    }
    return false;
  }
  gReferences = 1;
  return true;
}

void VyrH264ClientPlugInUninitialize() {
  std::lock_guard<std::mutex> g(gLock);
  // A release without a matching initialisation is ignored, so the count can't go negative.
  if (gReferences <= 0) return;
  if (--gReferences > 0) return;
  for (size_t i = sizeof kSteps / sizeof kSteps[0]; i-- > 0;) {
    if (kSteps[i].uninitialize) kSteps[i].uninitialize();
  }
}

int32_t VyrH264ClientPlugInReferenceCount() {
  std::lock_guard<std::mutex> g(gLock);
  return gReferences;
}

void VyrH264ClientPlugInRegister(VyrClientMediaSession* session) {
  for (const char* name : {"H264-SVC", "H264"}) {
    VyrClientMediaSessionRegisterEncoderPlugIn(session, name, VyrH264SvcEncoderPlugInGetTable(), nullptr);
    VyrClientMediaSessionRegisterDecoderPlugIn(session, name, VyrH264SvcDecoderPlugInGetTable(), nullptr);
  }
}
