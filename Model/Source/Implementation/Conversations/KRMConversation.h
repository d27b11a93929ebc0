// A conversation of the account, in the shape the screens use: its ids,
// kind, state and list, names, people, levels, preview, call and unread
// flags, and every user action on it. The object only fronts others: its
// values come from its store row and each action is handed to the syncer;
// no SQL or network request starts here.
//
// Threads: each value is kept twice. The sync* side lives on the sync
// queue (affinity 3) with row readings, actions, the participant map and
// the event caches; the public side lives on the main queue, which the
// screens use for calls and reads. A change lands on the sync side first
// and reaches the public side by a post to the main queue, so both see
// changes in one order. Observers and completions hear on the callback
// queue; the focus and typing timers belong to the main queue.
//
// Only the live conversations (KRMLiveConversations) make these, one per
// row for as long as anyone holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/Source/KRCWeakMutableDictionary.h"
#include "Common/Source/KRMObservable.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationLiveTavlo.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsSyncerProtocol.h"
#include "Model/Source/Implementation/KRMQueryCompletion.h"
#include "Platform/Dispatch/Completion.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Date.h"

class KRCAsyncRequest;
class KRCBackgroundTask;
class KRMChatEventContent;
class KRMPhotosClient;
class KRPBClientInviteeIds;

enum : int32_t {
  KRMConversationStateLocalToMatch = 1,
  KRMConversationStateLocalToCreate = 2,
  KRMConversationStateAcceptedLocally = 3,
  KRMConversationStateActive = 101,
  KRMConversationStateInvited = 201,
  KRMConversationStateLeftLocally = 301,
  KRMConversationStateDeclinedLocally = 302,
  KRMConversationStateDeletedLocally = 303,
};
enum : int32_t {
  KRMConversationsGroupInbox = 0,
  KRMConversationsGroupArchive = 1,
  KRMConversationsGroupHighAffinityInvites = 2,
  KRMConversationsGroupOtherInvites = 3,
};
enum : int32_t { KRMNotificationLevelQuiet = 0, KRMNotificationLevelRing = 1, KRMNotificationLevelDing = 2 };
enum : int32_t { KRMOtrStatusOnTheRecord = 0, KRMOtrStatusOffTheRecord = 1 };
enum : int32_t { KRMEventsSyncStateNone = 0, KRMEventsSyncStatePending = 1, KRMEventsSyncStateFailed = 2 };
enum : int32_t {
  KRMEventQueryTypeOlder = 0,
  KRMEventQueryTypeOlderStoreOnly = 1,
  KRMEventQueryTypeOlderAlsoServer = 2,
  KRMEventQueryTypeNewerStoreOnly = 3,
};
inline constexpr int32_t KRMPerformanceOperationQueryEvents = 4;
inline constexpr double KRMFocusStateTimeoutSeconds = 120.0;
inline constexpr double KRMFocusStateRefreshSeconds = 60.0;
inline constexpr double KRMTypingStatePauseSeconds = 5.0;

class KRMConversation;

class KRMConversationObserver : public virtual KRMObserver {
 public:
  using ConversationRef = std::shared_ptr<KRMConversation>;
  using ParticipantRef = std::shared_ptr<KRMConversationParticipant>;
  virtual void conversationWasLeft(const ConversationRef&) {}
  virtual void conversationWasPruned(const ConversationRef&) {}
  virtual void conversationChangedMetadata(const ConversationRef&) {}
  virtual void conversationMerged(const ConversationRef&) {}
  virtual void conversation_receivedFocusState_forParticipant(const ConversationRef&, int32_t, const ParticipantRef&) {}
  virtual void conversation_receivedTypingState_forParticipant(const ConversationRef&, int32_t, const ParticipantRef&) {}
  virtual void conversation_receivedNewEvent(const ConversationRef&, const KRMEventRef&) {}
  virtual void conversation_eventChanged(const ConversationRef&, const KRMEventRef&) {}
  virtual void conversation_eventWasPruned(const ConversationRef&, const KRMEventRef&) {}
};

class KRMConversation : public KRMObservable {
 public:
  using Ref = std::shared_ptr<KRMConversation>;
  using ParticipantRef = std::shared_ptr<KRMConversationParticipant>;
  using CodeHandler = plat::Completion<>;
  // A query may answer twice (1, then the final code); lost before its
  // final answer it answers the generic failure.
  using EventsHandler = KRMQueryCompletion<std::vector<KRMEventRef>>;
  using EventHandler = plat::Completion<KRMEventRef>;

  // Rows of type 1 or 2 (sync queue). A failed person look-up leaves the
  // object with its row id, type and self participant until a refresh.
  static Ref initWithUserClient_personsClient_vexoClient_conversationsSyncer_viewQuery(
      std::weak_ptr<KRMConversationsUserClientProtocol> userClient,
      std::shared_ptr<KRMConversationsPersonsClient> personsClient,
      std::shared_ptr<KRMConversationsVexoClient> vexoClient,
      std::shared_ptr<KRMConversationsSyncerProtocol> conversationsSyncer, const KRMConversationRecord& viewQuery);
  // The per-group marker rows (types 3 and 4): ids, type, state, group and
  // sort id only.
  static Ref initMarkerConversationWithUserClient_viewQuery_conversationType(
      std::weak_ptr<KRMConversationsUserClientProtocol> userClient, const KRMConversationRecord& viewQuery,
      int32_t conversationType);
  ~KRMConversation() override;

  // Main queue.
  std::shared_ptr<KRMConversationsUserClientProtocol> userClient() const { return userClient_.lock(); }
  int32_t conversationType() const { return conversationType_; }
  const KRMPersonRef& inviter() const { return inviter_; }
  const ParticipantRef& selfParticipant() const { return selfParticipant_; }
  const std::string& name() const { return name_; }
  const std::string& displayName() const { return displayName_; }
  int32_t conversationState() const { return conversationState_; }
  int32_t conversationsGroup() const { return conversationsGroup_; }
  int32_t eventsSyncState() const { return eventsSyncState_; }
  bool hasActiveTavlo() const { return hasActiveTavlo_; }
  // The live call of the conversation while someone holds it (the call
  // model sets it when it makes one; the syncer feeds it). Any thread.
  void setLiveTavlo(const std::weak_ptr<KRMConversationLiveTavlo>& liveTavlo);
  std::shared_ptr<KRMConversationLiveTavlo> syncLiveTavlo() const;
  bool hasUnreadEvents() const;
  Ref mergedConversation() const;
  int32_t notificationLevel() const { return notificationLevel_; }
  int64_t sortId() const { return sortId_; }
  const plat::Date& lastUpdatedTimestamp() const { return lastUpdatedTimestamp_; }
  const KRMEventRef& previewEvent() const { return previewEvent_; }
  const KRMEventRef& highestSortIdEvent() const { return highestSortIdEvent_; }
  int32_t otrStatus() const { return otrStatus_; }
  const std::vector<KRMEntityRef>& invitedEntities() const { return invitedEntities_; }
  const std::vector<ParticipantRef>& participants() const { return participants_; }
  std::vector<KRMPersonRef> participantPersons() const;
  std::vector<ParticipantRef> blockedParticipants() const;
  const KRMConversationId& conversationId() const { return conversationId_; }
  std::string contextualNameForPerson_preferFirstName(const KRMPersonRef& person, bool preferFirstName) const;

  // Operations (main queue). Each answers on the callback queue unless the
  // request was cancelled; a query may answer twice (1, then the final code).
  std::shared_ptr<KRCAsyncRequest> openConversationWithCompletionHandler(CodeHandler handler);
  std::shared_ptr<KRCAsyncRequest> closeConversationWithCompletionHandler(CodeHandler handler);
  std::shared_ptr<KRCAsyncRequest> archiveConversationWithCompletionHandler(CodeHandler handler);
  std::shared_ptr<KRCAsyncRequest> unarchiveConversationWithCompletionHandler(CodeHandler handler);
  std::shared_ptr<KRCAsyncRequest> setOtrStatus_completionHandler(int32_t otrStatus, CodeHandler handler);
  std::shared_ptr<KRCAsyncRequest> setNotificationLevel_completionHandler(int32_t level, CodeHandler handler);
  std::shared_ptr<KRCAsyncRequest> replyToInvitation_completionHandler(int32_t reply, CodeHandler handler);
  std::shared_ptr<KRCAsyncRequest> renameConversation_completionHandler(const std::string& name,
                                                                        CodeHandler handler);
  std::shared_ptr<KRCAsyncRequest> deleteConversationWithCompletionHandler(CodeHandler handler);
  std::shared_ptr<KRCAsyncRequest> leaveConversationWithCompletionHandler(CodeHandler handler);
  std::shared_ptr<KRCAsyncRequest> inviteEntities_completionHandler(const std::vector<KRMEntityRef>& entities,
                                                                    CodeHandler handler);
  std::shared_ptr<KRCAsyncRequest> block_completionHandler(bool block, CodeHandler handler);
  std::shared_ptr<KRCAsyncRequest> setFocusState_completionHandler(int32_t focusState, CodeHandler handler);
  std::shared_ptr<KRCAsyncRequest> setTypingState_completionHandler(int32_t typingState, CodeHandler handler);
  std::shared_ptr<KRCAsyncRequest> queryEventsWithAnchorEvent_queryType_maxResults_completionHandler(
      const KRMEventRef& anchorEvent, int32_t queryType, uint32_t maxResults, EventsHandler handler);
  std::shared_ptr<KRCAsyncRequest> sendChatEventContent_completionHandler(
      const std::shared_ptr<KRMChatEventContent>& content, EventHandler handler);
  std::shared_ptr<KRCAsyncRequest> resendErroredEvent_completionHandler(const KRMEventRef& event,
                                                                        CodeHandler handler);
  std::shared_ptr<KRCAsyncRequest> removeLocalEvent_completionHandler(const KRMEventRef& event, CodeHandler handler);
  std::shared_ptr<KRCAsyncRequest> markConversationReadWithCompletionHandler(CodeHandler handler);

  // Sync queue: readers for the store and the syncer.
  KRMConversationRowId syncRowId() const { return syncRowId_; }
  const KRMConversationId& syncConversationId() const { return syncConversationId_; }
  int64_t syncSortId() const { return syncSortId_; }
  int32_t syncConversationState() const { return syncConversationState_; }
  const std::string& syncName() const { return syncName_; }
  const std::vector<ParticipantRef>& syncParticipants() const { return syncParticipants_; }
  const std::vector<KRMEntityRef>& syncInvitedEntities() const { return syncInvitedEntities_; }
  bool syncIsFullySyncedBackwards() const { return syncIsFullySyncedBackwards_; }
  int64_t syncLastUpdatedTimestamp() const { return syncLastUpdatedTimestamp_; }
  const ParticipantRef& syncSelfParticipant() const { return selfParticipant_; }
  int32_t syncOtrStatus() const { return syncOtrStatus_; }
  const std::optional<plat::Data>& syncEventsStorageContinuationToken() const {
    return syncEventsStorageContinuationToken_;
  }
  bool isMarkerConversation() const {
    return conversationType_ == KRMConversationTypeNewestMarker || conversationType_ == KRMConversationTypeOldestMarker;
  }
  void setSyncCurrentTypingState(int32_t typingState) { syncCurrentTypingState_ = typingState; }
  void setSyncCurrentFocusState(int32_t focusState) { syncCurrentFocusState_ = focusState; }

  // Sync queue: the store's refreshes.
  void setInitialPreviewEvent_highestSortIdEvent_eventsSyncState(KRMEventRef previewEvent,
                                                                 KRMEventRef highestSortIdEvent,
                                                                 int32_t eventsSyncState);
  void updateWithViewQuery_previewEvent_highestSortIdEvent_eventsSyncState(const KRMConversationRecord& viewQuery,
                                                                           KRMEventRef previewEvent,
                                                                           KRMEventRef highestSortIdEvent,
                                                                           int32_t eventsSyncState);
  void updatePreviewEvent_highestSortIdEvent_eventsSyncState(KRMEventRef previewEvent,
                                                             KRMEventRef highestSortIdEvent,
                                                             int32_t eventsSyncState);
  // Any queue; the merged conversation is read back from the sync queue.
  void updateMergedConversation(const Ref& mergedConversation);
  // The merged conversation when there is one, else this one.
  Ref currentConversation();

  // Sync queue: participants and events.
  ParticipantRef conversationParticipantFromCacheForPersonId(const KRMPersonId& personId) const;
  // Asks the persons client (partials allowed) when the map has none, and
  // adds a participant that has never read.
  ParticipantRef conversationParticipantForPersonId(const KRMPersonId& personId);
  std::string syncContextualNameForPerson_preferFirstName(const KRMPersonRef& person, bool preferFirstName) const;
  void eventCacheUpdateForConversationEvent(const KRMEventRef& event);
  // Drops the entries of an event whose row is gone.
  void eventCacheRemoveConversationEvent(const KRMEventRef& event);
  KRMEventRef eventCacheReadForRowId(KRMEventRowId rowId) const;
  KRMEventRef eventCacheReadForEventId(const std::string& eventId) const;
  void updateBroadcastSelfFocusStateAndQueryOthersState(bool queryOthersState);
  void updateAndBroadcastSelfTypingState();

  // Sync queue: observations (nothing while the syncer forbids them).
  void raiseObservationConversationLeft();
  void raiseObservationConversationWasPruned();
  void raiseObservationMetadataChanged();
  void raiseObservationMerged();
  void raiseObservationReceivedFocusState_forParticipant(int32_t focusState, const ParticipantRef& participant);
  void raiseObservationReceivedTypingState_forParticipant(int32_t typingState, const ParticipantRef& participant);
  void raiseObservationReceivedNewEvent(const KRMEventRef& event);
  void raiseObservationEventChanged(const KRMEventRef& event);
  void raiseObservationEventWasPruned(const KRMEventRef& event);

  const std::shared_ptr<KRMConversationsPersonsClient>& personsClient() const { return personsClient_; }
  const std::shared_ptr<KRMConversationsVexoClient>& vexoClient() const { return vexoClient_; }
  const std::shared_ptr<KRMConversationsSyncerProtocol>& conversationsSyncer() const { return conversationsSyncer_; }
  // Fetches the images of the photos in its chat events; set before the
  // first event is made.
  const std::shared_ptr<KRMPhotosClient>& photosClient() const { return photosClient_; }
  void setPhotosClient(std::shared_ptr<KRMPhotosClient> photosClient) { photosClient_ = std::move(photosClient); }

  std::string debugIdentity() const;
  std::string description() const;

  // The store's record of the row, kept while the object lives so that the
  // store goes on reloading it (sync queue).
  void holdStoreRecord(std::shared_ptr<const void> record) { storeRecord_ = std::move(record); }

 private:
  KRMConversation() = default;
  Ref self() { return std::static_pointer_cast<KRMConversation>(shared_from_this()); }
  struct RowReading;
  // False when the person look-up failed: nothing was changed then.
  bool readRow(const KRMConversationRecord& row, bool atCreation);
  std::string computeDisplayName() const;
  bool canFireObservers() const;
  template <class Block>
  void dispatchToConversationObservers(Block block);
  // Runs `work` on the sync queue with the conversation the operation acts
  // on, and answers `handler` through the request's reply path; a reply
  // the work loses answers the generic failure.
  std::shared_ptr<KRCAsyncRequest> runOperation(int32_t requestType, bool onCurrent,
                                                std::function<void(const Ref& target, CodeHandler reply)> work,
                                                CodeHandler handler);
  void cancelFocusTask();
  void cancelTypingTask();

  std::weak_ptr<KRMConversationsUserClientProtocol> userClient_;
  std::shared_ptr<KRMConversationsPersonsClient> personsClient_;
  std::shared_ptr<KRMConversationsVexoClient> vexoClient_;
  std::shared_ptr<KRMConversationsSyncerProtocol> conversationsSyncer_;  // sync
  std::shared_ptr<KRMPhotosClient> photosClient_;
  ParticipantRef selfParticipant_;
  int32_t conversationType_ = 0;
  KRMConversationRowId syncRowId_;
  KRMPersonRef inviter_;

  KRMConversationId conversationId_, syncConversationId_;
  int64_t sortId_ = 0, syncSortId_ = 0;
  std::string name_, syncName_;
  std::string displayName_;
  int32_t conversationState_ = 0, syncConversationState_ = 0;
  int32_t conversationsGroup_ = 0;
  int32_t eventsSyncState_ = 0;
  bool hasActiveTavlo_ = false;
  int32_t notificationLevel_ = 0;
  plat::Date lastUpdatedTimestamp_;
  int64_t syncLastUpdatedTimestamp_ = 0;
  std::vector<ParticipantRef> participants_, syncParticipants_;
  KRMEventRef previewEvent_, highestSortIdEvent_;
  std::vector<KRMEntityRef> invitedEntities_, syncInvitedEntities_;
  int32_t otrStatus_ = 0, syncOtrStatus_ = 0;
  // Set on the main queue, read on the sync queue.
  mutable std::mutex liveTavloLock_;
  std::weak_ptr<KRMConversationLiveTavlo> liveTavlo_;
  // Written on the main queue and read on the sync queue.
  mutable std::mutex mergedLock_;
  Ref mergedConversation_;
  std::unordered_map<KRMPersonId, std::string> fallbackNamesPersonIdMap_, syncFallbackNamesPersonIdMap_;
  bool syncIsFullySyncedBackwards_ = false;
  std::optional<plat::Data> syncEventsStorageContinuationToken_;
  std::unordered_map<KRMPersonId, ParticipantRef> syncConversationParticipantsPersonIdMap_;
  std::shared_ptr<KRCWeakMutableDictionary<KRMEventRowId, KRMConversationEvent>> syncEventCacheRowId_;
  std::shared_ptr<KRCWeakMutableDictionary<std::string, KRMConversationEvent>> syncEventCacheEventId_;
  int32_t syncCurrentFocusState_ = KRMFocusStateNotFocused;
  std::shared_ptr<KRCBackgroundTask> focusBackgroundTask_;  // main
  int32_t syncCurrentTypingState_ = KRMTypingStateNotTyping;
  std::shared_ptr<KRCBackgroundTask> typingBackgroundTask_;  // main
  std::shared_ptr<const void> storeRecord_;
};

std::vector<int64_t> KRMSortIdsForConversations(const std::vector<KRMConversation::Ref>& conversations);
// The row's local invitee ids; none when the blob is missing or undecodable.
std::shared_ptr<KRPBClientInviteeIds> KRMInviteeIdsFromRow(const KRMConversationRecord& row);
