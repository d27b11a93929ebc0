// The fetcher's cookies: the store its cookie method names, the "Cookie"
// header added to a request and the cookies a response sets.
#include "Platform/Net/HTTPCookie.h"
#include "Toolbox/KTMHTTPFetcher.h"

using Lock = std::lock_guard<plat::ShortLock>;

// The caller must hold mutex_, so that the method and the storage are read as one pair. Any method
// but static and fetch history gives null, which addCookiesFromStorage takes as nothing to add.
std::shared_ptr<KTMCookieStorageProtocol> KTMHTTPFetcher::ownCookieStorageLocked() const {
  if (cookieStorageMethod_ != kKTMHTTPFetcherCookieStorageMethodStatic &&
      cookieStorageMethod_ != kKTMHTTPFetcherCookieStorageMethodFetchHistory) {
    return nullptr;
  }
  return cookieStorage_;
}

void KTMHTTPFetcher::addCookiesToRequest(plat::URLRequest& request) {
  // Only the pointer is fetched under the lock; the lookup and the header change run after its
  // release. The shared_ptr keeps the storage alive if the fetcher changes its own meanwhile.
  std::shared_ptr<KTMCookieStorageProtocol> storage;
  {
    Lock lock(mutex_);
    storage = ownCookieStorageLocked();
  }
  addCookiesFromStorage(request, storage);
}

void KTMHTTPFetcher::addCookiesFromStorage(plat::URLRequest& request,
                                           const std::shared_ptr<KTMCookieStorageProtocol>& storage) {
  if (!storage) return;
  const auto cookies = storage->cookiesForURL(request.url());
  if (cookies.empty()) return;
  const std::string value = plat::HTTPCookie::cookieHeaderValueForCookies(cookies);
  auto current = request.valueForHTTPHeaderField("Cookie");
  // Cookies already on the request stay in front: "a=1" with a stored "b=2" becomes "a=1; b=2". An
  // empty header counts as none, so the value does not begin with "; ".
  request.setValue_forHTTPHeaderField(current && !current->empty() ? *current + "; " + value : value, "Cookie");
}

void KTMHTTPFetcher::storeCookiesFromResponse(const plat::URLResponse& response) {
  std::shared_ptr<KTMCookieStorageProtocol> storage;
  {
    Lock lock(mutex_);
    // Under the other methods nothing is stored, and the response is not even looked at.
    if (cookieStorageMethod_ != kKTMHTTPFetcherCookieStorageMethodStatic &&
        cookieStorageMethod_ != kKTMHTTPFetcherCookieStorageMethodFetchHistory) {
      return;
    }
    storage = cookieStorage_;
  }
  if (!storage || !response.isHTTPResponse()) return;
  // Most answers set none: then there is nothing to parse or date.
  const auto values = response.valuesForHeaderField("Set-Cookie");
  if (values.empty()) return;
  auto cookies = plat::HTTPCookie::cookiesWithSetCookieValues_forURL(values, response.url());
  if (!cookies.empty()) storage->setCookies(cookies);
}

