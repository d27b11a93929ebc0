/*
 * Collects trace lines from any thread and has one writer thread pass them to a file, a callback
 * or both. Trace::Add takes a counted reference to the shared instance and formats the text;
 * AddImpl puts the fixed columns before it and queues the line. Two queues alternate: callers fill
 * the active one under critsectArray_, while WriteToFile swaps them and empties the other under
 * critsectInterface_, which also guards the file and the callback. With neither a file nor a
 * callback set, lines wait in the queue. Without CreateTrace there is no instance and Add does
 * nothing.
 */
#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/event_wrapper.h"
#include "ostra/system_wrappers/file_wrapper.h"
#include "ostra/system_wrappers/sleep.h"
#include "ostra/system_wrappers/thread_wrapper.h"
#include "ostra/system_wrappers/trace_impl.h"

namespace ostra {
namespace {

constexpr uint32_t kMaxRows = 100000;

std::atomic<uint32_t> levelFilter{kTraceDefault};

// The process-wide lock of the instance and its count: made on first use,
// never freed, so that it outlives every holder.
CriticalSectionWrapper& InstanceLock() {
  static CriticalSectionWrapper* const lock = CriticalSectionWrapper::CreateCriticalSection();
  return *lock;
}
TraceImpl* instance = nullptr;
long referenceCount = 0;

enum CountOperation { kAddRef, kRelease, kAddRefNoCreate };

TraceImpl* GetInstance(CountOperation operation, TraceLevel level = kTraceAll) {
  // Most lines are filtered out: answer them before taking the lock.
  if (operation == kAddRefNoCreate && level != kTraceAll && (level & levelFilter.load()) == 0) return nullptr;
  CriticalSectionScoped lock(InstanceLock());
  switch (operation) {
    case kAddRefNoCreate:
      // No instance is made for a look-up, so tracing before CreateTrace or after the last release
      // has no effect.
      if (referenceCount == 0) return nullptr;
      ++referenceCount;
      return instance;
    case kAddRef:
      if (++referenceCount == 1) instance = new TraceImpl();
      return instance;
    case kRelease:
      if (--referenceCount == 0) {
        // instance is cleared while the lock is still held, so look-ups during the delete find
        // nothing and a new CreateTrace can build a fresh one.
        TraceImpl* old = instance;
        instance = nullptr;
        // The writer thread may be tracing its own end: let it finish.
        InstanceLock().Leave();
        delete old;
        // Taken again because the scoped lock leaves it on return.
        InstanceLock().Enter();
      }
      return nullptr;
  }
  return nullptr;
}

// Releases the reference of a no-create look-up.
class InstanceHold {
 public:
  explicit InstanceHold(TraceLevel level = kTraceAll) : trace_(GetInstance(kAddRefNoCreate, level)) {}
  // If the last ReturnTrace came while this reference was held, the instance is deleted here, on
  // the caller's thread.
  ~InstanceHold() {
    if (trace_ != nullptr) GetInstance(kRelease);
  }
  TraceImpl* get() const { return trace_; }

 private:
  TraceImpl* trace_;
};

const char* LevelLabel(TraceLevel level) {
  switch (level) {
    case kTraceStateInfo: return "STATEINFO ; ";
    case kTraceWarning: return "WARNING   ; ";
    case kTraceError: return "ERROR     ; ";
    case kTraceCritical: return "CRITICAL  ; ";
    case kTraceApiCall: return "APICALL   ; ";
    case kTraceModuleCall: return "MODULECALL; ";
    case kTraceMemory: return "MEMORY    ; ";
    case kTraceTimer: return "TIMER     ; ";
    case kTraceStream: return "STREAM    ; ";
    case kTraceDebug: return "DEBUG     ; ";
    case kTraceDebugInfo: return "DEBUGINFO ; ";
    case kTraceLogInfo: return "            ";
    default: return "";
  }
}

// No label may exceed 12 characters: AddModuleAndId pads to 12 and copies a fixed 25 bytes, so a
// longer one would cut off the id. Null stands for a module without a label.
const char* ModuleLabel(TraceModule module) {
  switch (module) {
    case kTraceVoice: return "VOICE";
    case kTraceVideo: return "VIDEO";
    case kTraceUtility: return "UTILITY";
    case kTraceRtpRtcp: return "RTP/RTCP";
    case kTraceTransport: return "TRANSPORT";
    case kTraceSrtp: return "SRTP";
    case kTraceAudioCoding: return "AUDIO CODING";
    case kTraceAudioMixS: return "AUDIO MIX/S";
    case kTraceAudioMixC: return "AUDIO MIX/C";
    case kTraceFile: return "FILE";
    case kTraceAudioProcessing: return "AUDIO PROC";
    case kTraceVideoCoding: return "VIDEO CODING";
    case kTraceVideoMixer: return "VIDEO MIX";
    case kTraceAudioDevice: return "AUDIO DEVICE";
    case kTraceVideoRenderer: return "VIDEO RENDER";
    case kTraceVideoCapture: return "VIDEO CAPTUR";
    case kTraceVideoProcessing: return "VIDEO PROC";
    default: return nullptr;
  }
}

}  // namespace

TraceImpl::TraceImpl()
    : critsectInterface_(CriticalSectionWrapper::CreateCriticalSection()),
      critsectArray_(CriticalSectionWrapper::CreateCriticalSection()),
      traceFile_(FileWrapper::Create()),
      thread_(ThreadWrapper::CreateThread(TraceImpl::Run, this, kHighestPriority, "Trace")),
      event_(EventWrapper::Create()) {
  // Every buffer is made here: no line allocates.
  for (int m = 0; m < 2; ++m) {
    for (int n = 0; n < kTraceMaxQueue; ++n) {
      messageQueue_[m][n] = new char[kTraceMaxMessageSize];
      messageLength_[m][n] = 0;
      level_[m][n] = kTraceNone;
    }
  }
  unsigned int id = 0;
  // Started last, since the thread goes straight into Process and from there to the event and the
  // buffers.
  thread_->Start(id);
}

TraceImpl::~TraceImpl() {
  // The first signal and the short sleep give the writer a chance to empty the queue. After
  // SetNotAlive the second signal cuts short a wait of up to 1 s, so that Stop need not sit it
  // out.
  event_->Set();
  SleepMs(10);
  thread_->SetNotAlive();
  event_->Set();
  thread_->Stop();
  {
    CriticalSectionScoped lock(critsectInterface_);
    traceFile_->Flush();
    traceFile_->CloseFile();
  }
  delete thread_;
  delete event_;
  delete traceFile_;
  delete critsectArray_;
  delete critsectInterface_;
  for (int m = 0; m < 2; ++m) {
    for (int n = 0; n < kTraceMaxQueue; ++n) delete[] messageQueue_[m][n];
  }
}

int32_t TraceImpl::AddLevel(char* szMessage, TraceLevel level) {
  const char* label = LevelLabel(level);
  const size_t length = strlen(label);
  memcpy(szMessage, label, length);
  return static_cast<int32_t>(length);
}

// Returns 22, or -1 when the time cannot be read. The caller holds critsectArray_, since the
// previous times are updated here.
int32_t TraceImpl::AddTime(char* traceMessage, TraceLevel level) {
  timeval systemTimeHighRes;
  if (gettimeofday(&systemTimeHighRes, nullptr) == -1) return -1;
  tm local;
  if (localtime_r(&systemTimeHighRes.tv_sec, &local) == nullptr) return -1;
  const uint32_t ms = static_cast<uint32_t>(systemTimeHighRes.tv_usec / 1000);
  uint32_t* previous = level == kTraceApiCall ? &prevAPITickCount_ : &prevTickCount_;
  bool* havePrevious = level == kTraceApiCall ? &havePrevAPI_ : &havePrev_;
  uint32_t delta = *havePrevious ? ms - *previous : 0;
  // A negative difference wraps to a huge unsigned value.
  if (delta > 0x0fffffff) delta = 0;
  // Five digits are the column's limit; a sixth would push the closing bracket out of the 22 bytes
  // copied.
  if (delta > 99999) delta = 99999;
  *previous = ms;
  *havePrevious = true;
  char column[32];
  snprintf(column, sizeof(column), "(%2u:%2u:%2u:%3u |%5lu) ", static_cast<unsigned>(local.tm_hour),
           static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec), ms,
           static_cast<unsigned long>(delta));
  memcpy(traceMessage, column, 22);
  return 22;
}

int32_t TraceImpl::AddModuleAndId(char* traceMessage, TraceModule module, int32_t id) {
  const char* label = ModuleLabel(module);
  char column[64];
  if (label == nullptr) {
    memset(traceMessage, ' ', 25);
    return 25;
  }
  // An id of -1 is printed whole; split, it would read as -1 and 65535. Other ids show their upper
  // and lower 16 bits, so 131077 gives 2 and 5. Both layouts are made for 25 characters.
  if (id == -1) {
    snprintf(column, sizeof(column), "%12s:%11ld;", label, static_cast<long>(id));
  } else {
    snprintf(column, sizeof(column), "%12s:%5ld %5ld;", label, static_cast<long>(id >> 16),
             static_cast<long>(id & 0xffff));
  }
  memcpy(traceMessage, column, 25);
  return 25;
}

int32_t TraceImpl::AddThreadId(char* traceMessage) {
  char column[32];
  snprintf(column, sizeof(column), "%10u; ", ThreadWrapper::GetThreadId());
  memcpy(traceMessage, column, 12);
  return 12;
}

void TraceImpl::AddImpl(TraceLevel level, TraceModule module, int32_t id, const char* msg) {
  char traceMessage[kTraceMaxMessageSize];
  char* pos = traceMessage;
  const int32_t levelLength = AddLevel(pos, level);
  pos += levelLength;
  int32_t timeLength;
  {
    // The time deltas are state shared by every caller.
    CriticalSectionScoped lock(critsectArray_);
    timeLength = AddTime(pos, level);
  }
  if (timeLength < 0) return;
  pos += timeLength;
  pos += AddModuleAndId(pos, module, id);
  pos += AddThreadId(pos);
  const int32_t prefix = static_cast<int32_t>(pos - traceMessage);
  size_t messageLength = msg != nullptr ? strlen(msg) : 0;
  // Longer text is cut to leave space for the prefix and the terminator.
  const size_t room = static_cast<size_t>(kTraceMaxMessageSize - 2 - kTracePrefixLength - 1);
  if (messageLength > room) messageLength = room;
  if (messageLength > 0) memcpy(pos, msg, messageLength);
  pos[messageLength] = '\0';
  // Counts the terminator: a two-letter text after a 71-character prefix gives 74.
  const uint16_t length = static_cast<uint16_t>(prefix + messageLength + 1);
  AddMessageToList(traceMessage, length, level);
  event_->Set();
}

void TraceImpl::AddMessageToList(const char* traceMessage, uint16_t length, TraceLevel level) {
  CriticalSectionScoped lock(critsectArray_);
  uint16_t& index = nextFreeIdx_[activeQueue_];
  if (index >= kTraceMaxQueue) {
    if (hasConsumer_.load()) return;  // the writer catches up; the warning marks the loss
    // Nobody reads: keep the newest quarter.
    for (int n = 0; n < kTraceMaxQueue / 4; ++n) {
      // For a queue of 100, slots 75 to 99 move down to 0 to 24 and the new line takes 25.
      const int from = n + 3 * kTraceMaxQueue / 4;
      memcpy(messageQueue_[activeQueue_][n], messageQueue_[activeQueue_][from], messageLength_[activeQueue_][from]);
      messageLength_[activeQueue_][n] = messageLength_[activeQueue_][from];
      level_[activeQueue_][n] = level_[activeQueue_][from];
    }
    index = kTraceMaxQueue / 4;
  }
  memcpy(messageQueue_[activeQueue_][index], traceMessage, length);
  messageLength_[activeQueue_][index] = length;
  level_[activeQueue_][index] = level;
  ++index;
  // The last slot is reserved for the warning. Writing it makes the queue full, so it is added
  // once per filling, and the 31 bytes leave out the terminator.
  if (index == kTraceMaxQueue - 1) {
    static const char kWarning[] = "WARNING MISSING TRACE MESSAGES\n";
    memcpy(messageQueue_[activeQueue_][index], kWarning, 31);
    messageLength_[activeQueue_][index] = 31;
    level_[activeQueue_][index] = kTraceWarning;
    ++index;
  }
}

bool TraceImpl::Run(void* obj) { return static_cast<TraceImpl*>(obj)->Process(); }

// Returns true in every case, so the thread ends through SetNotAlive and not by itself. A second
// without a signal is used to flush the file. Without a consumer a signal leaves the lines queued,
// and they go out at the first signal after one is set.
bool TraceImpl::Process() {
  switch (event_->Wait(1000)) {
    case kEventSignaled:
      if (hasConsumer_.load()) WriteToFile();
      break;
    case kEventError:
      break;
    case kEventTimeout: {
      CriticalSectionScoped lock(critsectInterface_);
      if (traceFile_->Open()) traceFile_->Flush();
      break;
    }
  }
  return true;
}

void TraceImpl::AddBuildHeader() {
  time_t now = time(nullptr);
  tm local;
  char date[32];
  localtime_r(&now, &local);
  asctime_r(&local, date);
  date[24] = '\0';  // the calendar form without its newline
  traceFile_->WriteText("Local Date: %s\n", date);
  traceFile_->WriteText("Build info: %s\n\n", __DATE__ " " __TIME__);
  // The three rows are the date, the build line and the blank line. A count above 0 also stops
  // WriteToFile from repeating the header.
  rowCountText_ += 3;
}

void TraceImpl::WriteToFile() {
  int localQueueActive;
  uint16_t count;
  {
    // Callers are held up for the swap and not for the output. The lines just taken stay untouched
    // until the next swap, which this same thread makes after it is done with them.
    CriticalSectionScoped lock(critsectArray_);
    localQueueActive = activeQueue_;
    count = nextFreeIdx_[localQueueActive];
    nextFreeIdx_[localQueueActive] = 0;
    activeQueue_ = 1 - activeQueue_;
  }
  if (count == 0) return;
  CriticalSectionScoped lock(critsectInterface_);
  for (uint16_t n = 0; n < count; ++n) {
    char* line = messageQueue_[localQueueActive][n];
    const uint16_t length = messageLength_[localQueueActive][n];
    // Runs on the writer thread with critsectInterface_ held, so a slow callback delays the file
    // output and calls to SetTraceFile and SetTraceCallback.
    if (callback_ != nullptr) callback_->Print(level_[localQueueActive][n], line, length);
    if (!traceFile_->Open()) continue;
    // An over-long file is not continued: without a counter it is rewound and written over from
    // the start, with one the next number is opened, trace_1.txt being followed by trace_2.txt.
    if (rowCountText_ > kMaxRows) {
      rowCountText_ = 0;
      traceFile_->Flush();
      if (fileCountText_ == 0) {
        traceFile_->Rewind();
      } else {
        char oldFileName[FileWrapper::kMaxFileNameSize];
        char newFileName[FileWrapper::kMaxFileNameSize];
        traceFile_->FileName(oldFileName, FileWrapper::kMaxFileNameSize);
        traceFile_->CloseFile();
        ++fileCountText_;
        UpdateFileName(oldFileName, newFileName, fileCountText_);
        if (traceFile_->OpenFile(newFileName, false, false, true) == -1) {
          hasConsumer_.store(callback_ != nullptr);
          return;
        }
      }
    }
    if (rowCountText_ == 0) AddBuildHeader();
    // The line goes out with its terminator turned into a newline.
    char out[kTraceMaxMessageSize + 1];
    // Lines from AddImpl end in a terminator and the queue's warning in a newline, so both endings
    // are checked and one newline is written.
    const uint16_t textLength = length > 0 && line[length - 1] == '\0' ? length - 1 : length;
    memcpy(out, line, textLength);
    out[textLength] = '\n';
    const bool endsInNewline = textLength > 0 && line[textLength - 1] == '\n';
    traceFile_->Write(out, endsInNewline ? textLength : textLength + 1);
    ++rowCountText_;
  }
}

// Puts the counter before the extension: trace.txt with 1 becomes trace_1.txt, and a name without
// a dot gets it at the end. The dot search stops before index 0, so .log counts as having no
// extension and gives .log_1.
bool TraceImpl::CreateFileName(const char* fileNameUTF8, char* fileNameWithCounterUTF8, uint32_t newCount) {
  const int32_t length = static_cast<int32_t>(strlen(fileNameUTF8));
  if (length < 0) return false;
  int32_t lengthWithoutFileEnding = length - 1;
  while (lengthWithoutFileEnding > 0) {
    if (fileNameUTF8[lengthWithoutFileEnding] == '.') break;
    --lengthWithoutFileEnding;
  }
  if (lengthWithoutFileEnding == 0) lengthWithoutFileEnding = length;
  const int written = snprintf(fileNameWithCounterUTF8, FileWrapper::kMaxFileNameSize, "%.*s_%lu%s",
                               static_cast<int>(lengthWithoutFileEnding), fileNameUTF8,
                               static_cast<unsigned long>(newCount), fileNameUTF8 + lengthWithoutFileEnding);
  return written > 0 && static_cast<size_t>(written) < FileWrapper::kMaxFileNameSize;
}

// Replaces the counter put in by CreateFileName: for trace_1.txt and 2 the dot is at 7 and the
// underscore at 5, so trace, _2 and .txt are joined. Without an underscore the number is added.
bool TraceImpl::UpdateFileName(const char* fileNameUTF8, char* fileNameWithCounterUTF8, uint32_t newCount) {
  const int32_t length = static_cast<int32_t>(strlen(fileNameUTF8));
  int32_t lengthWithoutFileEnding = length - 1;
  while (lengthWithoutFileEnding > 0) {
    if (fileNameUTF8[lengthWithoutFileEnding] == '.') break;
    --lengthWithoutFileEnding;
  }
  if (lengthWithoutFileEnding == 0) lengthWithoutFileEnding = length;
  int32_t lengthTo_ = lengthWithoutFileEnding - 1;
  while (lengthTo_ > 0) {
    if (fileNameUTF8[lengthTo_] == '_') break;
    --lengthTo_;
  }
  if (lengthTo_ <= 0) lengthTo_ = lengthWithoutFileEnding;
  const int written = snprintf(fileNameWithCounterUTF8, FileWrapper::kMaxFileNameSize, "%.*s_%lu%s",
                               static_cast<int>(lengthTo_), fileNameUTF8, static_cast<unsigned long>(newCount),
                               fileNameUTF8 + lengthWithoutFileEnding);
  // snprintf returns the length it wanted, so a name that was cut reports false.
  return written > 0 && static_cast<size_t>(written) < FileWrapper::kMaxFileNameSize;
}

int32_t TraceImpl::SetTraceFileImpl(const char* fileNameUTF8, bool addFileCounter) {
  CriticalSectionScoped lock(critsectInterface_);
  traceFile_->Flush();
  traceFile_->CloseFile();
  if (fileNameUTF8 != nullptr) {
    if (addFileCounter) {
      fileCountText_ = 1;
      char numbered[FileWrapper::kMaxFileNameSize];
      if (!CreateFileName(fileNameUTF8, numbered, 1) || traceFile_->OpenFile(numbered, false, false, true) == -1) {
        hasConsumer_.store(callback_ != nullptr);
        return -1;
      }
    } else {
      fileCountText_ = 0;
      if (traceFile_->OpenFile(fileNameUTF8, false, false, true) == -1) {
        hasConsumer_.store(callback_ != nullptr);
        return -1;
      }
    }
  }
  rowCountText_ = 0;
  hasConsumer_.store(callback_ != nullptr || traceFile_->Open());
  return 0;
}

// Waits for a batch in progress, so once it returns the former callback is not called again by
// this instance.
int32_t TraceImpl::SetTraceCallbackImpl(TraceCallback* callback) {
  CriticalSectionScoped lock(critsectInterface_);
  callback_ = callback;
  hasConsumer_.store(callback_ != nullptr || traceFile_->Open());
  return 0;
}

void Trace::CreateTrace() { GetInstance(kAddRef); }

// Needs one call for each CreateTrace; the release that drops the last reference also shuts the
// writer thread down.
void Trace::ReturnTrace() { GetInstance(kRelease); }

int32_t Trace::SetLevelFilter(uint32_t filter) {
  levelFilter.store(filter);
  return 0;
}

int32_t Trace::LevelFilter(uint32_t& filter) {
  filter = levelFilter.load();
  return 0;
}

int32_t Trace::SetTraceFile(const char* fileName, bool addFileCounter) {
  InstanceHold trace;
  return trace.get() != nullptr ? trace.get()->SetTraceFileImpl(fileName, addFileCounter) : -1;
}

int32_t Trace::SetTraceCallback(TraceCallback* callback) {
  InstanceHold trace;
  return trace.get() != nullptr ? trace.get()->SetTraceCallbackImpl(callback) : -1;
}

void Trace::Add(TraceLevel level, TraceModule module, int32_t id, const char* msg, ...) {
  InstanceHold trace(level);
  if (trace.get() == nullptr) return;
  // GetInstance lets kTraceAll through unfiltered, so the level is tested here as well.
  if ((level & levelFilter.load()) == 0) return;
  char message[kTraceMaxMessageSize];
  const char* text = nullptr;
  if (msg != nullptr) {
    va_list args;
    va_start(args, msg);
    vsnprintf(message, kTraceMaxMessageSize - 1, msg, args);
    va_end(args);
    text = message;
  }
  trace.get()->AddImpl(level, module, id, text);
}

}  // namespace ostra
