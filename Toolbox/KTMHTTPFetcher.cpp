#include "Toolbox/KTMHTTPFetcher.h"

#include <chrono>
#include <thread>

#include "Platform/Application/BackgroundTasks.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/AsciiText.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/Net/HTTPCookie.h"
#include "Platform/Net/InputStream.h"
#include "Toolbox/KTMHTTPFetcherDownloadFile.h"

using Lock = std::lock_guard<plat::ShortLock>;

namespace {

using plat::lowercase;

const std::vector<std::string>& defaultModes() {
  static const auto* const modes = new std::vector<std::string>{plat::RunLoop::kDefaultMode};
  return *modes;
}

}  // namespace

// ---- creation ----

KTMHTTPFetcher::KTMHTTPFetcher(std::optional<plat::URLRequest> request) {
  if (request) request_ = std::make_shared<plat::URLRequest>(std::move(*request));
  cookieStorageMethod_ = kKTMHTTPFetcherCookieStorageMethodStatic;
  cookieStorage_ = staticCookieStorage();
}

KTMHTTPFetcher::~KTMHTTPFetcher() = default;

KTMHTTPFetcher::Ptr KTMHTTPFetcher::fetcherWithRequest(std::optional<plat::URLRequest> request) {
  // The fetcher and its count in one block (the constructor is not public).
  struct Made final : KTMHTTPFetcher {
    explicit Made(std::optional<plat::URLRequest> r) : KTMHTTPFetcher(std::move(r)) {}
  };
  return std::make_shared<Made>(std::move(request));
}

KTMHTTPFetcher::Ptr KTMHTTPFetcher::fetcherWithURL(const plat::URL& url) {
  return fetcherWithRequest(plat::URLRequest(url));
}

KTMHTTPFetcher::Ptr KTMHTTPFetcher::fetcherWithURLString(const std::string& text) {
  return fetcherWithRequest(plat::URLRequest(plat::URL::URLWithString(text)));
}

std::shared_ptr<KTMCookieStorage> KTMHTTPFetcher::staticCookieStorage() {
  static auto* storage = new std::shared_ptr<KTMCookieStorage>(std::make_shared<KTMCookieStorage>());
  return *storage;
}

void KTMHTTPFetcher::checkCallbackContext() const {
  if (checksCallbackContext_.load(std::memory_order_relaxed)) RELLIX_CHECK_AFFINITY(callbackContext_);
}

// ---- beginning ----

bool KTMHTTPFetcher::beginFetchWithDelegate_didFinishSelector(std::shared_ptr<void> delegate,
                                                              FinishedSelector finishedSel) {
  {
    Lock lock(mutex_);
    if (connection_) return false;  // one fetch at a time: leave the running one alone
    delegate_ = std::move(delegate);
    finishedSel_ = std::move(finishedSel);
  }
  return beginFetchMayDelay_mayAuthorize(true, true);
}

bool KTMHTTPFetcher::beginFetchWithCompletionHandler(CompletionHandler handler) {
  std::shared_ptr<void> delegate;
  FinishedSelector finished;
  {
    Lock lock(mutex_);
    if (connection_) return false;
    completionBlock_ = std::move(handler);
    delegate = delegate_;
    finished = finishedSel_;
  }
  return beginFetchWithDelegate_didFinishSelector(std::move(delegate), std::move(finished));
}

bool KTMHTTPFetcher::beginFetchMayDelay_mayAuthorize(bool mayDelay, bool mayAuthorize) {
  auto self = shared_from_this();
  std::shared_ptr<KTMHTTPFetcherServiceProtocol> service;
  bool hasRequest;
  bool streamed;
  {
    Lock lock(mutex_);
    streamed = !postData_ && postStream_;
    if (connection_) return false;  // a caller error: the running fetch stays as it is
    beginRunLoop_ = plat::RunLoop::currentRunLoop();
    hasRequest = request_ && request_->url().isValid();
    if (hasRequest) {
      downloadedData_.reset();
      downloadedLength_ = 0;
      hasLoggedFetch_ = false;
    }
    service = service_;
  }
  if (!hasRequest) {
    failToBeginFetchWithError(std::nullopt);
    return false;
  }
  if (mayDelay && service) {
    if (!service->fetcherShouldBeginFetching(self)) return true;
  }
  if (streamed && isLoggingEnabled()) setupStreamLogging();

  std::shared_ptr<plat::URLRequest> request;
  std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer;
  std::shared_ptr<KTMHTTPFetchHistoryProtocol> history;
  bool isEffectiveGet;
  bool toFile;
  {
    Lock lock(mutex_);
    toFile = !downloadPath_.empty();
    request = request_;
    const std::string effectiveMethod =
        request->valueForHTTPHeaderField("X-HTTP-Method-Override").value_or(request->HTTPMethod());
    isEffectiveGet = effectiveMethod.empty() || effectiveMethod == "GET";
    if (postData_ || postStream_) {
      if (request->HTTPMethod() == "GET") request->setHTTPMethod("POST");
      if (postData_) {
        request->setHTTPBody(*postData_);
      } else {
        request->setHTTPBodyStream(postStream_);
      }
      isEffectiveGet = false;
    }
    if (isRetryEnabled_ && maxRetryInterval_ <= -1) {
      maxRetryInterval_ = (isEffectiveGet || effectiveMethod == "HEAD") ? 60.0 : 600.0;
    }
    authorizer = authorizer_;
    history = fetchHistory_;
  }

  if (mayAuthorize && authorizer && !authorizer->isAuthorizedRequest(*request)) {
    return authorizeRequest(authorizer, request);
  }

  if (history) history->updateRequest_isHTTPGet(*request, isEffectiveGet);

  std::shared_ptr<KTMCookieStorageProtocol> cookieStorage;
  {
    Lock lock(mutex_);
    request->setHTTPShouldHandleCookies(cookieStorageMethod_ == kKTMHTTPFetcherCookieStorageMethodSystemDefault);
    callerCookieHeader_ = request->valueForHTTPHeaderField("Cookie");
    cookieStorage = ownCookieStorageLocked();
  }
  addCookiesFromStorage(*request, cookieStorage);

  if (toFile) {
    std::optional<plat::Error> error;
    auto file = KTMHTTPFetcherDownloadFile::create(error);
    if (!file) {
      failToBeginFetchWithError(error);
      return false;
    }
    Lock lock(mutex_);
    downloadFile_ = std::move(file);
  }

  std::shared_ptr<plat::OperationQueue> queue;
  std::vector<std::string> modes;
  std::shared_ptr<plat::RunLoop> runLoop;
  bool inBackground;
  {
    Lock lock(mutex_);
    if (!downloadFile_) downloadedData_ = plat::Data();
    hasConnectionEnded_ = false;
    queue = delegateQueue_;
    modes = runLoopModes_;  // usually none: the default mode is not copied
    runLoop = beginRunLoop_;
    inBackground = shouldFetchInBackground_;
  }
  if (queue) {
    // A queue may run its blocks on any of its threads: nothing to bind to.
    checksCallbackContext_ = false;
    callbackContext_.detach();
  } else {
    callbackContext_.bindToCurrentContext();
    checksCallbackContext_ = true;
  }

  auto connection = plat::URLConnection::connectionWithRequest_delegate_startImmediately(*request, self, false);
  if (!connection) {
    {
      Lock lock(mutex_);
      downloadedData_.reset();
    }
    failToBeginFetchWithError(std::nullopt);
    return false;
  }
  if (queue) {
    connection->setDelegateQueue(queue);
  } else {
    for (const auto& mode : modes.empty() ? defaultModes() : modes) {
      connection->scheduleInRunLoop_forMode(runLoop, mode);
    }
  }

  uint32_t grant = 0;
  if (inBackground) {
    std::weak_ptr<KTMHTTPFetcher> weak = self;
    grant = plat::BackgroundTasks::beginBackgroundTaskWithExpirationHandler([weak, queue, runLoop] {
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
    Lock lock(mutex_);
    connection_ = connection;
    backgroundTaskIdentifer_ = grant;
    isStopNotificationNeeded_ = true;
  }
  // Announced before the connection starts, so that its stop can never be
  // seen before its start on another thread.
  postNotification(kKTMHTTPFetcherStartedNotification);
  connection->start();
  return true;
}

bool KTMHTTPFetcher::authorizeRequest(const std::shared_ptr<KTMFetcherAuthorizationProtocol>& authorizer,
                                      const std::shared_ptr<plat::URLRequest>& request) {
  if (authorizer->respondsToAuthorizeRequestDelegate()) {
    std::weak_ptr<KTMHTTPFetcher> weak = shared_from_this();
    authorizer->authorizeRequest_delegate_didFinishSelector(
        request, shared_from_this(),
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
  auto failure = [self, error]() {
    plat::Error e = error ? *error : plat::Error(kKTMHTTPFetcherErrorDomain, kKTMHTTPFetcherErrorDownloadFailed);
    self->invokeFetchCallbacksWithData_error(std::nullopt, e);
    self->releaseCallbacks();
    std::shared_ptr<KTMHTTPFetcherServiceProtocol> service;
    std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer;
    {
      Lock lock(self->mutex_);
      service = self->service_;
      authorizer = std::move(self->authorizer_);
      self->authorizer_.reset();
    }
    if (service) service->fetcherDidStop(self);
    self->deleteTemporaryDownloadFile();
  };
  std::shared_ptr<plat::OperationQueue> queue;
  std::shared_ptr<plat::RunLoop> runLoop;
  std::vector<std::string> modes;
  {
    Lock lock(mutex_);
    queue = delegateQueue_;
    runLoop = beginRunLoop_;
    modes = runLoopModes_.empty() ? std::vector<std::string>{plat::RunLoop::kCommonModes} : runLoopModes_;
  }
  // Either way the caller's begin returns first and the answer comes where
  // every other answer of this fetcher would.
  if (queue) {
    queue->addOperationWithBlock(std::move(failure));
  } else {
    if (!runLoop) runLoop = plat::RunLoop::currentRunLoop();
    runLoop->performInModes_block(modes, std::move(failure));
  }
}

bool KTMHTTPFetcher::isFetching() {
  std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer;
  std::shared_ptr<plat::URLRequest> request;
  std::shared_ptr<KTMHTTPFetcherServiceProtocol> service;
  {
    Lock lock(mutex_);
    if (connection_ || retryTimer_) return true;
    authorizer = authorizer_;
    request = request_;
    service = service_;
  }
  if (authorizer && request && authorizer->isAuthorizingRequest(request)) return true;
  return service && service->isDelayingFetcher(shared_from_this());
}

void KTMHTTPFetcher::waitForCompletionWithTimeout(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto ended = [this] {
    Lock lock(mutex_);
    return !connection_ && !completionBlock_ && !delegate_ && !retryTimer_;
  };
  const bool runLoopTurns = plat::isMainThread() || !delegateQueue();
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

std::shared_ptr<KTMCookieStorageProtocol> KTMHTTPFetcher::ownCookieStorageLocked() const {
  if (cookieStorageMethod_ != kKTMHTTPFetcherCookieStorageMethodStatic &&
      cookieStorageMethod_ != kKTMHTTPFetcherCookieStorageMethodFetchHistory) {
    return nullptr;
  }
  return cookieStorage_;
}

void KTMHTTPFetcher::addCookiesToRequest(plat::URLRequest& request) {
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
  request.setValue_forHTTPHeaderField(current && !current->empty() ? *current + "; " + value : value, "Cookie");
}

void KTMHTTPFetcher::storeCookiesFromResponse(const plat::URLResponse& response) {
  std::shared_ptr<KTMCookieStorageProtocol> storage;
  {
    Lock lock(mutex_);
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

// ---- connection messages ----

bool KTMHTTPFetcher::isCurrentConnection(const plat::URLConnection& connection) const {
  Lock lock(mutex_);
  return connection_.get() == &connection;
}

std::optional<plat::URLRequest> KTMHTTPFetcher::connection_willSendRequest_redirectResponse(
    plat::URLConnection& connection, const plat::URLRequest& request, const plat::URLResponse& redirectResponse) {
  checkCallbackContext();
  plat::URLRequest next;
  std::optional<std::string> callerCookie;
  {
    Lock lock(mutex_);
    if (connection_.get() != &connection) return std::nullopt;
    next = *request_;
    callerCookie = callerCookieHeader_;
  }
  storeCookiesFromResponse(redirectResponse);

  const plat::URL& current = next.url();
  const plat::URL& target = request.url();
  std::string scheme = current.scheme();
  if (lowercase(scheme) == "http" && lowercase(target.scheme()) == "https") scheme = "https";
  // An https fetch never moves to http: keep the scheme, take the rest.
  const std::string& text = target.absoluteString();
  const size_t colon = text.find(':');
  next.setURL(plat::URL::URLWithString(scheme + ":" + text.substr(colon + 1)));

  // Whether credentials may travel to the new URL is the transport's call:
  // a credential field it left out of its proposal stays out of ours too.
  for (const char* field : plat::kRedirectCredentialHeaderFields) {
    if (!request.valueForHTTPHeaderField(field)) next.setValue_forHTTPHeaderField(std::nullopt, field);
  }
  const bool cookiesTravel = request.valueForHTTPHeaderField("Cookie").has_value();
  if (!cookiesTravel) callerCookie.reset();
  next.setValue_forHTTPHeaderField(callerCookie, "Cookie");
  for (const auto& [name, value] : request.allHTTPHeaderFields()) {
    if (lowercase(name) == "cookie") continue;  // ours are added for the new URL below
    next.setValue_forHTTPHeaderField(value, name);
  }
  addCookiesToRequest(next);
  {
    Lock lock(mutex_);
    callerCookieHeader_ = callerCookie;
    response_ = redirectResponse;
  }
  logFetchWithError(std::nullopt);
  {
    Lock lock(mutex_);
    hasLoggedFetch_ = false;
    request_ = std::make_shared<plat::URLRequest>(next);
  }
  return next;
}

void KTMHTTPFetcher::connection_didReceiveResponse(plat::URLConnection& connection,
                                                   const plat::URLResponse& response) {
  checkCallbackContext();
  {
    Lock lock(mutex_);
    if (connection_.get() != &connection) return;
    if (downloadedData_) downloadedData_->clear();
    if (downloadFile_) downloadFile_->truncate();
    downloadedLength_ = 0;
    response_ = response;
  }
  storeCookiesFromResponse(response);
}

void KTMHTTPFetcher::connection_didReceiveAuthenticationChallenge(plat::URLConnection& connection,
                                                                  const plat::URLAuthenticationChallenge& challenge) {
  checkCallbackContext();
  std::optional<plat::URLCredential> answer;
  {
    Lock lock(mutex_);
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
    Lock lock(mutex_);
    isCancellingChallenge_ = true;
  }
  connection.cancelAuthenticationChallenge(challenge);
  {
    Lock lock(mutex_);
    isCancellingChallenge_ = false;
  }
  handleConnectionFailure(error);
}

void KTMHTTPFetcher::connection_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(
    plat::URLConnection& connection, int64_t bytesWritten, int64_t totalBytesWritten, int64_t totalBytesExpected) {
  checkCallbackContext();
  std::shared_ptr<void> delegate;
  SentDataBlock block;
  {
    Lock lock(mutex_);
    if (connection_.get() != &connection) return;
    delegate = delegate_;
    block = sentDataBlock_;
  }
  auto self = shared_from_this();
  SentDataSelector sel = sentDataSelector();  // a subclass may answer its own
  if (sel && delegate) sel(self, bytesWritten, totalBytesWritten, totalBytesExpected);
  if (block) block(bytesWritten, totalBytesWritten, totalBytesExpected);
}

void KTMHTTPFetcher::connection_didReceiveData(plat::URLConnection& connection, const plat::Data& data) {
  checkCallbackContext();
  std::optional<plat::Error> writeError;
  std::shared_ptr<void> delegate;
  ReceivedDataSelector sel;
  ReceivedDataBlock block;
  plat::Data soFar;
  {
    Lock lock(mutex_);
    if (connection_.get() != &connection || hasConnectionEnded_) return;
    if (downloadFile_) {
      writeError = downloadFile_->append(data);
      downloadedLength_ = downloadFile_->length();
    } else {
      if (!downloadedData_) downloadedData_ = plat::Data();
      downloadedData_->insert(downloadedData_->end(), data.begin(), data.end());
      downloadedLength_ = downloadedData_->size();
    }
    delegate = delegate_;
    sel = receivedDataSel_;
    block = receivedDataBlock_;
    // The copy is made only for a caller who watches the data arrive.
    if (((sel && delegate) || block) && downloadedData_) soFar = *downloadedData_;
  }
  if (writeError) {
    connection.cancel();
    handleConnectionFailure(*writeError);
    return;
  }
  auto self = shared_from_this();
  if (sel && delegate) sel(self, soFar);
  if (block) block(soFar);
}

void KTMHTTPFetcher::connectionDidFinishLoading(plat::URLConnection& connection) {
  checkCallbackContext();
  auto self = shared_from_this();
  std::shared_ptr<KTMHTTPFetchHistoryProtocol> history;
  std::shared_ptr<plat::URLRequest> request;
  std::optional<plat::URLResponse> response;
  std::optional<plat::Data> body;
  bool toFile, hasDownloadPath;
  {
    Lock lock(mutex_);
    if (connection_.get() != &connection) return;
    hasConnectionEnded_ = true;
    history = fetchHistory_;
    request = request_;
    response = response_;
    toFile = downloadFile_ != nullptr;
    hasDownloadPath = !downloadPath_.empty();
  }
  if (history && response) {
    if (hasDownloadPath) {
      history->removeCachedDataForRequest(*request);
    } else {
      // Read in place: the body changes only on this callback context, and
      // only the history's cache keeps a copy of it.
      history->updateFetchHistoryWithRequest_response_downloadedData(*request, *response,
                                                                     downloadedData_ ? &*downloadedData_ : nullptr);
    }
  }
  int32_t status = statusCode();
  if (status == 304 && history && history->shouldCacheETaggedData()) {
    if (auto cached = history->cachedDataForRequest(*request)) {
      logFetchWithError(std::nullopt);
      Lock lock(mutex_);
      hasLoggedFetch_ = true;
      if (toFile) {
        status = downloadFile_->replaceContents(*cached) ? 200 : kKTMHTTPFetcherErrorFileHandleException;
      } else {
        downloadedData_ = *cached;
        status = 200;
      }
      downloadedLength_ = cached->size();
      body = downloadedData_;
      // The answer is the cached body: callers see a plain success.
      response_ = plat::URLResponse(response_->url(), status, response_->headerLines());
    }
  }
  bool shouldRetry = false;
  std::optional<plat::Error> error;
  if (static_cast<uint32_t>(status) >= 300) {
    bool logNow;
    {
      Lock lock(mutex_);
      logNow = !hasLoggedFetch_;
      hasLoggedFetch_ = true;
    }
    if (logNow) logFetchWithError(std::nullopt);
    shouldRetry = shouldRetryNowForStatus_error(status, error);
    if (!shouldRetry && !error) {
      if (!body) {
        Lock lock(mutex_);
        body = downloadedData_;
      }
      error = statusError(status, body ? &*body : nullptr);
    }
  } else if (hasDownloadPath) {
    Lock lock(mutex_);
    if (!downloadPath_.empty() && downloadFile_) error = downloadFile_->moveTo(downloadPath_);
  }

  sendStopNotificationIfNeeded();
  if (shouldRetry) {
    {
      Lock lock(mutex_);
      connection_.reset();
    }
    beginRetryTimer();
  } else {
    std::optional<plat::Data> data;
    {
      Lock lock(mutex_);
      data = downloadedData_;
    }
    invokeFetchCallbacksWithData_error(data, error);
    stopFetchReleasingCallbacks(shouldReleaseCallbacksUponCompletion());
  }
  bool logNow;
  {
    Lock lock(mutex_);
    logNow = !hasLoggedFetch_ && !shouldDeferResponseBodyLogging_;
    if (logNow) hasLoggedFetch_ = true;
  }
  if (logNow) logFetchWithError(error);
}

void KTMHTTPFetcher::connection_didFailWithError(plat::URLConnection& connection, const plat::Error& error) {
  checkCallbackContext();
  {
    Lock lock(mutex_);
    if (connection_.get() != &connection || isCancellingChallenge_) return;
  }
  handleConnectionFailure(error);
}

void KTMHTTPFetcher::handleConnectionFailure(const plat::Error& error) {
  auto self = shared_from_this();
  {
    Lock lock(mutex_);
    if (!connection_) return;
    hasConnectionEnded_ = true;
    hasLoggedFetch_ = true;
  }
  logFetchWithError(error);
  sendStopNotificationIfNeeded();
  std::optional<plat::Error> e = error;
  if (shouldRetryNowForStatus_error(0, e)) {
    std::shared_ptr<plat::URLConnection> connection;
    {
      Lock lock(mutex_);
      connection = std::move(connection_);
      connection_.reset();
    }
    if (connection) connection->cancel();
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

KTMHTTPFetcher::Callbacks KTMHTTPFetcher::currentCallbacks() const {
  Lock lock(mutex_);
  return Callbacks{delegate_, finishedSel_, completionBlock_};
}

void KTMHTTPFetcher::invokeCallbacks(const Callbacks& callbacks, const std::optional<plat::Data>& data,
                                     const std::optional<plat::Error>& error) {
  invokeFetchCallback_target_data_error(callbacks.finishedSel, callbacks.delegate, data, error);
  if (callbacks.completion) callbacks.completion(data, error);
}

void KTMHTTPFetcher::invokeFetchCallback_target_data_error(const FinishedSelector& sel,
                                                           const std::shared_ptr<void>& target,
                                                           const std::optional<plat::Data>& data,
                                                           const std::optional<plat::Error>& error) {
  if (sel && target) sel(shared_from_this(), data, error);
}

void KTMHTTPFetcher::invokeFetchCallbacksWithData_error(const std::optional<plat::Data>& data,
                                                        const std::optional<plat::Error>& error) {
  auto self = shared_from_this();
  invokeCallbacks(currentCallbacks(), data, error);
}

void KTMHTTPFetcher::invokeCallbacksOnDelegateQueue(const std::optional<plat::Data>& data, const plat::Error& error) {
  auto self = shared_from_this();
  auto callbacks = currentCallbacks();
  auto queue = delegateQueue();
  if (!queue) {
    invokeCallbacks(callbacks, data, error);
    return;
  }
  // The callbacks are taken now: the fetcher releases its own right after.
  queue->addOperationWithBlock([self, callbacks, data, error] { self->invokeCallbacks(callbacks, data, error); });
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
  std::shared_ptr<plat::OperationQueue> queue;
  CompletionHandler completion;
  SentDataBlock sent;
  ReceivedDataBlock received;
  RetryBlock retry;
  {
    Lock lock(mutex_);
    delegate = std::move(delegate_);
    delegate_.reset();
    queue = std::move(delegateQueue_);
    delegateQueue_.reset();
    completion = std::move(completionBlock_);
    completionBlock_ = nullptr;
    sent = std::move(sentDataBlock_);
    sentDataBlock_ = nullptr;
    received = std::move(receivedDataBlock_);
    receivedDataBlock_ = nullptr;
    retry = std::move(retryBlock_);
    retryBlock_ = nullptr;
  }
  // What the closures held is destroyed here, outside the lock.
}

// ---- stopping ----

void KTMHTTPFetcher::stopFetching() { stopFetchReleasingCallbacks(true); }

void KTMHTTPFetcher::stopFetchReleasingCallbacks(bool shouldReleaseCallbacks) {
  auto self = shared_from_this();
  destroyRetryTimer();
  std::shared_ptr<KTMHTTPFetcherServiceProtocol> service;
  std::shared_ptr<plat::URLConnection> connection;
  std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer;
  std::shared_ptr<plat::URLRequest> request;
  bool ended;
  {
    Lock lock(mutex_);
    service = service_;
    connection = std::move(connection_);
    connection_.reset();
    ended = hasConnectionEnded_;
    authorizer = authorizer_;
    request = request_;
  }
  if (connection && !ended) connection->cancel();
  sendStopNotificationIfNeeded();
  if (authorizer && request) authorizer->stopAuthorizationForRequest(request);
  if (shouldReleaseCallbacks) {
    releaseCallbacks();
    Lock lock(mutex_);
    authorizer_.reset();
  }
  deleteTemporaryDownloadFile();
  if (service) service->fetcherDidStop(self);
  endBackgroundTask();
}

void KTMHTTPFetcher::deleteTemporaryDownloadFile() {
  std::unique_ptr<KTMHTTPFetcherDownloadFile> file;
  {
    Lock lock(mutex_);
    file = std::move(downloadFile_);
  }
  if (file) file->discard();
}

void KTMHTTPFetcher::sendStopNotificationIfNeeded() {
  if (isStopNotificationNeeded_.exchange(false)) postNotification(kKTMHTTPFetcherStoppedNotification);
}

void KTMHTTPFetcher::postNotification(const char* name) {
  const auto& center = plat::NotificationCenter::defaultCenter();
  // Nobody to tell (the usual case without an activity indicator): the
  // notification is not made at all.
  if (center->observerCount() == 0) return;
  auto self = shared_from_this();
  center->postNotificationName_object_userInfo(name, std::shared_ptr<void>(self, static_cast<void*>(self.get())));
}

void KTMHTTPFetcher::backgroundFetchExpired() {
  auto self = shared_from_this();
  invokeCallbacksOnDelegateQueue(std::nullopt,
                                 plat::Error(kKTMHTTPFetcherErrorDomain, kKTMHTTPFetcherErrorBackgroundExpiration));
  stopFetchReleasingCallbacks(false);
  releaseCallbacks();
  Lock lock(mutex_);
  authorizer_.reset();
}

void KTMHTTPFetcher::endBackgroundTask() {
  uint32_t identifier;
  {
    Lock lock(mutex_);
    identifier = backgroundTaskIdentifer_;
    backgroundTaskIdentifer_ = 0;
  }
  if (identifier) plat::BackgroundTasks::endBackgroundTask(identifier);
}
