// What a service's fetchers remember between fetches: the last ETag seen
// for each URL (sent back as "If-None-Match" on the next GET), optionally
// the body that came with it so that a 304 can be turned into that body,
// and the cookie store they share.
//
// Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Dispatch/ShortLock.h"
#include "Toolbox/KTMCookieStorage.h"
#include "Toolbox/KTMURLCache.h"

class KTMHTTPFetchHistoryProtocol {
 public:
  virtual ~KTMHTTPFetchHistoryProtocol() = default;
  virtual void updateRequest_isHTTPGet(plat::URLRequest& request, bool isHTTPGet) = 0;
  virtual bool shouldCacheETaggedData() const = 0;
  virtual std::optional<plat::Data> cachedDataForRequest(const plat::URLRequest& request) = 0;
  virtual std::shared_ptr<KTMCookieStorageProtocol> cookieStorage() const = 0;
  virtual void updateFetchHistoryWithRequest_response_downloadedData(const plat::URLRequest& request,
                                                                     const plat::URLResponse& response,
                                                                     const plat::Data* downloadedData) = 0;
  virtual void removeCachedDataForRequest(const plat::URLRequest& request) = 0;
};

class KTMHTTPFetchHistory : public KTMHTTPFetchHistoryProtocol {
 public:
  KTMHTTPFetchHistory() : KTMHTTPFetchHistory(KTMURLCache::kDefaultMemoryCapacity, false) {}
  // The flag sets both remembering and caching.
  KTMHTTPFetchHistory(uint32_t memoryCapacity, bool shouldCacheETaggedData);
  static std::shared_ptr<KTMHTTPFetchHistory> initWithMemoryCapacity_shouldCacheETaggedData(uint32_t capacity,
                                                                                           bool cache) {
    return std::make_shared<KTMHTTPFetchHistory>(capacity, cache);
  }

  void updateRequest_isHTTPGet(plat::URLRequest& request, bool isHTTPGet) override;
  void updateFetchHistoryWithRequest_response_downloadedData(const plat::URLRequest& request,
                                                             const plat::URLResponse& response,
                                                             const plat::Data* downloadedData) override;
  // Reserves the entry when it has an ETag.
  std::optional<std::string> cachedETagForRequest(const plat::URLRequest& request);
  std::optional<plat::Data> cachedDataForRequest(const plat::URLRequest& request) override;
  void removeCachedDataForRequest(const plat::URLRequest& request) override;
  void clearETaggedDataCache();
  void clearHistory();
  void removeAllCookies();

  bool shouldRememberETags() const;
  void setShouldRememberETags(bool remember);
  bool shouldCacheETaggedData() const override;
  void setShouldCacheETaggedData(bool cache);
  uint32_t memoryCapacity() const { return cache_->memoryCapacity(); }
  void setMemoryCapacity(uint32_t capacity) { cache_->setMemoryCapacity(capacity); }
  std::shared_ptr<KTMCookieStorageProtocol> cookieStorage() const override { return cookieStorage_; }
  const std::shared_ptr<KTMCookieStorage>& storage() const { return cookieStorage_; }
  const std::shared_ptr<KTMURLCache>& etaggedDataCache() const { return cache_; }

 private:
  std::optional<std::string> cachedETagLocked(const plat::URLRequest& request);

  // Not recursive: nothing under it calls back into the history (the cache
  // and the cookie store have locks of their own).
  mutable plat::ShortLock mutex_;
  std::shared_ptr<KTMURLCache> cache_;
  bool shouldRememberETags_ = false;
  bool shouldCacheETaggedData_ = false;
  std::shared_ptr<KTMCookieStorage> cookieStorage_ = std::make_shared<KTMCookieStorage>();
};
