// The fetcher as its URL connection's delegate: redirects, the response,
// authentication challenges, progress, the body, the end and failures.
#include "Platform/Foundation/AsciiText.h"
#include "Toolbox/KTMHTTPFetcher.h"
#include "Toolbox/KTMHTTPFetcherDownloadFile.h"

using Lock = std::lock_guard<plat::ShortLock>;

using plat::lowercase;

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

