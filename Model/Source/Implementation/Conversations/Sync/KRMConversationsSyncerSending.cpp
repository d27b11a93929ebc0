// Sending: chat messages and other local events, and bringing held-back
// conversations to the server before their events.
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
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

using namespace krm_conversations_syncer;

// ---- Sending local events

void KRMConversationsSyncer::processPhotoAttachments_completionHandler(
    const std::vector<std::shared_ptr<KRMPhotoAttachment>>& attachments, plat::Completion<> handler) {
  // Without attachments the handler runs inside this call with 0, so a plain message needs no
  // photos client. Otherwise the images go to the photos client on the media queue, and the result
  // comes back to the sync queue.
  if (attachments.empty()) return handler(0);
  if (!photosClient_) return handler(KRMResultCodeGenericFailure);
  std::vector<std::shared_ptr<plat::Image>> photos;
  // Order matters here: photos[i] comes from attachments[i], and the answered addresses are
  // matched back by the same index.
  for (const auto& attachment : attachments) photos.push_back(attachment->localPhoto());
  auto photosClient = photosClient_;
  KRCSharedAsyncQueues()->dispatchOnSyncMediaQueue([photosClient, photos, attachments, handler = std::move(handler)]() mutable {
    photosClient->addLocalPhotos_completionHandler(
        photos, [attachments, handler = std::move(handler)](int32_t code, std::vector<std::string> urls) mutable {
          // Returning to the sync queue keeps the address writes and the handler there, because
          // the handler goes on to use the store and the live conversation.
          KRCSharedAsyncQueues()->dispatchOnSyncQueue([attachments, handler = std::move(handler), code,
                                                       urls = std::move(urls)]() mutable {
            // A store that answers fewer addresses than photos has failed.
            if (code == 0 && urls.size() != attachments.size()) return handler(KRMResultCodeGenericFailure);
            // Addresses are set only once the counts agree. With three photos and two addresses
            // the check above has already failed, so no attachment is left half of a filled set.
            if (code == 0) {
              for (size_t i = 0; i < attachments.size(); ++i) attachments[i]->setUrl(urls[i]);
            }
            handler(code);
          });
        });
  });
}

void KRMConversationsSyncer::sendChatContent_forConversation_expectedOTRStatus_completionHandler(
    const std::shared_ptr<KRMChatEventContent>& content, const ConversationRef& conversation,
    int32_t expectedOtrStatus, EventHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  if (!content || !conversation) return handler(KRMResultCodeGenericFailure, nullptr);
  // The photo step can take long, and a weak reference keeps it from holding the syncer alive. If
  // the syncer is gone by then, the handler still gets a failure.
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  processPhotoAttachments_completionHandler(
      content->photoAttachments(), [weak, content, conversation, expectedOtrStatus, handler = std::move(handler)](int32_t code) mutable {
        auto self = weak.lock();
        if (!self) return handler(KRMResultCodeGenericFailure, nullptr);
        // A failed photo step ends before anything is inserted, so it leaves no event row behind
        // to resend or remove.
        if (code != 0) return handler(code, nullptr);
        auto proto = KRMLocalEventWithExpectedOtr(expectedOtrStatus);
        // The message is built only now because the photo step has just set the addresses on the
        // same attachment objects that the content holds.
        auto message = KRMLocalChatMessageFromContent(*content);
        // Only a one-to-one message names its other person. If otherPersonOf finds nobody, the
        // message goes out without that field instead of failing.
        if (conversation->conversationType() == kOneToOne) {
          if (auto other = otherPersonOf(conversation)) {
            auto invitee = CPBClientInviteeId::message();
            invitee->setTerrelId(other->personId().value());
            invitee->setFallbackName(conversation->syncContextualNameForPerson_preferFirstName(other, false));
            message->setOtherInviteeId(invitee);
          }
        }
        proto->setChatMessage(message);
        EventRef event;
        // Success from this call means the event is stored and queued locally. The handler's 0
        // therefore does not say that the server has received the message.
        const int32_t rc = self->insertAndSyncLocalEventProto_forConversation_eventType_outOptEvent(
            proto, conversation, KRMLocalEventTypeChatMessage, &event);
        if (rc != 0) return handler(rc, nullptr);
        // The cached data is refreshed before the notifications, so observers that read the
        // conversation in response see it with the new event.
        self->live_->updateCachedConversationData(conversation);
        conversation->raiseObservationMetadataChanged();
        // A stored event may come back without a live object. The creation notice is then skipped,
        // and the handler gets 0 with a null event.
        if (event) event->raiseObservationEventWasCreated();
        handler(0, event);
      });
}

int32_t KRMConversationsSyncer::insertAndSyncLocalEventProto_forConversation_eventType_outOptEvent(
    const std::shared_ptr<KRPBLocalEvent>& proto, const ConversationRef& conversation, int32_t eventType,
    EventRef* outOptEvent) {
  // Clearing the output first means a caller that sees an early failure cannot mistake an older
  // event for the new one.
  if (outOptEvent) outOptEvent->reset();
  // One clock reading serves both the stored time and the sort id, so the two agree. A reading of
  // 1000 is stored as timestamp 1000 and sort id 1000 | KRMEventSortIdPendingBit, which marks the
  // row as still pending in the ordering.
  const int64_t timestamp = serverTimestamp();
  KRMEventRowId rowId;
  int32_t rc =
      conversationsStore_
          ->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
              proto->data(), conversation->syncRowId(), KRMEventStatePending, eventType, timestamp,
              timestamp | KRMEventSortIdPendingBit, &rowId);
  if (rc != 0) return rc;
  // The queue learns of the row before the run below is posted, so that run can already take it
  // into account. A failed insert has returned by now and queues nothing.
  queue_->sendNewEventWithoutBackOff(rowId);
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  // The run is posted instead of called, so sending does not start inside this method, ahead of
  // the cache refresh and notifications that sendChatContent does after it returns.
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak] {
    if (auto self = weak.lock()) self->performLocalEventsSync();
  });
  // A caller that passes null wants no live event; the lookup is skipped and the result is the 0
  // from the insert.
  if (outOptEvent) rc = live_->conversationEventForRowId_forConversation_outEvent(rowId, conversation, outOptEvent);
  return rc;
}

void KRMConversationsSyncer::performLocalEventsSync() {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  queue_->performLocalEventsSync();
}

void KRMConversationsSyncer::gateConversation(const KRMLocalEventRecord& row, HeaderHandler handler) {
  auto conversation = liveConversationForRowId(row.event.conversationRowId, false);
  if (!conversation) return handler(KRMResultCodeGenericFailure, nullptr);
  const int32_t state = conversation->syncConversationState();
  // An invitation the user has accepted, or is answering by sending, must be accepted on the
  // server before its events can go. Every other state goes through creation or merging. The
  // handler gets the outcome either way.
  if (state == KRMConversationStateAcceptedLocally || state == KRMConversationStateInvited) {
    syncAcceptForConversation_completionHandler(conversation, std::move(handler));
  } else {
    syncLocalConversation_completionHandler(conversation, std::move(handler));
  }
}

void KRMConversationsSyncer::syncLocalConversation_completionHandler(const ConversationRef& conversation,
                                                                     HeaderHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  // Being offline is checked before joining the waiting list, so the caller fails at once and
  // leaves no entry that would make a later call wait for a request nobody started.
  if (!isOnline_) return handler(KRMResultCodeNetworkFailure, nullptr);
  // One creation or merge per conversation at a time: the creation started
  // with a new conversation and the one its first message asks for share
  // a single request.
  const KRMConversationId id = conversation->syncConversationId();
  auto& waiting = localConversationSyncs_[id];
  // The handler joins the list before the request starts, because the run can answer
  // synchronously, for example when creation finds the syncer offline. The first caller makes the
  // size 1 and starts the run; a second makes it 2 and only waits for the same answer.
  waiting.push_back(std::move(handler));
  if (waiting.size() > 1) return;
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  runLocalConversationSync(conversation, [weak, id](int32_t code, std::shared_ptr<CPBClientResponseHeader> header) {
    auto self = weak.lock();
    if (!self) return;
    // The list leaves the map before any waiter is called. A waiter that asks again for the same
    // id then starts a fresh request instead of growing the list being walked here.
    auto node = self->localConversationSyncs_.extract(id);
    if (node.empty()) return;
    for (auto& waiter : node.mapped()) waiter(code, header);
  });
}

void KRMConversationsSyncer::runLocalConversationSync(const ConversationRef& conversation, HeaderHandler handler) {
  // A conversation in this state is created outright, with no lookup. For the others the server is
  // first asked whether a conversation with the same people exists, since the local one may have
  // to join it.
  if (conversation->syncConversationState() == KRMConversationStateLocalToCreate) {
    return syncCreateLocalConversation_completionHandler(conversation, std::move(handler));
  }
  // The lookup names the invited people and no conversation id, because a local id would mean
  // nothing to the server.
  auto spec = CPBClientConversationSpec::message();
  for (const auto& invitee : KRMInviteeIdsFromEntities(conversation->syncInvitedEntities())) {
    spec->inviteeIdArray()->addObject(invitee);
  }
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  // Metadata and up to 100 events are requested in the same call, so the import below can write
  // the found conversation together with its events.
  dorvanChatClient_->fetchConversation_includeMetadata_includeEvents_eventContinuationToken_maxEvents_completionHandler(
      spec, true, true, nullptr, 100,
      [weak, conversation, handler = std::move(handler)](int32_t code, std::shared_ptr<CPBClientGetConversationResponse> response) mutable {
        KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, conversation, handler = std::move(handler), code, response]() mutable {
          auto self = weak.lock();
          // The header is taken before the first exit, so failures pass it on to the handler too
          // whenever a response came.
          auto header = response ? response->responseHeader() : nullptr;
          if (!self) return handler(KRMResultCodeGenericFailure, header);
          if (code != 0) return handler(code, header);
          auto state = response ? response->conversationState() : nullptr;
          auto server = state ? state->conversation() : nullptr;
          // Only status 2 counts as active. A missing state, conversation or self state counts as
          // not active, which leads to creation or to no change, never to a merge.
          const bool active = server && server->selfConversationState() &&
                              static_cast<int32_t>(server->selfConversationState()->status()) == 2;
          if (!active) {
            // Without an active match, a conversation that still has a local id has to be created.
            // One that already has a server id needs nothing more here, so the answer is 0.
            if (KRMIsLocalConversationId(conversation->syncConversationId())) {
              return self->syncCreateLocalConversation_completionHandler(conversation, std::move(handler));
            }
            return handler(0, header);
          }
          // An active conversation with these people exists: the local one
          // joins it, its events with it.
          auto& store = self->conversationsStore_;
          // The order of the steps from here protects the local events: write the server
          // conversation, find its row, move the events there, and only then delete the local row.
          // Any failure returns at once, so the local row is not deleted before its events have
          // moved.
          const int32_t written =
              store->importConversationPages({KRMConversationPageFromConversationState(state, self->selfPersonId_)});
          if (written != 0) return handler(written, header);
          KRMConversationsStore::ConversationRef record;
          // The import does not return a row id, so the row is looked up by server id. An answer
          // of 0 without a record is turned into a failure, since the events would have no row to
          // move to.
          int32_t rc = store->conversationForConversationId_cacheOnlyLookup_outConversation(
              KRMConversationIdFromMessage(server->id_p()), false, &record);
          if (rc != 0 || !record) return handler(rc != 0 ? rc : KRMResultCodeGenericFailure, header);
          const KRMConversationRowId localRowId = conversation->syncRowId();
          rc = store->migrateEventsFromConversationRowId_toConversationRowId(localRowId, record->rowId);
          if (rc != 0) return handler(rc, header);
          KRMConversationsStore::ConversationRef deleted;
          rc = store->deleteConversationByConversationRowId_outConversation(localRowId, &deleted);
          if (rc != 0) return handler(rc, header);
          auto merged = self->live_->conversationForRecord(record);
          if (merged) self->live_->updateCachedConversationData(merged);
          // The old object learns of its successor before observers and the handler run. Code that
          // reads currentConversation afterwards, as syncConversationIfNeeded does, depends on
          // that order.
          conversation->updateMergedConversation(merged);
          conversation->raiseObservationMerged();
          handler(0, header);
        });
      });
}

void KRMConversationsSyncer::syncCreateLocalConversation_completionHandler(const ConversationRef& conversation,
                                                                           HeaderHandler handler) {
  // This repeats the check in syncLocalConversation because creation can also follow the lookup's
  // answer, and the connection may have dropped while that was under way.
  if (!isOnline_) return handler(KRMResultCodeNetworkFailure, nullptr);
  // The number inside the local id is what ties the request to the local row: it is sent along
  // here and put into the values when the answer is written.
  const uint64_t clientGeneratedId = KRMValueFromLocalConversationId(conversation->syncConversationId());
  const int32_t type = conversation->conversationType();
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  // The list is captured as it was sent, so the invitation errors are later recorded against the
  // same people even if the conversation's invitations change in the meantime.
  auto invitees = KRMInviteeIdsFromEntities(conversation->syncInvitedEntities());
  dorvanChatClient_->createConversationOfType_clientGeneratedId_withInviteeIds_completionHandler(
      type, clientGeneratedId, invitees,
      [weak, conversation, clientGeneratedId, invitees, handler = std::move(handler)](
          int32_t code, std::shared_ptr<CPBClientCreateConversationResponse> response) mutable {
        KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, conversation, clientGeneratedId, invitees, handler = std::move(handler), code, response]() mutable {
          auto self = weak.lock();
          auto header = response ? response->responseHeader() : nullptr;
          if (!self) return handler(KRMResultCodeGenericFailure, header);
          const bool inviteeErrors = response && response->inviteeErrorArray()->count() > 0;
          // There are three outcomes. Code 0 writes the conversation, a nonzero code with invitee
          // errors skips the write but still records those errors, and a nonzero code without them
          // ends here.
          if (code != 0 && !inviteeErrors) return handler(code, header);
          if (code == 0) {
            // A success that carries no conversation has nothing to write over the local row, so
            // it counts as a failure.
            if (!response || !response->conversation()) return handler(KRMResultCodeGenericFailure, header);
            // Written by its client-generated id, the answer takes over the
            // local row, events and all.
            auto values = KRMServerConversationValuesFromClientConversation(response->conversation(),
                                                                            self->selfPersonId_);
            values.clientGeneratedId = clientGeneratedId;
            KRMConversationRowId rowId;
            bool isNew = false;
            const int32_t rc =
                self->conversationsStore_->insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(
                    values, &rowId, &isNew);
            if (rc != 0) return handler(rc, header);
          }
          // Runs after a successful creation as well as after one refused over invitee errors, so
          // the conversation's invitations reflect the answer in both cases. If recording fails,
          // its code replaces the server's.
          const int32_t recorded = self->recordInvitationAnswer(conversation, invitees,
                                                                response ? response->inviteeErrorArray() : nullptr);
          if (recorded != 0) return handler(recorded, header);
          // A creation refused over invitee errors stays a failure: answering 0
          // would let the send queue go on as if the server had the conversation.
          handler(code, header);
        });
      });
}

void KRMConversationsSyncer::syncAcceptForConversation_completionHandler(const ConversationRef& conversation,
                                                                         HeaderHandler handler) {
  // Accepting takes three steps in sequence: reply to the invitation, fetch the conversation anew,
  // then mark the local row active. Each step starts only if the one before it succeeded.
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  const KRMConversationId id = conversation->syncConversationId();
  dorvanChatClient_->replyToInvite_forConversationId_retryAttempt_completionHandler(
      1, id, 0, [weak, conversation, id, handler = std::move(handler)](int32_t code, std::shared_ptr<CPBClientReplyToInviteResponse> response) mutable {
        KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, conversation, id, handler = std::move(handler), code, response]() mutable {
          auto self = weak.lock();
          auto header = response ? response->responseHeader() : nullptr;
          if (!self) return handler(KRMResultCodeGenericFailure, header);
          if (code != 0) return handler(code, header);
          // The fetch is forced, so a conversation already held locally does not stand in for the
          // server's view after the reply. The handler still receives the header of the reply,
          // captured here, and not one from the fetch.
          self->syncQueryConversationFromConversationId_forceFetch_completionHandler(
              id, true, [weak, conversation, handler = std::move(handler), header](int32_t fetched, ConversationRef) mutable {
                auto self = weak.lock();
                if (!self) return handler(KRMResultCodeGenericFailure, header);
                if (fetched != 0) return handler(fetched, header);
                // The row becomes active only after both the reply and the fetch have succeeded.
                // Doing it earlier would make gateConversation stop choosing the accept path after
                // a failed attempt.
                const int32_t rc = self->conversationsStore_->updateConversationStateForConversationRowId_state(
                    conversation->syncRowId(), KRMConversationStateActive);
                // Observers are told only when the new state is in the store, and after the cache
                // has picked it up.
                if (rc == 0) {
                  self->live_->updateCachedConversationData(conversation);
                  conversation->raiseObservationMetadataChanged();
                }
                handler(rc, header);
              });
        });
      });
}

void KRMConversationsSyncer::syncConversationIfNeeded_completionHandler(
    const ConversationRef& conversation, plat::Completion<const KRMConversationId&> completion) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  KRMSharedCompletion handler(std::move(completion));
  if (!conversation) return handler(KRMResultCodeGenericFailure, KRMConversationId());
  // An id that is not local already belongs to the server, so it is handed back at once without a
  // request, even while offline.
  if (!KRMIsLocalConversationId(conversation->syncConversationId())) {
    return handler(0, conversation->syncConversationId());
  }
  syncLocalConversation_completionHandler(conversation,
                                          [conversation, handler = std::move(handler)](int32_t code, std::shared_ptr<CPBClientResponseHeader>) mutable {
                                            // The id is read after the sync and through
                                            // currentConversation, because a merge may have
                                            // replaced this conversation with another. On failure
                                            // the handler still gets an id next to the code, and
                                            // it may be the local one, so the code must be checked
                                            // first.
                                            handler(code, conversation->currentConversation()->syncConversationId());
                                          });
}

std::vector<std::shared_ptr<CPBClientInviteeId>> KRMConversationsSyncer::localInviteeIdsOfEventRow(KRMEventRowId eventRowId) {
  std::vector<std::shared_ptr<CPBClientInviteeId>> ids;
  std::optional<KRMEventRecord> row;
  // A failed read, a missing row and a row without data all give an empty list, so the caller
  // cannot tell them from an event that invites nobody.
  if (conversationsStore_->conversationEventForRowId_outEvent(eventRowId, &row) != 0 || !row || !row->eventData) {
    return ids;
  }
  std::shared_ptr<KRPBLocalEvent> local;
  try {
    local = KRPBLocalEvent::parseFromData(*row->eventData);
  } catch (const PBException&) {
    return ids;  // a damaged row invites nobody
  }
  // Any other kind of local event names no invitees, so it ends here before the nested invitee
  // list is read.
  if (!local->hasAddUsers()) return ids;
  auto array = local->addUsers()->inviteeIds()->inviteeIdArray();
  for (uint32_t i = 0; i < array->count(); ++i) {
    // An entry that does not come back as an invitee id is skipped, so the list can be shorter
    // than the stored array.
    if (auto id = array->objectAtIndexAs<CPBClientInviteeId>(i)) ids.push_back(id);
  }
  return ids;
}

void KRMConversationsSyncer::resendErroredEvent_forConversation_completionHandler(const EventRef& event,
                                                                                  const ConversationRef& conversation,
                                                                                  CodeHandler handler) {
  if (!event || !conversation) return handler(KRMResultCodeGenericFailure);
  // Pending, waiting and server events are not this call's to send again.
  if (event->syncEventState() >= KRMEventStatePending) return handler(0);
  // The existing row is put back to pending instead of inserting a copy, so the message does not
  // appear twice. The retry count starts over at 0, so earlier failed attempts no longer count
  // against it.
  const int32_t rc =
      conversationsStore_
          ->updateLocalConversationEventSyncStateForEventRowId_timestamp_sortId_eventState_eventType_lastRetryLocalTimestamp_eventRetryCount(
              event->syncRowId(), serverTimestamp(), event->syncTimestamp() | KRMEventSortIdPendingBit,
              KRMEventStatePending, event->eventType(), KRMLocalEventClockNow(), 0);
  if (rc != 0) return handler(rc);
  if (event->eventType() == KRMLocalEventTypeAddUsers) {
    // The people asked for again show as invited until the answer.
    const int32_t added = conversationsStore_->addLocalInviteeIds_conversationRowId(
        localInviteeIdsOfEventRow(event->syncRowId()), conversation->syncRowId());
    if (added != 0) return handler(added);
  }
  // As in sending, the cache is brought up to date before the event and conversation
  // notifications, since both invite observers to read again.
  live_->updateCachedConversationData(conversation);
  event->raiseObservationEventChanged();
  conversation->raiseObservationMetadataChanged();
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak] {
    if (auto self = weak.lock()) self->performLocalEventsSync();
  });
  // This 0 means the event is pending again and a send run has been posted. Whether the server
  // takes it is not known yet.
  handler(0);
}

void KRMConversationsSyncer::removeLocalEvent_forConversation_completionHandler(const EventRef& event,
                                                                                const ConversationRef& conversation,
                                                                                CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  if (!event || !conversation) return handler(KRMResultCodeGenericFailure);
  // An event the server already has is no longer a local one to remove. It stays as it is, and the
  // answer is 0.
  if (event->syncEventState() == KRMEventStateServer) return handler(0);
  // Removing an unsent reply to an invitation removes the whole conversation row. That is why this
  // branch returns before the single-event deletion below.
  if (event->eventType() == KRMLocalEventTypeReplyToInvite) {
    KRMConversationsStore::ConversationRef deleted;
    const int32_t rc =
        conversationsStore_->deleteConversationByConversationRowId_outConversation(conversation->syncRowId(), &deleted);
    if (rc != 0) return handler(rc);
    // Observers hear that the conversation was left only once its row is gone; a failed delete has
    // already returned without a notice.
    conversation->raiseObservationConversationLeft();
    return handler(0);
  }
  // For other events only the one row is deleted. The cache refresh has to follow the delete, or
  // the conversation's cached data could still reflect the removed event when observers are told.
  const int32_t rc = conversationsStore_->deleteEventByEventRowId(event->syncRowId());
  if (rc != 0) return handler(rc);
  live_->updateCachedConversationData(conversation);
  conversation->raiseObservationMetadataChanged();
  event->raiseObservationEventWasPruned();
  handler(0);
}

