// A user's feedback: their description, optionally a screenshot and, unless
// they opt out, the application's recent log lines, with the application's
// and the device's facts; exported as one protocol-buffer bug report.
//
// Threads: made and read on the main queue; the log lines are collected on
// the analytics queue and published on the main queue, where the load
// closure runs. exportProto may run on any queue once the lines are in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KRMSystemLogSource;
namespace plat {
class Image;
}

class KRMFeedbackReport : public std::enable_shared_from_this<KRMFeedbackReport> {
 public:
  static std::shared_ptr<KRMFeedbackReport> initWithUserEmail_screenshot_logLoadCompletionHandler(
      std::string userEmail, std::shared_ptr<plat::Image> screenshot, std::function<void()> logLoadCompletionHandler,
      std::shared_ptr<KRMSystemLogSource> logSource = nullptr);

  void fetchLogsWithCompletionHandler(std::function<void()> handler);
  // The serialized report; nullopt when a field the report must carry is
  // missing (the report is then not sent).
  std::optional<std::vector<uint8_t>> exportProto() const;

  const std::string& userEmail() const { return userEmail_; }
  const std::shared_ptr<plat::Image>& screenshot() const { return screenshot_; }
  double timestamp() const { return timestamp_; }
  const std::string& bundleIdentifier() const { return bundleIdentifier_; }
  const std::string& bundleVersion() const { return bundleVersion_; }
  const std::string& deviceModel() const { return deviceModel_; }
  const std::string& osVersion() const { return osVersion_; }
  const std::string& deviceCategory() const { return deviceCategory_; }
  std::optional<std::string> logContents() const;
  bool shouldIncludeSystemData() const { return shouldIncludeSystemData_; }
  void setShouldIncludeSystemData(bool value) { shouldIncludeSystemData_ = value; }
  bool shouldIncludeScreenshot() const { return shouldIncludeScreenshot_; }
  void setShouldIncludeScreenshot(bool value) { shouldIncludeScreenshot_ = value; }
  const std::string& userDescription() const { return userDescription_; }
  void setUserDescription(std::string text) { userDescription_ = std::move(text); }

  // What a report says of the application and the device; a screen tour
  // or a golden picture fixes them so that its pictures do not change with
  // the machine they are drawn on (none: the machine's own). Main thread.
  struct DeviceFacts {
    std::string bundleVersion;
    std::string deviceModel;
    std::string osVersion;
  };
  static void setDeviceFactsForTesting(std::optional<DeviceFacts> facts);

  // The run of characters before the first digit of a machine name, or
  // "Unknown".
  static std::string deviceCategoryForMachineName(const std::string& machineName);
  // A log line with its secrets cut as the fetch log cuts them.
  static std::string redactedLogLine(const std::string& line);

 private:
  KRMFeedbackReport() = default;

  std::string userEmail_;
  std::shared_ptr<plat::Image> screenshot_;
  double timestamp_ = 0;  // seconds since 1970
  std::string bundleIdentifier_;
  std::string bundleVersion_;
  std::string deviceModel_;
  std::string executableFileName_;
  std::string osVersion_;
  std::string deviceCategory_;
  std::string logContents_;
  bool shouldIncludeSystemData_ = true;
  bool shouldIncludeScreenshot_ = false;
  std::string userDescription_;
  std::shared_ptr<KRMSystemLogSource> logSource_;
};
