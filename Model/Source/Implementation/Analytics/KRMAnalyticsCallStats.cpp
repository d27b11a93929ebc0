// The analytics' call statistics: each call's log is made when the call
// starts, finished when it ends, and kept in a file in the device cache
// until it is uploaded.
#include "Model/Source/Implementation/Analytics/KRMAnalytics.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCDeviceUtilities.h"
#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanTavloClient.h"
#include "Platform/Application/Application.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/Schema/RellixProtocolBuffers.h"
#include "ProtocolBuffers/Schema/TAPBMediaClient.rpb.h"

namespace {

constexpr uint32_t kTavloStatsBufferCapacity = 1200;

// Call times count from 1970, like the start time the caller passes in, and not from 2001 like the
// counters' session and timing values.
double nowSince1970() { return plat::Clock::wallMicros() / 1e6; }

// Gives UTC with the fraction of a second cut off. For 0, strftime writes "Thu Jan  1 00:00:00
// 1970" and the result is "Thu Jan 1 00:00:00 1970"; a two-digit day has no double blank and stays
// as it is.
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

// ---- Call statistics -----------------------------------------------------------------

int32_t KRMAnalytics::terminateCodeForEndCause(int32_t endCause) {
  // Causes and results are separate numberings that overlap: cause 3 gives 29, while cause 29
  // gives 28. A result must therefore not be passed in again. Causes not listed give -1.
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
  // Only builds the path; the folder itself is made when the first log is written. An empty result
  // means there is no caches folder.
  return caches.empty() ? std::string() : caches + "/TavloStats";
}

void KRMAnalytics::setTavloClientProvider(TavloClientProvider provider) {
  // The upload calls the provider on the main queue while holding this same lock, so a provider
  // must not call this method from within itself: the mutex is not recursive.
  std::lock_guard<std::mutex> lock(providerMutex_);
  tavloClientProvider_ = std::move(provider);
}

void KRMAnalytics::createTavloLogWithSessionId_startTime(const std::string& sessionId,
                                                         double startTimeSecondsSince1970) {
  auto self = shared_from_this();
  const double now = nowSince1970();
  KRCSharedAsyncQueues()->dispatchOnAnalyticsQueue([self, sessionId, startTimeSecondsSince1970, now] {
    self->tavloSessionId_ = sessionId;
    self->tavloStartTime_ = startTimeSecondsSince1970;
    // Two starting points are kept: the caller's start time gives the log's start and length,
    // while this one, read when the log was created, gives the offsets of the data points.
    self->tavloClockTimeAtInit_ = now;
    // A new buffer for each call, so points from an earlier call do not end up in this one's log.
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
  // Capturing by value copies the address strings, which the caller may free before the block
  // runs.
  KRCSharedAsyncQueues()->dispatchOnAnalyticsQueue([=] {
    // Figures that arrive before any log was created have nowhere to go and are dropped.
    if (!self->tavloStatsBuffer_) return;
    // Media types 1 and 2 pass through and any other becomes 0, so 5 is logged as 0. The same
    // value marks the connection and both of its ends.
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
    // Bits become bytes by whole-number division: 1000 gives 125, and so does 1007.
    connection->setBytesSecondSent(sentBitrate / 8);
    connection->setBytesSecondReceived(receivedBitrate / 8);
    connection->setReportingUserAddress(end(localAddress, localType, localProtocol));
    connection->setRemoteUserAddress(end(remoteAddress, remoteType, remoteProtocol));
    connection->setRtt(rtt);
    connection->setFlags(flags);
    auto point = CallPerfLogEntry_DataPoint::message();
    // Whole seconds, rounded down: a point 12.9 s after the log was created is stored as 12.
    point->setSecondsSinceCallStart(static_cast<int32_t>(now - self->tavloClockTimeAtInit_));
    point->connectionArray()->addObject(connection);
    self->tavloStatsBuffer_->addObject(point);
  });
}

void KRMAnalytics::endTavloWithTavloJid_localUserResourceId_selfJidResource_endCause_isVideoEnabled(
    const std::string& tavloJid, const std::string& localUserResourceId, const std::string& selfJidResource,
    int32_t endCause, bool) {
  auto self = shared_from_this();
  // Read before the hop, so time spent waiting in the queue does not lengthen the call.
  const double now = nowSince1970();
  KRCSharedAsyncQueues()->dispatchOnAnalyticsQueue([self, tavloJid, localUserResourceId, selfJidResource, endCause, now] {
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
    // Empty when the call ends without a log having been created for it.
    entry->setCallId(self->tavloSessionId_.value_or(""));
    entry->setStartTime(formatStartTime(self->tavloStartTime_));
    // Measured from the caller's start time: a start at 1000 and an end at 1065.8 give 65.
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
    // Cleared only after the entry has taken the id, so the next call cannot inherit it.
    self->tavloSessionId_.reset();
  });
}

void KRMAnalytics::writeTavloStatsToFile(const std::shared_ptr<TAPBLogData>& logData) {
  auto defaults = plat::UserDefaults::standardUserDefaults();
  // The number of the file to write next, from 0 to 9. A stored value outside that range starts
  // again at 0.
  int64_t n = defaults->integerForKey(kTavloStatsFileNumberKey);
  if (n > 9 || n < 0) {
    n = 0;
    defaults->setInteger_forKey(0, kTavloStatsFileNumberKey);
  }
  const std::string folder = deviceCachePath();
  if (folder.empty()) return;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    // A plain file in the folder's place cannot be replaced by a directory, so it counts as a
    // failure just as a failed creation does.
    if (std::filesystem::exists(folder, error) || !std::filesystem::create_directories(folder, error)) {
      KRCLogFailure("Cannot keep call statistics in %s", folder.c_str());
      return;
    }
  }
  const std::string path = folder + "/tavlo" + std::to_string(n) + ".perf";
  // Written under another name and then renamed, so the upload, which looks only for the final
  // names, does not meet a half-written log. The rename replaces the older log with that number.
  const std::string temporary = path + ".tmp";
  {
    // The enclosing block ends before the rename, so the stream has been flushed and closed by
    // then.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    const auto bytes = logData->data();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return;
  }
  std::filesystem::rename(temporary, path, error);
  if (error) return;
  // Moves on only after the rename worked; an earlier return leaves the number, and the next log
  // tries the same file. After 9 comes 0, so an eleventh log replaces the first.
  defaults->setInteger_forKey(n >= 9 ? 0 : n + 1, kTavloStatsFileNumberKey);
  defaults->synchronize();
}

void KRMAnalytics::uploadTavloStats() {
  auto self = shared_from_this();
  // The client can only be asked for on the main queue, while the files belong to the analytics
  // queue that writes them, hence the hop there and back. Without a client the logs stay for a
  // later cycle.
  KRCSharedAsyncQueues()->dispatchOnMainQueue([self] {
    std::shared_ptr<KRMDorvanTavloClient> client;
    {
      std::lock_guard<std::mutex> lock(self->providerMutex_);
      if (self->tavloClientProvider_) client = self->tavloClientProvider_();
    }
    if (!client) return;
    KRCSharedAsyncQueues()->dispatchOnAnalyticsQueue([client] {
      const int64_t n = plat::UserDefaults::standardUserDefaults()->integerForKey(kTavloStatsFileNumberKey);
      if (n > 9 || n < 0) return;
      const std::string folder = deviceCachePath();
      // The next file to be overwritten holds the oldest log, so starting there sends oldest
      // first: with n at 3 the order is 3 to 9, then 0, 1, 2. Numbers without a file are skipped.
      for (int64_t k = 0; k < kTavloStatsFiles; ++k) {
        const std::string path = folder + "/tavlo" + std::to_string((n + k) % 10) + ".perf";
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) continue;
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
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
          // The file is the only record that a log is still unsent: any other code keeps it, and
          // the next cycle offers it again.
          if (code != 0) return;
          std::error_code removeError;
          std::filesystem::remove(path, removeError);
        });
      }
    });
  });
}
