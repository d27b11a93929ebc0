// Fetching the persons that server answers and pushed batches name before
// they are written, so observers never hear of a conversation or event
// whose people are still unknown.
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"

#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsPersonPriming.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

// Asks the persons client to load the people named in a server answer or pushed batch and hands
// the resulting code to the handler, so a caller can hold its write until then. The typed response
// methods each take person ids from one message type and funnel into primePersons; the history
// method first picks among them by runtime type. Without a persons client there is nothing to ask,
// and the handler gets 0 at once. Nothing here writes to the conversation store.
void KRMConversationsSyncer::primePersons(const KRMPersonPriming& priming, CodeHandler handler) {
  if (!personsClient_) return handler(0);
  auto persons = personsClient_;
  // The lambda holds its own reference to the client and a copy of the one-to-one ids instead of
  // the syncer, so it does not depend on the syncer outliving the request.
  persons->primePersonsWithPersonIds_completionHandler(
      priming.personIds, [persons, oneToOne = priming.oneToOnePersonIds, handler = std::move(handler)](int32_t code) mutable {
        // An answer that could not be primed is not written, so its
        // one-to-one conversations do not exist here yet either.
        if (code == 0 && !oneToOne.empty()) persons->updateHasOneToOneConversationWithPersonIds(oneToOne);
        handler(code);
      });
}

void KRMConversationsSyncer::primePersonsForSyncRecentConversationsResponse_completionHandler(
    const std::shared_ptr<CPBClientSyncRecentConversationsResponse>& response, CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  // A missing response fails here instead of priming nobody and answering 0, which would read as
  // leave to write.
  if (!response) return handler(KRMResultCodeGenericFailure);
  primePersons(KRMPersonPrimingForConversationStates(response->conversationStateArray(), selfPersonId_),
               std::move(handler));
}

void KRMConversationsSyncer::primePersonsForSyncAllNewEventsResponse_completionHandler(
    const std::shared_ptr<CPBClientSyncAllNewEventsResponse>& response, CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  if (!response) return handler(KRMResultCodeGenericFailure);
  primePersons(KRMPersonPrimingForConversationStates(response->conversationStateArray(), selfPersonId_),
               std::move(handler));
}

void KRMConversationsSyncer::primePersonsForGetConversationResponse_completionHandler(
    const std::shared_ptr<CPBClientGetConversationResponse>& response, CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  if (!response) return handler(KRMResultCodeGenericFailure);
  primePersons(KRMPersonPrimingForConversationState(response->conversationState(), selfPersonId_),
               std::move(handler));
}

void KRMConversationsSyncer::primePersonsForHistoryResponse_completionHandler(
    const std::shared_ptr<PBGeneratedMessage>& response, CodeHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  // The answer arrives as the common message base, so casts choose the typed method. A cast to the
  // wrong type yields null and falls through to the next one.
  if (auto recent = std::dynamic_pointer_cast<CPBClientSyncRecentConversationsResponse>(response)) {
    return primePersonsForSyncRecentConversationsResponse_completionHandler(recent, std::move(handler));
  }
  if (auto forward = std::dynamic_pointer_cast<CPBClientSyncAllNewEventsResponse>(response)) {
    return primePersonsForSyncAllNewEventsResponse_completionHandler(forward, std::move(handler));
  }
  if (auto conversation = std::dynamic_pointer_cast<CPBClientGetConversationResponse>(response)) {
    return primePersonsForGetConversationResponse_completionHandler(conversation, std::move(handler));
  }
  // Any other message type names no people this code knows how to extract, so there is nothing to
  // wait for.
  handler(0);
}

void KRMConversationsSyncer::primePersonsForBatchUpdate_completionHandler(const std::shared_ptr<CPBClientBatchUpdate>& batch,
                                                                          plat::Completion<> completion) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  // Priming runs whether anyone waits for it or not.
  KRMSharedCompletion handler(completion ? std::move(completion) : plat::Completion<>([](int32_t) {}));
  KRMPersonPriming priming;
  // Only personIds is filled. The one-to-one list stays empty, so primePersons skips the
  // one-to-one update for pushed batches.
  priming.personIds = KRMPersonIdsToPrimeForBatchUpdate(batch);
  primePersons(priming, std::move(handler));
}
