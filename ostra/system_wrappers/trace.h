// The process-wide trace. Add runs on any thread and formats on the caller's
// thread; lines queue in two fixed buffers and the writer thread "Trace"
// hands them to the callback and the trace file.
#pragma once

#include <cstdint>

namespace ostra {

enum TraceLevel {
  kTraceNone = 0x0000,
  kTraceStateInfo = 0x0001,
  kTraceWarning = 0x0002,
  kTraceError = 0x0004,
  kTraceCritical = 0x0008,
  kTraceApiCall = 0x0010,
  kTraceDefault = 0x00ff,
  kTraceModuleCall = 0x0020,
  kTraceMemory = 0x0100,
  kTraceTimer = 0x0200,
  kTraceStream = 0x0400,
  kTraceDebug = 0x0800,
  kTraceDebugInfo = 0x1000,
  kTraceLogInfo = 0x2000,
  kTraceAll = 0xffff
};

enum TraceModule {
  kTraceUndefined = 0,
  kTraceVoice = 0x0001,
  kTraceVideo = 0x0002,
  kTraceUtility = 0x0003,
  kTraceRtpRtcp = 0x0004,
  kTraceTransport = 0x0005,
  kTraceSrtp = 0x0006,
  kTraceAudioCoding = 0x0007,
  kTraceAudioMixS = 0x0008,
  kTraceAudioMixC = 0x0009,
  kTraceFile = 0x000a,
  kTraceAudioProcessing = 0x000b,
  kTraceVideoCoding = 0x0010,
  kTraceVideoMixer = 0x0011,
  kTraceAudioDevice = 0x0012,
  kTraceVideoRenderer = 0x0014,
  kTraceVideoCapture = 0x0015,
  kTraceVideoProcessing = 0x0016
};

// Receives each finished line on the writer thread; the length counts the
// terminating NUL.
class TraceCallback {
 public:
  virtual void Print(TraceLevel level, const char* message, int length) = 0;

 protected:
  virtual ~TraceCallback() = default;
};

class Trace {
 public:
  // Takes a reference, creating the trace with the first one.
  static void CreateTrace();
  // Releases one; the last one deletes the trace.
  static void ReturnTrace();

  static int32_t SetLevelFilter(uint32_t filter);
  static int32_t LevelFilter(uint32_t& filter);

  // -1 without a trace object or when the file cannot be opened.
  static int32_t SetTraceFile(const char* fileName, bool addFileCounter = false);
  static int32_t SetTraceCallback(TraceCallback* callback);

  static void Add(TraceLevel level, TraceModule module, int32_t id, const char* msg, ...)
      __attribute__((format(printf, 4, 5)));
};

}  // namespace ostra
