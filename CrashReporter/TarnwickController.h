// The process-wide crash reporter controller. Every operation on the
// reporter runs on its serial queue "com.kavora.TarnwickQueue"; the
// configuration setters are for the start-up sequence before start().
// Uploads stay off until the user consents (setUploadingEnabled(true)), and
// then go out at most one per upload interval.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "CrashReporter/TarnwickReporter.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/Value.h"

class TarnwickController : public std::enable_shared_from_this<TarnwickController> {
 public:
  static constexpr const char* kLastSubmissionKey = "com.kavora.Tarnwick.LastSubmission";

  virtual ~TarnwickController();
  TarnwickController(const TarnwickController&) = delete;
  TarnwickController& operator=(const TarnwickController&) = delete;

  // A controller with `info` as its configuration (the bundle's Info
  // dictionary in the application).
  static std::shared_ptr<TarnwickController> initWithInfoDictionary(const plat::Dictionary& info);

  void start(bool onCurrentThread);
  void stop();
  void setUploadingEnabled(bool enabled);
  void updateConfiguration(const plat::Dictionary& configuration);
  void setUploadingURL(const std::string& url);
  void setUploadInterval(int32_t seconds);
  void addUploadParameter_forKey(const std::string& value, const std::string& key);
  void removeUploadParameterForKey(const std::string& key);
  void withTarnwickRef(std::function<void(TarnwickReporter*)> block);
  // Called on the queue with what became of each report handed to the
  // uploader, so that the user hears of it (not only the log).
  using UploadOutcomeHandler = std::function<void(const TarnwickUploadOutcome&)>;
  void setUploadOutcomeHandler(UploadOutcomeHandler handler);
  // Answers on the queue whether a report waits (a Config file whose
  // minidump is still there).
  void hasReportToUpload(std::function<void(bool)> block);

  // Throttle; call on the queue.
  int32_t sendDelay();
  void reportWillBeSent();
  void sendStoredCrashReports();

  const std::shared_ptr<plat::DispatchQueue>& queue() const { return queue_; }
  int32_t uploadIntervalInSeconds() const { return uploadIntervalInSeconds_; }
  plat::Dictionary configuration() const;

 protected:
  explicit TarnwickController(const plat::Dictionary& info);

 private:
  std::shared_ptr<plat::DispatchQueue> queue_;
  TarnwickReporter* tarnwickRef_ = nullptr;  // owned; touched on queue_ after start
  mutable std::mutex configurationMutex_;
  plat::Dictionary configuration_;
  bool enableUploads_ = false;
  bool started_ = false;
  int32_t uploadIntervalInSeconds_ = 0;
  uint64_t sendGeneration_ = 0;  // a scheduled send runs only while it is current
  UploadOutcomeHandler uploadOutcomeHandler_;  // touched on queue_
};

class KavoraTarnwickController : public TarnwickController {
 public:
  static constexpr const char* kReportPath = "/cr/report";
  static constexpr const char* kStagingReportPath = "/cr/staging_report";
  static constexpr int32_t kDefaultReportIntervalSeconds = 3600;

  // The application's controller, made once from the bundle's Info
  // dictionary; reports go to `crashReportHost` over HTTPS.
  static std::shared_ptr<KavoraTarnwickController> sharedInstance();
  static void setCrashReportHost(const std::string& hostAndPort);
  static std::shared_ptr<KavoraTarnwickController> initWithInfoDictionary_crashReportHost(
      const plat::Dictionary& info, const std::string& hostAndPort);
  void useStagingServer(bool staging);

 private:
  KavoraTarnwickController(const plat::Dictionary& info, std::string host);
  std::string host_;
};
