// The fetcher's settings and results, each read or written under its lock.
#include <atomic>
#include <cstdarg>

#include "Toolbox/KTMHTTPFetcher.h"
#include "Toolbox/KTMHTTPFetcherDownloadFile.h"

using Lock = std::lock_guard<plat::ShortLock>;

#define KTM_LOCKED_PROPERTY(Type, getter, setter, field) \
  Type KTMHTTPFetcher::getter() const {                   \
    Lock lock(mutex_);                                    \
    return field;                                         \
  }                                                       \
  void KTMHTTPFetcher::setter(Type value) {               \
    Lock lock(mutex_);                                    \
    field = std::move(value);                             \
  }

KTM_LOCKED_PROPERTY(std::shared_ptr<plat::URLRequest>, mutableRequest, setMutableRequest, request_)
KTM_LOCKED_PROPERTY(std::optional<plat::URLCredential>, credential, setCredential, credential_)
KTM_LOCKED_PROPERTY(std::optional<plat::URLCredential>, proxyCredential, setProxyCredential, proxyCredential_)
KTM_LOCKED_PROPERTY(std::optional<plat::Data>, postData, setPostData, postData_)
KTM_LOCKED_PROPERTY(std::shared_ptr<plat::InputStream>, postStream, setPostStream, postStream_)
KTM_LOCKED_PROPERTY(std::shared_ptr<KTMCookieStorageProtocol>, cookieStorage, setCookieStorage, cookieStorage_)
KTM_LOCKED_PROPERTY(std::shared_ptr<KTMFetcherAuthorizationProtocol>, authorizer, setAuthorizer, authorizer_)
KTM_LOCKED_PROPERTY(std::shared_ptr<KTMHTTPFetcherServiceProtocol>, service, setService, service_)
KTM_LOCKED_PROPERTY(std::string, serviceHost, setServiceHost, serviceHost_)
namespace {
std::atomic<uint64_t> gServicePriorityChanges{0};
}  // namespace

int32_t KTMHTTPFetcher::servicePriority() const {
  Lock lock(mutex_);
  return servicePriority_;
}

void KTMHTTPFetcher::setServicePriority(int32_t value) {
  {
    Lock lock(mutex_);
    servicePriority_ = value;
  }
  // Counted after the store: a service that read the count before reading
  // priorities sees a changed count next time.
  gServicePriorityChanges.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t KTMHTTPFetcher::servicePriorityChanges() { return gServicePriorityChanges.load(std::memory_order_acquire); }
KTM_LOCKED_PROPERTY(std::shared_ptr<plat::RunLoop>, thread, setThread, thread_)
KTM_LOCKED_PROPERTY(std::shared_ptr<void>, delegate, setDelegate, delegate_)
KTM_LOCKED_PROPERTY(std::shared_ptr<plat::OperationQueue>, delegateQueue, setDelegateQueue, delegateQueue_)
KTM_LOCKED_PROPERTY(std::vector<std::string>, runLoopModes, setRunLoopModes, runLoopModes_)
KTM_LOCKED_PROPERTY(bool, shouldFetchInBackground, setShouldFetchInBackground, shouldFetchInBackground_)
KTM_LOCKED_PROPERTY(KTMHTTPFetcher::SentDataSelector, sentDataSelector, setSentDataSelector, sentDataSel_)
KTM_LOCKED_PROPERTY(KTMHTTPFetcher::ReceivedDataSelector, receivedDataSelector, setReceivedDataSelector,
                    receivedDataSel_)
KTM_LOCKED_PROPERTY(KTMHTTPFetcher::RetrySelector, retrySelector, setRetrySelector, retrySel_)
KTM_LOCKED_PROPERTY(KTMHTTPFetcher::CompletionHandler, completionBlock, setCompletionBlock, completionBlock_)
KTM_LOCKED_PROPERTY(KTMHTTPFetcher::SentDataBlock, sentDataBlock, setSentDataBlock, sentDataBlock_)
KTM_LOCKED_PROPERTY(KTMHTTPFetcher::ReceivedDataBlock, receivedDataBlock, setReceivedDataBlock, receivedDataBlock_)
KTM_LOCKED_PROPERTY(KTMHTTPFetcher::RetryBlock, retryBlock, setRetryBlock, retryBlock_)
KTM_LOCKED_PROPERTY(double, retryFactor, setRetryFactor, retryFactor_)
KTM_LOCKED_PROPERTY(std::string, downloadPath, setDownloadPath, downloadPath_)
KTM_LOCKED_PROPERTY(std::shared_ptr<void>, userData, setUserData, userData_)
KTM_LOCKED_PROPERTY(plat::Dictionary, properties, setProperties, properties_)
const std::string& KTMHTTPFetcher::commentLocked() const {
  static const auto* const kNone = new std::string("(No fetcher comment set)");
  return comment_ ? *comment_ : *kNone;
}
std::string KTMHTTPFetcher::comment() const {
  Lock lock(mutex_);
  return commentLocked();
}
void KTMHTTPFetcher::setComment(std::string value) {
  Lock lock(mutex_);
  comment_ = std::move(value);
}
KTM_LOCKED_PROPERTY(std::string, log, setLog, log_)
KTM_LOCKED_PROPERTY(KTMHTTPFetcher::FinishedSelector, finishedSelector, setFinishedSelector, finishedSel_)

#undef KTM_LOCKED_PROPERTY

int32_t KTMHTTPFetcher::cookieStorageMethod() const {
  Lock lock(mutex_);
  return cookieStorageMethod_;
}

void KTMHTTPFetcher::setCookieStorageMethod(int32_t method) {
  std::shared_ptr<KTMHTTPFetchHistoryProtocol> history;
  {
    Lock lock(mutex_);
    history = fetchHistory_;
  }
  // The history is asked before the lock is taken again: it has a lock of its own.
  std::shared_ptr<KTMCookieStorageProtocol> storage;
  if (method == kKTMHTTPFetcherCookieStorageMethodStatic) {
    storage = staticCookieStorage();
  } else if (method == kKTMHTTPFetcherCookieStorageMethodFetchHistory && history) {
    storage = history->cookieStorage();
  }
  Lock lock(mutex_);
  cookieStorageMethod_ = method;
  cookieStorage_ = std::move(storage);
  if (request_) request_->setHTTPShouldHandleCookies(method == kKTMHTTPFetcherCookieStorageMethodSystemDefault);
}

void KTMHTTPFetcher::applyServiceSettings(ServiceSettings settings) {
  // As setFetchHistory and then setCookieStorageMethod leave it: the store
  // follows the method, the history's own for the history method. The
  // history is asked before the lock: it has a lock of its own.
  std::shared_ptr<KTMCookieStorageProtocol> storage;
  if (settings.cookieStorageMethod == kKTMHTTPFetcherCookieStorageMethodStatic) {
    storage = staticCookieStorage();
  } else if (settings.cookieStorageMethod == kKTMHTTPFetcherCookieStorageMethodFetchHistory && settings.history) {
    storage = settings.history->cookieStorage();
  }
  std::shared_ptr<plat::OperationQueue> oldQueue;
  std::shared_ptr<KTMFetcherAuthorizationProtocol> oldAuthorizer;
  std::shared_ptr<KTMHTTPFetcherServiceProtocol> oldService;
  std::shared_ptr<KTMHTTPFetchHistoryProtocol> oldHistory;
  std::shared_ptr<KTMCookieStorageProtocol> oldStorage;
  Lock lock(mutex_);
  // What was set before goes after the lock.
  oldHistory = std::exchange(fetchHistory_, std::move(settings.history));
  oldQueue = std::exchange(delegateQueue_, std::move(settings.delegateQueue));
  if (settings.runLoopModes) runLoopModes_ = *settings.runLoopModes;
  cookieStorageMethod_ = settings.cookieStorageMethod;
  oldStorage = std::exchange(cookieStorage_, std::move(storage));
  if (settings.credential) credential_ = *settings.credential;
  if (settings.proxyCredential) proxyCredential_ = *settings.proxyCredential;
  shouldFetchInBackground_ = settings.shouldFetchInBackground;
  oldAuthorizer = std::exchange(authorizer_, std::move(settings.authorizer));
  oldService = std::exchange(service_, std::move(settings.service));
  if (request_) {
    request_->setHTTPShouldHandleCookies(cookieStorageMethod_ == kKTMHTTPFetcherCookieStorageMethodSystemDefault);
    if (settings.userAgent && !settings.userAgent->empty() && !request_->valueForHTTPHeaderField("User-Agent")) {
      request_->setValue_forHTTPHeaderField(*settings.userAgent, "User-Agent");
    }
    if (settings.timeout > 0) request_->setTimeoutInterval(settings.timeout);
  }
}

void KTMHTTPFetcher::setServiceHost_thread(std::string host, std::shared_ptr<plat::RunLoop> thread) {
  Lock lock(mutex_);
  serviceHost_ = std::move(host);
  thread_.swap(thread);  // the one it held goes after the lock
}

std::pair<std::string, std::shared_ptr<plat::RunLoop>> KTMHTTPFetcher::takeServiceHost_thread() {
  Lock lock(mutex_);
  if (serviceHost_.empty()) return {};
  return {std::exchange(serviceHost_, {}), std::exchange(thread_, nullptr)};
}

std::shared_ptr<KTMHTTPFetchHistoryProtocol> KTMHTTPFetcher::fetchHistory() const {
  Lock lock(mutex_);
  return fetchHistory_;
}

void KTMHTTPFetcher::setFetchHistory(std::shared_ptr<KTMHTTPFetchHistoryProtocol> history) {
  int32_t method;
  bool hasHistory;
  {
    Lock lock(mutex_);
    fetchHistory_ = std::move(history);
    hasHistory = fetchHistory_ != nullptr;
    method = cookieStorageMethod_;
  }
  if (hasHistory) {
    setCookieStorageMethod(kKTMHTTPFetcherCookieStorageMethodFetchHistory);
  } else if (method == kKTMHTTPFetcherCookieStorageMethodFetchHistory) {
    setCookieStorageMethod(kKTMHTTPFetcherCookieStorageMethodStatic);
  }
}

bool KTMHTTPFetcher::isRetryEnabled() const {
  Lock lock(mutex_);
  return isRetryEnabled_;
}
double KTMHTTPFetcher::maxRetryInterval() const {
  Lock lock(mutex_);
  return maxRetryInterval_;
}
double KTMHTTPFetcher::minRetryInterval() const {
  Lock lock(mutex_);
  return minRetryInterval_;
}

std::string KTMHTTPFetcher::temporaryDownloadPath() const {
  Lock lock(mutex_);
  return downloadFile_ ? downloadFile_->temporaryPath() : std::string();
}

void KTMHTTPFetcher::setProperty_forKey(std::optional<plat::Value> value, const std::string& key) {
  Lock lock(mutex_);
  if (value) {
    properties_[key] = std::move(*value);
  } else {
    properties_.erase(key);
  }
}

std::optional<plat::Value> KTMHTTPFetcher::propertyForKey(const std::string& key) const {
  Lock lock(mutex_);
  auto it = properties_.find(key);
  if (it == properties_.end()) return std::nullopt;
  return it->second;
}

void KTMHTTPFetcher::addPropertiesFromDictionary(const plat::Dictionary& dictionary) {
  Lock lock(mutex_);
  for (const auto& [k, v] : dictionary) properties_[k] = v;
}

void KTMHTTPFetcher::setObjectProperty_forKey(std::any object, const std::string& key) {
  std::any old;  // what it held goes after the lock
  Lock lock(mutex_);
  auto it = objectProperties_.find(key);
  if (it != objectProperties_.end()) {
    old = std::move(it->second);
    objectProperties_.erase(it);
  }
  if (object.has_value()) objectProperties_[key] = std::move(object);
}

std::any KTMHTTPFetcher::objectPropertyForKey(const std::string& key) const {
  Lock lock(mutex_);
  auto it = objectProperties_.find(key);
  return it == objectProperties_.end() ? std::any() : it->second;
}

void KTMHTTPFetcher::setCommentWithFormat(const char* format, ...) {
  std::string text;
  if (format) {
    va_list args;
    va_start(args, format);
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    text = buffer;
  }
  Lock lock(mutex_);
  comment_ = std::move(text);
}

// ---- results ----

int32_t KTMHTTPFetcher::statusCode() {
  Lock lock(mutex_);
  return response_ && response_->isHTTPResponse() ? response_->statusCode() : 0;
}

std::optional<plat::HTTPHeaderFields> KTMHTTPFetcher::responseHeaders() {
  Lock lock(mutex_);
  if (!response_ || !response_->isHTTPResponse()) return std::nullopt;
  return response_->allHeaderFields();
}

std::optional<plat::URLResponse> KTMHTTPFetcher::response() {
  Lock lock(mutex_);
  return response_;
}

std::optional<plat::Data> KTMHTTPFetcher::downloadedData() {
  Lock lock(mutex_);
  return downloadedData_;
}

void KTMHTTPFetcher::setDownloadedData(std::optional<plat::Data> data) {
  Lock lock(mutex_);
  downloadedData_ = std::move(data);
  downloadedLength_ = downloadedData_ ? downloadedData_->size() : 0;
}

uint64_t KTMHTTPFetcher::downloadedLength() {
  Lock lock(mutex_);
  return downloadedLength_;
}

uint32_t KTMHTTPFetcher::retryCount() {
  Lock lock(mutex_);
  return retryCount_;
}

double KTMHTTPFetcher::nextRetryInterval() {
  Lock lock(mutex_);
  return nextRetryIntervalLocked();
}

std::string KTMHTTPFetcher::description() const {
  Lock lock(mutex_);
  return "KTMHTTPFetcher " + (request_ ? request_->url().description() : std::string("(no request)")) + " " +
         commentLocked();
}
