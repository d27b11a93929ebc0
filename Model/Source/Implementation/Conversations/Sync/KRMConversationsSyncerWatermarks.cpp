// The conversations syncer's passes over the own read marks that are still
// to reach the server.
#include <algorithm>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCBackgroundTask.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"
#include "Platform/Dispatch/Queue.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

namespace {

// With 23 marks pending and each send answered with success, the passes carry 10, 10 and 3.
constexpr size_t kWatermarksPerPass = 10;
constexpr double kWatermarkPassDelaySeconds = 5.0;

// Failures a later attempt may get past (busy, time-outs, no network), as
// for the outgoing events.
bool mayPass(int32_t code) { return code == 4 || code == 5 || code == 9; }

}  // namespace

void KRMConversationsSyncer::performLocalWatermarkSync() { performLocalWatermarkSync_completionHandler(nullptr); }

// The handler gets 0 when offline or when nothing is pending, the store's code when the query
// fails, and otherwise the first failure of the pass once each send has been answered. The early
// results arrive before this method returns, the last one from the sync queue.
void KRMConversationsSyncer::performLocalWatermarkSync_completionHandler(CodeHandler handler) {
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  // This pass takes the place of one still scheduled. The cancel is queued before the first send,
  // so it goes to the main queue ahead of any follow-up that this pass schedules there.
  plat::DispatchQueue::mainQueue()->async([weak] {
    if (auto self = weak.lock()) self->replaceLocalWatermarksTask(false);
  });
  if (!isOnline_) {
    if (handler) handler(0);
    return;
  }
  std::vector<std::tuple<KRMConversationRowId, KRMConversationId, int64_t>> pending;
  if (const int32_t rc = conversationsStore_->queryPendingSelfWatermarks(&pending); rc != 0) {
    if (handler) handler(rc);
    return;
  }
  const size_t count = std::min(pending.size(), kWatermarksPerPass);
  if (count == 0) {
    if (handler) handler(0);
    return;
  }
  // The next pass waits for this one's answers, so it never sends a mark
  // again that is still on its way.
  struct Pass {
    // The fields have no lock: they are filled before the first send and afterwards change only in
    // blocks on the sync queue.
    size_t outstanding = 0;
    bool again = false;
    int32_t firstFailure = 0;
    CodeHandler handler;
  };
  auto pass = std::make_shared<Pass>();
  // The full count is set before the first send, so an early answer cannot bring it to zero while
  // others are still to go out.
  pass->outstanding = count;
  // Ten pending marks need no second pass, eleven do.
  pass->again = pending.size() > kWatermarksPerPass;
  pass->handler = std::move(handler);
  std::weak_ptr<KRMConversationsStore> weakStore = conversationsStore_;
  for (size_t i = 0; i < count; ++i) {
    const auto& [rowId, conversationId, watermark] = pending[i];
    dorvanChatClient_->sendWatermarkUpdate_conversationId_completionHandler(
        static_cast<uint64_t>(watermark), conversationId,
        [weak, weakStore, pass, rowId = rowId](int32_t code, std::shared_ptr<CPBClientUpdateWatermarkResponse>) {
          KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, weakStore, pass, rowId, code] {
            if (code == 0) {
              // Only a success clears the row's pending mark, which is what keeps it out of the
              // next query.
              if (auto store = weakStore.lock()) store->resetConversationSelfWatermarkTimestampForConversationRowId(rowId);
            } else {
              // Left pending either way: the next time online sends it.
              pass->again = pass->again || mayPass(code);
              // Answers of 0, 5 and 7, in that order, report 5 and ask for another pass because of
              // the 5; a lone 7 would not ask for one.
              if (pass->firstFailure == 0) pass->firstFailure = code;
            }
            if (--pass->outstanding > 0) return;
            auto self = weak.lock();
            if (self && pass->again) {
              std::weak_ptr<KRMConversationsSyncer> weakSelf = self;
              plat::DispatchQueue::mainQueue()->async([weakSelf] {
                if (auto self = weakSelf.lock()) self->replaceLocalWatermarksTask(true);
              });
            }
            // This runs even when the syncer is gone, and it does not wait for the follow-up pass,
            // so 0 can be reported while marks beyond the first ten are still pending.
            if (pass->handler) pass->handler(pass->firstFailure);
          });
        });
  }
}

void KRMConversationsSyncer::scheduleLocalWatermarksAfterFailure(int32_t code) {
  if (!mayPass(code)) return;
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  plat::DispatchQueue::mainQueue()->async([weak] {
    if (auto self = weak.lock()) self->replaceLocalWatermarksTask(true);
  });
}

// Cancels the scheduled pass and, if asked and online, puts a new one in its place. The callers
// here come through the main queue; two overlapping calls could each store a task, and the one
// overwritten would not be cancelled.
void KRMConversationsSyncer::replaceLocalWatermarksTask(bool schedule) {
  std::shared_ptr<KRCBackgroundTask> old;
  {
    std::lock_guard<std::mutex> lock(watermarksTaskMutex_);
    // The task is moved out under the lock but cancelled after it is released, so cancel() never
    // runs with the mutex held.
    old = std::move(localWatermarksSyncer_);
  }
  if (old) old->cancel();
  if (!schedule || !isOnline_) return;
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  // The syncer keeps the task, so a strong capture in its block would make the two keep each other
  // alive.
  auto task = KRCSharedAsyncQueues()->backgroundTaskWithThreadAffinity_afterDelay_debugContainerName_debugTaskName_taskBlock(
      KRCThreadAffinitySync, kWatermarkPassDelaySeconds, debugIdentity(), "LocalWatermarkSync", [weak] {
        if (auto self = weak.lock()) self->performLocalWatermarkSync();
      });
  std::lock_guard<std::mutex> lock(watermarksTaskMutex_);
  localWatermarksSyncer_ = std::move(task);
}

// Null before the first schedule and after a cancel without a successor.
std::shared_ptr<KRCBackgroundTask> KRMConversationsSyncer::localWatermarksSyncer() const {
  std::lock_guard<std::mutex> lock(watermarksTaskMutex_);
  return localWatermarksSyncer_;
}
