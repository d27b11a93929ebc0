#include "Toolbox/KTMURLCache.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
uint32_t lengthOf(const KTMCachedURLResponse& entry) {
  return entry.data() ? static_cast<uint32_t>(entry.data()->size()) : 0;
}
}  // namespace

KTMCachedURLResponse::KTMCachedURLResponse(plat::URLResponse response, std::optional<plat::Data> data)
    : response_(std::move(response)), data_(std::move(data)), useDate_(plat::Date::now()) {}

plat::Date KTMCachedURLResponse::useDate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return useDate_;
}
void KTMCachedURLResponse::setUseDate(plat::Date date) {
  std::lock_guard<std::mutex> lock(mutex_);
  useDate_ = date;
}
std::optional<plat::Date> KTMCachedURLResponse::reservationDate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reservationDate_;
}
void KTMCachedURLResponse::setReservationDate(std::optional<plat::Date> date) {
  std::lock_guard<std::mutex> lock(mutex_);
  reservationDate_ = date;
}

std::string KTMCachedURLResponse::description() const {
  char buffer[160];
  const auto reserved = reservationDate();
  std::snprintf(buffer, sizeof buffer, "KTMCachedURLResponse %p: {bytes:%s useDate:%.3f%s}", static_cast<const void*>(this),
                data_ ? std::to_string(data_->size()).c_str() : "(null)", useDate().timeIntervalSince1970(),
                reserved ? (" resDate:" + std::to_string(reserved->timeIntervalSince1970())).c_str() : "");
  return buffer;
}

void KTMURLCache::storeCachedResponse_forRequest(const std::shared_ptr<KTMCachedURLResponse>& response,
                                                 const plat::URLRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string key = request.url().absoluteString();
  auto it = responses_.find(key);
  if (it != responses_.end()) {
    totalDataSize_ -= lengthOf(*it->second);
    responses_.erase(it);
  }
  const uint32_t length = lengthOf(*response);
  if (length < memoryCapacity_) {
    responses_[key] = response;
    totalDataSize_ += length;
    pruneLocked();
  }
}

std::shared_ptr<KTMCachedURLResponse> KTMURLCache::cachedResponseForRequest(const plat::URLRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = responses_.find(request.url().absoluteString());
  if (it == responses_.end()) return nullptr;
  it->second->setUseDate(plat::Date::now());
  return it->second;
}

void KTMURLCache::removeCachedResponseForRequest(const plat::URLRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = responses_.find(request.url().absoluteString());
  if (it == responses_.end()) return;
  totalDataSize_ -= lengthOf(*it->second);
  responses_.erase(it);
}

void KTMURLCache::removeAllCachedResponses() {
  std::lock_guard<std::mutex> lock(mutex_);
  responses_.clear();
  totalDataSize_ = 0;
}

uint32_t KTMURLCache::memoryCapacity() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return memoryCapacity_;
}

void KTMURLCache::setMemoryCapacity(uint32_t capacity) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool smaller = capacity < memoryCapacity_;
  memoryCapacity_ = capacity;
  if (smaller) pruneLocked();
}

void KTMURLCache::setReservationInterval(double seconds) { reservationInterval_ = seconds; }

std::map<std::string, std::shared_ptr<KTMCachedURLResponse>> KTMURLCache::responses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return responses_;
}

uint32_t KTMURLCache::totalDataSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return totalDataSize_;
}

void KTMURLCache::pruneLocked() {
  if (totalDataSize_ <= memoryCapacity_) return;
  std::vector<std::pair<std::string, std::shared_ptr<KTMCachedURLResponse>>> entries(responses_.begin(),
                                                                                   responses_.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.second->compareUseDate(*b.second); });
  const plat::Date now = plat::Date::now();
  for (const auto& [key, entry] : entries) {
    const auto reserved = entry->reservationDate();
    if (!reserved || now.timeIntervalSinceDate(*reserved) >= reservationInterval_) {
      totalDataSize_ -= lengthOf(*entry);
      responses_.erase(key);
    }
    if (totalDataSize_ <= memoryCapacity_) break;
  }
}
