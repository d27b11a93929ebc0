// What a fetcher needs of the service that coordinates it.
#pragma once

#include <memory>

#include "Platform/Net/URLRequest.h"

namespace plat {
class OperationQueue;
}
class KTMHTTPFetcher;

class KTMHTTPFetcherServiceProtocol {
 public:
  virtual ~KTMHTTPFetcherServiceProtocol() = default;
  // False: the service queued the fetcher and starts it later.
  virtual bool fetcherShouldBeginFetching(const std::shared_ptr<KTMHTTPFetcher>& fetcher) = 0;
  virtual void fetcherDidStop(const std::shared_ptr<KTMHTTPFetcher>& fetcher) = 0;
  virtual std::shared_ptr<KTMHTTPFetcher> fetcherWithRequest(const plat::URLRequest& request) = 0;
  virtual bool isDelayingFetcher(const std::shared_ptr<KTMHTTPFetcher>& fetcher) = 0;
  virtual std::shared_ptr<plat::OperationQueue> delegateQueue() const = 0;
  virtual void setDelegateQueue(std::shared_ptr<plat::OperationQueue> queue) = 0;
};
