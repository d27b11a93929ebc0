// An account's conversations client whose syncer is made when the account's
// chat database has been opened: the syncer builds its store over the open
// database and reads the own person from the persons, which exist only
// once the persons' store has started. Both happen on the sync queue, in
// the user client's store start-up, just before the syncer's own start.
//
// Until then (or when making it failed) every request answers a failure and
// the notifications are dropped. Any thread; the syncer's own contexts.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "Model/Source/Implementation/KRMUserClientParts.h"
#include "Platform/Dispatch/Completion.h"

class KRMDeferredConversationsClient : public KRMConversationsClient {
 public:
  using Maker = std::function<std::shared_ptr<KRMConversationsClient>()>;
  explicit KRMDeferredConversationsClient(Maker maker) : maker_(std::move(maker)) {}

  // The syncer, once made.
  std::shared_ptr<KRMConversationsClient> syncer() const;

  // Sync queue: makes the syncer, then starts it.
  bool initializeSyncerWithDataStoreFromVersion(uint32_t version) override;
  void goOnline() override;
  void goOfflineWithShutdown(bool shutdown) override;

  void primePersonsForBatchUpdate_completionHandler(const std::shared_ptr<CPBClientBatchUpdate>& batch,
                                                    plat::Completion<> handler) override;
  void processStateUpdateField(int fieldNumber, const std::shared_ptr<CPBClientStateUpdate>& update,
                               const KRMConversationId& deleteConversationId) override;
  void setCanFireObservers(bool canFire) override;
  void resetWithCompletionHandler(plat::Completion<> handler) override;
  void queryConversationFromConversationId_completionHandler(
      const KRMConversationId& conversationId,
      plat::Completion<std::shared_ptr<KRMConversation>> handler) override;
  void createConversationWithInvitedEntities_forceCreate_completionHandler(
      const std::vector<KRMEntityRef>& entities, bool forceCreate,
      plat::Completion<std::shared_ptr<KRMConversation>> handler) override;
  void setTavloNotificationStatus_tavloId_completionHandler(int32_t status, const std::string& tavloId,
                                                            plat::Completion<> handler) override;
  void syncConversationIfNeeded_completionHandler(
      const std::shared_ptr<KRMConversation>& conversation,
      plat::Completion<const KRMConversationId&> handler) override;
  void queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
      const std::optional<int64_t>& sortId, int32_t group, int32_t queryType, uint32_t maxResults,
      KRMQueryCompletion<std::vector<std::shared_ptr<KRMConversation>>> handler) override;
  void conversationWithInvitedEntities_forceCreate_completionHandler(
      const std::vector<KRMEntityRef>& entities, bool forceCreate,
      plat::Completion<std::shared_ptr<KRMConversation>> handler) override;

 private:
  mutable std::mutex mutex_;
  Maker maker_;
  std::shared_ptr<KRMConversationsClient> syncer_;
  // Asked for before the syncer existed; handed to it when it is made.
  bool canFireObservers_ = true;
  bool canFireObserversSet_ = false;
};
