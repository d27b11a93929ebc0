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
// ended (a retry does that). Connection messages and callbacks come back to
// where the fetch was begun: that thread's run loop (checked in Debug
// builds), or the delegate queue when one is set; the retry timer then
// runs on the main run loop. The fetcher keeps itself alive
// while it fetches, so a caller may drop its last reference inside a
// callback.
//
// Who owns the state: mutex_, a short lock (plat::ShortLock), guards every field below it,
// settings included, and is held only while fields are read or written.
// No other object's code runs under it (connection, authorizer, service,
// fetch history, cookie store, fetch log, callbacks, notifications): each
// step copies what it needs under the lock and acts after releasing it, so
// the fetcher can never be one side of a lock-order cycle. The settings
// are meant to be made before the fetch begins; the accessors are locked
// so that a late change is still a clean one.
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
#include <any>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Dispatch/Affinity.h"
#include "Platform/Dispatch/ShortLock.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Net/URLAuthenticationChallenge.h"
#include "Platform/Net/URLConnection.h"
#include "Toolbox/KTMCookieStorage.h"
#include "Toolbox/KTMFetcherAuthorizationProtocol.h"
#include "Toolbox/KTMHTTPFetchHistory.h"
#include "Toolbox/KTMHTTPFetcherServiceProtocol.h"

class KTMHTTPFetcherDownloadFile;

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

  static Ptr fetcherWithRequest(std::optional<plat::URLRequest> request);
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

  // Settings (locked accessors, KTMHTTPFetcherAccessors.cpp).
  std::shared_ptr<plat::URLRequest> mutableRequest() const;
  void setMutableRequest(std::shared_ptr<plat::URLRequest> request);
  std::optional<plat::URLCredential> credential() const;
  void setCredential(std::optional<plat::URLCredential> c);
  std::optional<plat::URLCredential> proxyCredential() const;
  void setProxyCredential(std::optional<plat::URLCredential> c);
  std::optional<plat::Data> postData() const;
  void setPostData(std::optional<plat::Data> data);
  std::shared_ptr<plat::InputStream> postStream() const;
  void setPostStream(std::shared_ptr<plat::InputStream> stream);
  int32_t cookieStorageMethod() const;
  void setCookieStorageMethod(int32_t method);
  std::shared_ptr<KTMCookieStorageProtocol> cookieStorage() const;
  void setCookieStorage(std::shared_ptr<KTMCookieStorageProtocol> storage);
  std::shared_ptr<KTMHTTPFetchHistoryProtocol> fetchHistory() const;
  void setFetchHistory(std::shared_ptr<KTMHTTPFetchHistoryProtocol> history);
  std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer() const;
  void setAuthorizer(std::shared_ptr<KTMFetcherAuthorizationProtocol> a);
  std::shared_ptr<KTMHTTPFetcherServiceProtocol> service() const;
  void setService(std::shared_ptr<KTMHTTPFetcherServiceProtocol> s);
  std::string serviceHost() const;
  void setServiceHost(std::string host);
  int32_t servicePriority() const;
  void setServicePriority(int32_t p);
  // How many times any fetcher's service priority was set: a service that
  // saw the same count knows the order of its delayed fetchers still holds.
  static uint64_t servicePriorityChanges();
  // The run loop of the thread that began the fetch, recorded by the service.
  std::shared_ptr<plat::RunLoop> thread() const;
  void setThread(std::shared_ptr<plat::RunLoop> thread);
  std::shared_ptr<void> delegate() const;
  void setDelegate(std::shared_ptr<void> d);
  std::shared_ptr<plat::OperationQueue> delegateQueue() const;
  void setDelegateQueue(std::shared_ptr<plat::OperationQueue> q);
  std::vector<std::string> runLoopModes() const;
  void setRunLoopModes(std::vector<std::string> modes);
  bool shouldFetchInBackground() const;
  void setShouldFetchInBackground(bool b);
  virtual SentDataSelector sentDataSelector() const;
  virtual void setSentDataSelector(SentDataSelector sel);
  ReceivedDataSelector receivedDataSelector() const;
  void setReceivedDataSelector(ReceivedDataSelector sel);
  RetrySelector retrySelector() const;
  void setRetrySelector(RetrySelector sel);
  CompletionHandler completionBlock() const;
  void setCompletionBlock(CompletionHandler b);
  SentDataBlock sentDataBlock() const;
  void setSentDataBlock(SentDataBlock b);
  ReceivedDataBlock receivedDataBlock() const;
  void setReceivedDataBlock(ReceivedDataBlock b);
  RetryBlock retryBlock() const;
  void setRetryBlock(RetryBlock b);
  bool isRetryEnabled() const;
  void setRetryEnabled(bool enabled);
  double maxRetryInterval() const;
  void setMaxRetryInterval(double seconds);
  double minRetryInterval() const;
  void setMinRetryInterval(double seconds);
  double retryFactor() const;
  void setRetryFactor(double factor);
  std::string downloadPath() const;
  void setDownloadPath(std::string path);
  std::string temporaryDownloadPath() const;
  std::shared_ptr<void> userData() const;
  void setUserData(std::shared_ptr<void> data);
  plat::Dictionary properties() const;
  void setProperties(plat::Dictionary properties);
  void setProperty_forKey(std::optional<plat::Value> value, const std::string& key);
  std::optional<plat::Value> propertyForKey(const std::string& key) const;
  void addPropertiesFromDictionary(const plat::Dictionary& dictionary);
  // Objects a caller attaches by key beside the value properties (the API
  // service records its ticket under "_ticket"); an empty value removes.
  void setObjectProperty_forKey(std::any object, const std::string& key);
  std::any objectPropertyForKey(const std::string& key) const;
  std::string comment() const;
  void setComment(std::string comment);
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
  explicit KTMHTTPFetcher(std::optional<plat::URLRequest> request);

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
  FinishedSelector finishedSelector() const;
  void setFinishedSelector(FinishedSelector sel);
  // Replaces the downloaded body (the upload fetcher's final data).
  void setDownloadedData(std::optional<plat::Data> data);

 private:
  // The callbacks as they stand, taken under the lock.
  struct Callbacks {
    std::shared_ptr<void> delegate;
    FinishedSelector finishedSel;
    CompletionHandler completion;
  };
  Callbacks currentCallbacks() const;
  void invokeCallbacks(const Callbacks& callbacks, const std::optional<plat::Data>& data,
                       const std::optional<plat::Error>& error);
  // The failure-to-begin and expiry paths answer through the delegate queue
  // when one is set, never on the caller's stack.
  void invokeCallbacksOnDelegateQueue(const std::optional<plat::Data>& data, const plat::Error& error);
  bool authorizeRequest(const std::shared_ptr<KTMFetcherAuthorizationProtocol>& authorizer,
                        const std::shared_ptr<plat::URLRequest>& request);
  void authorizerFinished(const std::optional<plat::Error>& error);
  void addCookiesToRequest(plat::URLRequest& request);
  // The store this fetcher keeps cookies in itself (none when the platform
  // or nobody handles them); under the lock.
  std::shared_ptr<KTMCookieStorageProtocol> ownCookieStorageLocked() const;
  static void addCookiesFromStorage(plat::URLRequest& request, const std::shared_ptr<KTMCookieStorageProtocol>& storage);
  void storeCookiesFromResponse(const plat::URLResponse& response);
  // Retry policy and timer (KTMHTTPFetcherRetry.cpp).
  bool shouldRetryNowForStatus_error(int32_t status, std::optional<plat::Error>& error);
  double nextRetryIntervalLocked() const;
  void beginRetryTimer();
  void retryTimerFired();
  void destroyRetryTimer();
  void sendStopNotificationIfNeeded();
  void postNotification(const char* name);
  void handleConnectionFailure(const plat::Error& error);
  void backgroundFetchExpired();
  void endBackgroundTask();
  void deleteTemporaryDownloadFile();
  bool isCurrentConnection(const plat::URLConnection& connection) const;
  // Debug check that a connection message came where it should (no delegate queue).
  void checkCallbackContext() const;
  static plat::Error statusError(int32_t status, const plat::Data* body);

  mutable plat::ShortLock mutex_;
  std::shared_ptr<plat::URLRequest> request_;
  std::shared_ptr<plat::URLConnection> connection_;
  std::optional<plat::Data> downloadedData_;
  std::string downloadPath_;
  std::unique_ptr<KTMHTTPFetcherDownloadFile> downloadFile_;
  uint64_t downloadedLength_ = 0;
  std::optional<plat::URLCredential> credential_, proxyCredential_;
  std::optional<plat::Data> postData_;
  std::shared_ptr<plat::InputStream> postStream_;
  // Filled by the read monitor on the loading thread, read by the log: it
  // has a lock of its own.
  struct StreamCapture {
    std::mutex mutex;
    plat::Data bytes;
  };
  std::shared_ptr<StreamCapture> loggedStreamData_;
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
  // Taken once by whichever stop path comes first, without the lock.
  std::atomic<bool> isStopNotificationNeeded_{false};
  bool shouldFetchInBackground_ = false;
  uint32_t backgroundTaskIdentifer_ = 0;
  std::shared_ptr<void> userData_;
  plat::Dictionary properties_;
  std::map<std::string, std::any> objectProperties_;
  std::vector<std::string> runLoopModes_;
  std::shared_ptr<plat::OperationQueue> delegateQueue_;
  std::shared_ptr<KTMHTTPFetchHistoryProtocol> fetchHistory_;
  int32_t cookieStorageMethod_ = kKTMHTTPFetcherCookieStorageMethodStatic;
  std::shared_ptr<KTMCookieStorageProtocol> cookieStorage_;
  std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer_;
  std::shared_ptr<KTMHTTPFetcherServiceProtocol> service_;
  std::string serviceHost_;
  int32_t servicePriority_ = 0;
  // How often the service's wait list holds this fetcher (under the
  // service's lock): a stop that is not waiting skips the list.
  friend class KTMHTTPFetcherService;
  size_t serviceDelayedEntries_ = 0;
  // What a service gives each new fetcher, set under one lock (the same as
  // its setters one by one, which take the lock a dozen times).
  struct ServiceSettings {
    std::shared_ptr<KTMHTTPFetchHistoryProtocol> history;
    std::shared_ptr<plat::OperationQueue> delegateQueue;
    const std::vector<std::string>* runLoopModes = nullptr;
    int32_t cookieStorageMethod = kKTMHTTPFetcherCookieStorageMethodFetchHistory;
    const std::optional<plat::URLCredential>* credential = nullptr;
    const std::optional<plat::URLCredential>* proxyCredential = nullptr;
    bool shouldFetchInBackground = false;
    std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer;
    std::shared_ptr<KTMHTTPFetcherServiceProtocol> service;
    const std::string* userAgent = nullptr;
    double timeout = 0;
  };
  void applyServiceSettings(ServiceSettings settings);
  // The service's host and run loop for this fetcher, set together.
  void setServiceHost_thread(std::string host, std::shared_ptr<plat::RunLoop> thread);
  // Both taken out at once where a service lets the fetcher go (nothing is
  // taken when it has no host: it was never the service's).
  std::pair<std::string, std::shared_ptr<plat::RunLoop>> takeServiceHost_thread();
  std::shared_ptr<plat::RunLoop> thread_;
  std::shared_ptr<plat::RunLoop> beginRunLoop_;
  bool isRetryEnabled_ = false;
  RetrySelector retrySel_;
  std::shared_ptr<plat::Timer> retryTimer_;
  uint32_t retryCount_ = 0;
  double maxRetryInterval_ = -1, minRetryInterval_ = 0, retryFactor_ = 2.0, lastRetryInterval_ = 0;
  bool hasAttemptedAuthRefresh_ = false;
  // Unset until a caller comments: the default text is not made per fetcher.
  std::optional<std::string> comment_;
  const std::string& commentLocked() const;
  std::string log_;
  std::optional<std::string> logRequestBody_, logResponseBody_;
  bool shouldDeferResponseBodyLogging_ = false;
  bool hasLoggedFetch_ = false;
  // The caller's own "Cookie" field, before the store's cookies were added.
  std::optional<std::string> callerCookieHeader_;
  // Bound where the fetch began when it has no delegate queue.
  plat::AffinityChecker callbackContext_;
  std::atomic<bool> checksCallbackContext_{false};
};
