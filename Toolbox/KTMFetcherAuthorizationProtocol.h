// What fetchers, the fetcher service and the JSON API client need of a
// request authorizer (the OAuth 2.0 authentication implements it). The
// requests are the fetchers' own mutable requests: an authorizer signs the
// object it is given and tells requests apart by identity.
//
// Optional messages have default bodies together with a responds-to test,
// so that callers can ask first as they do of optional messages.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/Net/URLRequest.h"

class KTMHTTPFetcherServiceProtocol;

class KTMFetcherAuthorizationProtocol {
 public:
  // The finish message an authorizer sends its delegate: the authorizer, the
  // request and an error or nothing.
  using FinishedSelector = std::function<void(KTMFetcherAuthorizationProtocol& authorizer,
                                              const std::shared_ptr<plat::URLRequest>& request,
                                              const std::optional<plat::Error>& error)>;
  virtual ~KTMFetcherAuthorizationProtocol() = default;

  // Signs `request`, possibly after a token refresh, then sends `selector`;
  // the delegate is kept alive until then.
  virtual bool respondsToAuthorizeRequestDelegate() const { return true; }
  virtual void authorizeRequest_delegate_didFinishSelector(const std::shared_ptr<plat::URLRequest>& request,
                                                           std::shared_ptr<void> delegate,
                                                           FinishedSelector selector) = 0;
  virtual void stopAuthorization() = 0;
  virtual void stopAuthorizationForRequest(const std::shared_ptr<plat::URLRequest>& request) = 0;
  virtual bool isAuthorizingRequest(const std::shared_ptr<plat::URLRequest>& request) = 0;
  virtual bool isAuthorizedRequest(const plat::URLRequest& request) = 0;
  virtual std::string userEmail() = 0;

  // Optional.
  virtual bool respondsToAuthorizeRequestCompletionHandler() const { return false; }
  virtual void authorizeRequest_completionHandler(const std::shared_ptr<plat::URLRequest>&,
                                                  std::function<void(const std::optional<plat::Error>&)>) {}
  // Forget the access token so that the next authorization refreshes it;
  // false when that is impossible.
  virtual bool respondsToPrimeForRefresh() const { return false; }
  virtual bool primeForRefresh() { return false; }
  virtual bool respondsToCanAuthorize() const { return false; }
  virtual bool canAuthorize() { return false; }
  virtual bool respondsToShouldAuthorizeAllRequests() const { return false; }
  virtual bool shouldAuthorizeAllRequests() { return false; }
  virtual void setShouldAuthorizeAllRequests(bool) {}
  // The service an authorizer makes its own fetches through (held weakly
  // by the authorizer, since the service holds the authorizer).
  virtual bool respondsToFetcherService() const { return false; }
  virtual std::shared_ptr<KTMHTTPFetcherServiceProtocol> fetcherService() { return nullptr; }
  virtual void setFetcherService(const std::shared_ptr<KTMHTTPFetcherServiceProtocol>&) {}
};
