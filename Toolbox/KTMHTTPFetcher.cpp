#include "Toolbox/KTMHTTPFetcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <random>
#include <thread>

#include "Platform/Application/BackgroundTasks.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/Net/HTTPCookie.h"
#include "Platform/Net/InputStream.h"

namespace {

std::string lowercase(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

uint32_t random32() {
  static std::mutex m;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard<std::mutex> lock(m);
  return static_cast<uint32_t>(generator());
}

std::atomic<uint32_t> gTemporaryFileCounter{0};

std::vector<std::string> modesOrDefault(const std::vector<std::string>& modes) {
  return modes.empty() ? std::vector<std::string>{plat::RunLoop::kDefaultMode} : modes;
}

}  // namespace

// ---- creation ----

KTMHTTPFetcher::KTMHTTPFetcher(const std::optional<plat::URLRequest>& request) {
  if (request) request_ = std::make_shared<plat::URLRequest>(*request);
  cookieStorageMethod_ = kKTMHTTPFetcherCookieStorageMethodStatic;
  cookieStorage_ = staticCookieStorage();
}

KTMHTTPFetcher::~KTMHTTPFetcher() {
  if (downloadFileHandle_ >= 0) ::close(downloadFileHandle_);
  if (!temporaryDownloadPath_.empty()) ::unlink(temporaryDownloadPath_.c_str());
}

KTMHTTPFetcher::Ptr KTMHTTPFetcher::fetcherWithRequest(const std::optional<plat::URLRequest>& request) {
  return Ptr(new KTMHTTPFetcher(request));
}

KTMHTTPFetcher::Ptr KTMHTTPFetcher::fetcherWithURL(const plat::URL& url) {
  return fetcherWithRequest(plat::URLRequest(url));
}

KTMHTTPFetcher::Ptr KTMHTTPFetcher::fetcherWithURLString(const std::string& text) {
  return fetcherWithURL(plat::URL::URLWithString(text));
}

std::shared_ptr<KTMCookieStorage> KTMHTTPFetcher::staticCookieStorage() {
  static auto* storage = new std::shared_ptr<KTMCookieStorage>(std::make_shared<KTMCookieStorage>());
  return *storage;
}

// ---- settings ----

void KTMHTTPFetcher::setCookieStorageMethod(int32_t method) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  cookieStorageMethod_ = method;
  if (method == kKTMHTTPFetcherCookieStorageMethodStatic) {
    cookieStorage_ = staticCookieStorage();
  } else if (method == kKTMHTTPFetcherCookieStorageMethodFetchHistory) {
    cookieStorage_ = fetchHistory_ ? fetchHistory_->cookieStorage() : nullptr;
  } else {
    cookieStorage_ = nullptr;
  }
  if (request_) request_->setHTTPShouldHandleCookies(method == kKTMHTTPFetcherCookieStorageMethodSystemDefault);
}

void KTMHTTPFetcher::setFetchHistory(std::shared_ptr<KTMHTTPFetchHistoryProtocol> history) {
  fetchHistory_ = std::move(history);
  if (fetchHistory_) {
    setCookieStorageMethod(kKTMHTTPFetcherCookieStorageMethodFetchHistory);
  } else if (cookieStorageMethod_ == kKTMHTTPFetcherCookieStorageMethodFetchHistory) {
    setCookieStorageMethod(kKTMHTTPFetcherCookieStorageMethodStatic);
  }
}

std::string KTMHTTPFetcher::serviceHost() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return serviceHost_;
}
void KTMHTTPFetcher::setServiceHost(std::string host) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  serviceHost_ = std::move(host);
}
std::shared_ptr<plat::RunLoop> KTMHTTPFetcher::thread() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return thread_;
}
void KTMHTTPFetcher::setThread(std::shared_ptr<plat::RunLoop> thread) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  thread_ = std::move(thread);
}

void KTMHTTPFetcher::setRetryEnabled(bool enabled) {
  if (enabled && !isRetryEnabled_) {
    setMinRetryInterval(0);
    setMaxRetryInterval(0);
    retryFactor_ = 2.0;
    lastRetryInterval_ = 0;
  }
  isRetryEnabled_ = enabled;
}

void KTMHTTPFetcher::setMinRetryInterval(double seconds) {
  // Spread out clients that failed together: 1 to 2 s unless given.
  minRetryInterval_ = seconds > 0 ? seconds : 1.0 + static_cast<double>(random32() & 0xFFFF) / 65535.0;
}

void KTMHTTPFetcher::setMaxRetryInterval(double seconds) { maxRetryInterval_ = seconds > 0 ? seconds : -1; }

std::string KTMHTTPFetcher::temporaryDownloadPath() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return temporaryDownloadPath_;
}

std::shared_ptr<void> KTMHTTPFetcher::userData() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return userData_;
}
void KTMHTTPFetcher::setUserData(std::shared_ptr<void> data) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  userData_ = std::move(data);
}
plat::Dictionary KTMHTTPFetcher::properties() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return properties_;
}
void KTMHTTPFetcher::setProperties(plat::Dictionary properties) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  properties_ = std::move(properties);
}
void KTMHTTPFetcher::setProperty_forKey(std::optional<plat::Value> value, const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (value) {
    properties_[key] = std::move(*value);
  } else {
    properties_.erase(key);
  }
}
std::optional<plat::Value> KTMHTTPFetcher::propertyForKey(const std::string& key) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = properties_.find(key);
  if (it == properties_.end()) return std::nullopt;
  return it->second;
}
void KTMHTTPFetcher::addPropertiesFromDictionary(const plat::Dictionary& dictionary) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const auto& [k, v] : dictionary) properties_[k] = v;
}

void KTMHTTPFetcher::setCommentWithFormat(const char* format, ...) {
  if (!format) {
    comment_.clear();
    return;
  }
  va_list args;
  va_start(args, format);
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  comment_ = buffer;
}

std::string KTMHTTPFetcher::log() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return log_;
}
void KTMHTTPFetcher::setLog(std::string log) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  log_ = std::move(log);
}

// ---- results ----

int32_t KTMHTTPFetcher::statusCode() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return response_ && response_->isHTTPResponse() ? response_->statusCode() : 0;
}

std::optional<plat::HTTPHeaderFields> KTMHTTPFetcher::responseHeaders() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!response_ || !response_->isHTTPResponse()) return std::nullopt;
  return response_->allHeaderFields();
}

std::optional<plat::URLResponse> KTMHTTPFetcher::response() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return response_;
}

std::optional<plat::Data> KTMHTTPFetcher::downloadedData() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return downloadedData_;
}

void KTMHTTPFetcher::setDownloadedData(std::optional<plat::Data> data) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  downloadedData_ = std::move(data);
  downloadedLength_ = downloadedData_ ? downloadedData_->size() : 0;
}

uint64_t KTMHTTPFetcher::downloadedLength() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return downloadedLength_;
}

uint32_t KTMHTTPFetcher::retryCount() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return retryCount_;
}

double KTMHTTPFetcher::nextRetryInterval() {
  const double scaled = lastRetryInterval_ * retryFactor_;
  const double capped = maxRetryInterval_ > 0 ? std::min(scaled, maxRetryInterval_) : scaled;
  return std::max(minRetryInterval_, capped);
}

std::string KTMHTTPFetcher::description() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return "KTMHTTPFetcher " + (request_ ? request_->url().description() : std::string("(no request)")) + " " +
         comment_;
}

// ---- beginning ----

bool KTMHTTPFetcher::beginFetchWithDelegate_didFinishSelector(std::shared_ptr<void> delegate,
                                                              FinishedSelector finishedSel) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (connection_) return false;  // one fetch at a time: leave the running one alone
    delegate_ = std::move(delegate);
    finishedSel_ = std::move(finishedSel);
  }
  return beginFetchMayDelay_mayAuthorize(true, true);
}

bool KTMHTTPFetcher::beginFetchWithCompletionHandler(CompletionHandler handler) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (connection_) return false;
    completionBlock_ = std::move(handler);
  }
  return beginFetchWithDelegate_didFinishSelector(delegate_, finishedSel_);
}

bool KTMHTTPFetcher::beginFetchMayDelay_mayAuthorize(bool mayDelay, bool mayAuthorize) {
  auto self = shared_from_this();
  beginRunLoop_ = plat::RunLoop::currentRunLoop();
  if (!request_ || !request_->url().isValid() || connection_) {
    failToBeginFetchWithError(std::nullopt);
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    downloadedData_.reset();
    downloadedLength_ = 0;
    hasLoggedFetch_ = false;
  }
  if (mayDelay && service_) {
    if (!service_->fetcherShouldBeginFetching(self)) return true;
  }

  std::string effectiveMethod = request_->valueForHTTPHeaderField("X-HTTP-Method-Override").value_or(
      request_->HTTPMethod());
  bool isEffectiveGet = effectiveMethod.empty() || effectiveMethod == "GET";
  if (postData_ || postStream_) {
    if (request_->HTTPMethod() == "GET") request_->setHTTPMethod("POST");
    if (postData_) {
      request_->setHTTPBody(*postData_);
    } else {
      if (isLoggingEnabled()) setupStreamLogging();
      request_->setHTTPBodyStream(postStream_);
    }
    isEffectiveGet = false;
  }

  if (mayAuthorize && authorizer_ && !authorizer_->isAuthorizedRequest(*request_)) {
    return authorizeRequest();
  }

  if (fetchHistory_) fetchHistory_->updateRequest_isHTTPGet(*request_, isEffectiveGet);

  if (isRetryEnabled_ && maxRetryInterval_ <= -1) {
    maxRetryInterval_ = (isEffectiveGet || effectiveMethod == "HEAD") ? 60.0 : 600.0;
  }

  request_->setHTTPShouldHandleCookies(cookieStorageMethod_ == kKTMHTTPFetcherCookieStorageMethodSystemDefault);
  callerCookieHeader_ = request_->valueForHTTPHeaderField("Cookie");
  addCookiesToRequest(*request_);

  if (!downloadPath_.empty()) {
    const uint32_t counter = ++gTemporaryFileCounter;
    char name[64];
    std::snprintf(name, sizeof name, "ktmhttpfetcher_%u_%u", counter, random32());
    const std::string folder = plat::Folders::temporaryFolder();
    plat::files::createFolder(folder);
    const std::string path = plat::files::appendingPathComponent(folder, name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      failToBeginFetchWithError(plat::Error::posixError(errno));
      return false;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    temporaryDownloadPath_ = path;
    downloadFileHandle_ = fd;
  }

  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (downloadFileHandle_ < 0) downloadedData_ = plat::Data();
    hasConnectionEnded_ = false;
  }

  auto connection = plat::URLConnection::connectionWithRequest_delegate_startImmediately(*request_, self, false);
  if (!connection) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    downloadedData_.reset();
    failToBeginFetchWithError(std::nullopt);
    return false;
  }
  if (delegateQueue_) {
    connection->setDelegateQueue(delegateQueue_);
  } else {
    for (const auto& mode : modesOrDefault(runLoopModes_)) connection->scheduleInRunLoop_forMode(beginRunLoop_, mode);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    connection_ = connection;
  }
  connection->start();

  if (shouldFetchInBackground_) {
    std::weak_ptr<KTMHTTPFetcher> weak = self;
    auto queue = delegateQueue_;
    auto runLoop = beginRunLoop_;
    backgroundTaskIdentifer_ = plat::BackgroundTasks::beginBackgroundTaskWithExpirationHandler([weak, queue, runLoop] {
      auto fetcher = weak.lock();
      if (!fetcher) return;
      if (queue) {
        fetcher->backgroundFetchExpired();
      } else {
        runLoop->performBlock([fetcher] { fetcher->backgroundFetchExpired(); });
      }
    });
  }

  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    isStopNotificationNeeded_ = true;
  }
  postNotification(kKTMHTTPFetcherStartedNotification);
  return true;
}

bool KTMHTTPFetcher::authorizeRequest() {
  auto authorizer = authorizer_;
  if (authorizer->respondsToAuthorizeRequestDelegate()) {
    std::weak_ptr<KTMHTTPFetcher> weak = shared_from_this();
    authorizer->authorizeRequest_delegate_didFinishSelector(
        request_, shared_from_this(),
        [weak](KTMFetcherAuthorizationProtocol&, const std::shared_ptr<plat::URLRequest>&,
               const std::optional<plat::Error>& error) {
          if (auto fetcher = weak.lock()) fetcher->authorizerFinished(error);
        });
    return true;
  }
  return beginFetchMayDelay_mayAuthorize(false, false);
}

void KTMHTTPFetcher::authorizerFinished(const std::optional<plat::Error>& error) {
  if (error) {
    failToBeginFetchWithError(error);
  } else {
    beginFetchMayDelay_mayAuthorize(false, false);
  }
}

void KTMHTTPFetcher::failToBeginFetchWithError(std::optional<plat::Error> error) {
  auto self = shared_from_this();
  auto failure = [self, error]() mutable {
    plat::Error e = error ? *error : plat::Error(kKTMHTTPFetcherErrorDomain, kKTMHTTPFetcherErrorDownloadFailed);
    self->invokeFetchCallbacksWithData_error(std::nullopt, e);
    self->releaseCallbacks();
    auto service = self->service_;
    if (service) service->fetcherDidStop(self);
    self->authorizer_.reset();
    self->deleteTemporaryDownloadFile();
  };
  if (delegateQueue_) {
    failure();
  } else {
    auto runLoop = beginRunLoop_ ? beginRunLoop_ : plat::RunLoop::currentRunLoop();
    std::vector<std::string> modes =
        runLoopModes_.empty() ? std::vector<std::string>{plat::RunLoop::kCommonModes} : runLoopModes_;
    runLoop->performInModes_block(modes, std::move(failure));
  }
}

bool KTMHTTPFetcher::isFetching() {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (connection_ || retryTimer_) return true;
  }
  if (authorizer_ && request_ && authorizer_->isAuthorizingRequest(request_)) return true;
  return service_ && service_->isDelayingFetcher(shared_from_this());
}

void KTMHTTPFetcher::waitForCompletionWithTimeout(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto ended = [this] {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return !connection_ && !completionBlock_ && !delegate_ && !retryTimer_;
  };
  const bool runLoopTurns = plat::isMainThread() || !delegateQueue_;
  while (!ended() && std::chrono::steady_clock::now() < deadline) {
    if (runLoopTurns) {
      if (plat::isMainThread()) {
        plat::pumpMainQueue();
      } else {
        plat::RunLoop::currentRunLoop()->runInMode(plat::RunLoop::kDefaultMode, 0, false);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// ---- cookies ----

void KTMHTTPFetcher::addCookiesToRequest(plat::URLRequest& request) {
  if (cookieStorageMethod_ != kKTMHTTPFetcherCookieStorageMethodStatic &&
      cookieStorageMethod_ != kKTMHTTPFetcherCookieStorageMethodFetchHistory) {
    return;
  }
  if (!cookieStorage_) return;
  const auto cookies = cookieStorage_->cookiesForURL(request.url());
  if (cookies.empty()) return;
  const std::string value = plat::HTTPCookie::cookieHeaderValueForCookies(cookies);
  auto current = request.valueForHTTPHeaderField("Cookie");
  request.setValue_forHTTPHeaderField(current && !current->empty() ? *current + "; " + value : value, "Cookie");
}

void KTMHTTPFetcher::storeCookiesFromResponse(const plat::URLResponse& response) {
  if (cookieStorageMethod_ != kKTMHTTPFetcherCookieStorageMethodStatic &&
      cookieStorageMethod_ != kKTMHTTPFetcherCookieStorageMethodFetchHistory) {
    return;
  }
  if (!cookieStorage_ || !response.isHTTPResponse()) return;
  auto cookies = plat::HTTPCookie::cookiesWithResponse(response);
  if (!cookies.empty()) cookieStorage_->setCookies(cookies);
}

// ---- connection messages ----

bool KTMHTTPFetcher::isCurrentConnection(const plat::URLConnection& connection) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return connection_.get() == &connection;
}

std::optional<plat::URLRequest> KTMHTTPFetcher::connection_willSendRequest_redirectResponse(
    plat::URLConnection& connection, const plat::URLRequest& request, const plat::URLResponse& redirectResponse) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (connection_.get() != &connection) return std::nullopt;
  storeCookiesFromResponse(redirectResponse);

  const plat::URL& current = request_->url();
  const plat::URL& target = request.url();
  std::string scheme = current.scheme();
  if (lowercase(scheme) == "http" && lowercase(target.scheme()) == "https") scheme = "https";
  // An https fetch never moves to http: keep the scheme, take the rest.
  const std::string& text = target.absoluteString();
  const size_t colon = text.find(':');
  const plat::URL nextURL = plat::URL::URLWithString(scheme + ":" + text.substr(colon + 1));

  plat::URLRequest next = *request_;
  next.setURL(nextURL);
  const bool sameHost = lowercase(current.host()) == lowercase(nextURL.host()) &&
                        current.portOrDefault() == nextURL.portOrDefault();
  if (!sameHost) {
    // Neither the authorization nor the cookies of one host go to another.
    next.setValue_forHTTPHeaderField(std::nullopt, "Authorization");
    next.setValue_forHTTPHeaderField(std::nullopt, "Cookie");
    callerCookieHeader_.reset();
  } else {
    next.setValue_forHTTPHeaderField(callerCookieHeader_, "Cookie");
  }
  for (const auto& [name, value] : request.allHTTPHeaderFields()) {
    if (lowercase(name) == "cookie") continue;  // ours are added for the new URL below
    next.setValue_forHTTPHeaderField(value, name);
  }
  addCookiesToRequest(next);
  response_ = redirectResponse;
  logFetchWithError(std::nullopt);
  hasLoggedFetch_ = false;
  request_ = std::make_shared<plat::URLRequest>(next);
  return next;
}

void KTMHTTPFetcher::connection_didReceiveResponse(plat::URLConnection& connection,
                                                   const plat::URLResponse& response) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (connection_.get() != &connection) return;
  if (downloadedData_) downloadedData_->clear();
  if (downloadFileHandle_ >= 0) {
    if (::ftruncate(downloadFileHandle_, 0) == 0) ::lseek(downloadFileHandle_, 0, SEEK_SET);
  }
  downloadedLength_ = 0;
  response_ = response;
  storeCookiesFromResponse(response);
}

void KTMHTTPFetcher::connection_didReceiveAuthenticationChallenge(plat::URLConnection& connection,
                                                                  const plat::URLAuthenticationChallenge& challenge) {
  std::optional<plat::URLCredential> answer;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (connection_.get() != &connection) return;
    if (challenge.previousFailureCount() <= 2) {
      answer = credential_;
      if (challenge.protectionSpace().isProxy() && proxyCredential_) answer = proxyCredential_;
    }
  }
  if (answer) {
    connection.useCredential_forAuthenticationChallenge(*answer, challenge);
    return;
  }
  plat::Dictionary info;
  info[kKTMHTTPFetcherErrorChallengeKey] = plat::Value(challenge.protectionSpace().host() + " " +
                                                       challenge.protectionSpace().realm());
  plat::Error error(kKTMHTTPFetcherErrorDomain, kKTMHTTPFetcherErrorAuthenticationChallengeFailed, std::move(info));
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    isCancellingChallenge_ = true;
  }
  connection.cancelAuthenticationChallenge(challenge);
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    isCancellingChallenge_ = false;
  }
  handleConnectionFailure(error);
}

void KTMHTTPFetcher::connection_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(
    plat::URLConnection& connection, int64_t bytesWritten, int64_t totalBytesWritten, int64_t totalBytesExpected) {
  if (!isCurrentConnection(connection)) return;
  auto self = shared_from_this();
  SentDataSelector sel = sentDataSelector();
  if (sel && delegate_) sel(self, bytesWritten, totalBytesWritten, totalBytesExpected);
  if (sentDataBlock_) sentDataBlock_(bytesWritten, totalBytesWritten, totalBytesExpected);
}

void KTMHTTPFetcher::connection_didReceiveData(plat::URLConnection& connection, const plat::Data& data) {
  std::optional<plat::Error> writeError;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (connection_.get() != &connection || hasConnectionEnded_) return;
    if (downloadFileHandle_ >= 0) {
      size_t written = 0;
      while (written < data.size()) {
        const ssize_t n = ::write(downloadFileHandle_, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          plat::Dictionary info;
          info[plat::kLocalizedDescriptionKey] = plat::Value(std::string(std::strerror(errno)));
          writeError = plat::Error(kKTMHTTPFetcherStatusDomain, kKTMHTTPFetcherErrorFileHandleException, info);
          break;
        }
        written += static_cast<size_t>(n);
      }
      downloadedLength_ = static_cast<uint64_t>(::lseek(downloadFileHandle_, 0, SEEK_CUR));
    } else {
      if (!downloadedData_) downloadedData_ = plat::Data();
      downloadedData_->insert(downloadedData_->end(), data.begin(), data.end());
      downloadedLength_ = downloadedData_->size();
    }
  }
  if (writeError) {
    connection.cancel();
    connection_didFailWithError(connection, *writeError);
    return;
  }
  auto self = shared_from_this();
  const plat::Data empty;
  const plat::Data& soFar = downloadedData_ ? *downloadedData_ : empty;
  if (receivedDataSel_ && delegate_) receivedDataSel_(self, soFar);
  if (receivedDataBlock_) receivedDataBlock_(soFar);
}

void KTMHTTPFetcher::connectionDidFinishLoading(plat::URLConnection& connection) {
  auto self = shared_from_this();
  bool shouldRetry = false;
  std::optional<plat::Error> error;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (connection_.get() != &connection) return;
    hasConnectionEnded_ = true;
    if (fetchHistory_ && response_) {
      if (!downloadPath_.empty()) {
        fetchHistory_->removeCachedDataForRequest(*request_);
      } else {
        fetchHistory_->updateFetchHistoryWithRequest_response_downloadedData(
            *request_, *response_, downloadedData_ ? &*downloadedData_ : nullptr);
      }
    }
  }
  int32_t status = statusCode();
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (status == 304 && fetchHistory_ && fetchHistory_->shouldCacheETaggedData()) {
      if (auto cached = fetchHistory_->cachedDataForRequest(*request_)) {
        logFetchWithError(std::nullopt);
        hasLoggedFetch_ = true;
        if (downloadFileHandle_ >= 0) {
          bool ok = ::ftruncate(downloadFileHandle_, 0) == 0 && ::lseek(downloadFileHandle_, 0, SEEK_SET) == 0;
          ok = ok && ::write(downloadFileHandle_, cached->data(), cached->size()) ==
                         static_cast<ssize_t>(cached->size());
          status = ok ? 200 : kKTMHTTPFetcherErrorFileHandleException;
        } else {
          downloadedData_ = *cached;
          status = 200;
        }
        downloadedLength_ = cached->size();
        // The answer is the cached body: callers see a plain success.
        response_ = plat::URLResponse(response_->url(), status, response_->headerLines());
      }
    }
  }
  if (static_cast<uint32_t>(status) >= 300) {
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (!hasLoggedFetch_) {
        logFetchWithError(std::nullopt);
        hasLoggedFetch_ = true;
      }
    }
    shouldRetry = shouldRetryNowForStatus_error(status, error);
    if (!shouldRetry && !error) {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      error = statusError(status, downloadedData_ ? &*downloadedData_ : nullptr);
    }
  } else if (!downloadPath_.empty()) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const bool closed = closeDownloadFile();
    ::unlink(downloadPath_.c_str());
    if (closed && ::rename(temporaryDownloadPath_.c_str(), downloadPath_.c_str()) == 0) {
      temporaryDownloadPath_.clear();
    } else {
      // The body never reached its place: that is a failure, not a success.
      plat::Dictionary info;
      info[plat::kLocalizedDescriptionKey] =
          plat::Value("could not move the download into place: " + std::string(std::strerror(errno)));
      info[plat::kErrorFailingURLStringKey] = plat::Value(downloadPath_);
      error = plat::Error(kKTMHTTPFetcherStatusDomain, kKTMHTTPFetcherErrorFileHandleException, std::move(info));
    }
  }

  if (shouldRetry) {
    sendStopNotificationIfNeeded();
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      connection_.reset();
    }
    beginRetryTimer();
  } else {
    sendStopNotificationIfNeeded();
    std::optional<plat::Data> data;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      data = downloadedData_;
    }
    invokeFetchCallbacksWithData_error(data, error);
    stopFetchReleasingCallbacks(shouldReleaseCallbacksUponCompletion());
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!hasLoggedFetch_ && !shouldDeferResponseBodyLogging_) {
    logFetchWithError(error);
    hasLoggedFetch_ = true;
  }
}

void KTMHTTPFetcher::connection_didFailWithError(plat::URLConnection& connection, const plat::Error& error) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (connection_.get() != &connection || isCancellingChallenge_) return;
  }
  handleConnectionFailure(error);
}

void KTMHTTPFetcher::handleConnectionFailure(const plat::Error& error) {
  auto self = shared_from_this();
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!connection_) return;
    hasConnectionEnded_ = true;
    logFetchWithError(error);
    hasLoggedFetch_ = true;
  }
  sendStopNotificationIfNeeded();
  std::optional<plat::Error> e = error;
  if (shouldRetryNowForStatus_error(0, e)) {
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (connection_) connection_->cancel();
      connection_.reset();
    }
    beginRetryTimer();
  } else {
    invokeFetchCallbacksWithData_error(std::nullopt, error);
    stopFetchReleasingCallbacks(true);
  }
}

plat::Error KTMHTTPFetcher::statusError(int32_t status, const plat::Data* body) {
  plat::Dictionary info;
  if (body && !body->empty()) info[kKTMHTTPFetcherStatusDataKey] = plat::Value(*body);
  return plat::Error(kKTMHTTPFetcherStatusDomain, status, std::move(info));
}

// ---- callbacks ----

void KTMHTTPFetcher::invokeFetchCallback_target_data_error(const FinishedSelector& sel,
                                                           const std::shared_ptr<void>& target,
                                                           const std::optional<plat::Data>& data,
                                                           const std::optional<plat::Error>& error) {
  if (sel && target) sel(shared_from_this(), data, error);
}

void KTMHTTPFetcher::invokeFetchCallbacksWithData_error(const std::optional<plat::Data>& data,
                                                        const std::optional<plat::Error>& error) {
  auto self = shared_from_this();
  CompletionHandler completion;
  std::shared_ptr<void> delegate;
  FinishedSelector sel;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    completion = completionBlock_;
    delegate = delegate_;
    sel = finishedSel_;
  }
  invokeFetchCallback_target_data_error(sel, delegate, data, error);
  if (completion) completion(data, error);
}

void KTMHTTPFetcher::invokeSentDataCallback_target_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(
    const SentDataSelector& sel, const std::shared_ptr<void>& target, int64_t sent, int64_t total, int64_t expected) {
  if (sel && target) sel(shared_from_this(), sent, total, expected);
}

bool KTMHTTPFetcher::invokeRetryCallback_target_willRetry_error(const RetrySelector& sel,
                                                               const std::shared_ptr<void>& target, bool willRetry,
                                                               const plat::Error& error) {
  if (sel && target) return sel(shared_from_this(), willRetry, error);
  return willRetry;
}

void KTMHTTPFetcher::releaseCallbacks() {
  std::shared_ptr<void> delegate;
  CompletionHandler completion;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    delegate = std::move(delegate_);
    delegate_.reset();
    delegateQueue_.reset();
    completion = std::move(completionBlock_);
    completionBlock_ = nullptr;
    sentDataBlock_ = nullptr;
    receivedDataBlock_ = nullptr;
    retryBlock_ = nullptr;
  }
  // What the closures held goes outside the lock.
}

// ---- stopping ----

void KTMHTTPFetcher::stopFetching() { stopFetchReleasingCallbacks(true); }

void KTMHTTPFetcher::stopFetchReleasingCallbacks(bool shouldReleaseCallbacks) {
  auto self = shared_from_this();
  destroyRetryTimer();
  std::shared_ptr<KTMHTTPFetcherServiceProtocol> service;
  std::shared_ptr<plat::URLConnection> connection;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    service = service_;
    connection = std::move(connection_);
    connection_.reset();
  }
  if (connection && !hasConnectionEnded_) connection->cancel();
  sendStopNotificationIfNeeded();
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (authorizer_ && request_) authorizer_->stopAuthorizationForRequest(request_);
    if (shouldReleaseCallbacks) {
      releaseCallbacks();
      authorizer_.reset();
    }
    closeDownloadFile();
    deleteTemporaryDownloadFile();
  }
  if (service) service->fetcherDidStop(self);
  endBackgroundTask();
}

bool KTMHTTPFetcher::closeDownloadFile() {
  if (downloadFileHandle_ < 0) return true;
  const bool ok = ::close(downloadFileHandle_) == 0;
  downloadFileHandle_ = -1;
  return ok;
}

void KTMHTTPFetcher::deleteTemporaryDownloadFile() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  closeDownloadFile();
  if (!temporaryDownloadPath_.empty()) ::unlink(temporaryDownloadPath_.c_str());
  temporaryDownloadPath_.clear();
}

void KTMHTTPFetcher::sendStopNotificationIfNeeded() {
  bool owed;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    owed = isStopNotificationNeeded_;
    isStopNotificationNeeded_ = false;
  }
  if (owed) postNotification(kKTMHTTPFetcherStoppedNotification);
}

void KTMHTTPFetcher::postNotification(const char* name) {
  auto self = shared_from_this();
  plat::NotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
      name, std::shared_ptr<void>(self, static_cast<void*>(self.get())));
}

void KTMHTTPFetcher::backgroundFetchExpired() {
  auto self = shared_from_this();
  plat::Error error(kKTMHTTPFetcherErrorDomain, kKTMHTTPFetcherErrorBackgroundExpiration);
  if (delegateQueue_) {
    delegateQueue_->addOperationWithBlock([self, error] { self->invokeFetchCallbacksWithData_error(std::nullopt, error); });
  } else {
    invokeFetchCallbacksWithData_error(std::nullopt, error);
  }
  stopFetchReleasingCallbacks(false);
  releaseCallbacks();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  authorizer_.reset();
}

void KTMHTTPFetcher::endBackgroundTask() {
  uint32_t identifier;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    identifier = backgroundTaskIdentifer_;
    backgroundTaskIdentifer_ = 0;
  }
  if (identifier) plat::BackgroundTasks::endBackgroundTask(identifier);
}

// ---- retry ----

bool KTMHTTPFetcher::shouldRetryNowForStatus_error(int32_t status, std::optional<plat::Error>& error) {
  bool forAuthorization = false;
  if (authorizer_ && !hasAttemptedAuthRefresh_ && status == 401 && authorizer_->respondsToPrimeForRefresh() &&
      authorizer_->primeForRefresh()) {
    hasAttemptedAuthRefresh_ = true;
    request_->setValue_forHTTPHeaderField(std::nullopt, "Authorization");
    forAuthorization = true;
  }
  if ((!isRetryEnabled_ || !(nextRetryInterval() < maxRetryInterval_)) && !forAuthorization) return false;
  if (!error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    error = statusError(status, downloadedData_ ? &*downloadedData_ : nullptr);
  }
  bool willRetry = forAuthorization;
  if (!forAuthorization) {
    const auto& d = error->domain();
    const int64_t c = error->code();
    willRetry = (d == kKTMHTTPFetcherStatusDomain && (c == 408 || c == 503 || c == 504)) ||
                (d == plat::kURLErrorDomain && (c == plat::kURLErrorTimedOut || c == plat::kURLErrorNetworkConnectionLost));
  }
  willRetry = invokeRetryCallback_target_willRetry_error(retrySel_, delegate_, willRetry, *error);
  if (retryBlock_) willRetry = retryBlock_(willRetry, *error);
  return willRetry;
}

void KTMHTTPFetcher::beginRetryTimer() {
  auto self = shared_from_this();
  if (delegateQueue_ && !plat::isMainThread()) {
    plat::RunLoop::mainRunLoop()->performBlock([self] { self->beginRetryTimer(); });
    return;
  }
  const double interval = maxRetryInterval_ > 0 ? std::min(nextRetryInterval(), maxRetryInterval_) : nextRetryInterval();
  auto timer = plat::Timer::timerWithTimeInterval_repeats_block(
      interval, false, [self](const std::shared_ptr<plat::Timer>&) { self->retryTimerFired(); });
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    lastRetryInterval_ = interval;
    retryTimer_ = timer;
  }
  auto runLoop = delegateQueue_ ? plat::RunLoop::mainRunLoop() : plat::RunLoop::currentRunLoop();
  runLoop->addTimer_forMode(timer, plat::RunLoop::kDefaultMode);
  postNotification(kKTMHTTPFetcherRetryDelayStartedNotification);
}

void KTMHTTPFetcher::retryTimerFired() {
  auto self = shared_from_this();
  destroyRetryTimer();
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ++retryCount_;
  }
  stopFetchReleasingCallbacks(false);
  // The plain begin, not a subclass's: an upload's own start would take
  // this retry for a new upload.
  KTMHTTPFetcher::beginFetchWithDelegate_didFinishSelector(delegate_, finishedSel_);
}

void KTMHTTPFetcher::destroyRetryTimer() {
  std::shared_ptr<plat::Timer> timer;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    timer = std::move(retryTimer_);
    retryTimer_.reset();
  }
  if (timer) {
    timer->invalidate();
    postNotification(kKTMHTTPFetcherRetryDelayStoppedNotification);
  }
}
