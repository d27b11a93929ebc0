// The fetcher's life: creation, beginning a fetch (service, authorizer,
// fetch history, cookies, connection), waiting for it, and stopping it.
#include "Toolbox/KTMHTTPFetcher.h"

#include <chrono>
#include <thread>

#include "Platform/Application/BackgroundTasks.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/KeptBlocks.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/Net/InputStream.h"
#include "Toolbox/KTMHTTPFetcherDownloadFile.h"

using Lock = std::lock_guard<plat::ShortLock>;

namespace {

const std::vector<std::string>& defaultModes() {
  // Allocated once and not destroyed, so the returned reference stays good even for a thread still
  // fetching while the process exits.
  static const auto* const modes = new std::vector<std::string>{plat::RunLoop::kDefaultMode};
  return *modes;
}

}  // namespace

// ---- creation ----

KTMHTTPFetcher::KTMHTTPFetcher(std::optional<plat::URLRequest> request) {
  // Made and let go on the fetch's thread with the fetcher, so the
  // thread's kept blocks serve it as they serve the fetcher.
  if (request) {
    request_ = std::allocate_shared<plat::URLRequest>(plat::KeptBlockAllocator<plat::URLRequest, 16>(),
                                                      std::move(*request));
  }
  cookieStorageMethod_ = kKTMHTTPFetcherCookieStorageMethodStatic;
  cookieStorage_ = staticCookieStorage();
}

KTMHTTPFetcher::~KTMHTTPFetcher() = default;

KTMHTTPFetcher::Ptr KTMHTTPFetcher::fetcherWithRequest(std::optional<plat::URLRequest> request) {
  // The fetcher and its count in one block (the constructor is not
  // public), from the thread's kept blocks: the block, about 1.4 KB, is
  // past what glibc keeps per thread. Enough for the fetchers a service
  // runs at once (ten per host by default) with room for a burst.
  struct Made final : KTMHTTPFetcher {
    explicit Made(std::optional<plat::URLRequest> r) : KTMHTTPFetcher(std::move(r)) {}
  };
  return std::allocate_shared<Made>(plat::KeptBlockAllocator<Made, 16>(), std::move(request));
}

KTMHTTPFetcher::Ptr KTMHTTPFetcher::fetcherWithURL(const plat::URL& url) {
  return fetcherWithRequest(plat::URLRequest(url));
}

KTMHTTPFetcher::Ptr KTMHTTPFetcher::fetcherWithURLString(const std::string& text) {
  return fetcherWithRequest(plat::URLRequest(plat::URL::URLWithString(text)));
}

std::shared_ptr<KTMCookieStorage> KTMHTTPFetcher::staticCookieStorage() {
  // One store shared by the whole process, which makes cookies set through one fetcher visible to
  // the others that use the static method.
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
    // The lock ends with this block because the begin below takes it again.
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
    // Tested before the handler is stored, so that a refused begin does not replace the handler of
    // the running fetch.
    if (connection_) return false;
    completionBlock_ = std::move(handler);
    // The delegate and selector already set are passed back in; the other begin overwrites both,
    // and empty ones would lose them.
    delegate = delegate_;
    finished = finishedSel_;
  }
  return beginFetchWithDelegate_didFinishSelector(std::move(delegate), std::move(finished));
}

// Runs the whole begin from the top at each entry: first with (true, true), then again when the
// service lets a delayed fetcher go or the authorizer has finished, with the passed stages
// switched off. True means the fetch was accepted, not that a connection exists, since it may
// still wait for the service or the authorizer. False means that a fetch was already running, or
// that the begin failed and the error follows through the callbacks.
bool KTMHTTPFetcher::beginFetchMayDelay_mayAuthorize(bool mayDelay, bool mayAuthorize) {
  auto self = shared_from_this();
  std::shared_ptr<KTMHTTPFetcherServiceProtocol> service;
  bool hasRequest;
  bool streamed;
  {
    Lock lock(mutex_);
    // When both kinds of body are set, postData_ wins and the stream is not used.
    streamed = !postData_ && postStream_;
    if (connection_) return false;  // a caller error: the running fetch stays as it is
    beginRunLoop_ = plat::RunLoop::currentRunLoop();
    hasRequest = request_ && request_->url().isValid();
    // Results of an earlier fetch are cleared here, since a fetcher may be begun again; without a
    // valid URL they are left alone.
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
    // A refusal means the service holds the fetcher back and begins it later, so the caller is
    // told the begin succeeded.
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
    // The override header decides what the request really is: a POST carrying the override "GET"
    // counts as a GET for the fetch history and the retry limit, while one carrying "DELETE" does
    // not. The text is copied before the method may change below.
    const std::string effectiveMethod =
        request->valueForHTTPHeaderField("X-HTTP-Method-Override").value_or(request->HTTPMethod());
    isEffectiveGet = effectiveMethod.empty() || effectiveMethod == "GET";
    if (postData_ || postStream_) {
      // A body turns a plain GET into a POST, while a PUT stays a PUT. Either way the request no
      // longer counts as a GET, so the history adds no "If-None-Match" to it.
      if (request->HTTPMethod() == "GET") request->setHTTPMethod("POST");
      if (postData_) {
        request->setHTTPBody(*postData_);
      } else {
        request->setHTTPBodyStream(postStream_);
      }
      isEffectiveGet = false;
    }
    // A limit still at its initial -1 is settled here by method: a GET or HEAD without a body gets
    // 60 seconds, a POST or PUT 600. The value is kept, so a later begin finds it already set.
    if (isRetryEnabled_ && maxRetryInterval_ <= -1) {
      maxRetryInterval_ = (isEffectiveGet || effectiveMethod == "HEAD") ? 60.0 : 600.0;
    }
    authorizer = authorizer_;
    history = fetchHistory_;
  }

  // Comes before the history, cookies and connection, so that a pass which stops here to authorize
  // has done none of them and the next pass does them once.
  if (mayAuthorize && authorizer && !authorizer->isAuthorizedRequest(*request)) {
    return authorizeRequest(authorizer, request);
  }

  if (history) history->updateRequest_isHTTPGet(*request, isEffectiveGet);

  std::shared_ptr<KTMCookieStorageProtocol> cookieStorage;
  {
    Lock lock(mutex_);
    // The platform handles cookies itself for the system default method alone; with the others it
    // must stay out, or it would add its own to those chosen here.
    request->setHTTPShouldHandleCookies(cookieStorageMethod_ == kKTMHTTPFetcherCookieStorageMethodSystemDefault);
    callerCookieHeader_ = request->valueForHTTPHeaderField("Cookie");
    cookieStorage = ownCookieStorageLocked();
  }
  addCookiesFromStorage(*request, cookieStorage);

  if (toFile) {
    // The file is made before the connection, so a failure here leaves no connection to undo.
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
    // Empty data, not an unset value: a response without bytes still has a body in memory. With a
    // download file it stays unset.
    if (!downloadFile_) downloadedData_ = plat::Data();
    hasConnectionEnded_ = false;
    queue = delegateQueue_;
    modes = runLoopModes_;  // usually none: the default mode is not copied
    runLoop = beginRunLoop_;
    inBackground = shouldFetchInBackground_;
  }
  // Only builds that check connection messages' context bind it: the
  // binding names the thread, which costs more than the rest of a begin.
  if constexpr (RELLIX_AFFINITY_CHECKS) {
    if (queue) {
      // A queue may run its blocks on any of its threads: nothing to bind to.
      checksCallbackContext_ = false;
      callbackContext_.detach();
    } else {
      callbackContext_.bindToCurrentContext();
      checksCallbackContext_ = true;
    }
  }

  // Made without starting: its queue or run loop modes must be set, and connection_ filled in,
  // before the first message can arrive.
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
    // Held weakly, so that the grant does not keep an abandoned fetcher alive.
    std::weak_ptr<KTMHTTPFetcher> weak = self;
    grant = plat::BackgroundTasks::beginBackgroundTaskWithExpirationHandler([weak, queue, runLoop] {
      auto fetcher = weak.lock();
      if (!fetcher) return;
      // With a queue, the expiry may be handled on whatever thread this is, because its callbacks
      // are sent to the queue anyway. Without one it has to move to the run loop where the fetch
      // began.
      if (queue) {
        fetcher->backgroundFetchExpired();
      } else {
        runLoop->performBlock([fetcher] { fetcher->backgroundFetchExpired(); });
      }
    });
  }
  {
    // All three are set together before the start, so a stop from then on finds the connection to
    // cancel, the grant to end and the notification it owes.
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
  // An authorizer that takes no delegate message is passed over, and the fetch goes on with the
  // request as it stands.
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
    // Both stages are off: the service has already admitted this fetcher, and asking the
    // authorizer again could loop if it still held the request to be unauthorized.
    beginFetchMayDelay_mayAuthorize(false, false);
  }
}

void KTMHTTPFetcher::failToBeginFetchWithError(std::optional<plat::Error> error) {
  auto self = shared_from_this();
  // Holds the fetcher until the block has run, since the caller may drop its last reference as
  // soon as begin returns.
  auto failure = [self, error]() {
    plat::Error e = error ? *error : plat::Error(kKTMHTTPFetcherErrorDomain, kKTMHTTPFetcherErrorDownloadFailed);
    // The callbacks run before they are released, and the service hears of the stop after both.
    self->invokeFetchCallbacksWithData_error(std::nullopt, e);
    self->releaseCallbacks();
    std::shared_ptr<KTMHTTPFetcherServiceProtocol> service;
    std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer;
    {
      Lock lock(self->mutex_);
      service = self->service_;
      // Moved to a local so that the authorizer's last reference, if this is it, goes after the
      // lock is released.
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

// True in any of four states: a connection is open, a retry is waiting, the authorizer is working
// on the request, or the service is holding the fetcher back. The last two are asked of other
// objects, hence after the lock.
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

// Polls about once a millisecond until the fetch has ended or the time is up; running out of time
// does not stop the fetch. The steady clock keeps the deadline unaffected by changes to the system
// time.
void KTMHTTPFetcher::waitForCompletionWithTimeout(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto ended = [this] {
    Lock lock(mutex_);
    // Callbacks still set count as a running fetch, so the wait lasts until they have been
    // released and not just until the connection is gone.
    return !connection_ && !completionBlock_ && !delegate_ && !retryTimer_;
  };
  // Without a delegate queue the answers arrive on a run loop, which would stand still while this
  // thread waits, so it is turned here. Off the main thread with a queue, sleeping is enough.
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

// ---- stopping ----

void KTMHTTPFetcher::stopFetching() { stopFetchReleasingCallbacks(true); }

void KTMHTTPFetcher::stopFetchReleasingCallbacks(bool shouldReleaseCallbacks) {
  // Releasing the callbacks or telling the service may drop the last outside reference; this one
  // lasts to the end of the method.
  auto self = shared_from_this();
  // Goes first, so that a waiting retry does not begin a new fetch during the stop.
  destroyRetryTimer();
  std::shared_ptr<KTMHTTPFetcherServiceProtocol> service;
  std::shared_ptr<plat::URLConnection> connection;
  std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer;
  std::shared_ptr<plat::URLRequest> request;
  bool ended;
  {
    Lock lock(mutex_);
    service = service_;
    // Taken out under the lock, so of two stops at once, one gets the connection and the other
    // finds none to cancel.
    connection = std::move(connection_);
    connection_.reset();
    ended = hasConnectionEnded_;
    authorizer = authorizer_;
    request = request_;
  }
  if (connection && !ended) connection->cancel();
  sendStopNotificationIfNeeded();
  if (authorizer && request) authorizer->stopAuthorizationForRequest(request);
  // With false, the callbacks and the authorizer stay in place, so that the fetcher can be begun
  // again with them.
  if (shouldReleaseCallbacks) {
    releaseCallbacks();
    Lock lock(mutex_);
    authorizer_.reset();
  }
  deleteTemporaryDownloadFile();
  if (service) service->fetcherDidStop(self);
  // Last, so that the cleanup above still runs under the background grant.
  endBackgroundTask();
}

void KTMHTTPFetcher::deleteTemporaryDownloadFile() {
  std::unique_ptr<KTMHTTPFetcherDownloadFile> file;
  {
    Lock lock(mutex_);
    // Taken out under the lock and discarded after it, which keeps file work out of the lock and
    // lets a second call find nothing.
    file = std::move(downloadFile_);
  }
  if (file) file->discard();
}

void KTMHTTPFetcher::sendStopNotificationIfNeeded() {
  // The exchange lets one caller through for each start, however many stop paths meet here.
  if (isStopNotificationNeeded_.exchange(false)) postNotification(kKTMHTTPFetcherStoppedNotification);
}

void KTMHTTPFetcher::postNotification(const char* name) {
  const auto& center = plat::NotificationCenter::defaultCenter();
  // Nobody to tell (the usual case without an activity indicator): the
  // notification is not made at all.
  if (center->observerCount() == 0) return;
  auto self = shared_from_this();
  // Shares ownership of the fetcher while pointing at it as a KTMHTTPFetcher, the type an observer
  // must cast back to; a cast to a base class could give a wrong address.
  center->postNotificationName_object_userInfo(name, std::shared_ptr<void>(self, static_cast<void*>(self.get())));
}

void KTMHTTPFetcher::backgroundFetchExpired() {
  auto self = shared_from_this();
  // Handed over while the callbacks are still set. The stop below is told not to release them, and
  // they are released explicitly afterwards.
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
    // Read and zeroed in one step, so that the same grant is not ended twice; zero means there is
    // none.
    identifier = backgroundTaskIdentifer_;
    backgroundTaskIdentifer_ = 0;
  }
  if (identifier) plat::BackgroundTasks::endBackgroundTask(identifier);
}
