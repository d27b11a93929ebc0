// The entry of the application shell into the model: makes the root, wipes
// all stored model data. Class functions only; main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Model/Source/Implementation/KRMRoot.h"

class KRCAsyncRequest;
class KRMAnalytics;
class KRMFeedbackReport;

class KRMModel {
 public:
  KRMModel() = delete;
  // Null when the start-up fails (no SQLite, no data folder).
  static std::shared_ptr<KRMRoot> rootForAppBundleId_locale_majorVersion_clientVersion_capabilities_resourcePrefix_shouldResetAccounts(
      const std::string& appBundleId, const std::string& locale, const std::string& majorVersion, int64_t clientVersion,
      const std::vector<std::string>& capabilities, const std::string& resourcePrefix, bool shouldResetAccounts,
      const std::shared_ptr<KRMUserClientPartsFactory>& partsFactory,
      const KRMRootServiceSettings& settings = KRMRootServiceSettings::fromBuild()) {
    return KRMRoot::initWithAppBundleId_locale_majorVersion_clientVersion_capabilities_resourcePrefix_shouldResetAccounts(
        appBundleId, locale, majorVersion, clientVersion, capabilities, resourcePrefix, shouldResetAccounts, partsFactory,
        settings);
  }
  static void obliterateAllData() { KRMRoot::obliterateAllData(); }
  // The one analytics recorder of the process, made on first use (also when
  // first asked from several threads at once).
  static std::shared_ptr<KRMAnalytics> analytics();
  // Sends the report from the analytics queue; the answer comes on the
  // callback queue.
  static std::shared_ptr<KRCAsyncRequest> sendFeedbackReport_completionHandler(
      const std::shared_ptr<KRMFeedbackReport>& report, plat::Completion<> handler);
  // The localized names shown for persons nobody knows.
  static void setUnknownPersonFirstName_unknownPersonDisplayName(const std::string& firstName,
                                                                 const std::string& displayName);
  // Testing aid: the recorder the next roots take (none: a new one on next use).
  static void setAnalyticsForTesting(std::shared_ptr<KRMAnalytics> analytics);
};
