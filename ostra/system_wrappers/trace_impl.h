// The trace object behind ostra::Trace. Add runs on any thread (array lock);
// the writer thread writes out under the interface lock, which SetTraceFile
// and SetTraceCallback take too.
#pragma once

#include <atomic>
#include <cstdint>

#include "ostra/system_wrappers/trace.h"

namespace ostra {

class CriticalSectionWrapper;
class EventWrapper;
class FileWrapper;
class ThreadWrapper;

constexpr int kTraceMaxQueue = 2000;
constexpr int kTraceMaxMessageSize = 256;
// Level label, time, module and thread columns.
constexpr int kTracePrefixLength = 71;

class TraceImpl {
 public:
  TraceImpl();
  ~TraceImpl();
  TraceImpl(const TraceImpl&) = delete;
  TraceImpl& operator=(const TraceImpl&) = delete;

  int32_t SetTraceFileImpl(const char* fileName, bool addFileCounter);
  int32_t SetTraceCallbackImpl(TraceCallback* callback);
  void AddImpl(TraceLevel level, TraceModule module, int32_t id, const char* msg);

  // Pieces of a line, each writing its fixed-width column; -1 drops the line.
  static int32_t AddLevel(char* szMessage, TraceLevel level);
  int32_t AddTime(char* traceMessage, TraceLevel level);
  static int32_t AddModuleAndId(char* traceMessage, TraceModule module, int32_t id);
  static int32_t AddThreadId(char* traceMessage);

  // The numbered file names: the first from a plain name, the next from a
  // numbered one.
  static bool CreateFileName(const char* fileNameUTF8, char* fileNameWithCounterUTF8, uint32_t newCount);
  static bool UpdateFileName(const char* fileNameUTF8, char* fileNameWithCounterUTF8, uint32_t newCount);

 private:
  static bool Run(void* obj);
  bool Process();
  void AddMessageToList(const char* traceMessage, uint16_t length, TraceLevel level);
  void WriteToFile();
  void AddBuildHeader();

  CriticalSectionWrapper* critsectInterface_;
  CriticalSectionWrapper* critsectArray_;
  TraceCallback* callback_ = nullptr;
  uint32_t rowCountText_ = 0;
  uint32_t fileCountText_ = 0;
  FileWrapper* traceFile_;
  ThreadWrapper* thread_;
  EventWrapper* event_;
  // Whether a consumer exists: the queue's overflow rule reads it under the
  // array lock while the interface lock guards the consumers themselves.
  std::atomic<bool> hasConsumer_{false};

  char* messageQueue_[2][kTraceMaxQueue];
  uint16_t messageLength_[2][kTraceMaxQueue];
  TraceLevel level_[2][kTraceMaxQueue];
  uint16_t nextFreeIdx_[2] = {0, 0};
  int activeQueue_ = 0;

  uint32_t prevAPITickCount_ = 0;
  uint32_t prevTickCount_ = 0;
  bool havePrevAPI_ = false;
  bool havePrev_ = false;
};

}  // namespace ostra
