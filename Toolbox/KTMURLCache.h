// The ETagged responses of a fetch history: entries by request URL, bounded
// by the sum of their body lengths, least recently used evicted first,
// except entries whose ETag went out on a request less than the reservation
// interval ago (their body may be needed for a 304).
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Foundation/Date.h"
#include "Platform/Net/URLRequest.h"
#include "Platform/Net/URLResponse.h"

class KTMCachedURLResponse {
 public:
  KTMCachedURLResponse(plat::URLResponse response, std::optional<plat::Data> data);
  static std::shared_ptr<KTMCachedURLResponse> initWithResponse_data(plat::URLResponse response,
                                                                    std::optional<plat::Data> data) {
    return std::make_shared<KTMCachedURLResponse>(std::move(response), std::move(data));
  }
  const plat::URLResponse& response() const { return response_; }
  const std::optional<plat::Data>& data() const { return data_; }
  plat::Date useDate() const;
  void setUseDate(plat::Date date);
  std::optional<plat::Date> reservationDate() const;
  void setReservationDate(std::optional<plat::Date> date);
  // Oldest use date first.
  bool compareUseDate(const KTMCachedURLResponse& other) const { return useDate() < other.useDate(); }
  std::string description() const;

 private:
  const plat::URLResponse response_;
  const std::optional<plat::Data> data_;
  mutable std::mutex mutex_;
  plat::Date useDate_;
  std::optional<plat::Date> reservationDate_;
};

class KTMURLCache {
 public:
  static constexpr uint32_t kDefaultMemoryCapacity = 1048576;
  KTMURLCache() : KTMURLCache(kDefaultMemoryCapacity) {}
  explicit KTMURLCache(uint32_t memoryCapacity) : memoryCapacity_(memoryCapacity) {}
  static std::shared_ptr<KTMURLCache> initWithMemoryCapacity(uint32_t capacity) {
    return std::make_shared<KTMURLCache>(capacity);
  }

  // Replaces the URL's entry; a body as large as the capacity is not kept
  // (the old entry goes all the same).
  void storeCachedResponse_forRequest(const std::shared_ptr<KTMCachedURLResponse>& response,
                                      const plat::URLRequest& request);
  // Refreshes the entry's use date.
  std::shared_ptr<KTMCachedURLResponse> cachedResponseForRequest(const plat::URLRequest& request);
  void removeCachedResponseForRequest(const plat::URLRequest& request);
  void removeAllCachedResponses();
  uint32_t memoryCapacity() const;
  void setMemoryCapacity(uint32_t capacity);
  void setReservationInterval(double seconds);
  std::map<std::string, std::shared_ptr<KTMCachedURLResponse>> responses() const;
  uint32_t totalDataSize() const;

 private:
  void pruneLocked();

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<KTMCachedURLResponse>> responses_;
  uint32_t memoryCapacity_;
  uint32_t totalDataSize_ = 0;
  double reservationInterval_ = 60.0;
};
