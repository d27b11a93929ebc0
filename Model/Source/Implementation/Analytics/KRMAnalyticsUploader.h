// Turns the recorder's figures into measurement-protocol hits (version 1):
// events, app views and timings, each one form-encoded HTTPS post to the
// collection endpoint. No batching and no retry: a hit that fails is sent
// again by the recorder's next cycle.
//
// Called on the analytics queue; every completion comes back there. The
// fetch itself starts on the main queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Dispatch/Completion.h"

class KTMHTTPFetcherService;

class KRMAnalyticsUploader : public std::enable_shared_from_this<KRMAnalyticsUploader> {
 public:
  // Answers once; one lost on some path answers its drop code.
  using CodeHandler = plat::Completion<>;

  static std::shared_ptr<KRMAnalyticsUploader> init();

  void sendActionEvent_category_count_completionHandler(const std::string& action, const std::string& category,
                                                        uint32_t count, CodeHandler handler);
  void sendScreenView_timestamp_completionHandler(const std::string& screen, int64_t timestampMicros,
                                                  CodeHandler handler);
  void sendTimingEvent_category_time_customVariables_completionHandler(
      const std::string& name, const std::string& category, double seconds,
      const std::map<uint32_t, std::string>* customVariables, CodeHandler handler);
  void sendRequestWithParameters_completionHandler(std::vector<std::string> parameters, CodeHandler handler);

  static std::vector<std::string> commonRequestParameters();
  static std::string encodeParameter_value(const std::string& key, const std::string& value);
  static std::string encodeCustomDimension_value(uint32_t index, const std::string& value);
  static std::string encodeCustomMetric_value(uint32_t index, const std::string& value);

  bool isNewSession() const { return isNewSession_.load(); }
  void setIsNewSession(bool value) { isNewSession_ = value; }
  const std::shared_ptr<KTMHTTPFetcherService>& fetcherService() const { return fetcherService_; }

 private:
  KRMAnalyticsUploader() = default;
  std::shared_ptr<KTMHTTPFetcherService> fetcherService_;
  std::atomic<bool> isNewSession_{false};
};
