// The fetcher's retry policy (which failures are worth another try, and
// how long to wait before it) and the one-shot timer that runs the retry.
#include <mutex>
#include <random>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"
#include "Toolbox/KTMHTTPFetcher.h"

using Lock = std::lock_guard<plat::ShortLock>;

namespace {

uint32_t random32() {
  static std::mutex m;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard<std::mutex> lock(m);
  return static_cast<uint32_t>(generator());
}

double randomMinimumInterval() {
  // Spread out clients that failed together: 1 to 2 s unless given.
  return 1.0 + static_cast<double>(random32() & 0xFFFF) / 65535.0;
}

}  // namespace

// Resets the backoff only on the change from off to on; a repeated call with true keeps the
// intervals set in between. Custom intervals must therefore be set after retries are turned on, or
// this call overwrites them.
void KTMHTTPFetcher::setRetryEnabled(bool enabled) {
  // Drawn before the lock, so the generator's mutex is not taken while mutex_ is held.
  const double minimum = randomMinimumInterval();
  Lock lock(mutex_);
  if (enabled && !isRetryEnabled_) {
    minRetryInterval_ = minimum;
    maxRetryInterval_ = -1;
    retryFactor_ = 2.0;
    lastRetryInterval_ = 0;
  }
  isRetryEnabled_ = enabled;
}

void KTMHTTPFetcher::setMinRetryInterval(double seconds) {
  const double value = seconds > 0 ? seconds : randomMinimumInterval();
  Lock lock(mutex_);
  minRetryInterval_ = value;
}

void KTMHTTPFetcher::setMaxRetryInterval(double seconds) {
  Lock lock(mutex_);
  maxRetryInterval_ = seconds > 0 ? seconds : -1;
}

// The caller must hold mutex_. Before the first wait lastRetryInterval_ is 0, so the result is the
// minimum. The minimum is applied last and wins over a smaller maximum: minimum 5 and maximum 3
// give 5.
double KTMHTTPFetcher::nextRetryIntervalLocked() const {
  const double scaled = lastRetryInterval_ * retryFactor_;
  const double capped = maxRetryInterval_ > 0 ? std::min(scaled, maxRetryInterval_) : scaled;
  return std::max(minRetryInterval_, capped);
}

bool KTMHTTPFetcher::shouldRetryNowForStatus_error(int32_t status, std::optional<plat::Error>& error) {
  std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer;
  bool mayReauthorize;
  {
    Lock lock(mutex_);
    authorizer = authorizer_;
    // The flag limits this path to one refresh: a 401 that comes after it is set goes through the
    // ordinary policy below.
    mayReauthorize = authorizer && !hasAttemptedAuthRefresh_ && status == 401;
  }
  bool forAuthorization = false;
  if (mayReauthorize && authorizer->respondsToPrimeForRefresh() && authorizer->primeForRefresh()) {
    Lock lock(mutex_);
    hasAttemptedAuthRefresh_ = true;
    // Drops the refused header so that the next begin does not send it again.
    if (request_) request_->setValue_forHTTPHeaderField(std::nullopt, "Authorization");
    forAuthorization = true;
  }
  RetrySelector retrySel;
  RetryBlock retryBlock;
  std::shared_ptr<void> delegate;
  {
    Lock lock(mutex_);
    // The next wait must be strictly below the maximum. With minimum 1.5, factor 2 and maximum 60,
    // the waits are 1.5, 3, 6, 12, 24 and 48; the next is min(96, 60) = 60, which ends the
    // retries. An authorization retry goes on regardless.
    const bool exhausted = !isRetryEnabled_ || !(nextRetryIntervalLocked() < maxRetryInterval_);
    if (exhausted && !forAuthorization) return false;
    if (!error) error = statusError(status, downloadedData_ ? &*downloadedData_ : nullptr);
    retrySel = retrySel_;
    retryBlock = retryBlock_;
    delegate = delegate_;
  }
  bool willRetry = forAuthorization;
  if (!forAuthorization) {
    const auto& d = error->domain();
    const int64_t c = error->code();
    willRetry = (d == kKTMHTTPFetcherStatusDomain && (c == 408 || c == 503 || c == 504)) ||
                (d == plat::kURLErrorDomain && (c == plat::kURLErrorTimedOut || c == plat::kURLErrorNetworkConnectionLost));
  }
  // The callbacks run without mutex_ and can overturn the decision, even for an authorization
  // retry. The block comes last, so it sees the selector's answer and has the final word.
  willRetry = invokeRetryCallback_target_willRetry_error(retrySel, delegate, willRetry, *error);
  if (retryBlock) willRetry = retryBlock(willRetry, *error);
  return willRetry;
}

void KTMHTTPFetcher::beginRetryTimer() {
  auto self = shared_from_this();
  const bool hasQueue = delegateQueue() != nullptr;
  if (hasQueue && !plat::isMainThread()) {
    plat::RunLoop::mainRunLoop()->performBlock([self] { self->beginRetryTimer(); });
    return;
  }
  double interval;
  {
    Lock lock(mutex_);
    // Capped again because nextRetryIntervalLocked lets the minimum exceed the maximum.
    interval = maxRetryInterval_ > 0 ? std::min(nextRetryIntervalLocked(), maxRetryInterval_) : nextRetryIntervalLocked();
    lastRetryInterval_ = interval;
  }
  auto timer = plat::Timer::timerWithTimeInterval_repeats_block(
      interval, false, [self](const std::shared_ptr<plat::Timer>&) { self->retryTimerFired(); });
  {
    // Stored before the timer joins the run loop, so retryTimerFired finds it there to destroy.
    Lock lock(mutex_);
    retryTimer_ = timer;
  }
  auto runLoop = hasQueue ? plat::RunLoop::mainRunLoop() : plat::RunLoop::currentRunLoop();
  runLoop->addTimer_forMode(timer, plat::RunLoop::kDefaultMode);
  postNotification(kKTMHTTPFetcherRetryDelayStartedNotification);
}

void KTMHTTPFetcher::retryTimerFired() {
  // Keeps the fetcher alive through this call, since destroying the timer may release the block
  // that holds it.
  auto self = shared_from_this();
  destroyRetryTimer();
  {
    Lock lock(mutex_);
    ++retryCount_;
  }
  stopFetchReleasingCallbacks(false);
  std::shared_ptr<void> delegate;
  FinishedSelector finished;
  {
    Lock lock(mutex_);
    delegate = delegate_;
    finished = finishedSel_;
  }
  // The plain begin, not a subclass's: an upload's own start would take
  // this retry for a new upload.
  KTMHTTPFetcher::beginFetchWithDelegate_didFinishSelector(delegate, finished);
}

void KTMHTTPFetcher::destroyRetryTimer() {
  std::shared_ptr<plat::Timer> timer;
  {
    Lock lock(mutex_);
    // Taking the timer out under the lock means that of two concurrent calls only one gets it, so
    // it is invalidated and announced as stopped once.
    timer = std::move(retryTimer_);
    retryTimer_.reset();
  }
  if (timer) {
    timer->invalidate();
    postNotification(kKTMHTTPFetcherRetryDelayStoppedNotification);
  }
}
