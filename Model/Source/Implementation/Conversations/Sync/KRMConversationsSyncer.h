// The chat engine of one account: it keeps the account's conversations
// store in step with the chat API and is what the account's live
// conversation objects call for their work. It owns the store, the live
// objects over it, the history sync, the send queue of local events and the
// processor of pushed updates, and wires them to each other: whatever one
// of them writes reaches the live objects and their observers.
//
// Queue: the sync queue (affinity 3), like the store; every other entry
// point checks it in Debug builds (bound at the first). goOnline and
// goOfflineWithShutdown may be called from any thread; their work is queued
// there. The live conversations hold the syncer strongly, so the owner ends
// it with goOfflineWithShutdown(true), which lets the kept objects go.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversationsSyncerProtocol.h"
#include "Model/Source/Implementation/Conversations/KRMLiveConversations.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationEventSyncOperation.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsHistorySync.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsPushProcessor.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMLocalEventSendQueue.h"
#include "Model/Source/Implementation/KRMUserClientParts.h"
#include "Platform/Dispatch/Affinity.h"
#include "Platform/Dispatch/Completion.h"

class CPBClientConversationId;
class KRCBackgroundTask;
class CPBClientConversationState;
class CPBClientGetConversationResponse;
class CPBClientInviteeId;
class CPBClientSyncAllNewEventsResponse;
class CPBClientSyncRecentConversationsResponse;
class CPBClientParticipantId;
class CPBClientSetFocusNotification;
class CPBClientSetTypingNotification;
class CPBClientWatermarkNotification;
class KRMConversationParticipant;
class KRMSqliteDatabase;
class KRMPhotoAttachment;
class KRPBLocalEvent;
class PBArray;
struct KRMPersonPriming;

class KRMConversationsSyncer : public KRMConversationsClient,
                               public KRMConversationsSyncerProtocol,
                               public KRMLocalEventAnnouncer,
                               public KRMConversationsPushObserver,
                               public std::enable_shared_from_this<KRMConversationsSyncer> {
 public:
  using ConversationHandler = plat::Completion<ConversationRef>;
  // Code and the response header; a lost one answers its drop code.
  using HeaderHandler = plat::Completion<std::shared_ptr<CPBClientResponseHeader>>;

  // Called on the sync queue: the store is made here and opened by
  // initializeSyncerWithDataStoreFromVersion.
  static std::shared_ptr<KRMConversationsSyncer>
  initWithUserClient_sqliteDatabase_dorvanChatClient_personsClient_vexoClient_photosClient_conversationSyncInfo(
      std::weak_ptr<KRMConversationsUserClientProtocol> userClient, std::shared_ptr<KRMSqliteDatabase> database,
      std::shared_ptr<KRMDorvanChatClientProtocol> dorvanChatClient,
      std::shared_ptr<KRMConversationsPersonsClient> personsClient,
      std::shared_ptr<KRMConversationsVexoClient> vexoClient, std::shared_ptr<KRMPhotosClient> photosClient,
      std::shared_ptr<KRMConversationSyncInfo> conversationSyncInfo);
  ~KRMConversationsSyncer() override;

  // The account's clock of server time (microseconds); the local clock
  // until the owner sets the account's.
  void setServerTimestampSource(std::function<int64_t()> source) { serverTimestamp_ = std::move(source); }
  // Told whether history sync is under way (sync queue).
  void setSyncOngoingHandler(std::function<void(bool)> handler) { syncOngoing_ = std::move(handler); }

  const std::shared_ptr<KRMConversationsStore>& conversationsStore() const { return conversationsStore_; }
  const std::shared_ptr<KRMLiveConversations>& liveConversations() const { return live_; }
  const std::shared_ptr<KRMConversationsHistorySync>& historySync() const { return history_; }
  const std::shared_ptr<KRMLocalEventSendQueue>& sendQueue() const { return queue_; }
  bool isOnline() const { return isOnline_; }
  std::string debugIdentity() const;

  // KRMSyncerLifecycle.
  bool initializeSyncerWithDataStoreFromVersion(uint32_t version) override;
  void goOnline() override;
  void goOfflineWithShutdown(bool shutdown) override;

  // KRMConversationsClient.
  void primePersonsForBatchUpdate_completionHandler(const std::shared_ptr<CPBClientBatchUpdate>& batch,
                                                    plat::Completion<> handler) override;
  void processStateUpdateField(int fieldNumber, const std::shared_ptr<CPBClientStateUpdate>& update,
                               const KRMConversationId& deleteConversationId) override;
  void setCanFireObservers(bool canFire) override { canFireObservers_ = canFire; }
  void resetWithCompletionHandler(plat::Completion<> handler) override;
  void queryConversationFromConversationId_completionHandler(const KRMConversationId& conversationId,
                                                             plat::Completion<ConversationRef> handler) override;
  void createConversationWithInvitedEntities_forceCreate_completionHandler(const std::vector<KRMEntityRef>& entities,
                                                                          bool forceCreate,
                                                                          plat::Completion<ConversationRef> handler) override;
  void setTavloNotificationStatus_tavloId_completionHandler(int32_t status, const std::string& tavloId,
                                                            plat::Completion<> handler) override;
  void syncConversationIfNeeded_completionHandler(
      const ConversationRef& conversation,
      plat::Completion<const KRMConversationId&> handler) override;
  void queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
      const std::optional<int64_t>& sortId, int32_t group, int32_t queryType, uint32_t maxResults,
      KRMQueryCompletion<std::vector<ConversationRef>> handler) override;
  void conversationWithInvitedEntities_forceCreate_completionHandler(const std::vector<KRMEntityRef>& entities,
                                                                     bool forceCreate,
                                                                     plat::Completion<ConversationRef> handler) override;

  // KRMConversationsSyncerProtocol.
  bool canFireObservers() const override { return canFireObservers_; }
  void openConversation_completionHandler(const ConversationRef& conversation, CodeHandler handler) override;
  void closeConversation_completionHandler(const ConversationRef& conversation, CodeHandler handler) override;
  void setArchivedGroup_forConversation_completionHandler(int32_t group, const ConversationRef& conversation,
                                                          CodeHandler handler) override;
  void setOtrStatus_forConversation_expectedOTRStatus_completionHandler(int32_t otrStatus,
                                                                        const ConversationRef& conversation,
                                                                        int32_t expectedOtrStatus,
                                                                        CodeHandler handler) override;
  void setNotificationLevel_forConversation_completionHandler(int32_t level, const ConversationRef& conversation,
                                                              CodeHandler handler) override;
  void replyToInvite_forConversation_completionHandler(int32_t reply, const ConversationRef& conversation,
                                                       CodeHandler handler) override;
  void renameConversation_toName_expectedOTRStatus_completionHandler(const ConversationRef& conversation,
                                                                     const std::string& name,
                                                                     int32_t expectedOtrStatus,
                                                                     CodeHandler handler) override;
  void deleteConversation_completionHandler(const ConversationRef& conversation, CodeHandler handler) override;
  void leaveConversation_expectedOTRStatus_completionHandler(const ConversationRef& conversation,
                                                             int32_t expectedOtrStatus, CodeHandler handler) override;
  void inviteEntities_toConversation_expectedOTRStatus_completionHandler(const std::vector<KRMEntityRef>& entities,
                                                                         const ConversationRef& conversation,
                                                                         int32_t expectedOtrStatus,
                                                                         CodeHandler handler) override;
  void block_conversation_completionHandler(bool block, const ConversationRef& conversation,
                                            CodeHandler handler) override;
  void queryEventsForConversation_withAnchorEvent_queryType_maxResults_completionHandler(
      const ConversationRef& conversation, const EventRef& anchorEvent, int32_t queryType, uint32_t maxResults,
      EventsHandler handler) override;
  void sendChatContent_forConversation_expectedOTRStatus_completionHandler(
      const std::shared_ptr<KRMChatEventContent>& content, const ConversationRef& conversation,
      int32_t expectedOtrStatus, EventHandler handler) override;
  void resendErroredEvent_forConversation_completionHandler(const EventRef& event, const ConversationRef& conversation,
                                                            CodeHandler handler) override;
  void removeLocalEvent_forConversation_completionHandler(const EventRef& event, const ConversationRef& conversation,
                                                          CodeHandler handler) override;
  void updateSelfWatermarkForConversation_completionHandler(const ConversationRef& conversation,
                                                            CodeHandler handler) override;
  void sendFocusState_forConversation_timeoutSeconds_queryOthersFocus_completionHandler(
      int32_t focusState, const ConversationRef& conversation, double timeoutSeconds, bool queryOthersFocus,
      CodeHandler handler) override;
  void sendTypingState_forConversation_completionHandler(int32_t typingState, const ConversationRef& conversation,
                                                         CodeHandler handler) override;

  // Sending local events (sync queue).
  void processPhotoAttachments_completionHandler(const std::vector<std::shared_ptr<KRMPhotoAttachment>>& attachments,
                                                 plat::Completion<> handler);
  int32_t insertAndSyncLocalEventProto_forConversation_eventType_outOptEvent(
      const std::shared_ptr<KRPBLocalEvent>& proto, const ConversationRef& conversation, int32_t eventType,
      EventRef* outOptEvent);
  void performLocalEventsSync();
  void syncLocalConversation_completionHandler(const ConversationRef& conversation, HeaderHandler handler);
  void syncCreateLocalConversation_completionHandler(const ConversationRef& conversation, HeaderHandler handler);
  void syncAcceptForConversation_completionHandler(const ConversationRef& conversation, HeaderHandler handler);
  void syncQueryConversationFromConversationId_forceFetch_completionHandler(const KRMConversationId& conversationId,
                                                                           bool forceFetch,
                                                                           ConversationHandler handler);

  // Makes the persons an answer names known before it is written (sync
  // queue; the handler answers there with the persons client's code).
  void primePersonsForSyncRecentConversationsResponse_completionHandler(
      const std::shared_ptr<CPBClientSyncRecentConversationsResponse>& response, CodeHandler handler);
  void primePersonsForSyncAllNewEventsResponse_completionHandler(
      const std::shared_ptr<CPBClientSyncAllNewEventsResponse>& response, CodeHandler handler);
  void primePersonsForGetConversationResponse_completionHandler(
      const std::shared_ptr<CPBClientGetConversationResponse>& response, CodeHandler handler);
  // Either of the two sync answers, as the history sync hands them over.
  void primePersonsForHistoryResponse_completionHandler(const std::shared_ptr<PBGeneratedMessage>& response,
                                                        CodeHandler handler);

  // Own read marks not yet on the server (sync queue): at most ten go out
  // per pass, and another pass follows 5 s after the answers while more
  // are left or a send failed in a way that may pass. The handler hears 0
  // or the first failure once every answer is in.
  void performLocalWatermarkSync();
  void performLocalWatermarkSync_completionHandler(CodeHandler handler);
  // The background task waiting to run the next pass, or null.
  std::shared_ptr<KRCBackgroundTask> localWatermarksSyncer() const;

  // The server's answer to the fetch of a page of events: written, with
  // where older events go on, then the page read again from the store.
  void applyFetchedEventPage(const ConversationRef& conversation, int32_t queryType, uint32_t maxResults,
                             int64_t start, int32_t code,
                             const std::shared_ptr<CPBClientGetConversationResponse>& response,
                             EventsHandler handler);
  void storeFetchedEventPage(const ConversationRef& conversation, int32_t queryType, uint32_t maxResults,
                             int64_t start, const std::shared_ptr<CPBClientConversationState>& state,
                             EventsHandler handler);

  // Pruning (sync queue): events past their expiry, then conversations
  // with nothing in them.
  void performBackgroundPruningStepWithServerTimestamp_completionHandler(int64_t serverTimestamp, CodeHandler handler);
  void performBackgroundEmptyConversationPruningStep();
  // Answers whether the conversation was pruned or filled from the server.
  void pruneIfEmptyConversation_completionHandler(const ConversationRef& conversation,
                                                  std::function<void(bool changed)> handler);
  int32_t pruneConversationRow(const ConversationRef& conversation);
  // Nothing but its paging markers in the store.
  bool isStillEmpty(const ConversationRef& conversation);

  // Pushed notifications about people in a conversation (sync queue).
  void processSetFocusNotification(const std::shared_ptr<CPBClientSetFocusNotification>& notification);
  void processSetTypingNotification(const std::shared_ptr<CPBClientSetTypingNotification>& notification);
  void processWatermarkNotification(const std::shared_ptr<CPBClientWatermarkNotification>& notification);

  // KRMLocalEventAnnouncer: what the send operations changed.
  void localEventChanged(KRMConversationRowId conversationRowId, KRMEventRowId eventRowId, bool metadataChanged) override;
  void localEventPruned(KRMConversationRowId conversationRowId, KRMEventRowId eventRowId) override;
  void localEventCreated(KRMConversationRowId conversationRowId, KRMEventRowId eventRowId) override;
  void conversationMetadataChanged(KRMConversationRowId conversationRowId) override;
  void conversationDeleting(KRMConversationRowId conversationRowId) override;
  void conversationDeleteDone(KRMConversationRowId conversationRowId) override;
  void conversationLeft(const KRMConversationsStore::ConversationRef& conversation) override;
  void conversationPruned(const KRMConversationsStore::ConversationRef& conversation) override;

  // KRMConversationsPushObserver: what a pushed update changed.
  void pushedConversation(KRMConversationRowId conversationRowId, bool isNew) override;
  void pushedEvent(KRMConversationRowId conversationRowId, KRMEventRowId eventRowId, bool isNew) override;
  void pushedConversationLeft(const KRMConversationsStore::ConversationRef& conversation) override;
  void pushedConversationLeaving(const KRMConversationId& conversationId) override;
  // The live call's people and start from a call event.
  void pushedTavloEvent(const KRMConversationId& conversationId,
                        const std::shared_ptr<CPBClientTavloEvent>& tavloEvent) override;
  // Keeps the live object of a conversation about to be deleted as left,
  // since the store's delete takes it out of the live objects' caches and
  // its observers are told only after the delete.
  void holdConversationLeaving(const KRMConversationId& conversationId);
  void pushedHistoryDeleted(KRMConversationRowId conversationRowId) override;
  // Checks conversations whose history was deleted elsewhere and prunes
  // those the server has nothing left of (sync queue).
  void pruneConversationsIfEmpty(const std::vector<KRMConversationId>& conversationIds);

 private:
  KRMConversationsSyncer() = default;
  int64_t serverTimestamp() const;
  ConversationRef liveConversationForRowId(KRMConversationRowId rowId, bool cacheOnly);
  // Applies a change that goes to the server as a local event: inserts the
  // event, then the store change shown at once.
  void applyLocalChange(const ConversationRef& conversation, const std::shared_ptr<KRPBLocalEvent>& proto,
                        int32_t eventType, bool showsAsEvent, const std::function<int32_t(KRMConversationRowId rowId)>& storeChange,
                        CodeHandler handler);
  void conversationsWritten(const std::vector<KRMConversationId>& conversationIds);
  using ParticipantRef = std::shared_ptr<KRMConversationParticipant>;
  // The participant behind a pushed notification, when it is someone else
  // in a conversation held in memory.
  ParticipantRef otherParticipantOfNotification(const std::shared_ptr<CPBClientConversationId>& conversationId,
                                                const std::shared_ptr<CPBClientParticipantId>& senderId,
                                                ConversationRef* outConversation);
  // The part of createConversationWithInvitedEntities after the persons
  // were stored.
  void createLocalConversation(const std::vector<KRMEntityRef>& entities, bool forceCreate,
                               ConversationHandler handler);
  // The server answered the invitations of a conversation: those it could
  // not add become a failed event shown in the conversation, and no one
  // stays pending. The store's code.
  int32_t recordInvitationAnswer(const ConversationRef& conversation,
                                 const std::vector<std::shared_ptr<CPBClientInviteeId>>& invitees,
                                 const std::shared_ptr<PBArray>& inviteeErrors);
  // The invitees a stored add-people event asks for.
  std::vector<std::shared_ptr<CPBClientInviteeId>> localInviteeIdsOfEventRow(KRMEventRowId eventRowId);
  void gateConversation(const KRMLocalEventRecord& row, HeaderHandler handler);
  void runLocalConversationSync(const ConversationRef& conversation, HeaderHandler handler);
  void raiseLeft(const KRMConversationsStore::ConversationRef& record);
  // The live object of a deleted record: the one held as leaving (taken
  // out of the holding), else whatever the live caches still have.
  ConversationRef takeLeaving(const KRMConversationsStore::ConversationRef& record);
  // Replaces the read-mark task (main queue): cancelled, and a new one set
  // when asked for and still online.
  void replaceLocalWatermarksTask(bool schedule);
  // After a read mark's own send failed: sets the 5 s pass when the failure
  // may be gone by then (busy, time-out, no network).
  void scheduleLocalWatermarksAfterFailure(int32_t code);
  void primePersons(const KRMPersonPriming& priming, CodeHandler handler);

  plat::AffinityChecker syncQueueChecker_;
  std::weak_ptr<KRMConversationsUserClientProtocol> userClient_;
  std::shared_ptr<KRMConversationsStore> conversationsStore_;
  std::shared_ptr<KRMDorvanChatClientProtocol> dorvanChatClient_;
  std::shared_ptr<KRMConversationsPersonsClient> personsClient_;
  std::shared_ptr<KRMConversationsVexoClient> vexoClient_;
  std::shared_ptr<KRMPhotosClient> photosClient_;
  std::shared_ptr<KRMConversationSyncInfo> conversationSyncInfo_;
  std::shared_ptr<KRMLiveConversations> live_;
  std::shared_ptr<KRMConversationsHistorySync> history_;
  std::shared_ptr<KRMLocalEventSendQueue> queue_;
  std::unique_ptr<KRMConversationsPushProcessor> push_;
  KRMPersonId selfPersonId_;
  std::function<int64_t()> serverTimestamp_;
  std::function<void(bool)> syncOngoing_;
  std::atomic<bool> isOnline_{false};
  std::atomic<bool> canFireObservers_{true};
  // Local conversations being created or merged, with everyone waiting.
  std::map<KRMConversationId, std::vector<HeaderHandler>> localConversationSyncs_;
  // Live objects of conversations being deleted as left (see
  // holdConversationLeaving).
  std::vector<ConversationRef> leaving_;
  // Set on the main queue, cancelled from whichever thread goes offline.
  mutable std::mutex watermarksTaskMutex_;
  std::shared_ptr<KRCBackgroundTask> localWatermarksSyncer_;
};
