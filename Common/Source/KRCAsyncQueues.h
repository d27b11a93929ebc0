// One object per process holds all the places model code can run: the main
// queue, the callback queue where observers and completions are told, four
// serial work queues, the concurrent worker queue, and the signaling thread
// (a base-library thread that carries all XMPP, group chat, Jingle and call
// work). Nothing in the model starts a queue or thread itself; code moves
// between contexts by posting here, now or with a delay, so that the
// threading stays in one place.
//
// Every dispatch is asynchronous, also to the queue the caller is on. Any
// thread may call any dispatch operation; waitForSignalingThreadFinish must
// not be called on the signaling thread. Reached through KRCSharedAsyncQueues.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Dispatch/Block.h"
#include "Platform/Dispatch/Completion.h"
#include "Common/Source/KRCSignalingThreadMessageHandler.h"
#include "libdrellmobile/base/messagequeue.h"

namespace plat {
class DispatchQueue;
class OperationQueue;
}  // namespace plat

// The call stack's thread, kept out of this header: every model file sees
// the queues, few need the thread itself.
namespace drell_base {
class SocketServer;
class Thread;
}  // namespace drell_base

class KRCAsyncRequest;
class KRCBackgroundTask;
class KRCTaskRunner;

// Thread affinities: where a piece of state lives.
typedef int32_t KRCThreadAffinity;
enum : int32_t {
  KRCThreadAffinityNone = 0,
  KRCThreadAffinityMain = 1,
  KRCThreadAffinityCallback = 2,
  KRCThreadAffinitySync = 3,
  KRCThreadAffinitySyncKVexo = 4,
  KRCThreadAffinitySyncMedia = 5,
  KRCThreadAffinitySignalingThread = 6,
  KRCThreadAffinityWorker = 7,
  KRCThreadAffinityAnalytics = 8,
};

class KRCAsyncQueues : public std::enable_shared_from_this<KRCAsyncQueues> {
 public:
  // Move-only, so a posted closure may carry a completion along.
  using DispatchBlock = plat::Block;
  // Hears the public result code. Dismissed unanswered when the request was
  // cancelled first; dropped unrun (the callback queue gone), it answers its
  // drop code.
  using ReplyBlock = plat::Completion<>;

  // Message id of every plain signaling-thread post; delayed posts get ids
  // from 2 up.
  static constexpr uint32_t kPlainDispatchId = 1;
  static constexpr uint32_t kFirstCancellableDispatchId = 2;

  // Starts the signaling thread. With `configuredForTesting` the callback
  // queue is a serial queue of its own instead of the main queue.
  static std::shared_ptr<KRCAsyncQueues> initWithConfigForTesting(bool configuredForTesting);
  ~KRCAsyncQueues();
  KRCAsyncQueues(const KRCAsyncQueues&) = delete;
  KRCAsyncQueues& operator=(const KRCAsyncQueues&) = delete;

  bool configuredForTesting() const { return configuredForTesting_; }
  const std::shared_ptr<plat::OperationQueue>& httpNetworkOperationQueue() const { return httpNetworkOperationQueue_; }

  // Not owned by the caller; valid for the object's life.
  drell_base::SocketServer* socketServerRaw();
  KRCTaskRunner* taskRunnerRaw() { return runner_.get(); }
  drell_base::Thread* underlyingSignalingThreadRaw() { return thread_.get(); }
  // The signaling thread as callers without the call stack see it.
  bool signalingThreadStarted() const;
  std::string signalingThreadName() const;
  bool isOnSignalingThread() const;

  void dispatchOnMainQueue(DispatchBlock block);
  void dispatchOnCallbackQueue(DispatchBlock block);
  void dispatchOnSyncQueue(DispatchBlock block);
  void dispatchOnSyncKVexoQueue(DispatchBlock block);
  void dispatchOnSyncMediaQueue(DispatchBlock block);
  void dispatchOnWorkerQueue(DispatchBlock block);
  void dispatchOnAnalyticsQueue(DispatchBlock block);

  // Delays in nanoseconds: 0 is "now" (the next turn), negative is due at once.
  void dispatchAfterDelay_onMainQueue(int64_t delay, DispatchBlock block);
  void dispatchAfterDelay_onCallbackQueue(int64_t delay, DispatchBlock block);
  void dispatchAfterDelay_onSyncQueue(int64_t delay, DispatchBlock block);
  void dispatchAfterDelay_onSyncKVexoQueue(int64_t delay, DispatchBlock block);
  void dispatchAfterDelay_onSyncMediaQueue(int64_t delay, DispatchBlock block);
  void dispatchAfterDelay_onWorkerQueue(int64_t delay, DispatchBlock block);
  void dispatchAfterDelay_onAnalyticsQueue(int64_t delay, DispatchBlock block);
  void dispatchAfterDelay_onQueue_block(int64_t delay, const std::shared_ptr<plat::DispatchQueue>& queue,
                                        DispatchBlock block);

  // Testing aids: run the block on that queue and return after it ran. Never
  // from the queue itself.
  void syncDispatchForTestingOnSyncQueue(DispatchBlock block);
  void syncDispatchForTestingOnSyncKVexoQueue(DispatchBlock block);

  // The queue of an affinity; null for 0, 6 (the signaling thread has no
  // queue) and unknown values.
  std::shared_ptr<plat::DispatchQueue> queueWithAffinity(KRCThreadAffinity affinity) const;

  // Runs the block once on the signaling thread, in posting order; cannot be
  // cancelled.
  void dispatchOnSignalingThread(DispatchBlock block);
  // Runs the block on the signaling thread after `delay` seconds (truncated
  // to whole milliseconds); returns the id for cancel and replace.
  uint32_t dispatchAfterDelay_onSignalingThread(double delay, DispatchBlock block);
  // Ids below 2 are ignored; the closure of a pending id is released unrun.
  void cancelDispatchOnSignalingThread(uint32_t dispatchId);
  // Cancels a pending id and posts `block` under it after `delay` seconds.
  // Ids below 2 are ignored and the block dropped.
  void replaceDispatchOnSignalingThread_afterDelay_withDispatchBlock(uint32_t dispatchId, double delay,
                                                                      DispatchBlock block);
  // Busy-waits until the signaling thread has nothing pending, delayed posts
  // included, and the closure it may be running has finished. For shutdown;
  // never on the signaling thread.
  void waitForSignalingThreadFinish();

  // A new, running background task on the queue of `affinity`, named
  // "<container>-<task>".
  std::shared_ptr<KRCBackgroundTask> backgroundTaskWithThreadAffinity_afterDelay_debugContainerName_debugTaskName_taskBlock(
      KRCThreadAffinity affinity, double delay, const std::string& debugContainerName,
      const std::string& debugTaskName, std::function<void()> taskBlock);

  // Delivers `block` on the callback queue with the public code of
  // `resultCode`, unless the request has been cancelled by then; advances the
  // request's state (code 1: server answer follows; else complete).
  void replyForAsyncRequest_resultCode_dispatchBlock(const std::shared_ptr<KRCAsyncRequest>& request,
                                                     int32_t resultCode, ReplyBlock block);
  void replyForAsyncRequest_delay_resultCode_dispatchBlock(const std::shared_ptr<KRCAsyncRequest>& request,
                                                           int64_t delay, int32_t resultCode, ReplyBlock block);

 private:
  explicit KRCAsyncQueues(bool configuredForTesting);
  void initialize();
  static int32_t millisecondsForSignalingDelay(double seconds);

  const bool configuredForTesting_;
  std::shared_ptr<plat::DispatchQueue> mainDispatchQueue_;
  std::shared_ptr<plat::DispatchQueue> callbackDispatchQueue_;
  std::shared_ptr<plat::DispatchQueue> syncDispatchQueue_;
  std::shared_ptr<plat::DispatchQueue> syncKVexoDispatchQueue_;
  std::shared_ptr<plat::DispatchQueue> syncMediaDispatchQueue_;
  std::shared_ptr<plat::DispatchQueue> workerDispatchQueue_;
  std::shared_ptr<plat::DispatchQueue> analyticsDispatchQueue_;
  // Made with the object, never null.
  std::unique_ptr<drell_base::Thread> thread_;
  KRCSignalingThreadMessageHandler messageHandler_;
  uint32_t nextCancellableRunBlockDispatchId_ = kFirstCancellableDispatchId;
  std::unique_ptr<KRCTaskRunner> runner_;
  std::shared_ptr<plat::OperationQueue> httpNetworkOperationQueue_;
  // Orders id allocation with the delayed posts, so ids reach the queue in
  // the order they were handed out.
  std::mutex dispatchIdLock_;
};

// The shared object, created (and its signaling thread started) on first use.
std::shared_ptr<KRCAsyncQueues> KRCSharedAsyncQueues();
