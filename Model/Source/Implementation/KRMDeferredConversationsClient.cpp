/*
 * Stands between callers and a conversations syncer that exists only after the first successful
 * start. A call takes a copy of the syncer pointer under the mutex, drops the lock, then forwards;
 * with no syncer, a call with a handler answers the generic failure and the others do nothing. The
 * start makes the syncer with the maker, hands it the observer setting asked for earlier, and only
 * then starts it.
 */
#include "Model/Source/Implementation/KRMDeferredConversationsClient.h"

#include "Common/Source/KRMResultCodes.h"

// Returns a copy, so the caller's own reference keeps the syncer alive through the forwarded call,
// which runs without the lock.
std::shared_ptr<KRMConversationsClient> KRMDeferredConversationsClient::syncer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return syncer_;
}

bool KRMDeferredConversationsClient::initializeSyncerWithDataStoreFromVersion(uint32_t version) {
  std::shared_ptr<KRMConversationsClient> syncer;
  bool setCanFire = false;
  bool canFire = true;
  {
    // The maker runs with the lock held, so two starts cannot make two syncers. It must not call
    // back into this client: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    // A second start (after a reset of the stores) keeps the syncer made.
    if (!syncer_ && maker_) {
      syncer_ = maker_();
      // The maker is spent even when it returned null, which also releases what it captured. A
      // later start then finds neither syncer nor maker and returns false.
      maker_ = nullptr;
    }
    syncer = syncer_;
    setCanFire = canFireObserversSet_;
    canFire = canFireObservers_;
  }
  if (!syncer) return false;
  // Set before the start below, so the start already runs under the caller's choice. If nobody
  // chose, the syncer keeps its own default.
  if (setCanFire) syncer->setCanFireObservers(canFire);
  return syncer->initializeSyncerWithDataStoreFromVersion(version);
}

void KRMDeferredConversationsClient::goOnline() {
  if (auto s = syncer()) s->goOnline();
}

void KRMDeferredConversationsClient::goOfflineWithShutdown(bool shutdown) {
  if (auto s = syncer()) s->goOfflineWithShutdown(shutdown);
}

void KRMDeferredConversationsClient::primePersonsForBatchUpdate_completionHandler(
    const std::shared_ptr<CPBClientBatchUpdate>& batch, plat::Completion<> handler) {
  if (auto s = syncer()) return s->primePersonsForBatchUpdate_completionHandler(batch, std::move(handler));
  // Reached only without a syncer, so the handler has not been moved from. The check lets a caller
  // pass an empty one.
  if (handler) handler(KRMResultCodeGenericFailure);
}

void KRMDeferredConversationsClient::processStateUpdateField(int fieldNumber,
                                                             const std::shared_ptr<CPBClientStateUpdate>& update,
                                                             const KRMConversationId& deleteConversationId) {
  if (auto s = syncer()) s->processStateUpdateField(fieldNumber, update, deleteConversationId);
}

// Records the choice even when a syncer exists, as each start reads it again. For example, false
// set before the first start leaves canFireObserversSet_ true, and the start passes false on.
void KRMDeferredConversationsClient::setCanFireObservers(bool canFire) {
  std::shared_ptr<KRMConversationsClient> s;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    canFireObservers_ = canFire;
    canFireObserversSet_ = true;
    s = syncer_;
  }
  // Called after the lock is released, so whatever the syncer runs in response may use this client
  // without deadlocking.
  if (s) s->setCanFireObservers(canFire);
}

void KRMDeferredConversationsClient::resetWithCompletionHandler(plat::Completion<> handler) {
  if (auto s = syncer()) return s->resetWithCompletionHandler(std::move(handler));
  if (handler) handler(KRMResultCodeGenericFailure);
}

void KRMDeferredConversationsClient::queryConversationFromConversationId_completionHandler(
    const KRMConversationId& conversationId, plat::Completion<std::shared_ptr<KRMConversation>> handler) {
  if (auto s = syncer()) return s->queryConversationFromConversationId_completionHandler(conversationId, std::move(handler));
  if (handler) handler(KRMResultCodeGenericFailure, nullptr);
}

void KRMDeferredConversationsClient::createConversationWithInvitedEntities_forceCreate_completionHandler(
    const std::vector<KRMEntityRef>& entities, bool forceCreate,
    plat::Completion<std::shared_ptr<KRMConversation>> handler) {
  if (auto s = syncer()) {
    return s->createConversationWithInvitedEntities_forceCreate_completionHandler(entities, forceCreate, std::move(handler));
  }
  if (handler) handler(KRMResultCodeGenericFailure, nullptr);
}

void KRMDeferredConversationsClient::setTavloNotificationStatus_tavloId_completionHandler(
    int32_t status, const std::string& tavloId, plat::Completion<> handler) {
  if (auto s = syncer()) return s->setTavloNotificationStatus_tavloId_completionHandler(status, tavloId, std::move(handler));
  if (handler) handler(KRMResultCodeGenericFailure);
}

void KRMDeferredConversationsClient::syncConversationIfNeeded_completionHandler(
    const std::shared_ptr<KRMConversation>& conversation,
    plat::Completion<const KRMConversationId&> handler) {
  if (auto s = syncer()) return s->syncConversationIfNeeded_completionHandler(conversation, std::move(handler));
  // The empty id is a temporary that lives only until this call returns; a handler that keeps it
  // must copy it.
  if (handler) handler(KRMResultCodeGenericFailure, KRMConversationId());
}

void KRMDeferredConversationsClient::queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
    const std::optional<int64_t>& sortId, int32_t group, int32_t queryType, uint32_t maxResults,
    KRMQueryCompletion<std::vector<std::shared_ptr<KRMConversation>>> handler) {
  if (auto s = syncer()) {
    return s->queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(sortId, group, queryType,
                                                                                          maxResults, std::move(handler));
  }
  // A failure is a final answer, unlike the interim code 1, so the query ends here with an empty
  // list.
  if (handler) handler(KRMResultCodeGenericFailure, {});
}

void KRMDeferredConversationsClient::conversationWithInvitedEntities_forceCreate_completionHandler(
    const std::vector<KRMEntityRef>& entities, bool forceCreate,
    plat::Completion<std::shared_ptr<KRMConversation>> handler) {
  if (auto s = syncer()) {
    return s->conversationWithInvitedEntities_forceCreate_completionHandler(entities, forceCreate, std::move(handler));
  }
  if (handler) handler(KRMResultCodeGenericFailure, nullptr);
}
