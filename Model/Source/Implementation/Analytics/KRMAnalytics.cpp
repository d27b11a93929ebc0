/*
 * Counts actions and records screen views and timed work in memory-mapped files, then sends them
 * periodically and takes off what was accepted. Each recording call hops to the analytics queue,
 * finds its record from the file's base pointer and changes the bytes in place; a null base or an
 * out-of-range slot ends it quietly. Actions and plain timed operations are running totals, while
 * screen views and performance timings are rings of 512 slots. goOnline starts a delayed upload
 * that walks all four files and, once its sends are answered, schedules the next through the main
 * queue. init queues the opening of the files first, so later recordings find them mapped.
 */
#include "Model/Source/Implementation/Analytics/KRMAnalytics.h"

#include <sys/stat.h>

#include <cstring>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCBackgroundTask.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRCMemoryMappedFile.h"
#include "Common/Source/KRMDataDirectoryPath.h"
#include "Model/Source/Implementation/Analytics/KRMAnalyticsUploader.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Platform/Application/Application.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/Folders.h"
#include "ProtocolBuffers/Schema/Callstats.rpb.h"

namespace {

constexpr double kReferenceDateOffset = 978307200.0;  // 1970 to 2001, in seconds
// An absence of 29 s continues the session and one of 30 s starts a new one.
constexpr double kNewSessionAfterSeconds = 30;
constexpr double kUploadDelaySeconds = 120;
// Two 32-bit indexes, then 512 entries: 8 + 512 * 12 = 6152 bytes here and 8 + 512 * 24 = 12296
// for performance. The file sizes in the header are these times the slot counts, 106 * 6152 =
// 652112 and 5 * 12296 = 61480, so a change to a slot count, ring length or entry size must change
// them too.
constexpr uint32_t kScreenRecordSize = 8 + KRMAnalytics::kRingEntries * 12;
constexpr uint32_t kPerfRecordSize = 8 + KRMAnalytics::kRingEntries * 24;
// Start time as a double at 0, total duration as a double at 8, number of runs as a 32-bit count
// at 16.
constexpr uint32_t kOperationRecordSize = 20;

std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

// Timed work and session times use this scale, whereas screen views store raw microseconds since
// 1970. A clock reading of 978307230 s gives 30.
double nowSinceReferenceDate() { return plat::Clock::wallMicros() / 1e6 - kReferenceDateOffset; }

// The files keep 32-bit device layout: 64-bit values sit on 4-byte
// boundaries, so every access copies bytes instead of casting.
template <class T>
T load(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}
// The type of the value decides how many bytes are written: 0.0 clears eight bytes, a plain 0 only
// four.
template <class T>
void store(uint8_t* p, T value) {
  std::memcpy(p, &value, sizeof value);
}

// A ring record: first and next, then 512 entries of `entrySize`.
struct Ring {
  // A view that owns nothing, so it must not outlive the mapping. The two indexes keep running and
  // are not wrapped at 512; entries from first up to, but not including, next are live.
  uint8_t* base;
  uint32_t entrySize;
  uint32_t first() const { return load<uint32_t>(base); }
  uint32_t next() const { return load<uint32_t>(base + 4); }
  void setFirst(uint32_t v) { store(base, v); }
  void setNext(uint32_t v) { store(base + 4, v); }
  uint8_t* entry(uint32_t runningIndex) const {
    // Running indexes 1 and 513 share slot 1, which is why an index must be checked against first
    // and next before its slot is trusted.
    return base + 8 + (runningIndex % KRMAnalytics::kRingEntries) * entrySize;
  }
  // Returns the running index of the new entry.
  uint32_t append() {
    const uint32_t index = next();
    // Slots are reused, so clearing removes the old duration and uploaded flag; a flag left over
    // would keep the new entry from being sent.
    std::memset(entry(index), 0, entrySize);
    setNext(index + 1);
    // At most 511 entries stay live. With first 0 and next 511, the append returns 511, next
    // becomes 512, and first moves to 1, dropping the oldest entry whether or not it was sent. The
    // slot at next is therefore free before the following append clears it.
    if (next() - first() > KRMAnalytics::kRingEntries - 1) setFirst(first() + 1);
    return index;
  }
};

// Null when there is no data folder or the mapping fails. Only this one file's figures are then
// lost; the other three work on.
std::shared_ptr<KRCMemoryMappedFile> openCounterFile(const std::string& name, uint32_t size) {
  auto folder = KRMDataDirectoryPath();
  if (!folder) return nullptr;
  auto file = KRCMemoryMappedFile::initWithFileURL_byteSize(*folder + "/" + name, size);
  if (!file) KRCLogFailure("Analytics counters unavailable: %s", name.c_str());
  return file;
}

}  // namespace

std::shared_ptr<KRMAnalytics> KRMAnalytics::init() {
  // The constructor is private, so make_shared could not reach it.
  auto analytics = std::shared_ptr<KRMAnalytics>(new KRMAnalytics());
  analytics->uploader_ = KRMAnalyticsUploader::init();
  analytics->uploader_->setIsNewSession(true);
  const bool active = plat::Application::sharedApplication().applicationState() == plat::ApplicationState::Active;
  // Zero lies far more than 30 s back, so a launch in the background makes the first activation
  // count as a new session.
  analytics->lastActiveTime_ = active ? nowSinceReferenceDate() : 0;
  // The block holds a shared pointer, which keeps the object alive until the files are open.
  queues()->dispatchOnAnalyticsQueue([analytics] { analytics->openCounterFiles(); });
  return analytics;
}

KRMAnalytics::~KRMAnalytics() {
  std::lock_guard<std::mutex> lock(taskMutex_);
  // The task holds only a weak pointer, so a waiting upload does not keep this object from being
  // destroyed.
  if (periodicUploadBackgroundTask_) periodicUploadBackgroundTask_->cancel();
}

void KRMAnalytics::openCounterFiles() {
  actionCountMemoryMapFile_ = openCounterFile("actionCount.mmap", sizeOfActionCount_);
  screenViewMemoryMapFile_ = openCounterFile("screenCount.mmap", sizeOfScreenViews_);
  operationsMemoryMapFile_ = openCounterFile("operations.mmap", sizeOfOperations_);
  performanceMemoryMapFile_ = openCounterFile("perf.mmap", sizeOfPerformanceOperations_);
}

void KRMAnalytics::closeCounterFiles() {
  // The loop takes the addresses of the members, so reset clears the members themselves and the
  // base methods return null from then on.
  for (auto* file : {&performanceMemoryMapFile_, &operationsMemoryMapFile_, &screenViewMemoryMapFile_,
                     &actionCountMemoryMapFile_}) {
    if (*file) (*file)->close();
    file->reset();
  }
}

// A counter file that could not be opened, or was closed by the shutdown,
// gives no base: recordings then change nothing.
uint8_t* KRMAnalytics::actionsBase() const {
  return actionCountMemoryMapFile_ ? static_cast<uint8_t*>(actionCountMemoryMapFile_->mappedFile()) : nullptr;
}
uint8_t* KRMAnalytics::screensBase() const {
  return screenViewMemoryMapFile_ ? static_cast<uint8_t*>(screenViewMemoryMapFile_->mappedFile()) : nullptr;
}
uint8_t* KRMAnalytics::operationsBase() const {
  return operationsMemoryMapFile_ ? static_cast<uint8_t*>(operationsMemoryMapFile_->mappedFile()) : nullptr;
}
uint8_t* KRMAnalytics::performanceBase() const {
  return performanceMemoryMapFile_ ? static_cast<uint8_t*>(performanceMemoryMapFile_->mappedFile()) : nullptr;
}

std::string KRMAnalytics::actionName(uint32_t action) { return "action_" + std::to_string(action); }
std::string KRMAnalytics::screenName(uint32_t screen) { return "screen_" + std::to_string(screen); }

const char* KRMAnalytics::performanceOperationName(uint32_t operation) {
  // One name per performance slot: raising kPerformanceSlots without adding a name here would read
  // past the table.
  static const char* const kNames[] = {"model_conv_query_inbox", "model_conv_query_archived",
                                       "model_conv_query_invited_known", "model_conv_query_invited_public",
                                       "model_event_query"};
  return operation < kPerformanceSlots ? kNames[operation] : "";
}

// ---- Recording ---------------------------------------------------------------

void KRMAnalytics::recordAction(uint32_t action) {
  auto self = shared_from_this();
  queues()->dispatchOnAnalyticsQueue([self, action] {
    uint8_t* base = self->actionsBase();
    if (!base || action >= kSlots) return;
    store(base + 4 * action, load<uint32_t>(base + 4 * action) + 1);
    self->actionCountMemoryMapFile_->flush(1);
  });
}

void KRMAnalytics::recordScreenView(uint32_t screen) {
  auto self = shared_from_this();
  // Taken before the hop, so a busy queue does not shift the time of the view.
  const int64_t now = plat::Clock::wallMicros();
  queues()->dispatchOnAnalyticsQueue([self, screen, now] {
    uint8_t* base = self->screensBase();
    if (!base || screen >= kSlots) return;
    Ring ring{base + screen * kScreenRecordSize, 12};
    // append has already cleared the uploaded flag at byte 8; the time fills bytes 0 to 7.
    store(ring.entry(ring.append()), now);
    self->screenViewMemoryMapFile_->flush(1);
  });
}

void KRMAnalytics::recordStartOfTimedOperation(uint32_t operation) {
  auto self = shared_from_this();
  queues()->dispatchOnAnalyticsQueue([self, operation] {
    uint8_t* base = self->operationsBase();
    if (!base || operation >= kSlots) return;
    // A second start before the end replaces the first, so the run is timed from the latest start.
    store(base + operation * kOperationRecordSize, nowSinceReferenceDate());
    self->operationsMemoryMapFile_->flush(1);
  });
}

void KRMAnalytics::recordEndOfTimedOperation(uint32_t operation) {
  auto self = shared_from_this();
  queues()->dispatchOnAnalyticsQueue([self, operation] {
    uint8_t* base = self->operationsBase();
    if (!base || operation >= kSlots) return;
    uint8_t* record = base + operation * kOperationRecordSize;
    const double start = load<double>(record);
    // A zero start means nothing is running. An end without a start, or a second end, is ignored
    // and adds neither time nor a run.
    if (!(start > 2.220446049250313e-16)) return;
    store(record + 8, load<double>(record + 8) + (nowSinceReferenceDate() - start));
    store(record + 16, load<uint32_t>(record + 16) + 1);
    store(record, 0.0);
    self->operationsMemoryMapFile_->flush(1);
  });
}

std::shared_ptr<KRMAnalyticsRecordToken> KRMAnalytics::recordStartOfTimedPerformanceOperation(uint32_t operation) {
  auto token = std::make_shared<KRMAnalyticsRecordToken>();
  const double now = nowSinceReferenceDate();
  auto self = shared_from_this();
  queues()->dispatchOnAnalyticsQueue([self, operation, now, token] {
    uint8_t* base = self->performanceBase();
    if (!base || operation >= kPerformanceSlots) return;
    Ring ring{base + operation * kPerfRecordSize, 24};
    const uint32_t index = ring.append();
    store(ring.entry(index), now);
    // The token reaches the caller before this index is known. The end is queued after the start,
    // so its block reads the index set here.
    token->setRecordIndex(index);
    self->performanceMemoryMapFile_->flush(1);
  });
  return token;
}

void KRMAnalytics::recordEndOfTimedPerformanceOperation_recordToken(
    uint32_t operation, const std::shared_ptr<KRMAnalyticsRecordToken>& token) {
  if (!token) return;
  const double now = nowSinceReferenceDate();
  auto self = shared_from_this();
  queues()->dispatchOnAnalyticsQueue([self, operation, now, token] {
    uint8_t* base = self->performanceBase();
    if (!base || operation >= kPerformanceSlots) return;
    Ring ring{base + operation * kPerfRecordSize, 24};
    const uint32_t index = token->recordIndex();
    if (index < ring.first() || index >= ring.next()) return;  // dropped by the ring meanwhile
    uint8_t* entry = ring.entry(index);
    // Until this is stored the duration is zero, which the upload takes as still running.
    store(entry + 8, now - load<double>(entry));
    self->performanceMemoryMapFile_->flush(1);
  });
}

void KRMAnalytics::applicationDidBecomeActive() {
  auto self = shared_from_this();
  const double now = nowSinceReferenceDate();
  queues()->dispatchOnAnalyticsQueue([self, now] {
    if (now - self->lastActiveTime_ >= kNewSessionAfterSeconds) self->uploader_->setIsNewSession(true);
    // Written on becoming active and on resigning, so the 30 s are measured from the last change
    // of either kind.
    self->lastActiveTime_ = now;
  });
}

void KRMAnalytics::applicationWillResignActive() {
  auto self = shared_from_this();
  const double now = nowSinceReferenceDate();
  queues()->dispatchOnAnalyticsQueue([self, now] { self->lastActiveTime_ = now; });
}

uint32_t KRMAnalytics::actionCount(uint32_t action) const {
  const uint8_t* base = actionsBase();
  return base && action < kSlots ? load<uint32_t>(base + 4 * action) : 0;
}
uint32_t KRMAnalytics::screenFirst(uint32_t screen) const {
  uint8_t* base = screensBase();
  return base && screen < kSlots ? Ring{base + screen * kScreenRecordSize, 12}.first() : 0;
}
uint32_t KRMAnalytics::screenNext(uint32_t screen) const {
  uint8_t* base = screensBase();
  return base && screen < kSlots ? Ring{base + screen * kScreenRecordSize, 12}.next() : 0;
}

// ---- Online, offline and the periodic upload ------------------------------------

void KRMAnalytics::goOnline() {
  // Must be set before scheduling, since scheduleUpload returns early while offline.
  isOnline_ = true;
  scheduleUpload();
}

void KRMAnalytics::goOfflineWithShutdown(bool shutdown) {
  // Cleared before the task is cancelled, so an upload that finishes later finds it false and
  // schedules nothing more.
  isOnline_ = false;
  {
    std::lock_guard<std::mutex> lock(taskMutex_);
    if (periodicUploadBackgroundTask_) periodicUploadBackgroundTask_->cancel();
    periodicUploadBackgroundTask_.reset();
  }
  if (shutdown) {
    auto self = shared_from_this();
    // Queued behind recordings already waiting, which still reach the files. Upload answers that
    // arrive after it find a null base and change nothing.
    queues()->dispatchOnAnalyticsQueue([self] { self->closeCounterFiles(); });
  }
}

bool KRMAnalytics::hasPendingUploadTask() const {
  std::lock_guard<std::mutex> lock(taskMutex_);
  return periodicUploadBackgroundTask_ && !periodicUploadBackgroundTask_->isDone();
}

void KRMAnalytics::scheduleUpload() {
  std::lock_guard<std::mutex> lock(taskMutex_);
  // Replacing the waiting task keeps a repeated goOnline from leaving two of them.
  if (periodicUploadBackgroundTask_) periodicUploadBackgroundTask_->cancel();
  periodicUploadBackgroundTask_.reset();
  if (!isOnline_) return;
  std::weak_ptr<KRMAnalytics> weak = weak_from_this();
  periodicUploadBackgroundTask_ =
      queues()->backgroundTaskWithThreadAffinity_afterDelay_debugContainerName_debugTaskName_taskBlock(
          KRCThreadAffinityAnalytics, kUploadDelaySeconds, "KRMAnalytics", "UploadTask", [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->uploadTavloStats();
            // The code is ignored, so a failed or dropped upload still leads to the next one. The
            // delay starts again only after the answer.
            self->uploadWithCompletionHandler([weak](int32_t) {
              queues()->dispatchOnMainQueue([weak] {
                if (auto again = weak.lock()) again->scheduleUpload();
              });
            });
          });
}

void KRMAnalytics::uploadWithCompletionHandler(CodeHandler handler) {
  auto pending = std::make_shared<int>(0);
  auto finished = std::make_shared<bool>(false);
  auto self = shared_from_this();
  // Every answer comes back on this queue, so the count needs no lock.
  // Each upload's callback holds the handler; if the last of them goes
  // without answering, the handler hears its drop code.
  KRMSharedCompletion<> reply(std::move(handler));
  // finished guards against answers given inside the send call itself. If the first send answers
  // at once, the count goes from 1 to 0 while the loops still run; without the flag the handler
  // would be called too early.
  auto done = [pending, finished, reply] {
    if (--*pending == 0 && *finished && reply) reply(0);
  };

  if (uint8_t* base = actionsBase()) {
    for (uint32_t action = 0; action < kSlots; ++action) {
      const uint32_t count = load<uint32_t>(base + 4 * action);
      if (count == 0) continue;
      ++*pending;
      uploader_->sendActionEvent_category_count_completionHandler(
          actionName(action), "app", count, [self, action, count, done](int32_t code) {
            if (code == 0) {
              if (uint8_t* b = self->actionsBase()) {
                // Subtracts what was sent instead of clearing: if 5 were sent and 2 more recorded
                // meanwhile, 7 - 5 leaves 2 for the next cycle. On a failure the count stays
                // whole.
                store(b + 4 * action, load<uint32_t>(b + 4 * action) - count);
                self->actionCountMemoryMapFile_->flush(1);
              }
            }
            done();
          });
    }
  }
  if (uint8_t* base = screensBase()) {
    for (uint32_t screen = 0; screen < kSlots; ++screen) {
      Ring ring{base + screen * kScreenRecordSize, 12};
      for (uint32_t i = ring.first(); i < ring.next(); ++i) {
        uint8_t* entry = ring.entry(i);
        const int64_t time = load<int64_t>(entry);
        const uint8_t uploaded = entry[8];
        if (time != 0 && uploaded == 0) {
          ++*pending;
          uploader_->sendScreenView_timestamp_completionHandler(
              screenName(screen), time, [self, screen, i, done](int32_t code) {
                if (code == 0) {
                  if (uint8_t* b = self->screensBase()) {
                    Ring r{b + screen * kScreenRecordSize, 12};
                    // The ring may have dropped this entry while the send was under way, and its
                    // slot may now belong to a newer one that must not be flagged.
                    if (i >= r.first()) {
                      r.entry(i)[8] = 1;
                      // Answers can come out of order. With first at 4, an answer for 5 only sets
                      // its flag; the answer for 4 then moves first to 5, and the next cycle's
                      // walk steps over 5.
                      if (i == r.first()) r.setFirst(r.first() + 1);
                    }
                    self->screenViewMemoryMapFile_->flush(1);
                  }
                }
                done();
              });
        } else if (uploaded == 1 && i == ring.first()) {
          // Drops entries already taken from the head, one per pass: with 4 and 5 flagged, first
          // goes from 4 to 5 to 6. Flagged entries behind an unsent one wait.
          ring.setFirst(ring.first() + 1);
        }
      }
      screenViewMemoryMapFile_->flush(1);
    }
  }
  if (uint8_t* base = operationsBase()) {
    for (uint32_t operation = 0; operation < kSlots; ++operation) {
      uint8_t* record = base + operation * kOperationRecordSize;
      const uint32_t count = load<uint32_t>(record + 16);
      if (count == 0) continue;
      const double duration = load<double>(record + 8);
      // The time sent is a sum over all runs, so the number of runs goes with it. The map is local
      // and passed by pointer, valid only during the call.
      const std::map<uint32_t, std::string> variables = {{1, std::to_string(count)}};
      ++*pending;
      uploader_->sendTimingEvent_category_time_customVariables_completionHandler(
          actionName(operation), "app", duration, &variables, [self, operation, count, duration, done](int32_t code) {
            if (code == 0) {
              if (uint8_t* b = self->operationsBase()) {
                uint8_t* r = b + operation * kOperationRecordSize;
                // Runs that ended meanwhile are kept: 3 runs of 1.5 s in total sent, one of 0.4 s
                // added, leaves 1 run and 0.4 s.
                store(r + 16, load<uint32_t>(r + 16) - count);
                store(r + 8, load<double>(r + 8) - duration);
                self->operationsMemoryMapFile_->flush(1);
              }
            }
            done();
          });
    }
  }
  if (uint8_t* base = performanceBase()) {
    for (uint32_t operation = 0; operation < kPerformanceSlots; ++operation) {
      Ring ring{base + operation * kPerfRecordSize, 24};
      for (uint32_t i = ring.first(); i < ring.next(); ++i) {
        uint8_t* entry = ring.entry(i);
        const double duration = load<double>(entry + 8);
        const uint8_t uploaded = entry[20];
        // An unfinished entry is skipped and holds first in place until it ends and is sent or the
        // ring pushes it out. Entries behind it are flagged, so they are not sent again.
        if (duration != 0 && uploaded == 0) {
          ++*pending;
          uploader_->sendTimingEvent_category_time_customVariables_completionHandler(
              performanceOperationName(operation), "perf", duration, nullptr, [self, operation, i, done](int32_t code) {
                if (code == 0) {
                  if (uint8_t* b = self->performanceBase()) {
                    Ring r{b + operation * kPerfRecordSize, 24};
                    if (i >= r.first()) {
                      r.entry(i)[20] = 1;
                      if (i == r.first()) r.setFirst(r.first() + 1);
                    }
                    self->performanceMemoryMapFile_->flush(1);
                  }
                }
                done();
              });
        } else if (uploaded == 1 && i == ring.first()) {
          ring.setFirst(ring.first() + 1);
        }
      }
      performanceMemoryMapFile_->flush(1);
    }
  }
  *finished = true;
  // Answers here when there was nothing to send or every send was answered during the loops;
  // otherwise the last callback does it. The code is 0 even if single sends failed, because their
  // figures simply stay for the next cycle.
  if (*pending == 0 && reply) reply(0);
}
