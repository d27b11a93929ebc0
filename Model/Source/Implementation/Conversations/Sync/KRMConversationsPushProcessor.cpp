/*
 * Takes one notification of a pushed state update, writes what it says to the conversations store
 * and then tells the observer. processStateUpdateField picks the handler; the handlers reach the
 * store through writeConversation when the push brings a whole conversation, or through rowIdOf
 * when it brings only an id. A negative row id from either ends the handler without a word to the
 * observer. A declined invitation and an event of a conversation the user has left both end in the
 * same deletion path. Store and observer are held weakly and locked anew in each handler.
 */
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsPushProcessor.h"

#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"
#include "Model/Source/Implementation/KRMModelIdsProto.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

KRMConversationsPushProcessor::KRMConversationsPushProcessor(std::weak_ptr<KRMConversationsStore> store,
                                                             KRMPersonId selfPersonId,
                                                             std::weak_ptr<KRMConversationsPushObserver> observer,
                                                             Pending pending)
    : store_(std::move(store)),
      selfPersonId_(std::move(selfPersonId)),
      observer_(std::move(observer)),
      pending_(std::move(pending)) {}

// Handles exactly one field per call: an update carrying both an event and a view change needs one
// call with 3 and another with 11. A field number whose notification is absent does nothing.
void KRMConversationsPushProcessor::processStateUpdateField(int fieldNumber,
                                                            const std::shared_ptr<CPBClientStateUpdate>& update,
                                                            const KRMConversationId& deleteConversationId) {
  if (!update) return;
  // Fields 3 and 7 need this conversation, which travels beside their notification in the update;
  // field 2 carries its own inside the notification.
  auto conversation = update->hasClientConversation() ? update->clientConversation() : nullptr;
  switch (fieldNumber) {
    case 2:
      if (update->hasConversationNotification() && update->conversationNotification()->hasConversation()) {
        processConversationNotification_forConversation(update->conversationNotification()->conversation());
      }
      break;
    case 3:
      if (update->hasEventNotification()) processEventNotification_forConversation(update->eventNotification(), conversation);
      break;
    case 6:
      if (update->hasNotificationLevelNotification()) {
        processSetNotificationLevelNotification(update->notificationLevelNotification());
      }
      break;
    case 7:
      if (update->hasReplyToInviteNotification()) {
        processReplyToInviteNotification_forConversation(update->replyToInviteNotification(), conversation);
      }
      break;
    case 11:
      if (update->hasViewModification()) processConversationViewModification(update->viewModification());
      break;
    case 15:
      if (update->hasDeleteNotification()) {
        // A non-empty id from the caller wins over the one in the notification.
        const auto id = deleteConversationId.empty() ? KRMConversationIdFromMessage(update->deleteNotification()->conversationId())
                                                     : deleteConversationId;
        processConversationDeleteNotification_forConversationId(update->deleteNotification(), id);
      }
      break;
    default:
      break;
  }
}

// Returns a negative row id when the store is gone, the conversation is null or the write fails.
// outIsNew is then left untouched, so callers set it to false beforehand.
KRMConversationRowId KRMConversationsPushProcessor::writeConversation(
    const std::shared_ptr<CPBClientConversation>& conversation, bool* outIsNew) {
  auto store = store_.lock();
  if (!store || !conversation) return KRMConversationRowId();
  KRMConversationRowId rowId;
  bool isNew = false;
  if (store->insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(
          KRMServerConversationValuesFromClientConversation(conversation, selfPersonId_), &rowId, &isNew) != 0) {
    return KRMConversationRowId();
  }
  if (outIsNew) *outIsNew = isNew;
  return rowId;
}

// Looks beyond the cache, so a stored conversation that isn't cached is still found. An empty id
// never reaches the store.
KRMConversationRowId KRMConversationsPushProcessor::rowIdOf(const KRMConversationId& conversationId) {
  auto store = store_.lock();
  KRMConversationsStore::ConversationRef found;
  if (!store || conversationId.empty() ||
      store->conversationForConversationId_cacheOnlyLookup_outConversation(conversationId, false, &found) != 0 ||
      !found) {
    return KRMConversationRowId();
  }
  return found->rowId;
}

void KRMConversationsPushProcessor::processConversationNotification_forConversation(
    const std::shared_ptr<CPBClientConversation>& conversation) {
  if (!conversation) return;
  // The pending callbacks are optional, and calling an empty std::function throws, so each is
  // tested before use. Without the callback nothing counts as pending and the push is written.
  if (conversation->hasSelfConversationState() && conversation->selfConversationState()->hasClientGeneratedId() &&
      pending_.isPendingConversation &&
      pending_.isPendingConversation(
          KRMLocalConversationIdForValue(conversation->selfConversationState()->clientGeneratedId()))) {
    return;  // our own creation, merged by the operation that asked for it
  }
  bool isNew = false;
  const KRMConversationRowId rowId = writeConversation(conversation, &isNew);
  if (rowId.value() < 0) return;
  if (auto observer = observer_.lock()) observer->pushedConversation(rowId, isNew);
}

void KRMConversationsPushProcessor::processEventNotification_forConversation(
    const std::shared_ptr<CPBClientEventNotification>& notification,
    const std::shared_ptr<CPBClientConversation>& conversation) {
  if (!notification || !notification->hasEvent() || !conversation) return;
  auto event = notification->event();
  // An event not marked as persisted is dropped whole: neither its conversation nor its call
  // information is used.
  if (!event->persisted()) return;
  if (event->hasSelfEventState() && event->selfEventState()->hasClientGeneratedId() && pending_.isPendingEvent &&
      pending_.isPendingEvent(KRMLocalEventIdFromClientGeneratedId(event->selfEventState()->clientGeneratedId()))) {
    return;  // our own send, still on its way: its answer brings the server's copy
  }
  // Must come before writeConversation, which would otherwise store again the conversation that is
  // to be deleted. The event itself is not written either.
  if (conversation->hasSelfConversationState() &&
      conversation->selfConversationState()->status() == CPBClientConversationStatusLeft) {
    processSelfConversationLeaveEventForConversationId(KRMConversationIdFromMessage(event->conversationId()));
    return;
  }
  const bool store = KRMShouldStoreClientEvent(event);
  bool live = false;
  // Whether an event is stored and whether it touches the live call are decided separately, so it
  // may do both, one or neither. The conversation is written in every case.
  if (event->hasTavloEvent()) {
    const int32_t type = event->tavloEvent()->eventType();
    live = type == 1 || type == 3 || type == 4 || type == 6;
    // Fills the flag in only when the server left it out, and before the write so that the stored
    // row has it. For example, type 4 without the flag stores true, while a flag sent as false
    // stays false.
    if (live && !conversation->hasHasActiveTavlo()) conversation->setHasActiveTavlo(true);
  }
  // The conversation goes first because the event is stored under its row id.
  const KRMConversationRowId rowId = writeConversation(conversation, nullptr);
  if (rowId.value() < 0) return;
  KRMEventRowId eventRowId;
  bool isNewEvent = false;
  if (store) {
    auto s = store_.lock();
    if (!s || s->insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
                  KRMServerEventValuesFromClientEvent(event), rowId, &eventRowId, &isNewEvent) != 0) {
      return;
    }
  }
  // Reached only after the writes have succeeded, so an observer that reads the store finds the
  // new data. eventRowId is passed on only if the event was stored.
  if (auto observer = observer_.lock()) {
    observer->pushedConversation(rowId, false);
    if (live) {
      observer->pushedTavloEvent(
          KRMConversationId(conversation->hasId_p() ? conversation->id_p()->id_p() : std::string()), event->tavloEvent());
    }
    if (store) observer->pushedEvent(rowId, eventRowId, isNewEvent);
  }
}

void KRMConversationsPushProcessor::processConversationDeleteNotification_forConversationId(
    const std::shared_ptr<CPBClientDeleteActionNotification>& notification, const KRMConversationId& conversationId) {
  auto store = store_.lock();
  const KRMConversationRowId rowId = rowIdOf(conversationId);
  // History can only be deleted from a conversation already stored here; for an unknown one the
  // notification is ignored and no row is created.
  if (!store || rowId.value() < 0 || !notification || !notification->hasDeleteAction()) return;
  const auto upper = static_cast<int64_t>(notification->deleteAction()->deleteUpperBoundTimestamp());
  if (store->deleteEventsForConversationRowId_beforeTimestamp(rowId, upper) == 0) {
    if (auto observer = observer_.lock()) {
      observer->pushedConversation(rowId, false);
      observer->pushedHistoryDeleted(rowId);
    }
  }
}

void KRMConversationsPushProcessor::processConversationViewModification(
    const std::shared_ptr<CPBClientConversationViewModification>& modification) {
  auto store = store_.lock();
  if (!store || !modification) return;
  const KRMConversationRowId rowId = rowIdOf(KRMConversationIdFromMessage(modification->conversationId()));
  if (rowId.value() < 0) return;
  // The archived view becomes group 1 and any other view group 0.
  store->updateConversationsGroupForConversationRowId_conversationsGroup(
      rowId, modification->newView() == CPBClientConversationViewArchivedView ? 1 : 0);
  if (auto observer = observer_.lock()) observer->pushedConversation(rowId, false);
}

void KRMConversationsPushProcessor::processSetNotificationLevelNotification(
    const std::shared_ptr<CPBClientSetConversationNotificationLevelNotification>& notification) {
  auto store = store_.lock();
  if (!store || !notification) return;
  const KRMConversationRowId rowId = rowIdOf(KRMConversationIdFromMessage(notification->conversationId()));
  if (rowId.value() < 0) return;
  // Quiet is stored as 0 and every other level as 1, including values this code doesn't know.
  const int32_t level = notification->level() == CPBClientNotificationLevelQuiet ? 0 : 1;
  if (store->updateConversationNotificationLevelForConversationRowId_notificationLevel(rowId, level) == 0) {
    if (auto observer = observer_.lock()) observer->pushedConversation(rowId, false);
  }
}

void KRMConversationsPushProcessor::processReplyToInviteNotification_forConversation(
    const std::shared_ptr<CPBClientReplyToInviteNotification>& notification,
    const std::shared_ptr<CPBClientConversation>& conversation) {
  if (!notification) return;
  // Declining removes the conversation here and needs only its id. Any other answer writes the
  // conversation that came with the update, and without one nothing happens.
  if (notification->type() == CPBClientReplyToInviteTypeDecline) {
    processSelfConversationLeaveEventForConversationId(KRMConversationIdFromMessage(notification->conversationId()));
    return;
  }
  bool isNew = false;
  const KRMConversationRowId rowId = writeConversation(conversation, &isNew);
  if (rowId.value() < 0) return;
  if (auto observer = observer_.lock()) observer->pushedConversation(rowId, isNew);
}

void KRMConversationsPushProcessor::processSelfConversationLeaveEventForConversationId(const KRMConversationId& conversationId) {
  auto store = store_.lock();
  if (!store) return;
  auto observer = observer_.lock();
  // Told before the deletion and without checking that the conversation is stored, so for an
  // unknown id the observer may hear this call and no pushedConversationLeft.
  if (observer) observer->pushedConversationLeaving(conversationId);
  KRMConversationsStore::ConversationRef deleted;
  // The deletion hands back the conversation it removed, since it can no longer be looked up
  // afterwards. The observer hears of it only if the deletion succeeded and there was one to
  // remove.
  if (store->deleteConversationByConversationId_outConversation(conversationId, &deleted) == 0 && deleted) {
    if (observer) observer->pushedConversationLeft(deleted);
  }
}
