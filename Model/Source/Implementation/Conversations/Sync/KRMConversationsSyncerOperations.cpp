// Conversation operations, read positions, focus and typing, pruning and
// queries.
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"

#include <cinttypes>
#include <cstdlib>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncerHelpers.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMLocalEventRetry.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/Photos/KRMPhotosClient.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

using namespace krm_conversations_syncer;

// ---- Conversation operations

void KRMConversationsSyncer::applyLocalChange(const ConversationRef& conversation,
                                              const std::shared_ptr<KRPBLocalEvent>& proto, int32_t eventType,
                                              bool showsAsEvent,
                                              const std::function<int32_t(KRMConversationRowId rowId)>& storeChange,
                                              CodeHandler handler) {
  // The callers below build their proto before the conversation has been checked, so a null one is
  // caught here, for all of them at once. That is why they only guard the fields they read
  // themselves.
  if (!conversation) return handler(KRMResultCodeGenericFailure);
  // Filled only for changes that show up as an event of the conversation. For the others a null
  // out pointer is passed, `event` stays null, and the creation notice further down is skipped.
  EventRef event;
  int32_t rc = insertAndSyncLocalEventProto_forConversation_eventType_outOptEvent(proto, conversation, eventType,
                                                                                 showsAsEvent ? &event : nullptr);
  // The local event goes in first, and the store is changed only if that worked, so a change never
  // shows locally without the event that carries it. An empty `storeChange` is allowed and
  // skipped.
  if (rc == 0 && storeChange) rc = storeChange(conversation->syncRowId());
  if (rc == 0) {
    // The cached conversation is brought up to date before its observers are told, since they may
    // read it as soon as they are called. After a failure nothing is refreshed or announced, and
    // the handler just gets the code.
    live_->updateCachedConversationData(conversation);
    conversation->raiseObservationMetadataChanged();
    if (event) event->raiseObservationEventWasCreated();
  }
  handler(rc);
}

// Moves a conversation between groups, with a local event for the change. It is filed silently:
// `showsAsEvent` is false, so no creation notice is raised for it.
void KRMConversationsSyncer::setArchivedGroup_forConversation_completionHandler(int32_t group,
                                                                                const ConversationRef& conversation,
                                                                                CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  auto proto = KRMLocalEventWithExpectedOtr(1);
  auto change = KRPBLocalConversationViewChange::message();
  // The event knows two views while the store keeps the group number as given: group 0 gives view
  // 1 and any other group gives view 2. Group 1, for example, is sent as view 2 and stored as 1.
  change->setView(static_cast<CPBClientConversationView>(group != 0 ? 2 : 1));
  // The timestamp is read before `applyLocalChange` has its turn, hence the null check. The 0 used
  // for a null conversation goes nowhere, as the call is refused there.
  change->setLastEventTimestamp(static_cast<uint64_t>(conversation ? conversation->syncLastUpdatedTimestamp() : 0));
  proto->setViewChange(change);
  auto store = conversationsStore_;
  applyLocalChange(conversation, proto, KRMLocalEventTypeViewChange, false, [store, group](KRMConversationRowId rowId) {
    return store->updateConversationsGroupForConversationRowId_conversationsGroup(rowId, group);
  }, std::move(handler));
}

void KRMConversationsSyncer::setOtrStatus_forConversation_expectedOTRStatus_completionHandler(
    int32_t otrStatus, const ConversationRef& conversation, int32_t expectedOtrStatus, CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  // Setting the status it already has is a success with no event written, so repeating a call
  // leaves no second modification in the conversation. A null conversation falls through to
  // `applyLocalChange`, which refuses it.
  if (conversation && otrStatus == conversation->syncOtrStatus()) return handler(0);
  auto proto = KRMLocalEventWithExpectedOtr(expectedOtrStatus);
  auto modify = KRPBLocalOTRModify::message();
  // Only 1 is sent as 1, and any other value becomes 2. The store below receives the caller's
  // number unchanged.
  modify->setOtrStatus(static_cast<CPBClientOffTheRecordStatus>(otrStatus == 1 ? 1 : 2));
  proto->setOtrModify(modify);
  auto store = conversationsStore_;
  applyLocalChange(conversation, proto, KRMLocalEventTypeOtrModification, true, [store, otrStatus](KRMConversationRowId rowId) {
    return store->updateConversationOtrStatusForConversationRowId_otrStatus(rowId, otrStatus);
  }, std::move(handler));
}

void KRMConversationsSyncer::setNotificationLevel_forConversation_completionHandler(int32_t level,
                                                                                    const ConversationRef& conversation,
                                                                                    CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  auto proto = KRMLocalEventWithExpectedOtr(1);
  auto change = KRPBLocalNotificationLevelChange::message();
  // The event's numbers do not follow the order of the local ones: 0 becomes 10, 1 becomes 30, and
  // everything else, 2 included, becomes 20. The store keeps the local number, so the two must not
  // be mixed up.
  change->setLevel(static_cast<CPBClientNotificationLevel>(level == 0 ? 10 : level == 1 ? 30 : 20));
  proto->setNotificationLevelChange(change);
  auto store = conversationsStore_;
  applyLocalChange(conversation, proto, KRMLocalEventTypeNotificationLevelChange, false, [store, level](KRMConversationRowId rowId) {
    return store->updateConversationNotificationLevelForConversationRowId_notificationLevel(rowId, level);
  }, std::move(handler));
}

void KRMConversationsSyncer::replyToInvite_forConversation_completionHandler(int32_t reply,
                                                                             const ConversationRef& conversation,
                                                                             CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  auto proto = KRMLocalEventWithExpectedOtr(1);
  auto answer = KRPBLocalReplyToInvite::message();
  // The local answer and the one in the event are numbered differently: a local 1, which declines,
  // is sent as 2, and any other value accepts and is sent as 1.
  answer->setReplyToInvite(static_cast<CPBClientReplyToInviteType>(reply == 1 ? 2 : 1));
  proto->setReplyToInvite(answer);
  auto store = conversationsStore_;
  applyLocalChange(conversation, proto, KRMLocalEventTypeReplyToInvite, false, [store, reply](KRMConversationRowId rowId) {
    // Declining changes the state alone and leaves the group as it was. Accepting takes two
    // writes, the state and then group 0, and a failed state write is returned before the group is
    // touched.
    if (reply == 1) return store->updateConversationStateForConversationRowId_state(rowId, KRMConversationStateDeclinedLocally);
    const int32_t rc = store->updateConversationStateForConversationRowId_state(rowId, KRMConversationStateAcceptedLocally);
    return rc != 0 ? rc : store->updateConversationsGroupForConversationRowId_conversationsGroup(rowId, 0);
  }, std::move(handler));
}

void KRMConversationsSyncer::renameConversation_toName_expectedOTRStatus_completionHandler(
    const ConversationRef& conversation, const std::string& name, int32_t expectedOtrStatus, CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  auto proto = KRMLocalEventWithExpectedOtr(expectedOtrStatus);
  auto rename = KRPBLocalConversationRename::message();
  rename->setNewName(name);
  proto->setConversationRename(rename);
  auto store = conversationsStore_;
  // The name is captured by value, since the lambda is handed on as a function object. A rename
  // shows as an event, so observers hear of the new event as well as of the changed metadata.
  applyLocalChange(conversation, proto, KRMLocalEventTypeRename, true, [store, name](KRMConversationRowId rowId) {
    return store->updateConversationNameForConversationRowId_name(rowId, name);
  }, std::move(handler));
}

void KRMConversationsSyncer::deleteConversation_completionHandler(const ConversationRef& conversation,
                                                                  CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  auto proto = KRMLocalEventWithExpectedOtr(1);
  auto remove = KRPBLocalConversationDelete::message();
  // The bound is the conversation's last update as known at this moment, taken before the local
  // state changes. The 0 for a null conversation is never used, because `applyLocalChange` refuses
  // it.
  remove->setDeleteUpperBoundTimestamp(
      static_cast<uint64_t>(conversation ? conversation->syncLastUpdatedTimestamp() : 0));
  proto->setDelete_p(remove);
  auto store = conversationsStore_;
  applyLocalChange(conversation, proto, KRMLocalEventTypeDelete, false, [store](KRMConversationRowId rowId) {
    // The row is only marked as deleted locally and stays in the store. Taking a row out
    // altogether is the work of `pruneConversationRow`.
    return store->updateConversationStateForConversationRowId_state(rowId, KRMConversationStateDeletedLocally);
  }, std::move(handler));
}

void KRMConversationsSyncer::leaveConversation_expectedOTRStatus_completionHandler(const ConversationRef& conversation,
                                                                                   int32_t expectedOtrStatus,
                                                                                   CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  auto proto = KRMLocalEventWithExpectedOtr(expectedOtrStatus);
  auto remove = KRPBLocalRemoveUser::message();
  auto participant = CPBClientParticipantId::message();
  // Leaving is expressed as removing a participant, and that participant is the user's own id. The
  // same kind of event with another id would remove somebody else.
  participant->setChatId(selfPersonId_.value());
  remove->setParticipantId(participant);
  proto->setRemoveUser(remove);
  auto store = conversationsStore_;
  applyLocalChange(conversation, proto, KRMLocalEventTypeLeave, true, [store](KRMConversationRowId rowId) {
    return store->updateConversationStateForConversationRowId_state(rowId, KRMConversationStateLeftLocally);
  }, std::move(handler));
}

// Records the server's answer to an invitation. The store settles the invitees and their errors in
// one call and may write an error event, which is then announced like an event that has just come
// in.
int32_t KRMConversationsSyncer::recordInvitationAnswer(const ConversationRef& conversation,
                                                      const std::vector<std::shared_ptr<CPBClientInviteeId>>& invitees,
                                                      const std::shared_ptr<PBArray>& inviteeErrors) {
  std::vector<std::shared_ptr<CPBClientInviteeError>> errors;
  // The list is tested in the loop condition, so a null one simply means no errors. Entries that
  // do not come back as an invitee error are left out, and the vector holds no nulls.
  for (uint32_t i = 0; inviteeErrors && i < inviteeErrors->count(); ++i) {
    if (auto error = inviteeErrors->objectAtIndexAs<CPBClientInviteeError>(i)) errors.push_back(error);
  }
  KRMEventRowId errorEventRowId;
  const int32_t rc =
      conversationsStore_
          ->processConversationInviteWithInviteeIds_inviteeErrors_conversationRowId_eventTimestamp_isOffTheRecord_outCreatedErrorEventRowId(
              invitees, errors, conversation->syncRowId(), serverTimestamp(), conversation->syncOtrStatus() == 1,
              &errorEventRowId);
  if (rc != 0) return rc;
  live_->updateCachedConversationData(conversation);
  conversation->raiseObservationMetadataChanged();
  // A row id of zero or more says that the store wrote an error event. Below zero there is nothing
  // more to show, and the metadata notice above is all that observers get.
  if (errorEventRowId.value() >= 0) {
    EventRef event;
    // Failing to read the event back only costs its notice. The answer itself is already stored,
    // so the method still returns 0.
    if (live_->conversationEventForRowId_forConversation_outEvent(errorEventRowId, conversation, &event) == 0 && event) {
      conversation->raiseObservationReceivedNewEvent(event);
    }
  }
  return 0;
}

// Tells observers about an event that is already in the store under the given row id. It writes
// nothing itself: it refreshes the cached conversation, then announces the event and the metadata
// change.
void KRMConversationsSyncer::localEventCreated(KRMConversationRowId conversationRowId, KRMEventRowId eventRowId) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  auto conversation = liveConversationForRowId(conversationRowId, true);
  // Without a conversation object there is nobody to notify, and the event remains in the store to
  // be read later.
  if (!conversation) return;
  live_->updateCachedConversationData(conversation);
  KRMEventRef event;
  // The metadata notice below is raised whether or not the event could be read, because the
  // conversation was refreshed either way.
  if (live_->conversationEventForRowId_forConversation_outEvent(eventRowId, conversation, &event) == 0 && event) {
    conversation->raiseObservationReceivedNewEvent(event);
  }
  conversation->raiseObservationMetadataChanged();
}

void KRMConversationsSyncer::inviteEntities_toConversation_expectedOTRStatus_completionHandler(
    const std::vector<KRMEntityRef>& entities, const ConversationRef& conversation, int32_t expectedOtrStatus,
    CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  // The invitation is built as a continuation because storing the persons is asynchronous. It
  // holds the syncer weakly, so a pending store of persons does not keep it alive, and its code
  // parameter is unnamed because it is ignored.
  auto invite = [weak = weak_from_this(), entities, conversation, expectedOtrStatus,
                 handler = std::move(handler)](int32_t) mutable {
    // Whether the persons could be stored does not change whom to invite.
    auto self = weak.lock();
    if (!self) return handler(KRMResultCodeGenericFailure);
    auto proto = KRMLocalEventWithExpectedOtr(expectedOtrStatus);
    auto add = KRPBLocalAddUsers::message();
    add->setInviteeIds(KRMClientInviteeIdsFromEntities(entities));
    proto->setAddUsers(add);
    auto store = self->conversationsStore_;
    // The same entities are converted twice: above into protocol messages for the event, here into
    // the ids the store takes. Both must come from the same list, or the people shown as invited
    // would differ from those in the event.
    const auto invitees = KRMInviteeIdsFromEntities(entities);
    // Shown as invited at once, until the server's answer settles them.
    self->applyLocalChange(conversation, proto, KRMLocalEventTypeAddUsers, true, [store, invitees](KRMConversationRowId rowId) {
      return store->addLocalInviteeIds_conversationRowId(invitees, rowId);
    }, std::move(handler));
  };
  // With no persons client the continuation runs at once on this stack, and the 0 it is given is
  // ignored like any other code.
  if (!personsClient_) return invite(0);
  personsClient_->ensurePersonsPersisted_completionHandler(entities, std::move(invite));
}

void KRMConversationsSyncer::block_conversation_completionHandler(bool block, const ConversationRef& conversation,
                                                                  CodeHandler handler) {
  // Blocking is about a person, so the conversation is only the way to find one. The call fails
  // before anything is sent if there is no other person, if that person has no id yet, or if there
  // is no client to ask.
  auto person = conversation ? otherPersonOf(conversation) : nullptr;
  if (!person || person->personId().empty() || !vexoClient_) return handler(KRMResultCodeGenericFailure);
  // Id and name are copied here, so that the task on the main queue works with plain values and
  // does not have to read the person object from there.
  const KRMPersonId personId = person->personId();
  const std::string displayName = person->syncDisplayName();
  auto vexo = vexoClient_;
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  // The social network's client belongs to the main queue; the answer is
  // applied back here, where the store lives.
  KRCSharedAsyncQueues()->dispatchOnMainQueue([vexo, block, personId, displayName, weak, conversation, handler = std::move(handler)]() mutable {
    vexo->block_obfuscatedTerrelId_displayName_completionHandler(
        block, personId.value(), displayName, [weak, block, conversation, handler = std::move(handler)](int32_t code) mutable {
          KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, block, conversation, handler = std::move(handler), code]() mutable {
            auto self = weak.lock();
            if (!self) return handler(KRMResultCodeGenericFailure);
            // A refused block leaves the conversation in its present group. It moves only after
            // the social network's client has answered with 0.
            if (code != 0) return handler(code);
            // Someone blocked is out of sight in the archive; unblocked,
            // back in the inbox.
            const int32_t rc = self->conversationsStore_->updateConversationsGroupForConversationRowId_conversationsGroup(
                conversation->syncRowId(), block ? 1 : 0);
            // The cache is refreshed and observers are told only if the new group was stored.
            // Otherwise the handler gets the store's code and the conversation still shows its old
            // group.
            if (rc == 0) {
              self->live_->updateCachedConversationData(conversation);
              conversation->raiseObservationMetadataChanged();
            }
            handler(rc);
          });
        });
  });
}

// ---- Watermarks, focus and typing

void KRMConversationsSyncer::openConversation_completionHandler(const ConversationRef&, CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  // Opening changes nothing here and succeeds at once. Its argument is not looked at, so even a
  // null conversation gets 0.
  handler(0);
}

// Closing is also the moment to drop a conversation that was never used. Everything else,
// including a null conversation or one that is not active, is answered with success and left
// alone.
void KRMConversationsSyncer::closeConversation_completionHandler(const ConversationRef& conversation,
                                                                 CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  if (!conversation || conversation->syncConversationState() != KRMConversationStateActive) return handler(0);
  std::vector<KRMEventRecord> newest;
  // Reading backwards from INT64_MAX starts at the newest event. Three are asked for although two
  // is the number that matters: with a limit of two, a conversation of five events would also
  // return two and look empty.
  const int32_t rc = conversationsStore_->queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(
      conversation->syncRowId(), false, INT64_MAX, 3, &newest);
  if (rc != 0) return handler(rc);
  // Its two paging markers and nothing else: a conversation looked at and
  // left empty is not kept.
  if (newest.size() == 2) return handler(pruneConversationRow(conversation));
  handler(0);
}

// ---- Pruning

int32_t KRMConversationsSyncer::pruneConversationRow(const ConversationRef& conversation) {
  // Deletes the row first and tells others only when that succeeded. After a failure the row
  // remains, nobody has been told otherwise, and the call can be repeated.
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  KRMConversationsStore::ConversationRef deleted;
  const int32_t rc =
      conversationsStore_->deleteConversationByConversationRowId_outConversation(conversation->syncRowId(), &deleted);
  if (rc != 0) return rc;
  // The persons client is told that this person's one-to-one conversation is gone, the counterpart
  // of the update made in `createLocalConversation`. The person is found through the conversation
  // object, which is still in hand after its row has been deleted.
  if (conversation->conversationType() == kOneToOne && personsClient_) {
    if (auto other = otherPersonOf(conversation)) personsClient_->prunedOneToOneConversationWithPersonId(other->personId());
  }
  // Raised last, when the store and the persons client already agree that the conversation is
  // gone.
  conversation->raiseObservationConversationWasPruned();
  return 0;
}

// Tells whether the store holds nothing but markers for this conversation. It guards a deletion,
// so any doubt has to come out as false.
bool KRMConversationsSyncer::isStillEmpty(const ConversationRef& conversation) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  std::vector<KRMEventRecord> newest;
  // A query that fails is answered with "not empty", which keeps the conversation. Reading three
  // is enough, since the two paging markers cannot fill all the places and hide a real event.
  if (conversationsStore_->queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(
          conversation->syncRowId(), false, INT64_MAX, 3, &newest) != 0) {
    return false;
  }
  for (const auto& event : newest) {
    if (event.state != KRMEventStateMarker) return false;
  }
  return true;
}

// Deletes the events older than the given time, then brings the affected conversations and their
// observers up to date. If the query or the delete fails, no observer is told anything.
void KRMConversationsSyncer::performBackgroundPruningStepWithServerTimestamp_completionHandler(
    int64_t serverTimestamp, CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  std::vector<ConversationRef> conversations;
  std::vector<KRMEventRef> events;
  // The expired events have to be collected before the delete. Afterwards there would be no
  // telling which cached events and conversations were affected.
  int32_t rc = live_->queryCachedExpiredConversationEventsWithExpirationTimestamp_outConversations_outEvents(
      serverTimestamp, &conversations, &events);
  if (rc == 0) rc = conversationsStore_->deleteEventsBeforeTimestamp(serverTimestamp);
  if (rc != 0) {
    KRCLogFailure("Conversation event pruning failed with result: %d", rc);
    return handler(rc);
  }
  // Each cached event announces its own removal before the conversations are refreshed. Expired
  // events that are not cached have no object, and so no notice.
  for (const auto& event : events) event->raiseObservationEventWasPruned();
  for (const auto& conversation : conversations) {
    // Older history is gone with the expired events: page it in again.
    conversationsStore_->updateConversationEventSyncStateForConversationRowId_eventSyncState(conversation->syncRowId(),
                                                                                          std::nullopt);
    // This has to follow the cleared sync state: `queryEventsForConversation` reads the
    // continuation token and the fully synced mark from the conversation object, and would go on
    // with the old ones.
    live_->updateCachedConversationData(conversation);
    conversation->raiseObservationMetadataChanged();
  }
  handler(0);
}

// Goes through the empty conversations ten at a time. Each is checked separately, and the last
// answer decides whether another step is taken.
void KRMConversationsSyncer::performBackgroundEmptyConversationPruningStep() {
  constexpr uint32_t kStep = 10;
  std::vector<ConversationRef> empty;
  // A failed query and an empty list both end the chain here, without a further step.
  if (live_->queryEmptyConversationsWithMaxResults_outEmptyConversations(kStep, &empty) != 0 || empty.empty()) return;
  // The next step lists the store again, so it waits for this one's
  // answers, and is taken only when this one changed something: a server
  // that fails would otherwise be asked about the same ten forever.
  struct Step {
    // Conversations of this step whose answer has not come in yet. Whoever brings it to zero
    // decides about the next step.
    size_t outstanding = 0;
    // Set once any conversation was pruned or filled in, and never cleared again within the step.
    bool progressed = false;
    // True when the query returned as many as were asked for, so there may be more behind them.
    bool full = false;
  };
  auto step = std::make_shared<Step>();
  // Counted in full before the loop, because a local conversation is answered during the call
  // itself. Counting up inside the loop would reach zero after the first local one and start the
  // next step too early.
  step->outstanding = empty.size();
  step->full = empty.size() == kStep;
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  for (const auto& conversation : empty) {
    pruneIfEmptyConversation_completionHandler(conversation, [weak, step](bool changed) {
      step->progressed = step->progressed || changed;
      // Ten found, nine failed and one pruned leads to another step with the tenth answer. Ten
      // found and all failed stops, and so does a list of seven, even if all seven were pruned,
      // because it was not full.
      if (--step->outstanding > 0 || !step->full || !step->progressed) return;
      KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak] {
        // Queued instead of called, since the last answer may arrive while the loop above is still
        // running. By the time it runs the syncer may be gone or offline, and then the chain just
        // ends.
        if (auto self = weak.lock(); self && self->isOnline_) self->performBackgroundEmptyConversationPruningStep();
      });
    });
  }
}

// Settles one seemingly empty conversation and reports whether the store changed. Both outcomes
// count as a change: the row deleted, or the server's events imported, since either takes it off
// the list of empty ones.
void KRMConversationsSyncer::pruneIfEmptyConversation_completionHandler(const ConversationRef& conversation,
                                                                        std::function<void(bool changed)> handler) {
  // A conversation with a local id is not known to the server under that id, so there is nothing
  // to ask. It is pruned immediately and the handler runs before this call returns.
  if (KRMIsLocalConversationId(conversation->syncConversationId())) return handler(pruneConversationRow(conversation) == 0);
  auto spec = CPBClientConversationSpec::message();
  spec->setConversationId(conversationIdProto(conversation->syncConversationId()));
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  // No continuation token, so the fetch starts from the newest events. Up to 50 are asked for,
  // which is enough to tell an empty conversation from one whose events are not stored here yet.
  dorvanChatClient_->fetchConversation_includeMetadata_includeEvents_eventContinuationToken_maxEvents_completionHandler(
      spec, true, true, nullptr, 50,
      [weak, conversation, handler = std::move(handler)](int32_t code, std::shared_ptr<CPBClientGetConversationResponse> response) mutable {
        KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, conversation, handler = std::move(handler), code, response]() mutable {
          auto self = weak.lock();
          // A failed or incomplete answer says nothing about the conversation being empty, so it
          // must not lead to a deletion. It counts as no change, and a later pass can ask again.
          if (!self || code != 0 || !response || !response->conversationState()) return handler(false);
          auto state = response->conversationState();
          if (state->eventArray()->count() == 0) {
            // Events may have come in while the server was asked (a merged
            // local conversation's, a sync's): those are not thrown away.
            if (!self->isStillEmpty(conversation)) return handler(false);
            return handler(self->pruneConversationRow(conversation) == 0);
          }
          // The server does have events, so the conversation only looked empty. Importing them is
          // a change too, and the conversation no longer counts as empty the next time.
          handler(self->conversationsStore_->importConversationPages(
                      {KRMConversationPageFromConversationState(state, self->selfPersonId_)}) == 0);
        });
      });
}

// Marks the conversation as read up to its last update: in the store, on the self participant, and
// then with the server. Cases with nothing to send are answered with 0 before anything is written.
void KRMConversationsSyncer::updateSelfWatermarkForConversation_completionHandler(const ConversationRef& conversation,
                                                                                  CodeHandler handler) {
  if (!conversation) return handler(KRMResultCodeGenericFailure);
  // Looking at an invitation that has not been answered yet does not count as reading it, so no
  // read position is stored or sent.
  if (conversation->syncConversationState() == KRMConversationStateInvited) return handler(0);
  const int64_t watermark = conversation->syncLastUpdatedTimestamp();
  auto self = conversation->syncSelfParticipant();
  // A read position only moves forward. Read up to 500 with the last update at 500 ends here; with
  // the last update at 700 it goes on and records 700. Without a self participant there is nothing
  // to compare, and the update is made.
  if (self && self->syncLastReadTimestamp() >= watermark) return handler(0);
  if (KRMIsLocalConversationId(conversation->syncConversationId())) return handler(0);
  const KRMConversationRowId rowId = conversation->syncRowId();
  // Stored before it is sent, so the new position is not lost if the send fails or the syncer goes
  // away in the meantime. If it cannot be stored, nothing is sent.
  const int32_t rc =
      conversationsStore_->updateConversationSelfWatermarkTimestampForConversationRowId_selfWatermarkTimestamp(
          rowId, watermark);
  if (rc != 0) return handler(rc);
  // The participant in memory is moved along as well, otherwise the next call would compare with
  // the old position and send the same one again.
  if (self) self->updateLastReadTimestamp(watermark);
  conversation->raiseObservationMetadataChanged();
  // The store is held separately from the syncer. A send that succeeded can then still be recorded
  // if the syncer is gone but the store is not.
  std::weak_ptr<KRMConversationsStore> weakStore = conversationsStore_;
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  dorvanChatClient_->sendWatermarkUpdate_conversationId_completionHandler(
      static_cast<uint64_t>(watermark), conversation->syncConversationId(),
      [weak, weakStore, rowId, handler = std::move(handler)](int32_t code, std::shared_ptr<CPBClientUpdateWatermarkResponse>) mutable {
        KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, weakStore, rowId, handler = std::move(handler), code]() mutable {
          // A failed send stays pending in the store; a passing failure
          // gets the short pass rather than waiting for the next time online.
          if (code != 0) {
            // The lock is only needed for scheduling the retry. The handler gets the failure in
            // either case.
            if (auto self = weak.lock()) self->scheduleLocalWatermarksAfterFailure(code);
            return handler(code);
          }
          auto store = weakStore.lock();
          // Only a successful send gets this far and takes the pending mark off the stored
          // position.
          handler(store ? store->resetConversationSelfWatermarkTimestampForConversationRowId(rowId)
                        : KRMResultCodeGenericFailure);
        });
      });
}

void KRMConversationsSyncer::sendFocusState_forConversation_timeoutSeconds_queryOthersFocus_completionHandler(
    int32_t focusState, const ConversationRef& conversation, double timeoutSeconds, bool queryOthersFocus,
    CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  if (!conversation) return handler(KRMResultCodeGenericFailure);
  // Fractions are cut off, so 2.9 becomes 2 and 0.5 becomes 0. The test comes first because
  // converting a negative floating-point value to an unsigned type is undefined in C++; negative
  // values and NaN both end up as 0.
  const uint32_t timeout = timeoutSeconds > 0 ? static_cast<uint32_t>(timeoutSeconds) : 0;
  // A focus state of 1 is sent as 1 and everything else as 2. The answer is passed on from
  // whatever queue the chat client calls back on, without a hop to the sync queue.
  dorvanChatClient_->sendFocusType_conversationId_timeoutSeconds_queryOthersFocus_completionHandler(
      focusState == 1 ? 1 : 2, conversation->syncConversationId(), timeout, queryOthersFocus,
      [handler = std::move(handler)](int32_t code, std::shared_ptr<CPBClientSetFocusResponse>) mutable { handler(code); });
}

void KRMConversationsSyncer::sendTypingState_forConversation_completionHandler(int32_t typingState,
                                                                               const ConversationRef& conversation,
                                                                               CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  if (!conversation) return handler(KRMResultCodeGenericFailure);
  // 1 and 2 go through as they are, and any other value becomes 3: both 0 and 7 are sent as 3. The
  // client therefore never sees a number outside 1 to 3.
  dorvanChatClient_->sendTypingType_conversationId_completionHandler(
      typingState == 1 || typingState == 2 ? typingState : 3, conversation->syncConversationId(),
      [handler = std::move(handler)](int32_t code, std::shared_ptr<CPBClientSetTypingResponse>) mutable { handler(code); });
}

// ---- Queries

void KRMConversationsSyncer::syncQueryConversationFromConversationId_forceFetch_completionHandler(
    const KRMConversationId& conversationId, bool forceFetch, ConversationHandler handler) {
  // Unless a fetch is forced, the local lookup comes first. An error or a conversation found ends
  // the query, and the handler then runs before this call returns. Only a lookup that succeeded
  // without finding anything goes on to the server.
  if (!forceFetch) {
    ConversationRef conversation;
    const int32_t rc = live_->conversationForConversationId_cacheOnlyLookup_outConversation(conversationId, false,
                                                                                            &conversation);
    if (rc != 0 || conversation) return handler(rc, conversation);
  }
  auto spec = CPBClientConversationSpec::message();
  spec->setConversationId(conversationIdProto(conversationId));
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  dorvanChatClient_->fetchConversation_includeMetadata_includeEvents_eventContinuationToken_maxEvents_completionHandler(
      spec, true, true, nullptr, 100,
      [weak, conversationId, handler = std::move(handler)](int32_t code, std::shared_ptr<CPBClientGetConversationResponse> response) mutable {
        KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, conversationId, handler = std::move(handler), code, response]() mutable {
          auto self = weak.lock();
          if (!self) return handler(KRMResultCodeGenericFailure, nullptr);
          // The order of the checks keeps two cases apart: a failed request passes on its own
          // code, while an answer without a conversation means that it does not exist or is not
          // open to this user.
          if (code != 0) return handler(code, nullptr);
          if (!response || !response->conversationState()) return handler(KRMResultCodeNotFoundOrNoAccess, nullptr);
          // The persons come before the import, so that the conversation can be read back with its
          // participants known. This step is asynchronous too, so the syncer is locked once more
          // when it is done.
          self->primePersonsForGetConversationResponse_completionHandler(
              response, [weak, conversationId, handler = std::move(handler), response](int32_t primed) mutable {
                auto self = weak.lock();
                if (!self) return handler(KRMResultCodeGenericFailure, nullptr);
                if (primed != 0) return handler(primed, nullptr);
                const int32_t rc = self->conversationsStore_->importConversationPages(
                    {KRMConversationPageFromConversationState(response->conversationState(), self->selfPersonId_)});
                if (rc != 0) return handler(rc, nullptr);
                ConversationRef conversation;
                // Read back through `live_` instead of being built from the response, so the
                // caller gets the same kind of object as from the local lookup above, based on
                // what was actually stored.
                const int32_t read = self->live_->conversationForConversationId_cacheOnlyLookup_outConversation(
                    conversationId, false, &conversation);
                handler(read, conversation);
              });
        });
      });
}

// The entry for callers on any queue: the work is done on the sync queue and the completion is
// called on the callback queue.
void KRMConversationsSyncer::queryConversationFromConversationId_completionHandler(const KRMConversationId& conversationId,
                                                                                   plat::Completion<ConversationRef> completion) {
  KRMSharedCompletion handler(std::move(completion));
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, conversationId, handler = std::move(handler)]() mutable {
    // Every outcome below goes through this one hop, failures included. The first call moves the
    // completion out, so each path may call it only once.
    auto reply = [handler = std::move(handler)](int32_t code, ConversationRef conversation) mutable {
      KRCSharedAsyncQueues()->dispatchOnCallbackQueue([handler = std::move(handler), code, conversation]() mutable { handler(code, conversation); });
    };
    auto self = weak.lock();
    if (!self) return reply(KRMResultCodeGenericFailure, nullptr);
    // No forced fetch, so a conversation already stored is answered without the server. `reply` is
    // passed by copy, which means that whatever it captures must be copyable.
    self->syncQueryConversationFromConversationId_forceFetch_completionHandler(conversationId, false, reply);
  });
}

void KRMConversationsSyncer::createConversationWithInvitedEntities_forceCreate_completionHandler(
    const std::vector<KRMEntityRef>& entities, bool forceCreate, plat::Completion<ConversationRef> completion) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  KRMSharedCompletion handler(std::move(completion));
  // Circles alone make a group as well; only a list naming nobody is no
  // conversation at all.
  if (entities.empty()) return handler(KRMResultCodeGenericFailure, nullptr);
  // The handler is copied into the continuation, and its code parameter is ignored. It takes its
  // own copy of the entities, since the caller's list may be gone by the time the persons are
  // stored.
  auto create = [weak = weak_from_this(), entities, forceCreate, handler](int32_t) {
    // Not storing the persons is no reason to refuse the conversation:
    // they are looked up again, as partials, when it is read.
    auto self = weak.lock();
    if (!self) return handler(KRMResultCodeGenericFailure, nullptr);
    self->createLocalConversation(entities, forceCreate, handler);
  };
  // Without a persons client the conversation is created at once on this stack, the same way
  // invitations are handled.
  if (!personsClient_) return create(0);
  personsClient_->ensurePersonsPersisted_completionHandler(entities, std::move(create));
}

// Finds or makes the conversation in the store and answers from there. The server learns of a new
// one afterwards, so creating it also works offline.
void KRMConversationsSyncer::createLocalConversation(const std::vector<KRMEntityRef>& entities, bool forceCreate,
                                                     ConversationHandler handler) {
  const int32_t type = KRMConversationTypeForEntities(entities);
  KRMConversationRowId rowId;
  if (type == kOneToOne) {
    // One-to-one has to mean that the first entity is a person, because the result of the cast is
    // used directly.
    const KRMPersonId personId = std::dynamic_pointer_cast<KRMConversationsPerson>(entities.front())->personId();
    const int32_t rc = conversationsStore_->oneToOneConversationRowIdFromPersonId_outConversationRowId(personId, &rowId);
    if (rc != 0) return handler(rc, nullptr);
    // There is at most one one-to-one conversation per person: a row id of zero or more is the
    // existing one, and it is returned even with `forceCreate`. It is not new, so it is neither
    // announced nor synced again.
    if (rowId.value() >= 0) {
      ConversationRef existing;
      const int32_t read = live_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &existing);
      return handler(read, existing);
    }
    // Reached only when no such conversation exists. The persons client learns of it here, and
    // `pruneConversationRow` takes that back when the conversation is deleted.
    if (personsClient_) personsClient_->updateHasOneToOneConversationWithPersonIds({personId});
  }
  int32_t rc = conversationsStore_->insertLocalConversationWithEntities_selfPersonId_forceCreate_outConversationRowId(
      entities, selfPersonId_, forceCreate, &rowId);
  if (rc != 0) return handler(rc, nullptr);
  ConversationRef conversation;
  rc = live_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &conversation);
  // A row just inserted must be readable, so success without an object is turned into a failure.
  // Callers can rely on code 0 coming with a conversation.
  if (rc != 0 || !conversation) return handler(rc != 0 ? rc : KRMResultCodeGenericFailure, nullptr);
  // Announced only while observers may be fired and the user client still exists. The conversation
  // is created and returned either way.
  if (canFireObservers_) {
    if (auto userClient = userClient_.lock()) userClient->raiseObservationReceivedNewConversation(conversation);
  }
  // The result of the sync is dropped on purpose: the caller's success rests on the local row
  // alone, and it gets the conversation without waiting for the server.
  syncLocalConversation_completionHandler(conversation, [](int32_t, std::shared_ptr<CPBClientResponseHeader>) {});
  handler(0, conversation);
}

// The counterpart of `createConversationWithInvitedEntities` for callers on other queues. That one
// checks that it is on the sync queue and so cannot be called directly from elsewhere.
void KRMConversationsSyncer::conversationWithInvitedEntities_forceCreate_completionHandler(
    const std::vector<KRMEntityRef>& entities, bool forceCreate, plat::Completion<ConversationRef> completion) {
  KRMSharedCompletion handler(std::move(completion));
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, entities, forceCreate, handler = std::move(handler)]() mutable {
    auto reply = [handler = std::move(handler)](int32_t code, ConversationRef conversation) mutable {
      KRCSharedAsyncQueues()->dispatchOnCallbackQueue([handler = std::move(handler), code, conversation]() mutable { handler(code, conversation); });
    };
    auto self = weak.lock();
    if (!self) return reply(KRMResultCodeGenericFailure, nullptr);
    // An empty entity list is refused in the called method, and the refusal comes back through
    // `reply` like any other result.
    self->createConversationWithInvitedEntities_forceCreate_completionHandler(entities, forceCreate, reply);
  });
}

void KRMConversationsSyncer::setTavloNotificationStatus_tavloId_completionHandler(
    int32_t status, const std::string& tavloId, plat::Completion<> completion) {
  // Asked from the main thread (an incoming call's answer): the chat client
  // is driven from the sync queue.
  KRMSharedCompletion handler(std::move(completion));
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, status, tavloId, handler]() mutable {
    // The way back for both outcomes, a syncer that is gone and the chat client's answer, so the
    // completion always runs on the callback queue.
    auto reply = [handler](int32_t code) mutable {
      KRCSharedAsyncQueues()->dispatchOnCallbackQueue([handler, code]() mutable { handler(code); });
    };
    auto self = weak.lock();
    if (!self) return reply(KRMResultCodeGenericFailure);
    // Checked inside the task and through `self`, since the method itself may be entered from
    // another thread.
    RELLIX_CHECK_AFFINITY(self->syncQueueChecker_);
    self->dorvanChatClient_->setTavloNotificationStatus_tavloId_completionHandler(status, tavloId, std::move(reply));
  });
}

// Answers a page of conversations from the store and, when that may not be all, from the server as
// well. The handler is then called twice: with code 1 for the stored page, and later with the
// final result.
void KRMConversationsSyncer::queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
    const std::optional<int64_t>& sortId, int32_t group, int32_t queryType, uint32_t maxResults,
    KRMQueryCompletion<std::vector<ConversationRef>> handler) {
  // Type 3 pages towards newer conversations and every other type towards older ones. Without a
  // sort id, paging starts at the far end: 0 going forwards, INT64_MAX going backwards.
  const bool forwards = queryType == 3;
  const int64_t start = sortId ? *sortId : (forwards ? 0 : INT64_MAX);
  std::vector<ConversationRef> conversations;
  const int32_t rc = live_->queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(
      start, group, forwards, maxResults, &conversations);
  if (rc != 0) return handler(rc, {});
  // Types 1 and 3 are answered from the store alone, and offline every type is. The handler is
  // called just once, with 0.
  if (queryType == 1 || queryType == 3 || !isOnline_) return handler(0, std::move(conversations));
  // Invitations from strangers are never walked back, and a group still
  // being walked may have older conversations only the server knows.
  const bool askServer = group == 3 || queryType == 2 ||
                         (conversations.size() < maxResults && conversationSyncInfo_ &&
                          !conversationSyncInfo_->isBackwardSyncCompleteForGroup(group));
  // For an ordinary older page of group 0 with 20 asked for, 20 found are answered here. With 12
  // found the server is asked, provided sync info exists and says that the backward walk of this
  // group is not complete.
  if (!askServer) return handler(0, std::move(conversations));
  // Code 1 marks a page that is still to be replaced. The list is copied and the handler kept,
  // since it is needed again for the final answer.
  handler(1, conversations);
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  // Keeps the lower 62 bits, the timestamp part of a sort id. 2^62 + 1000 becomes 1000, and the
  // INT64_MAX of a first page becomes 2^62 - 1, still later than any real time.
  constexpr int64_t kSortIdTimestampMask = (int64_t{1} << 62) - 1;
  // The server gets the masked value, while the unmasked `start` is captured for reading the store
  // again, where the full sort id decides the order.
  dorvanChatClient_->fetchSyncRecentConversations_fromGroup_maxConversations_maxEventsPerConversation_completionHandler(
      start & kSortIdTimestampMask, group, static_cast<int32_t>(maxResults), 100,
      [weak, start, group, maxResults, handler = std::move(handler)](int32_t code,
                                                std::shared_ptr<CPBClientSyncRecentConversationsResponse> response) mutable {
        KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, start, group, maxResults, handler = std::move(handler), code, response]() mutable {
          auto self = weak.lock();
          if (!self) return handler(KRMResultCodeGenericFailure, {});
          // A code of 0 without a response is still a failure, and must not be reported as 0 with
          // an empty page.
          if (code != 0 || !response) return handler(code != 0 ? code : KRMResultCodeGenericFailure, {});
          self->primePersonsForSyncRecentConversationsResponse_completionHandler(
              response, [weak, start, group, maxResults, handler = std::move(handler), response](int32_t primed) mutable {
                auto self = weak.lock();
                if (!self) return handler(KRMResultCodeGenericFailure, {});
                // If the persons could not be prepared, nothing of the response is written, and
                // the stored page sent earlier remains the last one the caller has.
                if (primed != 0) return handler(primed, {});
                // Written as the history walk writes its pages: conversations
                // the user left go, and their observers hear of it.
                const int32_t written = self->history_->writeConversationStates(response->conversationStateArray());
                if (written != 0) return handler(written, {});
                std::vector<ConversationRef> page;
                // The same page is read again from the same start, so it holds what was stored
                // before together with what has just arrived, and replaces the first page instead
                // of adding to it. Going backwards is right here, since type 3 was answered long
                // before.
                const int32_t read = self->live_->queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(
                    start, group, false, maxResults, &page);
                // The final call: code 0 with the full page, or the read's own code with an empty
                // list.
                handler(read, read == 0 ? std::move(page) : std::vector<ConversationRef>());
              });
        });
      });
}

// The pages of events are in KRMConversationsSyncerEventQuery.cpp.
