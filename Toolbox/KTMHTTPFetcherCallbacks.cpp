// The fetcher's callbacks: finished, sent-data and retry callbacks to a
// delegate's selectors and closures, and their release.
#include "Platform/Foundation/OperationQueue.h"
#include "Toolbox/KTMHTTPFetcher.h"

using Lock = std::lock_guard<plat::ShortLock>;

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

