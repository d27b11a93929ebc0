// The live conversation and event objects of one account, over the rows of
// its conversations store: one conversation object per row and one event
// object per event row while anyone holds them, the 300 conversations used
// last kept alive, and every object following its row. The store tells this
// object of each row it changed (after the change is committed), so a write
// through the store, whoever makes it, reaches the objects: a reloaded row
// refreshes its conversation, a server echo that replaces a local event
// turns the same event object into the server's event.
//
// Queue: the sync queue (affinity 3) only. It keeps the syncer weakly (the
// syncer owns it); shutdown() lets the kept-alive objects go.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Common/Source/KRCWeakMutableDictionary.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

class KRMLiveConversations : public KRMConversationsStoreObserver,
                             public std::enable_shared_from_this<KRMLiveConversations> {
 public:
  using ConversationRef = KRMConversation::Ref;

  static std::shared_ptr<KRMLiveConversations> initWithStore_userClient_personsClient_vexoClient_conversationsSyncer(
      std::shared_ptr<KRMConversationsStore> store, std::weak_ptr<KRMConversationsUserClientProtocol> userClient,
      std::shared_ptr<KRMConversationsPersonsClient> personsClient,
      std::shared_ptr<KRMConversationsVexoClient> vexoClient,
      std::weak_ptr<KRMConversationsSyncerProtocol> conversationsSyncer);
  ~KRMLiveConversations() override;

  const std::shared_ptr<KRMConversationsStore>& store() const { return store_; }
  // For the images of chat photos; conversations made from then on get it.
  void setPhotosClient(std::shared_ptr<KRMPhotosClient> photosClient) { photosClient_ = std::move(photosClient); }

  // Conversations. The answers follow the store's (0 or 23); a lookup of a
  // cached object refreshes it from its row first.
  int32_t conversationForRowId_cacheOnlyLookup_outConversation(KRMConversationRowId rowId, bool cacheOnly, ConversationRef* out);
  int32_t conversationForConversationId_cacheOnlyLookup_outConversation(const KRMConversationId& conversationId,
                                                                       bool cacheOnly, ConversationRef* out);
  // Highest sort id first; a page that reaches the end of its group ends in
  // the group's marker conversation.
  int32_t queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(
      int64_t sortId, int32_t group, bool forwards, uint32_t maxResults, std::vector<ConversationRef>* out);
  int32_t queryEmptyConversationsWithMaxResults_outEmptyConversations(uint32_t maxResults,
                                                                      std::vector<ConversationRef>* out);
  // The object of a record the store handed out (cached, or made now).
  ConversationRef conversationForRecord(const KRMConversationsStore::ConversationRef& record);

  // Events of a conversation, highest sort id first, markers included.
  int32_t queryEventsForConversation_forwards_fromSortId_maxResults_outEvents(const ConversationRef& conversation,
                                                                            bool forwards, int64_t sortId,
                                                                            uint32_t maxResults,
                                                                            std::vector<KRMEventRef>* out);
  int32_t conversationEventForRowId_forConversation_outEvent(KRMEventRowId eventRowId, const ConversationRef& conversation,
                                                             KRMEventRef* out);
  int32_t previewEventForConversation_outEvent(const ConversationRef& conversation, KRMEventRef* out);
  int32_t eventsSyncStateForConversation_outEventsSyncState_outHighestSortIdEvent(const ConversationRef& conversation,
                                                                               int32_t* outState, KRMEventRef* out);
  // The object of an event record of `conversation` (cached, or made now).
  KRMEventRef eventForRecord(const KRMEventRecord& record, const ConversationRef& conversation);
  // The live conversations with events that expire at `timestamp`, and
  // their live event objects for those rows.
  int32_t queryCachedExpiredConversationEventsWithExpirationTimestamp_outConversations_outEvents(
      int64_t timestampMicros, std::vector<ConversationRef>* outConversations, std::vector<KRMEventRef>* outEvents);
  // Reads the row, preview and highest event again into the object.
  int32_t updateCachedConversationData(const ConversationRef& conversation);

  size_t keepAliveCount() const { return keepAliveOrder_.size(); }
  // Lets every kept object go and stops following the store.
  void shutdown();

  // From the store.
  void conversationsStore_reloadedConversation(const KRMConversationsStore::ConversationRef& record) override;
  void conversationsStore_deletedConversation(KRMConversationRowId rowId,
                                              const KRMConversationId& conversationId) override;
  void conversationsStore_changedEventRow(KRMConversationRowId conversationRowId, KRMEventRowId eventRowId) override;
  void conversationsStore_deletedEventRow(KRMConversationRowId conversationRowId, KRMEventRowId eventRowId) override;
  void conversationsStore_clearedAllData() override;

 private:
  KRMLiveConversations() = default;
  ConversationRef makeConversation(const KRMConversationRecord& record);
  void fileConversation(const ConversationRef& conversation);
  void dropConversation(const ConversationRef& conversation);
  ConversationRef cachedConversationForRowId(KRMConversationRowId rowId) const;
  void refreshFromRecord(const ConversationRef& conversation, const KRMConversationRecord& record);

  std::shared_ptr<KRMConversationsStore> store_;
  std::weak_ptr<KRMConversationsUserClientProtocol> userClient_;
  std::shared_ptr<KRMConversationsPersonsClient> personsClient_;
  std::shared_ptr<KRMConversationsVexoClient> vexoClient_;
  std::shared_ptr<KRMPhotosClient> photosClient_;
  std::weak_ptr<KRMConversationsSyncerProtocol> conversationsSyncer_;
  std::shared_ptr<KRCWeakMutableDictionary<KRMConversationRowId, KRMConversation>> conversationsByRowId_;
  std::shared_ptr<KRCWeakMutableDictionary<KRMConversationId, KRMConversation>> conversationsById_;
  std::list<ConversationRef> keepAliveOrder_;
  std::unordered_map<const KRMConversation*, std::list<ConversationRef>::iterator> keepAliveIndex_;
  // Refreshes started by this object, so the store's echo of them is skipped.
  int refreshing_ = 0;
};
