// The per-account store of conversations and their events in the chat
// database: the schema, the paging markers, local and server conversations,
// read watermarks, pages of conversations and of events, the pruning
// deletes and the keep-alive set of the conversations used last.
//
// It hands out value records of its rows (the live conversation and event
// objects are built on top of these). A record looked up again while it is
// alive is the same record, reloaded in place.
//
// Every operation answers 0 or KRMConversationsStoreFailure (23): a
// statement that failed, or a row the operation needs that is not there.
// Values are always bound; no text of a caller reaches the SQL.
//
// Queue: the sync queue (thread affinity 3) only.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversationRecordCache.h"
#include "Model/Source/Implementation/Conversations/KRMLocalIds.h"
#include "Model/Source/Implementation/KRMModelIds.h"
#include "Model/Source/Implementation/Persistence/KRMAbstractStore.h"
#include "Platform/Foundation/Data.h"

class CPBClientInviteeError;
class KRMConversationsEntity;
class CPBClientInviteeId;
class KRMAbstractSqlStatement;
class KRMSqliteSingleStatement;
class KRMInsertSqliteStatement;
class KRMUpdateSqliteStatement;
class KRMDeleteSqliteStatement;
class KRMQuerySqliteStatement;
class KRMInsertOrUpdateSqliteStatement;
class KRMInsertOrUpdatePartiallyBoundSqliteStatement;

inline constexpr int32_t KRMConversationsStoreFailure = 23;
inline constexpr size_t KRMConversationsKeepAliveCapacity = 300;

inline constexpr int64_t KRMSortIdActiveCallBit = int64_t{1} << 62;
inline constexpr int64_t KRMSortIdLocalConversation = (int64_t{1} << 62) - 1;
inline constexpr int64_t KRMSortIdNewestMarker = INT64_MAX;
inline constexpr int64_t KRMSortIdOldestMarker = 0;
inline constexpr int64_t KRMEventSortIdPendingBit = int64_t{1} << 62;
inline constexpr int64_t KRMEventSortIdFailedBits = int64_t{3} << 61;

enum : int32_t {
  KRMConversationTypeNone = 0,
  KRMConversationTypeOneToOne = 1,
  KRMConversationTypeGroup = 2,
  KRMConversationTypeNewestMarker = 3,
  KRMConversationTypeOldestMarker = 4,
};
enum : int32_t {
  KRMEventStateFailedBeforeSend = 0,
  KRMEventStateFailed = 1,
  KRMEventStatePending = 101,
  KRMEventStateRetrying = 102,
  KRMEventStateMarker = 200,
  KRMEventStateServer = 201,
};
enum : int32_t { KRMEventTypeNewestMarker = 1001, KRMEventTypeOldestMarker = 1002 };

struct KRMParticipantWatermark {
  KRMPersonId personId;
  int64_t latestReadTimestamp = 0;
  bool operator==(const KRMParticipantWatermark&) const = default;
};

// One row of the conversation row view.
struct KRMConversationRecord {
  KRMConversationRowId rowId;
  KRMConversationId conversationId;
  int32_t conversationType = 0;
  std::optional<std::string> name;
  int32_t state = 0;
  int32_t group = 0;
  int64_t sortId = 0;
  std::optional<plat::Data> eventSyncState;  // KRPBConversationEventSyncState bytes
  int32_t otrStatus = 0;
  int32_t notificationLevel = 0;
  std::optional<KRMPersonId> inviterPersonId;
  std::vector<KRMPersonId> participantPersonIds;
  std::optional<plat::Data> localInviteeIds;  // KRPBClientInviteeIds bytes
  int64_t lastReadTimestamp = 0;
  std::optional<plat::Data> fallbackInfo;  // KRPBConversationFallbackInfoList bytes
  std::vector<KRMParticipantWatermark> participantWatermarks;
  bool isMarker() const {
    return conversationType == KRMConversationTypeNewestMarker || conversationType == KRMConversationTypeOldestMarker;
  }
};

// What a server conversation writes; an unset optional leaves the stored
// column as it is on update (NULL on insert).
struct KRMServerConversationValues {
  KRMConversationId conversationId;
  std::optional<uint64_t> clientGeneratedId;  // matches the "c:" row made on this device
  int32_t conversationType = 0;
  int32_t state = 101;
  int32_t group = 0;
  std::optional<std::string> name;
  std::optional<KRMPersonId> oneToOnePersonId;
  std::optional<int32_t> otrStatus;
  std::optional<KRMPersonId> inviterPersonId;
  std::optional<int32_t> notificationLevel;
  std::optional<int64_t> sortId;
  std::optional<int64_t> lastReadTimestamp;
  std::vector<KRMPersonId> participantPersonIds;
  std::vector<KRMParticipantWatermark> participantWatermarks;  // empty: keep the stored ones
  std::optional<plat::Data> fallbackInfo;  // KRPBConversationFallbackInfoList bytes; unset: keep the stored ones
};

// What a server event writes.
struct KRMServerEventValues {
  std::string eventId;
  std::optional<uint64_t> clientGeneratedId;  // the local row "e:<id>" this event confirms
  plat::Data eventData;                       // CPBClientEvent bytes
  int64_t timestamp = 0;
  int32_t eventType = 0;
  bool advancesSortTimestamp = false;
  int64_t expirationTimestamp = 0;
};

// One conversation of a sync answer with its events.
struct KRMConversationPage {
  KRMServerConversationValues conversation;
  std::vector<KRMServerEventValues> events;
};

// One row of the event row view.
struct KRMEventRecord {
  KRMEventRowId rowId;
  KRMConversationRowId conversationRowId;
  std::string eventId;
  std::optional<plat::Data> eventData;
  int64_t timestamp = 0;
  int64_t sortId = 0;
  int32_t state = 0;
  int32_t eventType = 0;
};

// One row of the local-events walk (states 101 and 102, oldest first).
struct KRMLocalEventRecord {
  KRMEventRecord event;
  KRMConversationId conversationId;
  int32_t conversationState = 0;
  int64_t lastRetryLocalTimestamp = 0;
  int64_t retryCount = 0;
};

struct KRMUnreadConversationState {
  KRMConversationId conversationId;
  int64_t latestReadTimestamp = 0;
  bool operator==(const KRMUnreadConversationState&) const = default;
};

bool KRMIsPreviewEventType(int32_t eventType);
bool KRMIsVisibleEvent(int32_t eventState, int32_t eventType);
// 2 failed local event on top, 1 waiting local event on top, else 0.
int32_t KRMEventsSyncStateForSortId(int64_t sortId);

// Told of every row a store operation changed, once the change is committed
// (a rolled-back write tells nothing). Sync queue.
class KRMConversationsStoreObserver {
 public:
  virtual ~KRMConversationsStoreObserver() = default;
  // A cached record was read again from its row.
  virtual void conversationsStore_reloadedConversation(const std::shared_ptr<KRMConversationRecord>&) {}
  virtual void conversationsStore_deletedConversation(KRMConversationRowId /*rowId*/,
                                                      const KRMConversationId& /*conversationId*/) {}
  // An existing event row was rewritten (a server echo, a send result, a
  // retry state).
  virtual void conversationsStore_changedEventRow(KRMConversationRowId /*conversationRowId*/,
                                                  KRMEventRowId /*eventRowId*/) {}
  virtual void conversationsStore_deletedEventRow(KRMConversationRowId /*conversationRowId*/,
                                                  KRMEventRowId /*eventRowId*/) {}
  // Both tables were emptied (the kept unsent events aside).
  virtual void conversationsStore_clearedAllData() {}
};

class KRMConversationsStore : public KRMAbstractStore {
 public:
  using ConversationRef = std::shared_ptr<KRMConversationRecord>;

  static std::shared_ptr<KRMConversationsStore> initWithSqliteDatabase(std::shared_ptr<KRMSqliteDatabase> database);
  ~KRMConversationsStore() override;

  bool initializeDataStoreFromVersion(uint32_t storedVersion) override;
  bool createDataStore() override;
  bool migrateDataStoreFromVersion(uint32_t storedVersion) override;
  void shutdownStore() override;

  // Empties both tables, except the events still to be sent or failed for
  // good, with their conversations and those conversations' markers, so a
  // resync never throws an unsent message away. Then re-inserts the
  // group markers.
  int32_t clearAllData();

  int32_t insertConversationMarkers();
  int32_t insertMarkerConversationOfType_conversationsGroup_outConversationRowId(int32_t type, int32_t group,
                                                                              KRMConversationRowId* outRowId);
  // A conversation not yet on the server, with the persons and circles it
  // invites (kept as invitee ids with the persons' names). One person alone
  // makes a one-to-one conversation; anything else a group.
  int32_t insertLocalConversationWithEntities_selfPersonId_forceCreate_outConversationRowId(
      const std::vector<std::shared_ptr<KRMConversationsEntity>>& entities, const KRMPersonId& selfPersonId,
      bool forceCreate, KRMConversationRowId* outRowId);
  int32_t insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(
      const KRMServerConversationValues& values, KRMConversationRowId* outRowId, bool* outIsNew);
  // A page of conversations with their events, stored wholly or not at all.
  int32_t importConversationPages(const std::vector<KRMConversationPage>& pages);

  int32_t updateConversationStateForConversationRowId_state(KRMConversationRowId rowId, int32_t state);
  int32_t updateConversationsGroupForConversationRowId_conversationsGroup(KRMConversationRowId rowId, int32_t group);
  int32_t updateConversationNameForConversationRowId_name(KRMConversationRowId rowId, const std::optional<std::string>& name);
  int32_t updateConversationNotificationLevelForConversationRowId_notificationLevel(KRMConversationRowId rowId, int32_t level);
  int32_t updateConversationOtrStatusForConversationRowId_otrStatus(KRMConversationRowId rowId, int32_t otrStatus);
  int32_t updateConversationEventSyncStateForConversationRowId_eventSyncState(KRMConversationRowId rowId,
                                                                           const std::optional<plat::Data>& state);
  // Moves the pending own watermark and the last-read time forward only.
  int32_t updateConversationSelfWatermarkTimestampForConversationRowId_selfWatermarkTimestamp(KRMConversationRowId rowId,
                                                                                           int64_t timestampMicros);
  int32_t resetConversationSelfWatermarkTimestampForConversationRowId(KRMConversationRowId rowId);
  // The people invited from this device that the server has not confirmed
  // yet. Adding keeps the stored order and appends only ids not there yet
  // (ids compare by their account, circle and chat ids); removing keeps the
  // others in order. A missing row is a failure. The cached record is
  // reloaded.
  int32_t addLocalInviteeIds_conversationRowId(const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
                                               KRMConversationRowId rowId);
  int32_t removeLocalInviteesIds_conversationRowId(const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
                                                   KRMConversationRowId rowId);
  // Settles invitations the server answered. The errors that name someone
  // become one failed add-people event (state 0, at the failed position of
  // `eventTimestamp`), whose row id is handed out (-1 when there is none);
  // then the invitees are no longer pending. All of it or none is written.
  int32_t processConversationInviteWithInviteeIds_inviteeErrors_conversationRowId_eventTimestamp_isOffTheRecord_outCreatedErrorEventRowId(
      const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
      const std::vector<std::shared_ptr<CPBClientInviteeError>>& inviteeErrors, KRMConversationRowId rowId,
      int64_t eventTimestamp, bool isOffTheRecord, KRMEventRowId* outErrorEventRowId);

  // (row id, conversation id, pending own watermark) of every pending one.
  int32_t queryPendingSelfWatermarks(std::vector<std::tuple<KRMConversationRowId, KRMConversationId, int64_t>>* outWatermarks);

  // Deletes the row with its events and participants in one step.
  int32_t deleteConversationByConversationRowId_outConversation(KRMConversationRowId rowId, ConversationRef* outConversation);
  // 0 also when no row had the id (the conversation was never stored).
  int32_t deleteConversationByConversationId_outConversation(const KRMConversationId& conversationId,
                                                             ConversationRef* outConversation);

  // A missing row id is a failure; a missing conversation id is not.
  int32_t conversationForRowId_cacheOnlyLookup_outConversation(KRMConversationRowId rowId, bool cacheOnly, ConversationRef* out);
  int32_t conversationForConversationId_cacheOnlyLookup_outConversation(const KRMConversationId& conversationId,
                                                                       bool cacheOnly, ConversationRef* out);
  int32_t oneToOneConversationRowIdFromPersonId_outConversationRowId(const KRMPersonId& personId,
                                                                     KRMConversationRowId* outRowId);
  // Always highest sort id first; the anchor's row is included; a page that
  // reaches the end of its group ends in that group's marker.
  int32_t queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(
      int64_t sortId, int32_t group, bool forwards, uint32_t maxResults, std::vector<ConversationRef>* out);
  int32_t queryEmptyConversationsWithMaxResults_outEmptyConversations(uint32_t maxResults,
                                                                      std::vector<ConversationRef>* out);
  // The active conversations read only up to a time before their latest
  // activity (the call bit of the sort id not counted).
  int32_t queryUnreadConversationStates(std::vector<KRMUnreadConversationState>* out);

  // Events.
  int32_t insertConversationMarkerEventsForConversationRowId(KRMConversationRowId conversationRowId);
  int32_t migrateEventsFromConversationRowId_toConversationRowId(KRMConversationRowId fromRowId,
                                                                 KRMConversationRowId toRowId);
  // A server event; one carrying the client-generated id of a local row of
  // this device turns that row into the server's event.
  int32_t insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
      const KRMServerEventValues& values, KRMConversationRowId conversationRowId, KRMEventRowId* outRowId,
      bool* outIsNew);
  int32_t insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
      const plat::Data& localEventData, KRMConversationRowId conversationRowId, int32_t state, int32_t type,
      int64_t timestampMicros, int64_t sortId, KRMEventRowId* outRowId, std::string* outEventId = nullptr);
  int32_t updateSyncedConversationEventForEventRowId_values(KRMEventRowId eventRowId, const KRMServerEventValues& values);
  int32_t updateLocalConversationEventSyncStateForEventRowId_timestamp_sortId_eventState_eventType_lastRetryLocalTimestamp_eventRetryCount(
      KRMEventRowId eventRowId, int64_t timestampMicros, int64_t sortId, int32_t state, int32_t type,
      int64_t lastRetryLocalTimestamp, int64_t retryCount);
  // Always highest sort id first; the anchor's row is included.
  int32_t queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(KRMConversationRowId conversationRowId,
                                                                                 bool forwards, int64_t sortId,
                                                                                 uint32_t maxResults,
                                                                                 std::vector<KRMEventRecord>* out);
  int32_t conversationEventForRowId_outEvent(KRMEventRowId eventRowId, std::optional<KRMEventRecord>* out);
  int32_t previewEventForConversationRowId_outEvent(KRMConversationRowId conversationRowId, std::optional<KRMEventRecord>* out);
  int32_t eventsSyncStateForConversationRowId_outEventsSyncState_outHighestSortIdEvent(
      KRMConversationRowId conversationRowId, int32_t* outState, std::optional<KRMEventRecord>* outEvent);
  // (event row id, conversation row id) of the events an expiry at
  // `timestamp` removes.
  int32_t queryExpiredEventsWithExpirationTimestamp(int64_t timestampMicros,
                                                    std::vector<std::pair<KRMEventRowId, KRMConversationRowId>>* out);
  int32_t deleteEventsForConversationRowId_beforeTimestamp(KRMConversationRowId conversationRowId, int64_t timestampMicros);
  int32_t deleteEventsBeforeTimestamp(int64_t timestampMicros);
  int32_t deleteEventByEventRowId(KRMEventRowId eventRowId);
  int32_t queryLocalEvents(std::vector<KRMLocalEventRecord>* out);

  // Files the record under its row id and conversation id and makes it the
  // most recently used of the keep-alive set.
  void updateCacheForConversation(const ConversationRef& conversation);
  size_t keepAliveCount() const { return recordCache_.keepAliveCount(); }

  void setStoreObserver(std::weak_ptr<KRMConversationsStoreObserver> observer) { storeObserver_ = std::move(observer); }

 private:
  explicit KRMConversationsStore(std::shared_ptr<KRMSqliteDatabase> database);
  bool prepareStatements();
  // Runs `body` under a savepoint: a failure undoes everything it wrote.
  template <class Body>
  int32_t inSavepoint(Body&& body);
  // The import's body, inside its savepoint.
  int32_t importPagesInSavepoint(const std::vector<KRMConversationPage>& pages);
  int32_t readConversationRow(const std::shared_ptr<KRMQuerySqliteStatement>& query, ConversationRef* out);
  int32_t reloadConversation(const ConversationRef& conversation);
  ConversationRef conversationFromRow(const KRMQuerySqliteStatement& query) const;
  void dropFromCaches(const ConversationRef& conversation);
  // updateCacheForConversation without the row cache: the conversation-id
  // cache and the keep-alive set.
  void keepConversation(const ConversationRef& conversation);
  std::string freshHexId();
  int32_t writeLocalInviteeIds(KRMConversationRowId rowId, const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds);
  int32_t updateByRowId(const std::shared_ptr<KRMUpdateSqliteStatement>& statement, int64_t rowId,
                        const std::function<void(KRMUpdateSqliteStatement&)>& bind, bool reload);

  // Changes made inside a savepoint wait for its outermost release.
  void notifyObserver(std::function<void(KRMConversationsStoreObserver&)> change);
  void noteReloaded(const ConversationRef& conversation);
  void noteEventRowChanged(KRMEventRowId eventRowId);

  std::weak_ptr<KRMConversationsStoreObserver> storeObserver_;
  int savepointDepth_ = 0;
  // Levels at this depth and deeper join the one below them (0: none do).
  int joinedFromDepth_ = 0;
  std::vector<std::function<void(KRMConversationsStoreObserver&)>> pendingChanges_;
  std::vector<ConversationRef> reloadedInSavepoint_;
  std::mt19937_64 random_;
  // The records by row id and conversation id, and the keep-alive set (the
  // base's caches are not used for them).
  KRMConversationRecordCache recordCache_{KRMConversationsKeepAliveCapacity};
  std::vector<std::shared_ptr<KRMAbstractSqlStatement>> statements_;  // for shut-down
  struct Statements;
  std::unique_ptr<Statements> sql_;
};
