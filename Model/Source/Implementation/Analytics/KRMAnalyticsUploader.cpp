/*
 * Builds measurement hits and posts each to the collection host, and holds the process-wide
 * settings that the hits are built from. A send method copies the common parameters, appends its
 * own and hands the list to sendRequestWithParameters_completionHandler, which joins it into a
 * form body. The fetch begins on the main queue; its outcome hops to the analytics queue, where
 * the session flag is put back after a failure and the handler then runs. isNewSession_ links one
 * hit to the next, so the order of those two steps matters.
 */
#include "Model/Source/Implementation/Analytics/KRMAnalyticsUploader.h"

#include <sys/utsname.h>

#include <mutex>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCBundleUtilities.h"
#include "Common/Source/KRCDeviceUtilities.h"
#include "Common/Source/KRCIdentifiers.h"
#include "Common/Source/KRCURLStrings.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Analytics/KRMAnalyticsSettings.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Platform/Application/Application.h"
#include "Platform/Foundation/RunLoop.h"
#include "RellixBuildSettings.h"
#include "Platform/Clock/Clock.h"
#include "Toolbox/KTMHTTPFetcher.h"
#include "Toolbox/KTMHTTPFetcherService.h"

namespace {

// A function-local static is built on first use, so the lock is ready even if another file's
// static initializer reads or sets the settings.
std::mutex& settingsLock() {
  static std::mutex lock;
  return lock;
}
// Hands out a bare reference, so a caller holds settingsLock() for as long as it uses the result,
// as both accessors below do.
KRMAnalyticsSettings& settingsStorage() {
  static KRMAnalyticsSettings settings{"ssl.kavora-analytics.com", "UA-RELLIX-1", kRellixWebHost};
  return settings;
}

std::string systemName() {
  utsname name{};
  return ::uname(&name) == 0 ? name.sysname : "Linux";
}

}  // namespace

void KRMAnalyticsSetSettings(const KRMAnalyticsSettings& settings) {
  std::lock_guard<std::mutex> lock(settingsLock());
  settingsStorage() = settings;
}

// The copy is made while the lock is held, so a caller can keep using its strings while another
// thread replaces the settings.
KRMAnalyticsSettings KRMAnalyticsGetSettings() {
  std::lock_guard<std::mutex> lock(settingsLock());
  return settingsStorage();
}

std::string KRMAnalyticsLocaleIdentifier() {
  std::string locale = KRCDeviceUtilities::locale();
  for (auto& c : locale) {
    if (c == '_') c = '-';
  }
  return locale;
}

std::string KRMAnalyticsUserAgent() {
  auto& application = plat::Application::sharedApplication();
  // A missing bundle id or version becomes empty text and the punctuation keeps its place: with
  // neither, the agent begins "/ (".
  return KRCBundleUtilities::bundleId().value_or("") + "/" + KRCBundleUtilities::versionString().value_or("") + " (" +
         application.deviceModel() + "; U; CPU " + systemName() + " " + application.systemVersion() +
         " like Mac OS X; " + KRMAnalyticsLocaleIdentifier() + ")";
}

std::shared_ptr<KRMAnalyticsUploader> KRMAnalyticsUploader::init() {
  // The constructor is private, so std::make_shared cannot reach it. The object still has to be
  // owned by a shared_ptr from the start, because sending calls shared_from_this().
  auto uploader = std::shared_ptr<KRMAnalyticsUploader>(new KRMAnalyticsUploader());
  uploader->fetcherService_ = KTMHTTPFetcherService::init();
  // The agent text is computed once, here; a locale that changes later does not reach this
  // uploader's service.
  uploader->fetcherService_->setUserAgent(KRMAnalyticsUserAgent());
  uploader->fetcherService_->setRunLoopModes({plat::RunLoop::kCommonModes});
  return uploader;
}

std::string KRMAnalyticsUploader::encodeParameter_value(const std::string& key, const std::string& value) {
  // An empty value yields the bare key without "=": ("an", "") gives "an". Only the value is
  // encoded, so a key has to be form-safe already.
  if (value.empty()) return key;
  return key + "=" + KRCEncodeQueryParameterValue(value);
}

// The index becomes part of the key: index 1 with value "x" gives "cd1=x".
std::string KRMAnalyticsUploader::encodeCustomDimension_value(uint32_t index, const std::string& value) {
  return encodeParameter_value("cd" + std::to_string(index), value);
}

std::string KRMAnalyticsUploader::encodeCustomMetric_value(uint32_t index, const std::string& value) {
  return encodeParameter_value("cm" + std::to_string(index), value);
}

// The result is a copy that the caller may append to. The property identifier is read on the first
// call alone, so settings that change it have to be in place before the first hit; the collection
// host is read anew for each hit.
std::vector<std::string> KRMAnalyticsUploader::commonRequestParameters() {
  // Built once per process: none of these change while it runs.
  static const std::vector<std::string> common = [] {
    return std::vector<std::string>{
        encodeParameter_value("v", "1"),
        encodeParameter_value("tid", KRMAnalyticsGetSettings().propertyIdentifier),
        encodeParameter_value("cid", KRCPersistentUniqueId()),
        encodeParameter_value("an", KRCBundleUtilities::bundleDisplayName().value_or("")),
        encodeParameter_value("av", KRCBundleUtilities::versionString().value_or("")),
        encodeParameter_value("aid", KRCBundleUtilities::bundleId().value_or("")),
        encodeParameter_value("ul", KRMAnalyticsLocaleIdentifier()),
    };
  }();
  return common;
}

void KRMAnalyticsUploader::sendActionEvent_category_count_completionHandler(const std::string& action,
                                                                           const std::string& category,
                                                                           uint32_t count, CodeHandler handler) {
  auto parameters = commonRequestParameters();
  const std::string countText = std::to_string(count);
  parameters.push_back(encodeParameter_value("t", "event"));
  parameters.push_back(encodeParameter_value("ea", action));
  parameters.push_back(encodeParameter_value("ec", category));
  parameters.push_back(encodeParameter_value("ev", countText));
  // The count travels twice, as the event's value and as custom metric 1: a count of 3 adds both
  // "ev=3" and "cm1=3".
  parameters.push_back(encodeCustomMetric_value(1, countText));
  sendRequestWithParameters_completionHandler(std::move(parameters), std::move(handler));
}

void KRMAnalyticsUploader::sendScreenView_timestamp_completionHandler(const std::string& screen,
                                                                     int64_t timestampMicros, CodeHandler handler) {
  auto parameters = commonRequestParameters();
  const int64_t now = plat::Clock::wallMicros();
  parameters.push_back(encodeParameter_value("t", "appview"));
  parameters.push_back(encodeParameter_value("sc", screen));
  parameters.push_back(encodeParameter_value("ht", std::to_string(timestampMicros)));
  parameters.push_back(encodeParameter_value("qt", std::to_string(now - timestampMicros)));
  sendRequestWithParameters_completionHandler(std::move(parameters), std::move(handler));
}

void KRMAnalyticsUploader::sendTimingEvent_category_time_customVariables_completionHandler(
    const std::string& name, const std::string& category, double seconds,
    const std::map<uint32_t, std::string>* customVariables, CodeHandler handler) {
  auto parameters = commonRequestParameters();
  parameters.push_back(encodeParameter_value("t", "timing"));
  parameters.push_back(encodeParameter_value("utv", name));
  parameters.push_back(encodeParameter_value("utc", category));
  parameters.push_back(encodeParameter_value("utt", std::to_string(static_cast<int64_t>(seconds) * 1000)));
  // Null means no variables. Otherwise the entries follow in ascending index order, so {2: "7"}
  // adds "cm2=7".
  if (customVariables) {
    for (const auto& [index, value] : *customVariables) parameters.push_back(encodeCustomMetric_value(index, value));
  }
  sendRequestWithParameters_completionHandler(std::move(parameters), std::move(handler));
}

void KRMAnalyticsUploader::sendRequestWithParameters_completionHandler(std::vector<std::string> parameters,
                                                                      CodeHandler handler) {
  // The exchange reads and clears the flag in one step, so of two hits sent together just one
  // starts the session. It is cleared before the outcome is known, which keeps hits sent in the
  // meantime from starting it too.
  const bool startsSession = isNewSession_.exchange(false);
  if (startsSession) {
    parameters.push_back(encodeParameter_value("sc", "start"));
    parameters.push_back(encodeCustomDimension_value(1, KRCDeviceUtilities::modelVersion().value_or("")));
  }
  std::string body;
  for (const auto& parameter : parameters) {
    // The separator goes in front of each later parameter: "v=1" and "t=event" join as
    // "v=1&t=event". Nothing is encoded here, so parameters have to arrive already encoded.
    if (!body.empty()) body += "&";
    body += parameter;
  }
  plat::URLRequest request(plat::URL::URLWithString("https://" + KRMAnalyticsGetSettings().collectionHost + "/collect"));
  request.setHTTPMethod("POST");
  request.setCachePolicy(plat::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
  request.setValue_forHTTPHeaderField("application/x-www-form-urlencoded; charset=utf-8", "Content-Type");
  request.setValue_forHTTPHeaderField("no-cache", "Cache-Control");
  auto fetcher = fetcherService_->fetcherWithRequest(request);
  fetcher->setPostData(plat::Data(body.begin(), body.end()));
  // The closures hold this reference so that the uploader still exists when the answer comes and
  // the flag may have to be restored.
  auto self = shared_from_this();
  // Both the fetcher's callback and the refusal below may answer; the first does.
  KRMSharedCompletion<> reply(std::move(handler));
  KRCSharedAsyncQueues()->dispatchOnMainQueue([self, fetcher, startsSession, handler = reply] {
    const bool began = fetcher->beginFetchWithCompletionHandler(
        [self, startsSession, handler](const std::optional<plat::Data>&, const std::optional<plat::Error>& error) {
          const int32_t code = error ? KRMResultCodeForError(*error) : 0;
          KRCSharedAsyncQueues()->dispatchOnAnalyticsQueue([self, startsSession, handler, code, failed = error.has_value()] {
            // The session start goes out with the next hit when this one failed.
            if (failed && startsSession) self->isNewSession_ = true;
            // An error whose mapped code is 0 would read as success, so it is replaced by the
            // generic failure. Any other mapped code passes unchanged, and no error gives 0. The
            // flag is restored first, so a handler that sends again at once can start the session.
            if (handler) handler(failed && code == 0 ? KRMResultCodeGenericFailure : code);
          });
        });
    if (!began) {
      KRCSharedAsyncQueues()->dispatchOnAnalyticsQueue([self, startsSession, handler] {
        if (startsSession) self->isNewSession_ = true;
        if (handler) handler(KRMResultCodeGenericFailure);
      });
    }
  });
}
