/*
 * Keeps responses by request so that a later GET can be made conditional on the ETag of the last
 * one. A request passes through updateRequest_isHTTPGet on its way out and its response through
 * updateFetchHistoryWithRequest_response_downloadedData, which stores, drops or keeps the entry;
 * after a 304 the kept body is read with cachedDataForRequest. The two flags are guarded by
 * mutex_, and turning either one off empties the whole cache.
 */
#include "Toolbox/KTMHTTPFetchHistory.h"

using Lock = std::lock_guard<plat::ShortLock>;

KTMHTTPFetchHistory::KTMHTTPFetchHistory(uint32_t memoryCapacity, bool shouldCacheETaggedData)
    : cache_(std::make_shared<KTMURLCache>(memoryCapacity)),
      shouldRememberETags_(shouldCacheETaggedData),
      shouldCacheETaggedData_(shouldCacheETaggedData) {}

void KTMHTTPFetchHistory::updateRequest_isHTTPGet(plat::URLRequest& request, bool isHTTPGet) {
  Lock lock(mutex_);
  if (!shouldRememberETags_) return;
  // Set for other methods too, before the GET test: the answer has to come from the server, not
  // from the platform's own cache.
  request.setCachePolicy(plat::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
  if (!isHTTPGet) return;
  if (request.valueForHTTPHeaderField("If-None-Match")) {
    // The caller's own condition: our entry would only disagree with it.
    cache_->removeCachedResponseForRequest(request);
  } else if (auto etag = cachedETagLocked(request)) {
    request.setValue_forHTTPHeaderField(*etag, "If-None-Match");
  }
}

std::optional<std::string> KTMHTTPFetchHistory::cachedETagLocked(const plat::URLRequest& request) {
  auto entry = cache_->cachedResponseForRequest(request);
  if (!entry) return std::nullopt;
  auto etag = entry->response().valueForHeaderField("Etag");
  // The mark stays until cachedDataForRequest clears it or the entry is replaced or removed.
  if (etag) entry->setReservationDate(plat::Date::now());
  return etag;
}

std::optional<std::string> KTMHTTPFetchHistory::cachedETagForRequest(const plat::URLRequest& request) {
  Lock lock(mutex_);
  return cachedETagLocked(request);
}

void KTMHTTPFetchHistory::updateFetchHistoryWithRequest_response_downloadedData(const plat::URLRequest& request,
                                                                                const plat::URLResponse& response,
                                                                                const plat::Data* downloadedData) {
  Lock lock(mutex_);
  if (!shouldRememberETags_ || !response.isHTTPResponse()) return;
  const int32_t status = response.statusCode();
  // A 304 confirms the entry. Without this return it would fail the test below (304 is not under
  // 300) and remove the very body it refers to.
  if (status == 304) return;
  // A 200 with an ETag replaces the entry; a 200 without one, or a 404 even with one, removes it.
  if (status < 300 && response.valueForHeaderField("Etag")) {
    std::optional<plat::Data> body;
    if (shouldCacheETaggedData_ && downloadedData) body = *downloadedData;
    cache_->storeCachedResponse_forRequest(KTMCachedURLResponse::initWithResponse_data(response, std::move(body)),
                                           request);
  } else {
    cache_->removeCachedResponseForRequest(request);
  }
}

std::optional<plat::Data> KTMHTTPFetchHistory::cachedDataForRequest(const plat::URLRequest& request) {
  Lock lock(mutex_);
  auto entry = cache_->cachedResponseForRequest(request);
  if (!entry) return std::nullopt;
  entry->setReservationDate(std::nullopt);
  return entry->data();
}

void KTMHTTPFetchHistory::removeCachedDataForRequest(const plat::URLRequest& request) {
  Lock lock(mutex_);
  cache_->removeCachedResponseForRequest(request);
}

void KTMHTTPFetchHistory::clearETaggedDataCache() { cache_->removeAllCachedResponses(); }

void KTMHTTPFetchHistory::clearHistory() {
  clearETaggedDataCache();
  cookieStorage_->removeAllCookies();
}

void KTMHTTPFetchHistory::removeAllCookies() { cookieStorage_->removeAllCookies(); }

bool KTMHTTPFetchHistory::shouldRememberETags() const {
  Lock lock(mutex_);
  return shouldRememberETags_;
}

void KTMHTTPFetchHistory::setShouldRememberETags(bool remember) {
  Lock lock(mutex_);
  const bool was = shouldRememberETags_;
  shouldRememberETags_ = remember;
  // Called with mutex_ held, so clearETaggedDataCache must not take that lock itself.
  if (was && !remember) clearETaggedDataCache();
}

bool KTMHTTPFetchHistory::shouldCacheETaggedData() const {
  Lock lock(mutex_);
  return shouldCacheETaggedData_;
}

void KTMHTTPFetchHistory::setShouldCacheETaggedData(bool cache) {
  Lock lock(mutex_);
  const bool was = shouldCacheETaggedData_;
  shouldCacheETaggedData_ = cache;
  // Bodies are stored with their ETags, so caching needs remembering. Turning caching off leaves
  // remembering on, but the ETags gathered so far go with the bodies.
  if (cache) shouldRememberETags_ = true;
  if (was && !cache) clearETaggedDataCache();
}
