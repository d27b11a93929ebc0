// Turns fetchers' start and stop notifications (and, with retries counted,
// their retry-delay start and stop) into increments and decrements of a
// network-activity indicator, always on the main thread.
//
// Any thread may post the notifications; the indicator is touched only on
// the main queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"
#include "Toolbox/KIPNetworkActivityIndicator.h"

class KIPHTTPFetcherActivityBridge : public std::enable_shared_from_this<KIPHTTPFetcherActivityBridge> {
 public:
  // The default indicator, retry delays counted.
  static std::shared_ptr<KIPHTTPFetcherActivityBridge> init();
  static std::shared_ptr<KIPHTTPFetcherActivityBridge> initWithNetworkActivityIndicator(
      std::shared_ptr<KIPNetworkActivityIndicator> indicator);
  static std::shared_ptr<KIPHTTPFetcherActivityBridge> initWithNetworkActivityIndicator_spinDuringRetries(
      std::shared_ptr<KIPNetworkActivityIndicator> indicator, bool spinDuringRetries);
  static std::shared_ptr<KIPHTTPFetcherActivityBridge> initWithNetworkActivityIndicator_startNotificationNames_stopNotificationNames(
      std::shared_ptr<KIPNetworkActivityIndicator> indicator, const std::vector<std::string>& startNames,
      const std::vector<std::string>& stopNames);
  ~KIPHTTPFetcherActivityBridge();
  KIPHTTPFetcherActivityBridge(const KIPHTTPFetcherActivityBridge&) = delete;
  KIPHTTPFetcherActivityBridge& operator=(const KIPHTTPFetcherActivityBridge&) = delete;

  void addStartNotificationNames_stopNotificationNames(const std::vector<std::string>& startNames,
                                                       const std::vector<std::string>& stopNames);
  void fetcherNotifyStart();
  void fetcherNotifyStop();
  const std::shared_ptr<KIPNetworkActivityIndicator>& indicator() const { return indicator_; }

 private:
  explicit KIPHTTPFetcherActivityBridge(std::shared_ptr<KIPNetworkActivityIndicator> indicator);
  std::shared_ptr<KIPNetworkActivityIndicator> indicator_;
  std::vector<plat::NotificationCenter::Token> tokens_;
};
