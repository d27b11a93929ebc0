// The conversations syncer's pages of events: read from the store, and
// asked of the server when the store cannot have them all (a first look at
// a conversation, an older page the store has not got yet), with the
// conversation's continuation token saying where older events go on.
#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncerHelpers.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

using namespace krm_conversations_syncer;

namespace {

// Newer pages and the store-only kind never ask the server; the "also
// server" kind always does; the plain older kind when the store may be
// missing events.
constexpr int32_t kQueryStoreOnly = KRMEventQueryTypeOlderStoreOnly;
constexpr int32_t kQueryAlwaysServer = KRMEventQueryTypeOlderAlsoServer;
constexpr int32_t kQueryNewer = KRMEventQueryTypeNewerStoreOnly;
// The server answered the fetch with an error (a token it no longer takes).
constexpr int32_t kFetchRefused = 20;
// The server has more events but sent fewer than asked.
constexpr int32_t kFetchShort = 21;

}  // namespace

void KRMConversationsSyncer::queryEventsForConversation_withAnchorEvent_queryType_maxResults_completionHandler(
    const ConversationRef& conversation, const EventRef& anchorEvent, int32_t queryType, uint32_t maxResults,
    EventsHandler handler) {
  if (!conversation) return handler(KRMResultCodeGenericFailure, {});
  const bool forwards = queryType == kQueryNewer;
  // Anchored by sort id, the store's own order: a pending or failed event's
  // sort id sits above its timestamp, so a timestamp would page it wrongly.
  const int64_t start = anchorEvent ? anchorEvent->syncSortId() : (forwards ? 0 : INT64_MAX);
  std::vector<EventRef> events;
  if (const int32_t rc = live_->queryEventsForConversation_forwards_fromSortId_maxResults_outEvents(
          conversation, forwards, start, maxResults, &events);
      rc != 0) {
    return handler(rc, {});
  }
  const bool storeHasIt = queryType == kQueryStoreOnly || forwards || !isOnline_ ||
                          KRMIsLocalConversationId(conversation->syncConversationId()) ||
                          (queryType != kQueryAlwaysServer && anchorEvent &&
                           (events.size() >= maxResults || conversation->syncIsFullySyncedBackwards()));
  if (storeHasIt) return handler(0, std::move(events));

  // Older than the oldest server event of the page, or where the server
  // said older events go on.
  std::shared_ptr<CPBClientEventContinuationToken> token;
  if (!events.empty() && events.back()->syncEventState() == KRMEventStateServer) {
    token = CPBClientEventContinuationToken::message();
    token->setEventTimestamp(static_cast<uint64_t>(events.back()->syncTimestamp()));
  }
  if (const auto& stored = conversation->syncEventsStorageContinuationToken(); stored && !stored->empty()) {
    if (!token) token = CPBClientEventContinuationToken::message();
    token->setStorageContinuationToken(std::vector<uint8_t>(stored->begin(), stored->end()));
  }
  handler(1, std::move(events));

  auto spec = CPBClientConversationSpec::message();
  spec->setConversationId(conversationIdProto(conversation->syncConversationId()));
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  dorvanChatClient_->fetchConversation_includeMetadata_includeEvents_eventContinuationToken_maxEvents_completionHandler(
      spec, true, true, token, static_cast<int32_t>(maxResults),
      [weak, conversation, queryType, maxResults, start, handler = std::move(handler)](
          int32_t code, std::shared_ptr<CPBClientGetConversationResponse> response) mutable {
        KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, conversation, queryType, maxResults, start,
                                                     handler = std::move(handler), code, response]() mutable {
          auto self = weak.lock();
          if (!self) return handler(KRMResultCodeGenericFailure, {});
          self->applyFetchedEventPage(conversation, queryType, maxResults, start, code, response, std::move(handler));
        });
      });
}

void KRMConversationsSyncer::applyFetchedEventPage(const ConversationRef& conversation, int32_t queryType,
                                                   uint32_t maxResults, int64_t start, int32_t code,
                                                   const std::shared_ptr<CPBClientGetConversationResponse>& response,
                                                   EventsHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  if (code != 0 || !response) return handler(code != 0 ? code : KRMResultCodeGenericFailure, {});
  const KRMConversationRowId rowId = conversation->syncRowId();
  if (response->hasError() || !response->hasConversationState()) {
    // The token is of no use any more: the next page starts over without.
    const int32_t rc = conversationsStore_->updateConversationEventSyncStateForConversationRowId_eventSyncState(
        rowId, std::nullopt);
    live_->updateCachedConversationData(conversation);
    return handler(rc != 0 ? rc : kFetchRefused, {});
  }
  // The persons it names are known before anything of it shows.
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  primePersonsForGetConversationResponse_completionHandler(
      response, [weak, conversation, queryType, maxResults, start, response,
                 handler = std::move(handler)](int32_t primed) mutable {
        auto self = weak.lock();
        if (!self) return handler(KRMResultCodeGenericFailure, {});
        if (primed != 0) return handler(primed, {});
        self->storeFetchedEventPage(conversation, queryType, maxResults, start, response->conversationState(),
                                    std::move(handler));
      });
}

void KRMConversationsSyncer::storeFetchedEventPage(const ConversationRef& conversation, int32_t queryType,
                                                   uint32_t maxResults, int64_t start,
                                                   const std::shared_ptr<CPBClientConversationState>& state,
                                                   EventsHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  const KRMConversationRowId rowId = conversation->syncRowId();
  if (const int32_t rc = history_->writeConversationStates(PBArray::arrayWithObject(state)); rc != 0) {
    return handler(rc, {});
  }
  if (queryType != kQueryAlwaysServer) {
    std::vector<uint8_t> next;
    if (state->hasEventContinuationToken()) next = state->eventContinuationToken()->storageContinuationToken();
    auto syncState = KRPBConversationEventSyncState::message();
    if (!next.empty()) syncState->setStorageContinuationToken(next);
    syncState->setIsFullySyncedBackwards(next.empty());
    if (const int32_t rc = conversationsStore_->updateConversationEventSyncStateForConversationRowId_eventSyncState(
            rowId, syncState->data());
        rc != 0) {
      return handler(rc, {});
    }
    live_->updateCachedConversationData(conversation);
    if (!next.empty() && state->eventArray()->count() < maxResults) return handler(kFetchShort, {});
  } else {
    live_->updateCachedConversationData(conversation);
  }
  std::vector<EventRef> events;
  if (const int32_t rc = live_->queryEventsForConversation_forwards_fromSortId_maxResults_outEvents(
          conversation, false, start, maxResults, &events);
      rc != 0) {
    return handler(rc, {});
  }
  conversation->raiseObservationMetadataChanged();
  handler(0, std::move(events));
}
