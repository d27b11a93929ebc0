#include "Model/Source/Implementation/Analytics/KRMAnalytics.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCBackgroundTask.h"
#include "Common/Source/KRCDeviceUtilities.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRCMemoryMappedFile.h"
#include "Common/Source/KRMDataDirectoryPath.h"
#include "Model/Source/Implementation/Analytics/KRMAnalyticsUploader.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanTavloClient.h"
#include "Platform/Application/Application.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/Schema/Callstats.rpb.h"
#include "ProtocolBuffers/Schema/RellixProtocolBuffers.h"
#include "ProtocolBuffers/Schema/TAPBMediaClient.rpb.h"

namespace {

constexpr double kReferenceDateOffset = 978307200.0;  // 1970 to 2001, in seconds
constexpr double kNewSessionAfterSeconds = 30;
constexpr double kUploadDelaySeconds = 120;
constexpr uint32_t kScreenRecordSize = 8 + KRMAnalytics::kRingEntries * 12;
constexpr uint32_t kPerfRecordSize = 8 + KRMAnalytics::kRingEntries * 24;
constexpr uint32_t kOperationRecordSize = 20;
constexpr uint32_t kTavloStatsBufferCapacity = 1200;

std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

double nowSinceReferenceDate() { return plat::Clock::wallMicros() / 1e6 - kReferenceDateOffset; }
double nowSince1970() { return plat::Clock::wallMicros() / 1e6; }

// The files keep 32-bit device layout: 64-bit values sit on 4-byte
// boundaries, so every access copies bytes instead of casting.
template <class T>
T load(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}
template <class T>
void store(uint8_t* p, T value) {
  std::memcpy(p, &value, sizeof value);
}

// A ring record: first and next, then 512 entries of `entrySize`.
struct Ring {
  uint8_t* base;
  uint32_t entrySize;
  uint32_t first() const { return load<uint32_t>(base); }
  uint32_t next() const { return load<uint32_t>(base + 4); }
  void setFirst(uint32_t v) { store(base, v); }
  void setNext(uint32_t v) { store(base + 4, v); }
  uint8_t* entry(uint32_t runningIndex) const {
    return base + 8 + (runningIndex % KRMAnalytics::kRingEntries) * entrySize;
  }
  // Returns the running index of the new entry.
  uint32_t append() {
    const uint32_t index = next();
    std::memset(entry(index), 0, entrySize);
    setNext(index + 1);
    if (next() - first() > KRMAnalytics::kRingEntries - 1) setFirst(first() + 1);
    return index;
  }
};

std::shared_ptr<KRCMemoryMappedFile> openCounterFile(const std::string& name, uint32_t size) {
  auto folder = KRMDataDirectoryPath();
  if (!folder) return nullptr;
  auto file = KRCMemoryMappedFile::initWithFileURL_byteSize(*folder + "/" + name, size);
  if (!file) KRCLogFailure("Analytics counters unavailable: %s", name.c_str());
  return file;
}

std::string formatStartTime(double secondsSince1970) {
  const time_t t = static_cast<time_t>(secondsSince1970);
  tm parts{};
  gmtime_r(&t, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &parts);
  std::string result = text;
  // %e pads single-digit days with a blank; the log wants "d".
  const auto pos = result.find("  ");
  if (pos != std::string::npos) result.erase(pos, 1);
  return result;
}

}  // namespace

std::shared_ptr<KRMAnalytics> KRMAnalytics::init() {
  auto analytics = std::shared_ptr<KRMAnalytics>(new KRMAnalytics());
  analytics->uploader_ = KRMAnalyticsUploader::init();
  analytics->uploader_->setIsNewSession(true);
  const bool active = plat::Application::sharedApplication().applicationState() == plat::ApplicationState::Active;
  analytics->lastActiveTime_ = active ? nowSinceReferenceDate() : 0;
  queues()->dispatchOnAnalyticsQueue([analytics] { analytics->openCounterFiles(); });
  return analytics;
}

KRMAnalytics::~KRMAnalytics() {
  std::lock_guard<std::mutex> lock(taskMutex_);
  if (periodicUploadBackgroundTask_) periodicUploadBackgroundTask_->cancel();
}

void KRMAnalytics::openCounterFiles() {
  actionCountMemoryMapFile_ = openCounterFile("actionCount.mmap", sizeOfActionCount_);
  screenViewMemoryMapFile_ = openCounterFile("screenCount.mmap", sizeOfScreenViews_);
  operationsMemoryMapFile_ = openCounterFile("operations.mmap", sizeOfOperations_);
  performanceMemoryMapFile_ = openCounterFile("perf.mmap", sizeOfPerformanceOperations_);
}

void KRMAnalytics::closeCounterFiles() {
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
  const int64_t now = plat::Clock::wallMicros();
  queues()->dispatchOnAnalyticsQueue([self, screen, now] {
    uint8_t* base = self->screensBase();
    if (!base || screen >= kSlots) return;
    Ring ring{base + screen * kScreenRecordSize, 12};
    store(ring.entry(ring.append()), now);
    self->screenViewMemoryMapFile_->flush(1);
  });
}

void KRMAnalytics::recordStartOfTimedOperation(uint32_t operation) {
  auto self = shared_from_this();
  queues()->dispatchOnAnalyticsQueue([self, operation] {
    uint8_t* base = self->operationsBase();
    if (!base || operation >= kSlots) return;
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
    store(entry + 8, now - load<double>(entry));
    self->performanceMemoryMapFile_->flush(1);
  });
}

void KRMAnalytics::applicationDidBecomeActive() {
  auto self = shared_from_this();
  const double now = nowSinceReferenceDate();
  queues()->dispatchOnAnalyticsQueue([self, now] {
    if (now - self->lastActiveTime_ >= kNewSessionAfterSeconds) self->uploader_->setIsNewSession(true);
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
  isOnline_ = true;
  scheduleUpload();
}

void KRMAnalytics::goOfflineWithShutdown(bool shutdown) {
  isOnline_ = false;
  {
    std::lock_guard<std::mutex> lock(taskMutex_);
    if (periodicUploadBackgroundTask_) periodicUploadBackgroundTask_->cancel();
    periodicUploadBackgroundTask_.reset();
  }
  if (shutdown) {
    auto self = shared_from_this();
    queues()->dispatchOnAnalyticsQueue([self] { self->closeCounterFiles(); });
  }
}

bool KRMAnalytics::hasPendingUploadTask() const {
  std::lock_guard<std::mutex> lock(taskMutex_);
  return periodicUploadBackgroundTask_ && !periodicUploadBackgroundTask_->isDone();
}

void KRMAnalytics::scheduleUpload() {
  std::lock_guard<std::mutex> lock(taskMutex_);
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
                    if (i >= r.first()) {
                      r.entry(i)[8] = 1;
                      if (i == r.first()) r.setFirst(r.first() + 1);
                    }
                    self->screenViewMemoryMapFile_->flush(1);
                  }
                }
                done();
              });
        } else if (uploaded == 1 && i == ring.first()) {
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
      const std::map<uint32_t, std::string> variables = {{1, std::to_string(count)}};
      ++*pending;
      uploader_->sendTimingEvent_category_time_customVariables_completionHandler(
          actionName(operation), "app", duration, &variables, [self, operation, count, duration, done](int32_t code) {
            if (code == 0) {
              if (uint8_t* b = self->operationsBase()) {
                uint8_t* r = b + operation * kOperationRecordSize;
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
  if (*pending == 0 && reply) reply(0);
}

// ---- Call statistics -----------------------------------------------------------------

int32_t KRMAnalytics::terminateCodeForEndCause(int32_t endCause) {
  switch (endCause) {
    case 0:
      return 0;
    case 3:
      return 29;
    case 4:
      return 2;
    case 5:
      return 10;
    case 7:
      return 20;
    case 26:
    case 27:
      return 9;
    case 29:
    case 30:
      return 28;
    default:
      return -1;
  }
}

std::string KRMAnalytics::deviceCachePath() {
  const std::string caches = plat::Folders::cachesFolder();
  return caches.empty() ? std::string() : caches + "/TavloStats";
}

void KRMAnalytics::setTavloClientProvider(TavloClientProvider provider) {
  std::lock_guard<std::mutex> lock(providerMutex_);
  tavloClientProvider_ = std::move(provider);
}

void KRMAnalytics::createTavloLogWithSessionId_startTime(const std::string& sessionId,
                                                         double startTimeSecondsSince1970) {
  auto self = shared_from_this();
  const double now = nowSince1970();
  queues()->dispatchOnAnalyticsQueue([self, sessionId, startTimeSecondsSince1970, now] {
    self->tavloSessionId_ = sessionId;
    self->tavloStartTime_ = startTimeSecondsSince1970;
    self->tavloClockTimeAtInit_ = now;
    self->tavloStatsBuffer_ =
        KRCCircularBuffer<std::shared_ptr<CallPerfLogEntry_DataPoint>>::initWithCapacity(kTavloStatsBufferCapacity);
  });
}

void KRMAnalytics::
    logTavloConnectionInfoStatsWithMediaType_localType_localAddress_localProtocol_remoteType_remoteAddress_remoteProtocol_receivedBytes_receivedBitrate_sentBytes_sentBitrate_rtt_flags(
        uint32_t mediaType, int32_t localType, const std::string& localAddress, int32_t localProtocol,
        int32_t remoteType, const std::string& remoteAddress, int32_t remoteProtocol, int32_t receivedBytes,
        int32_t receivedBitrate, int32_t sentBytes, int32_t sentBitrate, int32_t rtt, int32_t flags) {
  auto self = shared_from_this();
  const double now = nowSince1970();
  queues()->dispatchOnAnalyticsQueue([=] {
    if (!self->tavloStatsBuffer_) return;
    const int32_t stream = mediaType == 1 || mediaType == 2 ? static_cast<int32_t>(mediaType) : 0;
    auto end = [stream](const std::string& address, int32_t type, int32_t protocol) {
      auto info = CallConnectionCandidateInfo::message();
      info->setIpport(address);
      info->setStream(static_cast<CallConnectionCandidateInfo_STREAM>(stream));
      info->setConnectionType(static_cast<CallConnectionCandidateInfo_TYPE>(type));
      info->setProtocol(static_cast<CallConnectionCandidateInfo_PROTOCOL>(protocol));
      return info;
    };
    auto connection = CallPerfLogEntry_DataPoint_Connection::message();
    connection->setConnectionType(stream);
    connection->setTotalBytesSent(static_cast<int64_t>(sentBytes));
    connection->setTotalBytesReceived(static_cast<int64_t>(receivedBytes));
    connection->setBytesSecondSent(sentBitrate / 8);
    connection->setBytesSecondReceived(receivedBitrate / 8);
    connection->setReportingUserAddress(end(localAddress, localType, localProtocol));
    connection->setRemoteUserAddress(end(remoteAddress, remoteType, remoteProtocol));
    connection->setRtt(rtt);
    connection->setFlags(flags);
    auto point = CallPerfLogEntry_DataPoint::message();
    point->setSecondsSinceCallStart(static_cast<int32_t>(now - self->tavloClockTimeAtInit_));
    point->connectionArray()->addObject(connection);
    self->tavloStatsBuffer_->addObject(point);
  });
}

void KRMAnalytics::endTavloWithTavloJid_localUserResourceId_selfJidResource_endCause_isVideoEnabled(
    const std::string& tavloJid, const std::string& localUserResourceId, const std::string& selfJidResource,
    int32_t endCause, bool) {
  auto self = shared_from_this();
  const double now = nowSince1970();
  queues()->dispatchOnAnalyticsQueue([self, tavloJid, localUserResourceId, selfJidResource, endCause, now] {
    auto log = TAPBLogData::message();
    log->setClientId(localUserResourceId);
    log->setTavloId(tavloJid);
    log->setParticipantId(selfJidResource);
    auto system = SystemInfoLogEntry::message();
    system->setOs("iOS");
    // The OS version goes where the log reads it; the model identifier has
    // a field of its own.
    system->setOsVersion(plat::Application::sharedApplication().systemVersion());
    system->setMachineModel(KRCDeviceUtilities::modelVersion().value_or(""));
    system->setCpuCores(static_cast<int32_t>(KRCDeviceUtilities::numberOfCores()));
    auto mobile = SystemInfoLogEntry_MobileDeviceInfo::message();
    mobile->setFrontCameras(KRCDeviceUtilities::hasFrontCamera() ? 1 : 0);
    mobile->setBackCameras(KRCDeviceUtilities::hasBackCamera() ? 1 : 0);
    mobile->setHasTelephony(KRCDeviceUtilities::hasPhoneCapabilities());
    system->setMobileDevice(mobile);
    log->setSystemInfoLogEntry(system);
    auto entry = CallPerfLogEntry::message();
    entry->setCallId(self->tavloSessionId_.value_or(""));
    entry->setStartTime(formatStartTime(self->tavloStartTime_));
    entry->setCallLengthSec(static_cast<int32_t>(now - self->tavloStartTime_));
    entry->setOtherUserJid(tavloJid);
    entry->setAccepted(self->tavloCallAccepted_);
    entry->setTerminateCode(terminateCodeForEndCause(endCause));
    if (self->tavloStatsBuffer_) {
      for (uint32_t i = 0; i < self->tavloStatsBuffer_->count(); ++i) {
        entry->dataPointArray()->addObject(self->tavloStatsBuffer_->objectAtIndex(i));
      }
    }
    log->setCallPerfLogEntry(entry);
    self->writeTavloStatsToFile(log);
    self->tavloSessionId_.reset();
  });
}

void KRMAnalytics::writeTavloStatsToFile(const std::shared_ptr<TAPBLogData>& logData) {
  auto defaults = plat::UserDefaults::standardUserDefaults();
  int64_t n = defaults->integerForKey(kTavloStatsFileNumberKey);
  if (n > 9 || n < 0) {
    n = 0;
    defaults->setInteger_forKey(0, kTavloStatsFileNumberKey);
  }
  const std::string folder = deviceCachePath();
  if (folder.empty()) return;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    if (std::filesystem::exists(folder, error) || !std::filesystem::create_directories(folder, error)) {
      KRCLogFailure("Cannot keep call statistics in %s", folder.c_str());
      return;
    }
  }
  const std::string path = folder + "/tavlo" + std::to_string(n) + ".perf";
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    const auto bytes = logData->data();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return;
  }
  std::filesystem::rename(temporary, path, error);
  if (error) return;
  defaults->setInteger_forKey(n >= 9 ? 0 : n + 1, kTavloStatsFileNumberKey);
  defaults->synchronize();
}

void KRMAnalytics::uploadTavloStats() {
  auto self = shared_from_this();
  queues()->dispatchOnMainQueue([self] {
    std::shared_ptr<KRMDorvanTavloClient> client;
    {
      std::lock_guard<std::mutex> lock(self->providerMutex_);
      if (self->tavloClientProvider_) client = self->tavloClientProvider_();
    }
    if (!client) return;
    queues()->dispatchOnAnalyticsQueue([client] {
      const int64_t n = plat::UserDefaults::standardUserDefaults()->integerForKey(kTavloStatsFileNumberKey);
      if (n > 9 || n < 0) return;
      const std::string folder = deviceCachePath();
      for (int64_t k = 0; k < kTavloStatsFiles; ++k) {
        const std::string path = folder + "/tavlo" + std::to_string((n + k) % 10) + ".perf";
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) continue;
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::shared_ptr<TAPBLogData> log;
        try {
          log = TAPBLogData::parseFromData_extensionRegistry(bytes, RellixProtocolBuffers::registry());
        } catch (const PBException&) {
          // A damaged file is overwritten by a later call; nothing to send.
          continue;
        }
        const std::string sessionId = log->hasCallPerfLogEntry() ? log->callPerfLogEntry()->callId() : std::string();
        client->reportCallPerfStats_sessionId_completionHandler(log, sessionId, [path](int32_t code) {
          if (code != 0) return;
          std::error_code removeError;
          std::filesystem::remove(path, removeError);
        });
      }
    });
  });
}
