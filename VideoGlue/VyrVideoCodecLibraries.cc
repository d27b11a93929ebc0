#include "VideoGlue/VyrVideoCodecLibraries.h"

#include <cstdlib>
#include <mutex>

#include "Vyr/Video/H263/PlugIn/Client/VyrH263ClientPlugIn.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264ClientPlugIn.h"
#include "VideoGlue/VyrVideoCodecPlugIns.h"

namespace corvid {

namespace {

constexpr const char* kH264SvcName = "H264-SVC";
constexpr const char* kH264Name = "H264";

std::mutex& StartLock() {
  static std::mutex lock;
  return lock;
}
bool h264Started = false;  // under StartLock()
bool h263Started = false;  // under StartLock()

void StopH264AtExit() { VyrH264ClientPlugInUninitialize(); }
void StopH263AtExit() { VyrH263ClientPlugInUninitialize(); }

bool StartH264Locked() {
  if (h264Started) return true;
  if (!VyrH264ClientPlugInInitialize()) return false;
  h264Started = true;
  std::atexit(StopH264AtExit);
  // Both names share the one SVC encoder and decoder: plain H.264 is the
  // stream of a single layer.
  for (const char* name : {kH264SvcName, kH264Name}) {
    VyrVideoCodecPlugInsAdd(
        {name, VyrH264SvcDecoderPlugInGetTable(), nullptr, VyrH264SvcEncoderPlugInGetTable(), nullptr});
  }
  return true;
}

bool StartH263Locked() {
  if (h263Started) return true;
  if (!VyrH263ClientPlugInInitialize()) return false;
  h263Started = true;
  std::atexit(StopH263AtExit);
  VyrVideoCodecPlugInsAdd(
      {VYR_H263_PLUGIN_NAME, VyrH263DecoderPlugInGetTable(), nullptr, VyrH263EncoderPlugInGetTable(), nullptr});
  return true;
}

}  // namespace

bool VyrVideoCodecLibrariesStart() {
  std::lock_guard<std::mutex> g(StartLock());
  const bool h264 = StartH264Locked();
  const bool h263 = StartH263Locked();
  return h264 && h263;
}

}  // namespace corvid
