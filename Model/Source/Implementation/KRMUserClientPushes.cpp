// The user client's pushed batches: primed one after another on the sync
// queue, then each state update handed to the part it is for.
#include "Model/Source/Implementation/KRMUserClient.h"

#include "Model/Source/Implementation/KRMModelIdsProto.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClientInternals.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/RellixProtocolBuffers.h"

using namespace krm_user_client;

void KRMUserClient::xmppClient_didReceiveBatchUpdatePush(KRMXmppClient*, const std::shared_ptr<CPBClientBatchUpdate>& batch) {
  receiveBatchUpdate(batch);
}

void KRMUserClient::receiveBatchUpdate(const std::shared_ptr<CPBClientBatchUpdate>& batch) {
  if (!batch) return;
  // Observers get a tree of their own, parsed again from the batch's bytes
  // (a copy would share its sub-messages): the syncer works on the batch on
  // its queue meanwhile, and reading an array field through its getter
  // creates the array, a write into the tree.
  auto observed = CPBClientBatchUpdate::parseFromData_extensionRegistry(batch->data(), RellixProtocolBuffers::registry());
  if (observed) {
    tellObservers(&KRMTestUserClientObserver::userClient_receivedBatchUpdate, observed);
  }
  // Batches wait their turn: a later one must not overtake an earlier one
  // whose persons are still being fetched.
  pendingBatches_.push_back(batch);
  if (!isPrimingBatch_) primeNextBatch();
}

void KRMUserClient::primeNextBatch() {
  if (pendingBatches_.empty() || isPrimingBatch_) return;
  auto conversations = parts_.conversationsSyncer;
  if (!conversations || state() == kStateShutdown) {
    pendingBatches_.clear();
    return;
  }
  isPrimingBatch_ = true;
  auto batch = pendingBatches_.front();
  std::weak_ptr<KRMUserClient> weak = self();
  conversations->primePersonsForBatchUpdate_completionHandler(batch, [weak, batch](int32_t code) {
    auto client = weak.lock();
    if (!client) return;
    if (code == 0) {
      client->pendingBatches_.pop_front();
      client->batchPrimingFailures_ = 0;
      const auto updates = batch->stateUpdateArray();
      for (uint32_t i = 0; updates && i < updates->count(); ++i) {
        client->processStateUpdate(updates->objectAtIndexAs<CPBClientStateUpdate>(i));
      }
      client->isPrimingBatch_ = false;
      client->primeNextBatch();
      return;
    }
    // Kept and tried again later; dropping it would lose the changes it
    // carries until the next full sync.
    const double delay = KRMDoublingRetryDelay(client->batchRetryBaseDelaySeconds_, client->batchPrimingFailures_++, 60.0);
    queues()->dispatchAfterDelay_onSyncQueue(static_cast<int64_t>(delay * 1e9), [weak] {
      auto again = weak.lock();
      if (!again) return;
      again->isPrimingBatch_ = false;
      again->primeNextBatch();
    });
  });
}

void KRMUserClient::processStateUpdate(const std::shared_ptr<CPBClientStateUpdate>& update) {
  auto conversations = parts_.conversationsSyncer;
  if (!update || !conversations) return;
  // The first field present decides, in this order; settings and easter
  // eggs stop the search without doing anything.
  if (update->hasConversationNotification()) return conversations->processStateUpdateField(2, update, KRMConversationId());
  if (update->hasEventNotification()) return conversations->processStateUpdateField(3, update, KRMConversationId());
  if (update->hasFocusNotification()) return conversations->processStateUpdateField(4, update, KRMConversationId());
  if (update->hasTypingNotification()) return conversations->processStateUpdateField(5, update, KRMConversationId());
  if (update->hasNotificationLevelNotification()) return conversations->processStateUpdateField(6, update, KRMConversationId());
  if (update->hasReplyToInviteNotification()) return conversations->processStateUpdateField(7, update, KRMConversationId());
  if (update->hasWatermarkNotification()) return conversations->processStateUpdateField(8, update, KRMConversationId());
  if (update->hasSettingsNotification()) return;
  if (update->hasViewModification()) return conversations->processStateUpdateField(11, update, KRMConversationId());
  if (update->hasEasterEggNotification()) return;
  if (update->hasDeleteNotification()) {
    const auto notification = update->deleteNotification();
    const KRMConversationId id =
        notification->hasConversationId() ? KRMConversationIdFromMessage(notification->conversationId()) : KRMConversationId();
    return conversations->processStateUpdateField(15, update, id);
  }
  if (update->hasSelfPresenceNotification()) {
    const uint64_t serverTime =
        update->hasStateUpdateHeader() ? update->stateUpdateHeader()->currentServerTime() : 0;
    const auto notification = update->selfPresenceNotification();
    std::weak_ptr<KRMUserClient> weak = self();
    queues()->dispatchOnMainQueue([weak, notification, serverTime] {
      auto client = weak.lock();
      if (!client) return;
      bool changed = false;
      client->userAccount_->processSelfPresenceNotification_serverTimestamp_outDidChangeDnd(notification, serverTime, &changed);
      if (changed) client->raiseObservationChangedDoNotDisturbState();
    });
  }
  // Presence, block and invitation watermarks are not the account's business.
}
