#include "Common/Source/KRCAsyncQueues.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <utility>

#include "Common/Source/KRCTaskRunner.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/OperationQueue.h"
#include "libdrellmobile/base/thread.h"

std::shared_ptr<KRCAsyncQueues> KRCSharedAsyncQueues() {
  // Created once, thread-safely, and kept for the life of the process.
  static std::shared_ptr<KRCAsyncQueues>* shared =
      new std::shared_ptr<KRCAsyncQueues>(KRCAsyncQueues::initWithConfigForTesting(false));
  return *shared;
}

KRCAsyncQueues::KRCAsyncQueues(bool configuredForTesting)
    : configuredForTesting_(configuredForTesting), thread_(std::make_unique<drell_base::Thread>()) {}

drell_base::SocketServer* KRCAsyncQueues::socketServerRaw() { return thread_->socketserver(); }

bool KRCAsyncQueues::signalingThreadStarted() const { return thread_->started(); }

std::string KRCAsyncQueues::signalingThreadName() const { return thread_->name(); }

bool KRCAsyncQueues::isOnSignalingThread() const { return thread_->IsCurrent(); }

std::shared_ptr<KRCAsyncQueues> KRCAsyncQueues::initWithConfigForTesting(bool configuredForTesting) {
  std::shared_ptr<KRCAsyncQueues> queues(new KRCAsyncQueues(configuredForTesting));
  queues->initialize();
  return queues;
}

void KRCAsyncQueues::initialize() {
  mainDispatchQueue_ = plat::DispatchQueue::mainQueue();
  callbackDispatchQueue_ =
      configuredForTesting_ ? plat::DispatchQueue::serialQueueWithLabel("callbackDispatchQueue") : mainDispatchQueue_;
  syncDispatchQueue_ = plat::DispatchQueue::serialQueueWithLabel("syncQueue");
  syncKVexoDispatchQueue_ = plat::DispatchQueue::serialQueueWithLabel("syncKVexoQueue");
  syncMediaDispatchQueue_ = plat::DispatchQueue::serialQueueWithLabel("syncMediaQueue");
  workerDispatchQueue_ = plat::DispatchQueue::globalQueue(plat::QueuePriority::Default);
  analyticsDispatchQueue_ = plat::DispatchQueue::serialQueueWithLabel_targetQueue(
      "syncAnalyticsQueue", plat::DispatchQueue::globalQueue(plat::QueuePriority::Background));

  nextCancellableRunBlockDispatchId_ = kFirstCancellableDispatchId;
  runner_ = std::make_unique<KRCTaskRunner>(this, weak_from_this());

  // The thread has not started yet, so this is the first block it runs.
  dispatchOnSignalingThread([] { std::srand(static_cast<unsigned>(std::time(nullptr))); });

  thread_->SetName("Signaling Thread", nullptr);
  thread_->Start();

  httpNetworkOperationQueue_ = plat::OperationQueue::operationQueue();
  httpNetworkOperationQueue_->setMaxConcurrentOperationCount(1);
}

KRCAsyncQueues::~KRCAsyncQueues() {
  // Nothing may run on the signaling thread while the runner and the handler
  // go away: stop it first. Then the members go in reverse order: the runner
  // (its tasks aborted and deleted), the handler (its pending closures
  // released), the thread, the queues.
  thread_->Stop();
}

//------------------------------------------------------------------
// Queue dispatch

void KRCAsyncQueues::dispatchOnMainQueue(DispatchBlock block) { plat::dispatchAsync(mainDispatchQueue_, std::move(block)); }

void KRCAsyncQueues::dispatchOnCallbackQueue(DispatchBlock block) {
  plat::dispatchAsync(callbackDispatchQueue_, std::move(block));
}

void KRCAsyncQueues::dispatchOnSyncQueue(DispatchBlock block) { plat::dispatchAsync(syncDispatchQueue_, std::move(block)); }

void KRCAsyncQueues::dispatchOnSyncKVexoQueue(DispatchBlock block) {
  plat::dispatchAsync(syncKVexoDispatchQueue_, std::move(block));
}

void KRCAsyncQueues::dispatchOnSyncMediaQueue(DispatchBlock block) {
  plat::dispatchAsync(syncMediaDispatchQueue_, std::move(block));
}

void KRCAsyncQueues::dispatchOnWorkerQueue(DispatchBlock block) {
  plat::dispatchAsync(workerDispatchQueue_, std::move(block));
}

void KRCAsyncQueues::dispatchOnAnalyticsQueue(DispatchBlock block) {
  plat::dispatchAsync(analyticsDispatchQueue_, std::move(block));
}

void KRCAsyncQueues::dispatchAfterDelay_onMainQueue(int64_t delay, DispatchBlock block) {
  dispatchAfterDelay_onQueue_block(delay, mainDispatchQueue_, std::move(block));
}

void KRCAsyncQueues::dispatchAfterDelay_onCallbackQueue(int64_t delay, DispatchBlock block) {
  dispatchAfterDelay_onQueue_block(delay, callbackDispatchQueue_, std::move(block));
}

void KRCAsyncQueues::dispatchAfterDelay_onSyncQueue(int64_t delay, DispatchBlock block) {
  dispatchAfterDelay_onQueue_block(delay, syncDispatchQueue_, std::move(block));
}

void KRCAsyncQueues::dispatchAfterDelay_onSyncKVexoQueue(int64_t delay, DispatchBlock block) {
  dispatchAfterDelay_onQueue_block(delay, syncKVexoDispatchQueue_, std::move(block));
}

void KRCAsyncQueues::dispatchAfterDelay_onSyncMediaQueue(int64_t delay, DispatchBlock block) {
  dispatchAfterDelay_onQueue_block(delay, syncMediaDispatchQueue_, std::move(block));
}

void KRCAsyncQueues::dispatchAfterDelay_onWorkerQueue(int64_t delay, DispatchBlock block) {
  dispatchAfterDelay_onQueue_block(delay, workerDispatchQueue_, std::move(block));
}

void KRCAsyncQueues::dispatchAfterDelay_onAnalyticsQueue(int64_t delay, DispatchBlock block) {
  dispatchAfterDelay_onQueue_block(delay, analyticsDispatchQueue_, std::move(block));
}

void KRCAsyncQueues::dispatchAfterDelay_onQueue_block(int64_t delay, const std::shared_ptr<plat::DispatchQueue>& queue,
                                                      DispatchBlock block) {
  std::shared_ptr<plat::DispatchQueue> held = queue;  // held for the call
  if (delay == 0) {
    plat::dispatchAsync(held, std::move(block));
  } else {
    plat::dispatchAfter(delay, held, std::move(block));
  }
}

void KRCAsyncQueues::syncDispatchForTestingOnSyncQueue(DispatchBlock block) {
  plat::dispatchSyncForTesting(syncDispatchQueue_, std::move(block));
}

void KRCAsyncQueues::syncDispatchForTestingOnSyncKVexoQueue(DispatchBlock block) {
  plat::dispatchSyncForTesting(syncKVexoDispatchQueue_, std::move(block));
}

std::shared_ptr<plat::DispatchQueue> KRCAsyncQueues::queueWithAffinity(KRCThreadAffinity affinity) const {
  switch (affinity) {
    case KRCThreadAffinityMain:
      return mainDispatchQueue_;
    case KRCThreadAffinityCallback:
      return callbackDispatchQueue_;
    case KRCThreadAffinitySync:
      return syncDispatchQueue_;
    case KRCThreadAffinitySyncKVexo:
      return syncKVexoDispatchQueue_;
    case KRCThreadAffinitySyncMedia:
      return syncMediaDispatchQueue_;
    case KRCThreadAffinityWorker:
      return workerDispatchQueue_;
    case KRCThreadAffinityAnalytics:
      return analyticsDispatchQueue_;
    default:
      return nullptr;
  }
}

//------------------------------------------------------------------
// Signaling thread

int32_t KRCAsyncQueues::millisecondsForSignalingDelay(double seconds) {
  // Truncated toward zero; out-of-range values (and NaN) would be undefined
  // as an int, so they are clamped.
  if (std::isnan(seconds)) return 0;
  double ms = std::trunc(seconds * 1000.0);
  if (ms <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (ms >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(ms);
}

// The closure travels in the queue's own record, half a cache line from the
// poster to the signaling thread for one capturing a pointer or two, with
// nothing allocated for it.
void KRCAsyncQueues::dispatchOnSignalingThread(DispatchBlock block) {
  thread_->PostBlock(&messageHandler_, kPlainDispatchId, std::move(block), false);
}

uint32_t KRCAsyncQueues::dispatchAfterDelay_onSignalingThread(double delay, DispatchBlock block) {
  std::lock_guard<std::mutex> lock(dispatchIdLock_);
  uint32_t dispatchId = nextCancellableRunBlockDispatchId_;
  thread_->PostDelayedBlock(millisecondsForSignalingDelay(delay), &messageHandler_, dispatchId, std::move(block));
  ++nextCancellableRunBlockDispatchId_;
  return dispatchId;
}

void KRCAsyncQueues::cancelDispatchOnSignalingThread(uint32_t dispatchId) {
  if (dispatchId < kFirstCancellableDispatchId) return;
  thread_->Clear(&messageHandler_, dispatchId);
}

void KRCAsyncQueues::replaceDispatchOnSignalingThread_afterDelay_withDispatchBlock(uint32_t dispatchId, double delay,
                                                                                    DispatchBlock block) {
  if (dispatchId < kFirstCancellableDispatchId) return;
  thread_->Clear(&messageHandler_, dispatchId);
  thread_->PostDelayedBlock(millisecondsForSignalingDelay(delay), &messageHandler_, dispatchId, std::move(block));
}

namespace {

// Posted behind everything else by waitForSignalingThreadFinish: when it
// runs, every closure the thread took out before it has finished, so
// nothing pending at that moment means nothing is left at all.
class FinishMarker {
 public:
  enum State : int { kWaiting, kNothingLeft, kMorePending, kDropped };

  FinishMarker(std::shared_ptr<std::atomic<int>> state, drell_base::Thread* thread)
      : state_(std::move(state)), thread_(thread) {}
  FinishMarker(FinishMarker&&) noexcept = default;
  FinishMarker& operator=(FinishMarker&&) = delete;
  // Released unrun (the thread quitting): nothing will run after it either.
  ~FinishMarker() {
    if (!state_) return;
    int waiting = kWaiting;
    state_->compare_exchange_strong(waiting, kDropped);
  }

  void operator()() { state_->store(thread_->PendingCount() == 0 ? kNothingLeft : kMorePending); }

 private:
  std::shared_ptr<std::atomic<int>> state_;
  // The thread running this marker.
  drell_base::Thread* thread_;
};

}  // namespace

void KRCAsyncQueues::waitForSignalingThreadFinish() {
  // A spin, used only at shutdown: delayed posts count, so this lasts until
  // every one of them has run or been cancelled. The pending count drops as
  // soon as the thread takes a message out, so a marker posted behind it
  // waits for the closure the thread may still be running.
  for (;;) {
    while (thread_->PendingCount() != 0) {
    }
    auto state = std::make_shared<std::atomic<int>>(FinishMarker::kWaiting);
    dispatchOnSignalingThread(FinishMarker(state, thread_.get()));
    int reached;
    while ((reached = state->load()) == FinishMarker::kWaiting) {
    }
    if (reached != FinishMarker::kMorePending) return;
  }
}
