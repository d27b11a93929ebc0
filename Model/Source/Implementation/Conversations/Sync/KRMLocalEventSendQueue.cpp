/*
 * Sends local events in passes over the store's rows, with at most one event of a conversation
 * under way at a time. A pass skips conversations that are busy, waiting or held back and starts
 * operations for the others until the slots are full. Each finished operation frees its
 * conversation and slot and queues another pass, as does each answer of the gate. The sets and the
 * in-flight counter carry this state from pass to pass without a lock, and passes are started
 * through the sync queue.
 */
#include "Model/Source/Implementation/Conversations/Sync/KRMLocalEventSendQueue.h"

#include <algorithm>
#include <vector>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMLocalEventRetry.h"

namespace {

bool isHeldBack(int32_t conversationState) {
  return conversationState == 1 || conversationState == 2 || conversationState == 3 || conversationState == 201;
}

}  // namespace

// The queue must be owned by a shared_ptr, because its passes and callbacks reach it through
// weak_from_this().
std::shared_ptr<KRMLocalEventSendQueue> KRMLocalEventSendQueue::initWithContext(KRMEventSyncContext context) {
  return std::shared_ptr<KRMLocalEventSendQueue>(new KRMLocalEventSendQueue(std::move(context)));
}

void KRMLocalEventSendQueue::queuePassAfterMicroseconds(int64_t delayMicros) {
  std::weak_ptr<KRMLocalEventSendQueue> weak = weak_from_this();
  auto pass = [weak] {
    if (auto self = weak.lock()) self->performLocalEventsSync();
  };
  if (delayMicros <= 0) {
    KRCSharedAsyncQueues()->dispatchOnSyncQueue(pass);
  } else {
    // Clamped because the no-retry delay is the largest int64_t and would overflow when turned
    // into nanoseconds.
    const int64_t nanoseconds = delayMicros > INT64_MAX / 1000 ? INT64_MAX : delayMicros * 1000;
    KRCSharedAsyncQueues()->dispatchAfterDelay_onSyncQueue(nanoseconds, pass);
  }
}

void KRMLocalEventSendQueue::performLocalEventsSync() {
  if (!isOnline_) return;
  auto store = context_.conversationsStore.lock();
  if (!store) return;
  // The order of these rows decides which event of a conversation goes first.
  std::vector<KRMLocalEventRecord> rows;
  if (store->queryLocalEvents(&rows) != 0) return;
  int64_t smallestWait = KRMLocalEventNoRetryDelay;
  bool someoneWaits = false;
  // Conversations whose next event cannot go in this pass; their later
  // events wait behind it.
  std::set<KRMConversationRowId> heldConversations = busyConversationRows_;
  // New rows that are gone (sent by an earlier pass, or deleted) are forgotten.
  std::set<KRMEventRowId> present;
  for (const auto& row : rows) present.insert(row.event.rowId);
  std::erase_if(newEventRows_, [&present](KRMEventRowId id) { return present.count(id) == 0; });
  for (const auto& row : rows) {
    const KRMConversationRowId conversationRowId = row.event.conversationRowId;
    if (heldConversations.count(conversationRowId)) continue;
    const bool isNew = newEventRows_.count(row.event.rowId) != 0;
    // A new row skips the back-off; a known one with a count of 0 may still wait up to a second
    // after its last try.
    const int64_t wait =
        isNew ? 0 : KRMLocalEventRetryDelay(row.lastRetryLocalTimestamp, row.event.eventType, row.retryCount);
    if (wait > 0) {
      smallestWait = std::min(smallestWait, wait);
      someoneWaits = true;
      // Holding the conversation keeps a later event from overtaking the one that waits.
      heldConversations.insert(conversationRowId);
      continue;
    }
    if (pendingEventsSet_.count(row.event.eventId)) {
      heldConversations.insert(conversationRowId);
      continue;
    }
    if (isHeldBack(row.conversationState)) {
      heldConversations.insert(conversationRowId);
      // Without a gate the conversation is simply passed over. With one, a single request per
      // conversation is open at a time, however many passes run meanwhile.
      if (!gate_ || pendingConversationsSet_.count(row.conversationId)) continue;
      // Entered before the gate is called, so that even an immediate answer finds the entry to
      // erase.
      pendingConversationsSet_.insert(row.conversationId);
      auto operation = KRMConversationEventSyncOperation::operationForLocalEvent_context(row, context_);
      std::weak_ptr<KRMLocalEventSendQueue> weak = weak_from_this();
      gate_(row, [weak, operation, conversationId = row.conversationId](int32_t code,
                                                                         std::shared_ptr<CPBClientResponseHeader> header) {
        auto self = weak.lock();
        if (!self) return;
        self->pendingConversationsSet_.erase(conversationId);
        if (code != 0 && operation) {
          // The event that waited for its conversation bears the failure.
          bool retry = false;
          int64_t delay = KRMLocalEventNoRetryDelay;
          operation->processDorvanErrorResponseWithResultCode_responseHeader_outShouldRetry_outRetryDelay(code, header,
                                                                                                        &retry, &delay);
          if (retry) self->queuePassAfterMicroseconds(delay);
        }
        // Runs after success and failure alike, since other events may be able to go now.
        self->queuePassAfterMicroseconds(0);
      });
      continue;
    }
    // Rows after this point are not looked at, so their waits do not count towards the smallest
    // one.
    if (inFlight_ >= kMaxOperationsInFlight) break;  // a finishing operation starts the next pass
    auto operation = KRMConversationEventSyncOperation::operationForLocalEvent_context(row, context_);
    if (!operation) continue;
    // All bookkeeping comes before the operation starts, because its handler undoes it and could
    // run at once. The row also stops being new here, so a failure makes it wait its back-off.
    pendingEventsSet_.insert(row.event.eventId);
    newEventRows_.erase(row.event.rowId);
    busyConversationRows_.insert(conversationRowId);
    heldConversations.insert(conversationRowId);
    ++inFlight_;
    std::weak_ptr<KRMLocalEventSendQueue> weak = weak_from_this();
    operation->performOperationWithCompletionHandler(
        [weak, operation, id = row.event.eventId, conversationRowId](int32_t, bool shouldRetry, int64_t delay) {
          if (auto self = weak.lock()) self->finished(id, conversationRowId, shouldRetry, delay);
        });
  }
  // One timer serves all waiting rows: waits of 4 and 1.5 seconds queue a pass after 1,500,000
  // microseconds. That pass draws the waits anew and may find a row still waiting.
  if (someoneWaits) queuePassAfterMicroseconds(smallestWait);
}

void KRMLocalEventSendQueue::finished(const std::string& localEventId, KRMConversationRowId conversationRowId,
                                      bool shouldRetry, int64_t retryDelayMicros) {
  // The event, conversation and slot are released before a pass is queued, or that pass could
  // still find them taken.
  pendingEventsSet_.erase(localEventId);
  busyConversationRows_.erase(conversationRowId);
  --inFlight_;
  // The retry gets its own delayed pass in addition to the immediate one below, which may find the
  // failed event still waiting.
  if (shouldRetry) queuePassAfterMicroseconds(retryDelayMicros);
  // The conversation's next event, or one that waited for a free slot.
  queuePassAfterMicroseconds(0);
}
