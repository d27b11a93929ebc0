// One HTTP request and its response over the platform's URL connection,
// with what every server call of the system needs around it: a request
// authorizer (one re-authorization after a 401), cookies by one of four
// storage methods, ETags and cached bodies through a fetch history, a
// fetcher service that limits fetchers per host, retry with exponential
// back-off, downloads straight into a file, a background-task grant, start
// and stop notifications, delegate-selector and closure callbacks, and the
// fetch log (KTMHTTPFetcherLogging.cpp).
//
// A fetcher serves one fetch at a time; it may be begun again after it
// ended (a retry does that). Without a delegate queue every connection
// message and callback arrives on the run loop of the thread that began
// the fetch; with one, on that queue, while the retry timer lives on the
// main run loop. The fetcher keeps itself alive while it fetches, so a
// caller may drop its last reference inside a callback.
//
// A "selector" here is a closure standing for a message to the delegate:
// it runs only while a delegate is set, and the delegate is kept alive
// until the fetch ends, so a selector may capture a raw pointer to it.
//
// Notifications (default center, object: the fetcher as KTMHTTPFetcher*):
// kKTMHTTPFetcherStartedNotification / StoppedNotification once per
// connection, RetryDelayStarted / RetryDelayStopped around a retry wait.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Net/URLAuthenticationChallenge.h"
#include "Platform/Net/URLConnection.h"
#include "Toolbox/KTMCookieStorage.h"
#include "Toolbox/KTMFetcherAuthorizationProtocol.h"
#include "Toolbox/KTMHTTPFetchHistory.h"
#include "Toolbox/KTMHTTPFetcherServiceProtocol.h"

namespace plat {
class InputStream;
class OperationQueue;
class RunLoop;
class Timer;
}  // namespace plat

inline constexpr const char* kKTMHTTPFetcherStartedNotification = "kKTMHTTPFetcherStartedNotification";
inline constexpr const char* kKTMHTTPFetcherStoppedNotification = "kKTMHTTPFetcherStoppedNotification";
inline constexpr const char* kKTMHTTPFetcherRetryDelayStartedNotification =
    "kKTMHTTPFetcherRetryDelayStartedNotification";
inline constexpr const char* kKTMHTTPFetcherRetryDelayStoppedNotification =
    "kKTMHTTPFetcherRetryDelayStoppedNotification";

inline constexpr const char* kKTMHTTPFetcherStatusDomain = "com.kavora.HTTPStatus";
inline constexpr const char* kKTMHTTPFetcherErrorDomain = "com.kavora.KTMHTTPFetcher";
inline constexpr const char* kKTMHTTPFetcherStatusDataKey = "data";
inline constexpr const char* kKTMHTTPFetcherErrorChallengeKey = "challenge";

enum : int32_t {
  kKTMHTTPFetcherErrorDownloadFailed = -1,
  kKTMHTTPFetcherErrorAuthenticationChallengeFailed = -2,
  kKTMHTTPFetcherErrorChunkUploadFailed = -3,
  kKTMHTTPFetcherErrorFileHandleException = -4,
  kKTMHTTPFetcherErrorBackgroundExpiration = -6,
};

enum : int32_t {
  kKTMHTTPFetcherCookieStorageMethodStatic = 0,
  kKTMHTTPFetcherCookieStorageMethodFetchHistory = 1,
  kKTMHTTPFetcherCookieStorageMethodSystemDefault = 2,
  kKTMHTTPFetcherCookieStorageMethodNone = 3,
};

class KTMHTTPFetcher : public plat::URLConnectionDelegate, public std::enable_shared_from_this<KTMHTTPFetcher> {
 public:
  using Ptr = std::shared_ptr<KTMHTTPFetcher>;
  using FinishedSelector = std::function<void(const Ptr& fetcher, const std::optional<plat::Data>& data,
                                              const std::optional<plat::Error>& error)>;
  // Bytes sent now, sent in all, expected in all (64-bit: uploads may pass 4 GiB).
  using SentDataSelector = std::function<void(const Ptr& fetcher, int64_t sent, int64_t totalSent, int64_t expected)>;
  using ReceivedDataSelector = std::function<void(const Ptr& fetcher, const plat::Data& dataSoFar)>;
  using RetrySelector = std::function<bool(const Ptr& fetcher, bool suggestedWillRetry, const plat::Error& error)>;
  using CompletionHandler = std::function<void(const std::optional<plat::Data>& data,
                                               const std::optional<plat::Error>& error)>;
  using SentDataBlock = std::function<void(int64_t sent, int64_t totalSent, int64_t expected)>;
  using ReceivedDataBlock = std::function<void(const plat::Data& dataSoFar)>;
  using RetryBlock = std::function<bool(bool suggestedWillRetry, const plat::Error& error)>;

  static Ptr fetcherWithRequest(const std::optional<plat::URLRequest>& request);
  static Ptr fetcherWithURL(const plat::URL& url);
  static Ptr fetcherWithURLString(const std::string& text);
  ~KTMHTTPFetcher() override;
  KTMHTTPFetcher(const KTMHTTPFetcher&) = delete;
  KTMHTTPFetcher& operator=(const KTMHTTPFetcher&) = delete;

  static std::shared_ptr<KTMCookieStorage> staticCookieStorage();
  static bool doesSupportSentDataCallback() { return true; }

  // Starting and stopping.
  virtual bool beginFetchWithDelegate_didFinishSelector(std::shared_ptr<void> delegate, FinishedSelector finishedSel);
  virtual bool beginFetchWithCompletionHandler(CompletionHandler handler);
  virtual void stopFetching();
  bool isFetching();
  void waitForCompletionWithTimeout(double seconds);

  // Results.
  virtual int32_t statusCode();
  virtual std::optional<plat::HTTPHeaderFields> responseHeaders();
  std::optional<plat::URLResponse> response();
  std::optional<plat::Data> downloadedData();
  uint64_t downloadedLength();
  uint32_t retryCount();
  double nextRetryInterval();

  // Settings.
  std::shared_ptr<plat::URLRequest> mutableRequest() const { return request_; }
  void setMutableRequest(std::shared_ptr<plat::URLRequest> request) { request_ = std::move(request); }
  const std::optional<plat::URLCredential>& credential() const { return credential_; }
  void setCredential(std::optional<plat::URLCredential> c) { credential_ = std::move(c); }
  const std::optional<plat::URLCredential>& proxyCredential() const { return proxyCredential_; }
  void setProxyCredential(std::optional<plat::URLCredential> c) { proxyCredential_ = std::move(c); }
  const std::optional<plat::Data>& postData() const { return postData_; }
  void setPostData(std::optional<plat::Data> data) { postData_ = std::move(data); }
  const std::shared_ptr<plat::InputStream>& postStream() const { return postStream_; }
  void setPostStream(std::shared_ptr<plat::InputStream> stream) { postStream_ = std::move(stream); }
  int32_t cookieStorageMethod() const { return cookieStorageMethod_; }
  void setCookieStorageMethod(int32_t method);
  std::shared_ptr<KTMCookieStorageProtocol> cookieStorage() const { return cookieStorage_; }
  void setCookieStorage(std::shared_ptr<KTMCookieStorageProtocol> storage) { cookieStorage_ = std::move(storage); }
  std::shared_ptr<KTMHTTPFetchHistoryProtocol> fetchHistory() const { return fetchHistory_; }
  void setFetchHistory(std::shared_ptr<KTMHTTPFetchHistoryProtocol> history);
  std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer() const { return authorizer_; }
  void setAuthorizer(std::shared_ptr<KTMFetcherAuthorizationProtocol> a) { authorizer_ = std::move(a); }
  std::shared_ptr<KTMHTTPFetcherServiceProtocol> service() const { return service_; }
  void setService(std::shared_ptr<KTMHTTPFetcherServiceProtocol> s) { service_ = std::move(s); }
  std::string serviceHost() const;
  void setServiceHost(std::string host);
  int32_t servicePriority() const { return servicePriority_; }
  void setServicePriority(int32_t p) { servicePriority_ = p; }
  // The run loop of the thread that began the fetch, recorded by the service.
  std::shared_ptr<plat::RunLoop> thread() const;
  void setThread(std::shared_ptr<plat::RunLoop> thread);
  std::shared_ptr<void> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<void> d) { delegate_ = std::move(d); }
  std::shared_ptr<plat::OperationQueue> delegateQueue() const { return delegateQueue_; }
  void setDelegateQueue(std::shared_ptr<plat::OperationQueue> q) { delegateQueue_ = std::move(q); }
  const std::vector<std::string>& runLoopModes() const { return runLoopModes_; }
  void setRunLoopModes(std::vector<std::string> modes) { runLoopModes_ = std::move(modes); }
  bool shouldFetchInBackground() const { return shouldFetchInBackground_; }
  void setShouldFetchInBackground(bool b) { shouldFetchInBackground_ = b; }
  virtual SentDataSelector sentDataSelector() const { return sentDataSel_; }
  virtual void setSentDataSelector(SentDataSelector sel) { sentDataSel_ = std::move(sel); }
  ReceivedDataSelector receivedDataSelector() const { return receivedDataSel_; }
  void setReceivedDataSelector(ReceivedDataSelector sel) { receivedDataSel_ = std::move(sel); }
  RetrySelector retrySelector() const { return retrySel_; }
  void setRetrySelector(RetrySelector sel) { retrySel_ = std::move(sel); }
  CompletionHandler completionBlock() const { return completionBlock_; }
  void setCompletionBlock(CompletionHandler b) { completionBlock_ = std::move(b); }
  SentDataBlock sentDataBlock() const { return sentDataBlock_; }
  void setSentDataBlock(SentDataBlock b) { sentDataBlock_ = std::move(b); }
  ReceivedDataBlock receivedDataBlock() const { return receivedDataBlock_; }
  void setReceivedDataBlock(ReceivedDataBlock b) { receivedDataBlock_ = std::move(b); }
  RetryBlock retryBlock() const { return retryBlock_; }
  void setRetryBlock(RetryBlock b) { retryBlock_ = std::move(b); }
  bool isRetryEnabled() const { return isRetryEnabled_; }
  void setRetryEnabled(bool enabled);
  double maxRetryInterval() const { return maxRetryInterval_; }
  void setMaxRetryInterval(double seconds);
  double minRetryInterval() const { return minRetryInterval_; }
  void setMinRetryInterval(double seconds);
  double retryFactor() const { return retryFactor_; }
  void setRetryFactor(double factor) { retryFactor_ = factor; }
  const std::string& downloadPath() const { return downloadPath_; }
  void setDownloadPath(std::string path) { downloadPath_ = std::move(path); }
  std::string temporaryDownloadPath() const;
  std::shared_ptr<void> userData() const;
  void setUserData(std::shared_ptr<void> data);
  plat::Dictionary properties() const;
  void setProperties(plat::Dictionary properties);
  void setProperty_forKey(std::optional<plat::Value> value, const std::string& key);
  std::optional<plat::Value> propertyForKey(const std::string& key) const;
  void addPropertiesFromDictionary(const plat::Dictionary& dictionary);
  const std::string& comment() const { return comment_; }
  void setComment(std::string comment) { comment_ = std::move(comment); }
  void setCommentWithFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::string log() const;
  void setLog(std::string log);

  // Fetch log (KTMHTTPFetcherLogging.cpp).
  static std::string loggingDirectory();
  static void setLoggingDirectory(std::string path);
  static bool isLoggingEnabled();
  static void setLoggingEnabled(bool enabled);
  static bool isLoggingToFileEnabled();
  static void setLoggingToFileEnabled(bool enabled);
  static std::string loggingProcessName();
  static void setLoggingProcessName(std::string name);
  static std::string loggingDateStamp();
  static void setLoggingDateStamp(std::string stamp);
  static std::string processNameLogPrefix();
  static std::string symlinkNameSuffix();
  static std::string htmlFileName();
  void logFetchWithError(const std::optional<plat::Error>& error);
  void setupStreamLogging();
  std::optional<std::string> logRequestBody() const;
  void setLogRequestBody(std::optional<std::string> body);
  std::optional<std::string> logResponseBody() const;
  void setLogResponseBody(std::optional<std::string> body);
  bool shouldDeferResponseBodyLogging() const;
  void setShouldDeferResponseBodyLogging(bool defer);
  // Text helpers of the log, with every secret replaced by "_snip_".
  static std::optional<std::string> snipSubstringOfString_betweenStartString_endString(
      const std::optional<std::string>& text, const std::string& start, const std::string& end);
  static std::string headersStringForDictionary(const plat::HTTPHeaderFields& headers);
  static std::string headersStringForHeaderLines(const std::vector<std::pair<std::string, std::string>>& lines);
  static std::string redactedURLString(const plat::URL& url);
  static std::optional<std::string> formattedStringFromData_contentType(const plat::Data& data,
                                                                        const std::string& contentType);
  static std::string stringFromStreamData_contentType(const plat::Data& data, const std::string& contentType);
  static bool makeDirectoryUpToPath(const std::string& path);

  // The URL connection's messages.
  std::optional<plat::URLRequest> connection_willSendRequest_redirectResponse(
      plat::URLConnection& connection, const plat::URLRequest& request,
      const plat::URLResponse& redirectResponse) override;
  void connection_didReceiveResponse(plat::URLConnection& connection, const plat::URLResponse& response) override;
  void connection_didReceiveAuthenticationChallenge(plat::URLConnection& connection,
                                                    const plat::URLAuthenticationChallenge& challenge) override;
  void connection_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(plat::URLConnection& connection,
                                                                              int64_t bytesWritten,
                                                                              int64_t totalBytesWritten,
                                                                              int64_t totalBytesExpected) override;
  void connection_didReceiveData(plat::URLConnection& connection, const plat::Data& data) override;
  void connectionDidFinishLoading(plat::URLConnection& connection) override;
  void connection_didFailWithError(plat::URLConnection& connection, const plat::Error& error) override;

  // Begins with the service's admission and the authorizer skipped or not
  // (the service's delayed start and the authorizer's finish use it).
  bool beginFetchMayDelay_mayAuthorize(bool mayDelay, bool mayAuthorize);

  std::string description() const;

 protected:
  explicit KTMHTTPFetcher(const std::optional<plat::URLRequest>& request);

  // The steps the upload fetcher reuses.
  virtual bool shouldReleaseCallbacksUponCompletion() { return true; }
  void invokeFetchCallback_target_data_error(const FinishedSelector& sel, const std::shared_ptr<void>& target,
                                             const std::optional<plat::Data>& data,
                                             const std::optional<plat::Error>& error);
  void invokeFetchCallbacksWithData_error(const std::optional<plat::Data>& data,
                                          const std::optional<plat::Error>& error);
  void invokeSentDataCallback_target_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(
      const SentDataSelector& sel, const std::shared_ptr<void>& target, int64_t sent, int64_t total, int64_t expected);
  bool invokeRetryCallback_target_willRetry_error(const RetrySelector& sel, const std::shared_ptr<void>& target,
                                                  bool willRetry, const plat::Error& error);
  virtual void releaseCallbacks();
  void stopFetchReleasingCallbacks(bool shouldReleaseCallbacks);
  void failToBeginFetchWithError(std::optional<plat::Error> error);
  FinishedSelector finishedSelector() const { return finishedSel_; }
  void setFinishedSelector(FinishedSelector sel) { finishedSel_ = std::move(sel); }
  // Replaces the downloaded body (the upload fetcher's final data).
  void setDownloadedData(std::optional<plat::Data> data);

  mutable std::recursive_mutex mutex_;

 private:
  friend class KTMHTTPFetcherLogState;
  bool authorizeRequest();
  void authorizerFinished(const std::optional<plat::Error>& error);
  void addCookiesToRequest(plat::URLRequest& request);
  void storeCookiesFromResponse(const plat::URLResponse& response);
  bool shouldRetryNowForStatus_error(int32_t status, std::optional<plat::Error>& error);
  void beginRetryTimer();
  void retryTimerFired();
  void destroyRetryTimer();
  void sendStopNotificationIfNeeded();
  void postNotification(const char* name);
  void handleConnectionFailure(const plat::Error& error);
  void backgroundFetchExpired();
  void endBackgroundTask();
  bool closeDownloadFile();
  void deleteTemporaryDownloadFile();
  bool isCurrentConnection(const plat::URLConnection& connection) const;
  static plat::Error statusError(int32_t status, const plat::Data* body);

  std::shared_ptr<plat::URLRequest> request_;
  std::shared_ptr<plat::URLConnection> connection_;
  std::optional<plat::Data> downloadedData_;
  std::string downloadPath_;
  std::string temporaryDownloadPath_;
  int downloadFileHandle_ = -1;
  uint64_t downloadedLength_ = 0;
  std::optional<plat::URLCredential> credential_, proxyCredential_;
  std::optional<plat::Data> postData_;
  std::shared_ptr<plat::InputStream> postStream_;
  std::shared_ptr<plat::Data> loggedStreamData_;
  std::optional<plat::URLResponse> response_;
  std::shared_ptr<void> delegate_;
  FinishedSelector finishedSel_;
  SentDataSelector sentDataSel_;
  ReceivedDataSelector receivedDataSel_;
  CompletionHandler completionBlock_;
  ReceivedDataBlock receivedDataBlock_;
  SentDataBlock sentDataBlock_;
  RetryBlock retryBlock_;
  bool hasConnectionEnded_ = false;
  bool isCancellingChallenge_ = false;
  bool isStopNotificationNeeded_ = false;
  bool shouldFetchInBackground_ = false;
  uint32_t backgroundTaskIdentifer_ = 0;
  std::shared_ptr<void> userData_;
  plat::Dictionary properties_;
  std::vector<std::string> runLoopModes_;
  std::shared_ptr<plat::OperationQueue> delegateQueue_;
  std::shared_ptr<KTMHTTPFetchHistoryProtocol> fetchHistory_;
  int32_t cookieStorageMethod_ = kKTMHTTPFetcherCookieStorageMethodStatic;
  std::shared_ptr<KTMCookieStorageProtocol> cookieStorage_;
  std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer_;
  std::shared_ptr<KTMHTTPFetcherServiceProtocol> service_;
  std::string serviceHost_;
  int32_t servicePriority_ = 0;
  std::shared_ptr<plat::RunLoop> thread_;
  std::shared_ptr<plat::RunLoop> beginRunLoop_;
  bool isRetryEnabled_ = false;
  RetrySelector retrySel_;
  std::shared_ptr<plat::Timer> retryTimer_;
  uint32_t retryCount_ = 0;
  double maxRetryInterval_ = -1, minRetryInterval_ = 0, retryFactor_ = 2.0, lastRetryInterval_ = 0;
  bool hasAttemptedAuthRefresh_ = false;
  std::string comment_ = "(No fetcher comment set)";
  std::string log_;
  std::optional<std::string> logRequestBody_, logResponseBody_;
  bool shouldDeferResponseBodyLogging_ = false;
  bool hasLoggedFetch_ = false;
  // The caller's own "Cookie" field, before the store's cookies were added.
  std::optional<std::string> callerCookieHeader_;
};
