/*
 * Starts and ends the H.263 plug-in library and supplies the function tables through which a media
 * session drives its encoder and decoder. The start runs a fixed list of initializers under a lock
 * and counts references; the last matching end runs their partners in reverse. Registration is a
 * separate step that hands both tables to a session under one codec name, and it does not start
 * the library itself.
 */
#include "Vyr/Video/H263/PlugIn/Client/VyrH263ClientPlugIn.h"

#include <mutex>

#include "Vyr/Client/VyrClientMediaSession.h"
#include "Vyr/RateShaper/VyrRateTracker.h"
#include "Vyr/Sdk/VyrAssert.h"
#include "Vyr/Utils/VyrLog.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263Core.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263DecoderPlugIn.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263EncoderPlugIn.h"

namespace {

// The second tracker is not tried when the first fails.
bool InitializeUtilities() { return VyrRateTrackerInitialize() && VyrFrameRateTrackerInitialize(); }
void UninitializeUtilities() {}
bool InitializeSystem() { return true; }
void UninitializeSystem() {}
bool InitializeEncoderCore() { return VyrH263EncoderCore::IsAvailable(); }
void UninitializeEncoderCore() {}
bool InitializeDecoderCore() { return VyrH263DecoderCore::IsAvailable(); }
void UninitializeDecoderCore() {}
bool InitializeLog() {
  return VyrLogRegisterCategory("VyrH263EncoderPlugIn", "H.263 Client Encoder PlugIn") &&
         VyrLogRegisterCategory("VyrH263DecoderPlugIn", "H.263 Client Decoder PlugIn");
}
void UninitializeLog() {}

// Both pointers must be set: they are called without a null test, which is why a part with nothing
// to undo still has an empty function.
struct InitializerPair {
  bool (*initialize)();
  void (*uninitialize)();
};

// The order matters: parts start from top to bottom and are undone from bottom to top. The count
// below follows the array, so a new pair needs no other change.
constexpr InitializerPair kInitializers[] = {
    {InitializeUtilities, UninitializeUtilities},
    {InitializeSystem, UninitializeSystem},
    {InitializeEncoderCore, UninitializeEncoderCore},
    {InitializeDecoderCore, UninitializeDecoderCore},
    {InitializeLog, UninitializeLog},
};
constexpr size_t kInitializerCount = sizeof(kInitializers) / sizeof(kInitializers[0]);

// Built on first use, which C++ makes thread-safe, so it is ready even if called while other
// static objects are being set up.
std::mutex& LibraryLock() {
  static std::mutex lock;
  return lock;
}
int32_t libraryReferences = 0;  // under LibraryLock()

}  // namespace

const char* VyrH263PayloadTypeGetName(uint32_t payloadType) {
  switch (payloadType) {
    case VYR_H263_PAYLOAD_1996: return "H.263-1996";
    case VYR_H263_PAYLOAD_PLUS: return "H.263+";
  }
  // Must not return, as no value follows it.
  VyrAssertFailed("unknown H.263 payload type", __FILE__, __LINE__);
}

bool VyrH263ClientPlugInInitialize() {
  std::lock_guard<std::mutex> g(LibraryLock());
  // Later callers just add a reference; the initializers run for the first one alone.
  if (libraryReferences > 0) {
    libraryReferences++;
    return true;
  }
  for (size_t i = 0; i < kInitializerCount; ++i) {
    if (!kInitializers[i].initialize()) {
      // Undoes the parts before the failed one: a failure at index 3 ends 2, 1 and 0, but not 3
      // itself. The count stays 0, so a later call tries again from the start.
      for (size_t j = i; j-- > 0;) kInitializers[j].uninitialize();
      return false;
    }
  }
  libraryReferences = 1;
  return true;
}

void VyrH263ClientPlugInUninitialize() {
  std::lock_guard<std::mutex> g(LibraryLock());
  // An end without a start is ignored rather than taking the count below zero.
  if (libraryReferences == 0) return;
  if (--libraryReferences > 0) return;
  for (size_t j = kInitializerCount; j-- > 0;) kInitializers[j].uninitialize();
}

const VyrEncoderPlugIn* VyrH263EncoderPlugInGetTable() {
  // Filled once, on the first call; later calls return the same address, valid for the rest of the
  // program.
  static const VyrEncoderPlugIn table = [] {
    VyrEncoderPlugIn t;
    t.construct = VyrH263EncoderPlugInNew;
    t.destroy = VyrH263EncoderPlugInDelete;
    t.encode = VyrH263EncoderPlugInSendFrame;
    t.setSize = VyrH263EncoderPlugInSetCaptureSize;
    t.setFrameRate = VyrH263EncoderPlugInSetFrameRate;
    t.setTargetBitRate = VyrH263EncoderPlugInSetBitRate;
    t.nominalBitRate = VyrH263EncoderPlugInGetNominalBitRate;
    t.maxBitRate = VyrH263EncoderPlugInGetMaxBitRate;
    t.bitRateRange = VyrH263EncoderPlugInGetBitRateRange;
    t.packetCacheSize = VyrH263EncoderPlugInGetPacketCacheSize;
    t.nackNeeded = VyrH263EncoderPlugInIsIntraNotPending;
    t.requestIntra = [](VyrEncoder* e) { VyrH263EncoderPlugInProcessFir(e); };
    t.enableChanged = [](VyrEncoder*) {};
    t.stop = VyrH263EncoderPlugInStop;
    t.pause = [](VyrEncoder*) {};
    t.resume = [](VyrEncoder*) {};
    // RTX is declined for every format, in line with the decoder table, which has no NACK window.
    t.wantsRtx = [](const VyrClientFormat&) { return false; };
    t.qualityLevel = [](VyrEncoder*) { return uint32_t{0}; };
    t.frameRate = VyrH263EncoderPlugInGetFrameRate;
    // The wrapper converts the result to the uint32_t the table entry returns.
    t.queryCore = [](VyrEncoder* e) { return static_cast<uint32_t>(VyrH263EncoderPlugInQueryCore(e)); };
    t.setCodecOption = VyrH263EncoderPlugInSetCodecOption;
    return t;
  }();
  return &table;
}

const VyrDecoderPlugIn* VyrH263DecoderPlugInGetTable() {
  static const VyrDecoderPlugIn table = [] {
    VyrDecoderPlugIn t;
    t.construct = VyrH263DecoderPlugInNew;
    t.destroy = VyrH263DecoderPlugInDelete;
    t.processPacket = VyrH263DecoderPlugInProcessPacket;
    t.nackWindow = nullptr;  // no retransmission: nothing to track
    t.queryCore = [](VyrDecoder* d) { return static_cast<uint32_t>(VyrH263DecoderPlugInQueryCore(d)); };
    return t;
  }();
  return &table;
}

void VyrH263ClientPlugInRegister(VyrClientMediaSession* session, void* userData) {
  // Both registrations use the same name and pass on the same `userData`.
  VyrClientMediaSessionRegisterEncoderPlugIn(session, VYR_H263_PLUGIN_NAME, VyrH263EncoderPlugInGetTable(), userData);
  VyrClientMediaSessionRegisterDecoderPlugIn(session, VYR_H263_PLUGIN_NAME, VyrH263DecoderPlugInGetTable(), userData);
}
