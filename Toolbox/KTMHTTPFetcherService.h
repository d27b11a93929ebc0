// Makes fetchers that share one configuration (fetch history with cookies
// and ETags, cookie method, authorizer, User-Agent, timeout, credentials,
// run-loop modes, delegate queue) and lets at most a fixed number of them
// run against one host at a time; the others wait in a per-host queue,
// lowest priority number first, and start as running ones stop.
//
// Thread-safe. A fetcher without a delegate queue is started and stopped on
// its own beginning thread (posted there when called from elsewhere).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/ShortLock.h"
#include "Toolbox/KTMHTTPFetcher.h"
#include "Toolbox/KTMHTTPFetcherServiceProtocol.h"

class KTMHTTPFetcherService : public KTMHTTPFetcherServiceProtocol,
                              public std::enable_shared_from_this<KTMHTTPFetcherService> {
 public:
  using FetcherFactory = std::function<KTMHTTPFetcher::Ptr(const plat::URLRequest&)>;
  KTMHTTPFetcherService();
  static std::shared_ptr<KTMHTTPFetcherService> init() { return std::make_shared<KTMHTTPFetcherService>(); }
  ~KTMHTTPFetcherService() override;

  // `fetcherClass` stands for the class's fetcherWithRequest: (the upload
  // fetcher passes its own).
  KTMHTTPFetcher::Ptr fetcherWithRequest_fetcherClass(const plat::URLRequest& request, const FetcherFactory& fetcherClass);
  KTMHTTPFetcher::Ptr fetcherWithRequest(const plat::URLRequest& request) override;
  KTMHTTPFetcher::Ptr fetcherWithURL(const plat::URL& url);
  KTMHTTPFetcher::Ptr fetcherWithURLString(const std::string& text);

  bool fetcherShouldBeginFetching(const KTMHTTPFetcher::Ptr& fetcher) override;
  void fetcherDidStop(const KTMHTTPFetcher::Ptr& fetcher) override;
  bool isDelayingFetcher(const KTMHTTPFetcher::Ptr& fetcher) override;
  void startFetcher(const KTMHTTPFetcher::Ptr& fetcher);
  void stopFetcher(const KTMHTTPFetcher::Ptr& fetcher);
  uint32_t numberOfFetchers() const;
  uint32_t numberOfRunningFetchers() const;
  uint32_t numberOfDelayedFetchers() const;
  std::optional<std::vector<KTMHTTPFetcher::Ptr>> issuedFetchersWithRequestURL(const plat::URL& url) const;
  void stopAllFetchers();
  void waitForCompletionOfAllFetchersWithTimeout(double seconds);

  bool shouldRememberETags() const { return fetchHistory_->shouldRememberETags(); }
  void setShouldRememberETags(bool b) { fetchHistory_->setShouldRememberETags(b); }
  bool shouldCacheETaggedData() const { return fetchHistory_->shouldCacheETaggedData(); }
  void setShouldCacheETaggedData(bool b) { fetchHistory_->setShouldCacheETaggedData(b); }
  uint32_t ETaggedDataCacheCapacity() const { return fetchHistory_->memoryCapacity(); }
  void setETaggedDataCacheCapacity(uint32_t c) { fetchHistory_->setMemoryCapacity(c); }
  void clearETaggedDataCache() { fetchHistory_->clearETaggedDataCache(); }
  void clearHistory() { fetchHistory_->clearHistory(); }

  std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer() const { return authorizer_; }
  void setAuthorizer(std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer);

  uint32_t maxRunningFetchersPerHost() const { return maxRunningFetchersPerHost_; }
  void setMaxRunningFetchersPerHost(uint32_t n) { maxRunningFetchersPerHost_ = n; }
  const std::string& userAgent() const { return userAgent_; }
  void setUserAgent(std::string ua) { userAgent_ = std::move(ua); }
  double timeout() const { return timeout_; }
  void setTimeout(double seconds) { timeout_ = seconds; }
  std::shared_ptr<plat::OperationQueue> delegateQueue() const override { return delegateQueue_; }
  void setDelegateQueue(std::shared_ptr<plat::OperationQueue> q) override { delegateQueue_ = std::move(q); }
  const std::vector<std::string>& runLoopModes() const { return runLoopModes_; }
  void setRunLoopModes(std::vector<std::string> modes) { runLoopModes_ = std::move(modes); }
  void setCredential(std::optional<plat::URLCredential> c) { credential_ = std::move(c); }
  void setProxyCredential(std::optional<plat::URLCredential> c) { proxyCredential_ = std::move(c); }
  int32_t cookieStorageMethod() const { return cookieStorageMethod_; }
  void setCookieStorageMethod(int32_t m) { cookieStorageMethod_ = m; }
  bool shouldFetchInBackground() const { return shouldFetchInBackground_; }
  void setShouldFetchInBackground(bool b) { shouldFetchInBackground_ = b; }
  const std::shared_ptr<KTMHTTPFetchHistory>& fetchHistory() const { return fetchHistory_; }
  void setFetchHistory(std::shared_ptr<KTMHTTPFetchHistory> h) { fetchHistory_ = std::move(h); }
  std::map<std::string, std::vector<KTMHTTPFetcher::Ptr>> runningHosts() const;
  std::map<std::string, std::vector<KTMHTTPFetcher::Ptr>> delayedHosts() const;

 private:
  void startFetcherOnItsThread(const KTMHTTPFetcher::Ptr& fetcher);
  // The service's settings given to a new fetcher.
  KTMHTTPFetcher::Ptr configured(KTMHTTPFetcher::Ptr fetcher);

  // Held only while the lists change: the fetchers' own code (a start, a
  // stop) runs after it is released, so it is never taken twice.
  mutable plat::ShortLock mutex_;
  // Taken from the front as running ones stop.
  using DelayedList = std::deque<KTMHTTPFetcher::Ptr>;
  // What is known of a host's delay list: while `count` is its length and no
  // priority changed since `changes`, all its fetchers share `priority`, so
  // the next to start is simply the first, not found by asking each one.
  struct DelayOrder {
    uint64_t changes = 0;
    int32_t priority = 0;
    size_t count = 0;
  };
  // One host's fetchers, running and waiting, found with one look-up per
  // start and stop; a host leaves the map when both lists are empty.
  struct Host {
    std::vector<KTMHTTPFetcher::Ptr> running;
    DelayedList delayed;
    DelayOrder order;
  };
  std::map<std::string, Host, std::less<>> hosts_;
  std::shared_ptr<KTMHTTPFetchHistory> fetchHistory_ = std::make_shared<KTMHTTPFetchHistory>();
  uint32_t maxRunningFetchersPerHost_ = 10;
  std::string userAgent_;
  double timeout_ = 0;
  std::shared_ptr<plat::OperationQueue> delegateQueue_;
  std::vector<std::string> runLoopModes_;
  std::optional<plat::URLCredential> credential_, proxyCredential_;
  int32_t cookieStorageMethod_ = kKTMHTTPFetcherCookieStorageMethodFetchHistory;
  bool shouldFetchInBackground_ = false;
  std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer_;
};

// User-Agent parts. Any thread.
// Spaces become "_", then whitespace and ()<>@,;:\"/[]?={} go.
std::optional<std::string> KTMUserAgentSafeString(const std::optional<std::string>& text);
// "model/version" of this machine, computed once.
std::string KTMDeviceSystemVersionString();
// The bundle's identifier (or "proc_<process name>") with "/<version>" when
// it has one, made safe; computed on the first call and kept. The
// arguments stand for the bundle (empty: the main bundle's).
std::string KTMBundleUserAgentIdentifier(const std::string& bundleIdentifier = "", const std::string& version = "");
