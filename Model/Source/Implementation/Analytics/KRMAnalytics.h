// One per process: what the user did and saw, how long timed work and model
// queries took, and how calls went. The figures live in four memory-mapped
// files so a killed process loses none of them; while online, a cycle every
// 120 s sends what the collector has not yet taken and takes off what it
// took. Each finished call's performance log goes to one of ten rotating
// files and is offered to the call API each cycle until it is accepted.
//
// Threads: counters, entries and call statistics belong to the analytics
// queue (the record methods hop there and return at once); goOnline,
// goOfflineWithShutdown and the upload scheduling run on the main queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Common/Source/KRCCircularBuffer.h"
#include "Platform/Dispatch/Completion.h"

class CallPerfLogEntry_DataPoint;
class KRCBackgroundTask;
class KRCMemoryMappedFile;
class KRMAnalyticsUploader;
class KRMDorvanTavloClient;
class TAPBLogData;

class KRMAnalyticsRecordToken {
 public:
  uint32_t recordIndex() const { return recordIndex_.load(); }
  void setRecordIndex(uint32_t index) { recordIndex_ = index; }

 private:
  std::atomic<uint32_t> recordIndex_{0};
};

class KRMAnalytics : public std::enable_shared_from_this<KRMAnalytics> {
 public:
  static constexpr uint32_t kSlots = 106;
  static constexpr uint32_t kPerformanceSlots = 5;
  static constexpr uint32_t kRingEntries = 512;
  static constexpr uint32_t kTavloStatsFiles = 10;
  static constexpr const char* kTavloStatsFileNumberKey = "TAVLO_STATS_CURRENT_FILE_NUMBER";
  // Answers once; one lost on some path answers its drop code.
  using CodeHandler = plat::Completion<>;
  // The call API client of the first signed-in account, or none (main queue).
  using TavloClientProvider = std::function<std::shared_ptr<KRMDorvanTavloClient>()>;

  static std::shared_ptr<KRMAnalytics> init();
  ~KRMAnalytics();

  void recordAction(uint32_t action);
  void recordScreenView(uint32_t screen);
  void recordStartOfTimedOperation(uint32_t operation);
  void recordEndOfTimedOperation(uint32_t operation);
  std::shared_ptr<KRMAnalyticsRecordToken> recordStartOfTimedPerformanceOperation(uint32_t operation);
  void recordEndOfTimedPerformanceOperation_recordToken(uint32_t operation,
                                                        const std::shared_ptr<KRMAnalyticsRecordToken>& token);
  void applicationDidBecomeActive();
  void applicationWillResignActive();

  void goOnline();
  void goOfflineWithShutdown(bool shutdown);

  // Call statistics.
  void createTavloLogWithSessionId_startTime(const std::string& sessionId, double startTimeSecondsSince1970);
  void logTavloRenderStatsWithFramerate_incomingVideoFramerate_incomingVideoRendereredFramerate_incomingVideoDroppedFramerate(
      float, float, float, float) {}
  void logTavloVideoMediaStatsWithSender_ssrc_frameRateIncoming_frameRateOutgoing_frameWidth_frameHeight_fractionLost(
      bool, uint32_t, float, float, float, float, float) {}
  void logTavloConnectionInfoStatsWithMediaType_localType_localAddress_localProtocol_remoteType_remoteAddress_remoteProtocol_receivedBytes_receivedBitrate_sentBytes_sentBitrate_rtt_flags(
      uint32_t mediaType, int32_t localType, const std::string& localAddress, int32_t localProtocol,
      int32_t remoteType, const std::string& remoteAddress, int32_t remoteProtocol, int32_t receivedBytes,
      int32_t receivedBitrate, int32_t sentBytes, int32_t sentBitrate, int32_t rtt, int32_t flags);
  void endTavloWithTavloJid_localUserResourceId_selfJidResource_endCause_isVideoEnabled(
      const std::string& tavloJid, const std::string& localUserResourceId, const std::string& selfJidResource,
      int32_t endCause, bool isVideoEnabled);

  void setTavloClientProvider(TavloClientProvider provider);
  const std::shared_ptr<KRMAnalyticsUploader>& uploader() const { return uploader_; }

  // The steps of one upload cycle, for the periodic task and for tests
  // (analytics queue).
  void uploadWithCompletionHandler(CodeHandler handler);
  void uploadTavloStats();
  bool hasPendingUploadTask() const;

  static int32_t terminateCodeForEndCause(int32_t endCause);
  static std::string actionName(uint32_t action);
  static std::string screenName(uint32_t screen);
  static const char* performanceOperationName(uint32_t operation);
  // "TavloStats" under the caches folder.
  static std::string deviceCachePath();

  // Counter views for tests and diagnostics (analytics queue).
  uint32_t actionCount(uint32_t action) const;
  uint32_t screenFirst(uint32_t screen) const;
  uint32_t screenNext(uint32_t screen) const;

 private:
  KRMAnalytics() = default;
  void openCounterFiles();
  void closeCounterFiles();
  void scheduleUpload();
  void writeTavloStatsToFile(const std::shared_ptr<TAPBLogData>& logData);
  uint8_t* actionsBase() const;
  uint8_t* screensBase() const;
  uint8_t* operationsBase() const;
  uint8_t* performanceBase() const;

  std::shared_ptr<KRMAnalyticsUploader> uploader_;
  std::atomic<bool> isOnline_{false};
  uint32_t sizeOfActionCount_ = 424;
  std::shared_ptr<KRCMemoryMappedFile> actionCountMemoryMapFile_;
  uint32_t sizeOfScreenViews_ = 652112;
  std::shared_ptr<KRCMemoryMappedFile> screenViewMemoryMapFile_;
  uint32_t sizeOfOperations_ = 2120;
  std::shared_ptr<KRCMemoryMappedFile> operationsMemoryMapFile_;
  uint32_t sizeOfPerformanceOperations_ = 61480;
  std::shared_ptr<KRCMemoryMappedFile> performanceMemoryMapFile_;
  std::shared_ptr<KRCBackgroundTask> periodicUploadBackgroundTask_;
  mutable std::mutex taskMutex_;
  double lastActiveTime_ = 0;
  double tavloStartTime_ = 0;
  double tavloClockTimeAtInit_ = 0;
  std::optional<std::string> tavloSessionId_;
  bool tavloCallAccepted_ = false;
  std::shared_ptr<KRCCircularBuffer<std::shared_ptr<CallPerfLogEntry_DataPoint>>> tavloStatsBuffer_;
  TavloClientProvider tavloClientProvider_;
  std::mutex providerMutex_;
};
