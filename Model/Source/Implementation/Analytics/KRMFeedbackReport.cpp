/*
 * Collects a user's feedback, facts about the application and device, and recent log lines, and
 * serializes them as one bug report message. Creating a report fills in the facts and at once
 * starts the log fetch, which filters and redacts on the analytics queue, then stores the text on
 * the main queue just before the load closure runs. exportProto takes whatever is stored when it
 * is called, so a caller that wants the log waits for that closure. The include flags are
 * consulted when the data is read or exported; clearing one hides data without discarding it.
 */
#include "Model/Source/Implementation/Analytics/KRMFeedbackReport.h"

#include <sys/utsname.h>

#include <cctype>
#include <cmath>
#include <ctime>
#include <regex>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCBundleUtilities.h"
#include "Common/Source/KRCDeviceUtilities.h"
#include "Common/Source/KTMStringEncoding.h"
#include "Model/Source/Implementation/Analytics/KRMSystemLogSource.h"
#include "Platform/Application/Application.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Graphics/Image.h"
#include "ProtocolBuffers/Schema/Common.rpb.h"
#include "ProtocolBuffers/Schema/ImageData.rpb.h"
#include "ProtocolBuffers/Schema/IosClient.rpb.h"
#include "ProtocolBuffers/Schema/Math.rpb.h"
#include "ProtocolBuffers/Schema/MobileCommon.rpb.h"
#include "Toolbox/KTMHTTPFetcherLogRedaction.h"

namespace {

constexpr int kLogWindowSeconds = 600;

// The text is in UTC and drops the fraction: 59.9 gives "1970-01-01 00:00:59". A four-digit year
// takes 19 characters and a terminator, which fits the buffer.
std::string formatTime(double secondsSince1970) {
  const time_t t = static_cast<time_t>(secondsSince1970);
  tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// An empty part counts as not contained. std::string::find would report it at position 0, and a
// missing bundle name or identifier would then claim every log line.
bool contains(const std::string& text, const std::string& part) {
  return !part.empty() && text.find(part) != std::string::npos;
}

}  // namespace

// "iPhone12,1" gives "iPhone". A name without digits is returned whole; an empty one, or one that
// starts with a digit, gives "Unknown".
std::string KRMFeedbackReport::deviceCategoryForMachineName(const std::string& machineName) {
  size_t i = 0;
  while (i < machineName.size() && !std::isdigit(static_cast<unsigned char>(machineName[i]))) ++i;
  return i == 0 ? "Unknown" : machineName.substr(0, i);
}

std::string KRMFeedbackReport::redactedLogLine(const std::string& line) {
  // URLs first (queries, fragments, passwords), then header fields, then
  // name=value pairs and JSON members whose names are secrets: the same
  // rules the fetch log applies to what it writes.
  std::string text = ktm_log::redactURLsInText(line);
  // The lazy prefix makes the first word followed by a colon and whitespace the field name, and
  // the rest of the line its value: "Sent Cookie: a=b" splits into "Sent ", "Cookie" and "a=b".
  static const std::regex header(R"(^(.*?\b)([A-Za-z][A-Za-z0-9_-]*):\s(.*)$)");
  std::smatch match;
  if (std::regex_match(text, match, header)) {
    // The match refers into text, so name and value are copied out before text is assigned below.
    const std::string name = match[2];
    const std::string value = match[3];
    const std::string redacted = ktm_log::redactHeaderValue(name, value);
    // The line is rebuilt only when the value changed, so other lines keep the exact whitespace
    // after their colon.
    if (redacted != value) text = std::string(match[1]) + name + ": " + redacted;
  }
  // The value part steps over backslash escapes, so an escaped quote inside a string does not end
  // it early. The middle group keeps the spacing around the colon for the rewritten member.
  static const std::regex json(R"re("([A-Za-z0-9_-]+)"(\s*:\s*)"((?:[^"\\]|\\.)*)")re");
  std::string out;
  auto begin = std::sregex_iterator(text.begin(), text.end(), json);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    // Copies the stretch between the previous match and this one. The iterators refer into text,
    // so text has to stay unchanged until the loop ends; the remainder after the last match is
    // appended below.
    out += text.substr(last, m.position() - last);
    if (ktm_log::isSecretName(m[1])) {
      out += "\"" + std::string(m[1]) + "\"" + std::string(m[2]) + "\"" + ktm_log::kSnip + "\"";
    } else {
      out += m.str();
    }
    last = m.position() + m.length();
  }
  out += text.substr(last);
  // Bare name=value words (and their &-joined forms).
  std::string result;
  size_t start = 0;
  // With "<=" a line that ends in a space gets one last pass with an empty word, which then leaves
  // the loop. Separators are copied as found, so tabs and runs of spaces survive.
  while (start <= out.size()) {
    size_t space = out.find_first_of(" \t", start);
    std::string word = out.substr(start, space == std::string::npos ? std::string::npos : space - start);
    if (word.find('=') != std::string::npos) word = ktm_log::redactForm(word);
    result += word;
    if (space == std::string::npos) break;
    result += out[space];
    start = space + 1;
  }
  return result;
}

namespace {

std::optional<KRMFeedbackReport::DeviceFacts>& fixedDeviceFacts() {
  static std::optional<KRMFeedbackReport::DeviceFacts> facts;
  return facts;
}

}  // namespace

void KRMFeedbackReport::setDeviceFactsForTesting(std::optional<DeviceFacts> facts) { fixedDeviceFacts() = std::move(facts); }

std::shared_ptr<KRMFeedbackReport> KRMFeedbackReport::initWithUserEmail_screenshot_logLoadCompletionHandler(
    std::string userEmail, std::shared_ptr<plat::Image> screenshot, std::function<void()> logLoadCompletionHandler,
    std::shared_ptr<KRMSystemLogSource> logSource) {
  auto report = std::shared_ptr<KRMFeedbackReport>(new KRMFeedbackReport());
  report->userEmail_ = std::move(userEmail);
  report->screenshot_ = std::move(screenshot);
  report->timestamp_ = plat::Clock::wallMicros() / 1e6;
  report->bundleIdentifier_ = KRCBundleUtilities::bundleId().value_or("");
  report->bundleVersion_ = KRCBundleUtilities::versionString().value_or("");
  report->executableFileName_ = KRCBundleUtilities::executableFileName().value_or("");
  report->osVersion_ = plat::Application::sharedApplication().systemVersion();
  utsname name{};
  if (::uname(&name) == 0) {
    report->deviceModel_ = name.machine;
    report->deviceCategory_ = deviceCategoryForMachineName(report->deviceModel_);
  }
  // The fixed facts are applied after the machine's own so that they win, and the category is
  // derived again to agree with the replaced model.
  if (const auto& facts = fixedDeviceFacts()) {
    report->bundleVersion_ = facts->bundleVersion;
    report->deviceModel_ = facts->deviceModel;
    report->osVersion_ = facts->osVersion;
    report->deviceCategory_ = deviceCategoryForMachineName(report->deviceModel_);
  }
  report->logSource_ = logSource ? std::move(logSource) : KRMJournalLogSource();
  report->shouldIncludeSystemData_ = true;
  report->shouldIncludeScreenshot_ = report->screenshot_ != nullptr;
  // Comes last because the fetch reads the log source, bundle identifier and executable name from
  // another queue, and needs the report to be owned by a shared_ptr already.
  report->fetchLogsWithCompletionHandler(std::move(logLoadCompletionHandler));
  return report;
}

void KRMFeedbackReport::fetchLogsWithCompletionHandler(std::function<void()> handler) {
  auto self = shared_from_this();
  KRCSharedAsyncQueues()->dispatchOnAnalyticsQueue([self, handler] {
    // Picks the name by which the application's own lines are known: CFBundleName if it is a
    // string, else the display name, else the executable's file name.
    const auto info = KRCBundleUtilities::mainBundleInfoDictionary();
    const auto named = info.find("CFBundleName");
    const std::string bundleName = named != info.end() && named->second.isString()
                                       ? named->second.stringValue()
                                       : KRCBundleUtilities::bundleDisplayName().value_or(self->executableFileName_);
    std::string text;
    for (const auto& message : self->logSource_->messagesOfLastSeconds(kLogWindowSeconds)) {
      if (!message.time) continue;
      // rfind with position 0 tests for a prefix, so for the name "Foo" a sender "FooHelper"
      // counts as ours. The empty check is needed because an empty prefix matches any sender.
      const bool ours = (!bundleName.empty() && message.sender.rfind(bundleName, 0) == 0) ||
                        contains(message.text, bundleName) || contains(message.text, self->bundleIdentifier_);
      if (!ours) continue;
      // The lines go to the maker with the report: no token, code, password
      // or cookie leaves with them.
      text += "[" + formatTime(*message.time) + "] [" + message.sender + "] " + redactedLogLine(message.text) + "\n";
    }
    KRCSharedAsyncQueues()->dispatchOnMainQueue([self, handler, text] {
      self->logContents_ = text;
      if (handler) handler();
    });
  });
}

std::optional<std::string> KRMFeedbackReport::logContents() const {
  // nullopt means the user opted out; an empty string means that no lines are stored, either
  // because the fetch is still running or because none matched.
  if (!shouldIncludeSystemData_) return std::nullopt;
  return logContents_;
}

std::optional<std::vector<uint8_t>> KRMFeedbackReport::exportProto() const {
  auto common = CommonData::message();
  common->setDescription_p(userDescription_);
  common->setProductVersion(bundleVersion_);
  common->setUiLanguage(KRCDeviceUtilities::locale());
  common->setReportType(static_cast<CommonData_ReportType>(16));
  if (!userEmail_.empty()) common->setUserEmail(userEmail_);

  auto system = IOSSystemData::message();
  // Whole seconds are scaled to milliseconds: 12.75 goes out as 12000.
  system->setTimestamp(static_cast<uint64_t>(std::floor(timestamp_)) * 1000);
  if (shouldIncludeSystemData_ && !logContents_.empty()) system->setSystemLog(logContents_);

  // The schema requires these three; the report carries them as empty text
  // rather than leaving a message the collector cannot read.
  auto package = IOSPackageData::message();
  package->setPackageName(bundleIdentifier_);
  package->setPackageVersionName(bundleVersion_);
  package->setInstallerPackageName("");
  package->setProcessName(executableFileName_);

  auto build = IOSBuildData::message();
  build->setDevice(deviceCategory_);
  build->setProduct(deviceModel_);
  build->setRelease_p(osVersion_);
  build->setBuildId("");
  build->setBuildType("");
  build->setModel(deviceModel_);

  auto feedback = UserInitiatedFeedbackData::message();
  feedback->setCategoryTag("com.kavora.Comm.USER_INITIATED_FEEDBACK_REPORT");
  if (screenshot_ && shouldIncludeScreenshot_) {
    // A picture that cannot be encoded is left out and the report still goes, since the screenshot
    // is optional.
    if (auto png = screenshot_->pngData()) {
      auto image = Image::message();
      image->setMimeType("image/png");
      image->setContent(KTMStringEncoding::rfc4648Base64StringEncoding()->encode(*png));
      auto dimensions = Dimensions::message();
      dimensions->setWidth(screenshot_->size().width);
      dimensions->setHeight(screenshot_->size().height);
      image->setImageDimension(dimensions);
      feedback->setScreenshot(image);
    }
  }

  auto ios = IOSData::message();
  ios->setSystemData(system);
  ios->setPackageData(package);
  ios->setBuildData(build);
  ios->setUserInitiatedFeedbackData(feedback);

  auto report = IOSBugReport::message();
  report->setOsType(static_cast<MobileBugReport_OsType>(1));
  report->setCommonData(common);
  report->setIosData(ios);
  if (!report->isInitialized()) return std::nullopt;
  return report->data();
}
