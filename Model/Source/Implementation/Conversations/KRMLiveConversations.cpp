/*
 * Keeps one live object for each stored conversation row, so that callers asking for the same row
 * share the same object while anything holds it. Two weak tables, by row id and by conversation
 * id, find the objects, and a bounded keep-alive list holds the recently filed ones strongly. A
 * lookup tries the tables, then reads the store and builds an object from the record. In the other
 * direction the store reports its changes through the conversationsStore_ methods, which refresh
 * or unfile the objects already live. The tables belong to the sync queue, so the work here has to
 * run there.
 */
#include "Model/Source/Implementation/Conversations/KRMLiveConversations.h"

#include <algorithm>
#include <unordered_set>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

namespace {
constexpr int32_t kOk = 0;
// Also answered when the store reports success but has no row where one was required.
constexpr int32_t kFail = KRMConversationsStoreFailure;
}  // namespace

std::shared_ptr<KRMLiveConversations>
KRMLiveConversations::initWithStore_userClient_personsClient_vexoClient_conversationsSyncer(
    std::shared_ptr<KRMConversationsStore> store, std::weak_ptr<KRMConversationsUserClientProtocol> userClient,
    std::shared_ptr<KRMConversationsPersonsClient> personsClient,
    std::shared_ptr<KRMConversationsVexoClient> vexoClient,
    std::weak_ptr<KRMConversationsSyncerProtocol> conversationsSyncer) {
  std::shared_ptr<KRMLiveConversations> live(new KRMLiveConversations());
  live->store_ = std::move(store);
  live->userClient_ = std::move(userClient);
  live->personsClient_ = std::move(personsClient);
  live->vexoClient_ = std::move(vexoClient);
  live->conversationsSyncer_ = std::move(conversationsSyncer);
  // Weak values: filing an object here does not keep it alive, only the keep-alive list and
  // outside holders do. An entry whose object has died reads as null.
  live->conversationsByRowId_ =
      KRCWeakMutableDictionary<KRMConversationRowId, KRMConversation>::dictionaryWithThreadAffinity(KRCThreadAffinitySync);
  live->conversationsById_ =
      KRCWeakMutableDictionary<KRMConversationId, KRMConversation>::dictionaryWithThreadAffinity(KRCThreadAffinitySync);
  // Registered last, because the store's callbacks go straight to the tables created above.
  if (live->store_) live->store_->setStoreObserver(live);
  return live;
}

KRMLiveConversations::~KRMLiveConversations() = default;

// Stops the store's callbacks and lets go of the strong references. The weak tables stay, so a
// conversation still held elsewhere can still be found.
void KRMLiveConversations::shutdown() {
  if (store_) store_->setStoreObserver({});
  keepAliveIndex_.clear();
  keepAliveOrder_.clear();
}

// Conversation objects.

KRMLiveConversations::ConversationRef KRMLiveConversations::cachedConversationForRowId(KRMConversationRowId rowId) const {
  return conversationsByRowId_->objectForKey(rowId);
}

// Callers look in the table first, since this builds a second object for a row that already has
// one. The results of the two event reads are not checked: when one fails its event stays null,
// and the conversation starts without it.
KRMLiveConversations::ConversationRef KRMLiveConversations::makeConversation(const KRMConversationRecord& record) {
  // A marker carries no events and gets no entry by conversation id or in the keep-alive list, so
  // it lives only as long as its holder.
  if (record.isMarker()) {
    auto marker = KRMConversation::initMarkerConversationWithUserClient_viewQuery_conversationType(
        userClient_, record, record.conversationType);
    conversationsByRowId_->setObject_forKey(marker, record.rowId);
    return marker;
  }
  auto conversation = KRMConversation::initWithUserClient_personsClient_vexoClient_conversationsSyncer_viewQuery(
      userClient_, personsClient_, vexoClient_, conversationsSyncer_.lock(), record);
  conversation->setPhotosClient(photosClient_);
  KRMEventRef preview;
  KRMEventRef highest;
  int32_t syncState = 0;
  previewEventForConversation_outEvent(conversation, &preview);
  eventsSyncStateForConversation_outEventsSyncState_outHighestSortIdEvent(conversation, &syncState, &highest);
  conversation->setInitialPreviewEvent_highestSortIdEvent_eventsSyncState(preview, highest, syncState);
  // Filed only once its first events are set, so no lookup finds it half filled.
  fileConversation(conversation);
  return conversation;
}

// Also the "recently used" touch: filing an object again moves it to the back of the keep-alive
// list. With a capacity of 3 and A, B, C held, filing A gives B, C, A, and filing D then pushes
// out B.
void KRMLiveConversations::fileConversation(const ConversationRef& conversation) {
  conversationsByRowId_->setObject_forKey(conversation, conversation->syncRowId());
  if (conversation->isMarkerConversation()) return;
  // A row whose first reading failed has no id yet: found by row id only.
  if (!conversation->syncConversationId().empty()) {
    conversationsById_->setObject_forKey(conversation, conversation->syncConversationId());
  }
  // The old entry goes before room is made. Otherwise filing an object already in a full list
  // would push out another one for nothing.
  if (auto found = keepAliveIndex_.find(conversation.get()); found != keepAliveIndex_.end()) {
    keepAliveOrder_.erase(found->second);
    keepAliveIndex_.erase(found);
  }
  while (keepAliveOrder_.size() >= KRMConversationsKeepAliveCapacity) {
    // The index is keyed by raw pointer, so its entry goes while the list still holds the object.
    // After the pop the object may be gone and its address used again. If others hold it, the
    // tables still find it.
    keepAliveIndex_.erase(keepAliveOrder_.front().get());
    keepAliveOrder_.pop_front();
  }
  keepAliveOrder_.push_back(conversation);
  // The stored position lets a later filing or drop unlink the entry without searching the list.
  keepAliveIndex_[conversation.get()] = std::prev(keepAliveOrder_.end());
}

// Unfiles the object without ending it: whoever holds it keeps it. Each table entry is removed
// only if it still points to this very object, so another one filed since under the same id stays.
void KRMLiveConversations::dropConversation(const ConversationRef& conversation) {
  if (conversationsByRowId_->objectForKey(conversation->syncRowId()) == conversation) {
    conversationsByRowId_->removeObjectForKey(conversation->syncRowId());
  }
  if (conversationsById_->objectForKey(conversation->syncConversationId()) == conversation) {
    conversationsById_->removeObjectForKey(conversation->syncConversationId());
  }
  if (auto found = keepAliveIndex_.find(conversation.get()); found != keepAliveIndex_.end()) {
    keepAliveOrder_.erase(found->second);
    keepAliveIndex_.erase(found);
  }
}

void KRMLiveConversations::refreshFromRecord(const ConversationRef& conversation, const KRMConversationRecord& record) {
  if (conversation->isMarkerConversation()) return;
  // Taken as a copy before the update, which may replace the id; the old key is needed afterwards
  // to remove the stale entry.
  const KRMConversationId oldId = conversation->syncConversationId();
  KRMEventRef preview;
  KRMEventRef highest;
  int32_t syncState = 0;
  previewEventForConversation_outEvent(conversation, &preview);
  eventsSyncStateForConversation_outEventsSyncState_outHighestSortIdEvent(conversation, &syncState, &highest);
  conversation->updateWithViewQuery_previewEvent_highestSortIdEvent_eventsSyncState(record, preview, highest,
                                                                                    syncState);
  // A local conversation that got its server id is found under the new one.
  if (oldId != conversation->syncConversationId() && conversationsById_->objectForKey(oldId) == conversation) {
    conversationsById_->removeObjectForKey(oldId);
  }
  // Files it under its present id, which also covers a conversation whose id was empty until now,
  // and renews its place in the keep-alive list.
  fileConversation(conversation);
}

KRMLiveConversations::ConversationRef KRMLiveConversations::conversationForRecord(
    const KRMConversationsStore::ConversationRef& record) {
  if (!record) return nullptr;
  // A live object is handed the record but not refreshed from it here; callers that need current
  // values go through updateCachedConversationData.
  if (auto cached = cachedConversationForRowId(record->rowId)) {
    cached->holdStoreRecord(record);
    return cached;
  }
  auto conversation = makeConversation(*record);
  conversation->holdStoreRecord(record);
  return conversation;
}

// Reads the row again and brings the object up to date. On failure the object keeps its old values
// and stays filed; dropping it is left to the caller.
int32_t KRMLiveConversations::updateCachedConversationData(const ConversationRef& conversation) {
  if (!conversation) return kFail;
  KRMConversationsStore::ConversationRef record;
  // While this count is above zero, conversationsStore_reloadedConversation ignores reloads, so
  // one caused by this read does not refresh the object a second time. A count rather than a flag
  // stays right if reads nest.
  ++refreshing_;
  const int32_t code =
      store_->conversationForRowId_cacheOnlyLookup_outConversation(conversation->syncRowId(), false, &record);
  --refreshing_;
  if (code != kOk || !record) return code != kOk ? code : kFail;
  conversation->holdStoreRecord(record);
  refreshFromRecord(conversation, *record);
  return kOk;
}

int32_t KRMLiveConversations::conversationForRowId_cacheOnlyLookup_outConversation(KRMConversationRowId rowId,
                                                                                  bool cacheOnly, ConversationRef* out) {
  out->reset();
  if (auto cached = cachedConversationForRowId(rowId)) {
    updateCachedConversationData(cached);  // a stale object is still the object
    *out = cached;
    return kOk;
  }
  // With cacheOnly the answer is success and a null out, so the caller must test out as well as
  // the code. The flag only prevents building an object: a live one was already refreshed from the
  // store above.
  if (cacheOnly) return kOk;
  KRMConversationsStore::ConversationRef record;
  ++refreshing_;
  const int32_t code = store_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &record);
  --refreshing_;
  if (code != kOk) return code;
  *out = conversationForRecord(record);
  // A missing row is a failure here, while the lookup by conversation id answers success with a
  // null out.
  return *out ? kOk : kFail;
}

int32_t KRMLiveConversations::conversationForConversationId_cacheOnlyLookup_outConversation(
    const KRMConversationId& conversationId, bool cacheOnly, ConversationRef* out) {
  out->reset();
  if (auto cached = conversationsById_->objectForKey(conversationId)) {
    updateCachedConversationData(cached);
    *out = cached;
    return kOk;
  }
  if (cacheOnly) return kOk;
  KRMConversationsStore::ConversationRef record;
  ++refreshing_;
  const int32_t code =
      store_->conversationForConversationId_cacheOnlyLookup_outConversation(conversationId, false, &record);
  --refreshing_;
  // The record then leads to the object by row id, so one not yet filed under this conversation id
  // is found instead of being built twice.
  if (code != kOk || !record) return code;
  *out = conversationForRecord(record);
  return kOk;
}

int32_t KRMLiveConversations::queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(
    int64_t sortId, int32_t group, bool forwards, uint32_t maxResults, std::vector<ConversationRef>* out) {
  out->clear();
  std::vector<KRMConversationsStore::ConversationRef> records;
  const int32_t code = store_->queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(
      sortId, group, forwards, maxResults, &records);
  if (code != kOk) return code;
  out->reserve(records.size());
  for (const auto& record : records) {
    auto conversation = conversationForRecord(record);
    // Being listed counts as use, so the last conversations of the page end up newest in the
    // keep-alive list. A page larger than the capacity is still complete, because out holds its
    // own references. Markers already have their row entry from makeConversation.
    if (!conversation->isMarkerConversation()) fileConversation(conversation);
    out->push_back(std::move(conversation));
  }
  return kOk;
}

int32_t KRMLiveConversations::queryEmptyConversationsWithMaxResults_outEmptyConversations(
    uint32_t maxResults, std::vector<ConversationRef>* out) {
  out->clear();
  std::vector<KRMConversationsStore::ConversationRef> records;
  const int32_t code = store_->queryEmptyConversationsWithMaxResults_outEmptyConversations(maxResults, &records);
  if (code != kOk) return code;
  // Unlike the sorted query, this does not renew the keep-alive place of conversations that were
  // already live.
  for (const auto& record : records) out->push_back(conversationForRecord(record));
  return kOk;
}

// Event objects.

KRMEventRef KRMLiveConversations::eventForRecord(const KRMEventRecord& record, const ConversationRef& conversation) {
  if (!conversation) return nullptr;
  // A cached object stands for its row only while it carries the row's id:
  // a deleted row's number can come back for another event.
  if (auto cached = conversation->eventCacheReadForRowId(record.rowId); cached && cached->syncEventId() == record.eventId) {
    // Returned as it is, even if the record holds a newer state; such changes reach the object
    // through conversationsStore_changedEventRow.
    return cached;
  }
  return KRMConversationEventFromEventRecord(record, conversation, personsClient_.get(), vexoClient_.get());
}

int32_t KRMLiveConversations::queryEventsForConversation_forwards_fromSortId_maxResults_outEvents(
    const ConversationRef& conversation, bool forwards, int64_t sortId, uint32_t maxResults,
    std::vector<KRMEventRef>* out) {
  out->clear();
  if (!conversation) return kFail;
  std::vector<KRMEventRecord> records;
  const int32_t code = store_->queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(
      conversation->syncRowId(), forwards, sortId, maxResults, &records);
  if (code != kOk) return code;
  out->reserve(records.size());
  for (const auto& record : records) out->push_back(eventForRecord(record, conversation));
  return kOk;
}

int32_t KRMLiveConversations::conversationEventForRowId_forConversation_outEvent(KRMEventRowId eventRowId,
                                                                                const ConversationRef& conversation,
                                                                                KRMEventRef* out) {
  out->reset();
  if (!conversation) return kFail;
  std::optional<KRMEventRecord> record;
  const int32_t code = store_->conversationEventForRowId_outEvent(eventRowId, &record);
  if (code != kOk) return code;
  *out = eventForRecord(*record, conversation);
  return kOk;
}

int32_t KRMLiveConversations::previewEventForConversation_outEvent(const ConversationRef& conversation,
                                                                   KRMEventRef* out) {
  out->reset();
  std::optional<KRMEventRecord> record;
  const int32_t code = store_->previewEventForConversationRowId_outEvent(conversation->syncRowId(), &record);
  if (code != kOk) return code;
  // No record is a success with a null out: the conversation has no preview event.
  if (record) *out = eventForRecord(*record, conversation);
  return kOk;
}

int32_t KRMLiveConversations::eventsSyncStateForConversation_outEventsSyncState_outHighestSortIdEvent(
    const ConversationRef& conversation, int32_t* outState, KRMEventRef* out) {
  out->reset();
  *outState = 0;
  std::optional<KRMEventRecord> record;
  const int32_t code = store_->eventsSyncStateForConversationRowId_outEventsSyncState_outHighestSortIdEvent(
      conversation->syncRowId(), outState, &record);
  if (code != kOk) return code;
  if (record) *out = eventForRecord(*record, conversation);
  return kOk;
}

// Reports only what is live and reads no missing object in. Take event rows 11 and 12 of
// conversation 5 and row 13 of conversation 9, with 9 not live and 12 not cached: the answer is
// conversation 5 and event 11. The two lists are not parallel, and a conversation can be listed
// without any event.
int32_t KRMLiveConversations::queryCachedExpiredConversationEventsWithExpirationTimestamp_outConversations_outEvents(
    int64_t timestampMicros, std::vector<ConversationRef>* outConversations, std::vector<KRMEventRef>* outEvents) {
  outConversations->clear();
  outEvents->clear();
  std::vector<std::pair<KRMEventRowId, KRMConversationRowId>> rows;
  const int32_t code = store_->queryExpiredEventsWithExpirationTimestamp(timestampMicros, &rows);
  if (code != kOk) return code;
  // Raw pointers are enough to spot repeats, since outConversations holds each object listed here.
  std::unordered_set<const KRMConversation*> seen;
  for (const auto& [eventRowId, conversationRowId] : rows) {
    auto conversation = cachedConversationForRowId(conversationRowId);
    if (!conversation) continue;
    if (seen.insert(conversation.get()).second) outConversations->push_back(conversation);
    if (auto event = conversation->eventCacheReadForRowId(eventRowId)) outEvents->push_back(event);
  }
  return kOk;
}

// What the store changed.

void KRMLiveConversations::conversationsStore_reloadedConversation(
    const KRMConversationsStore::ConversationRef& record) {
  if (refreshing_ > 0 || !record) return;
  // A row without a live object needs nothing, as the next lookup reads it fresh.
  if (auto conversation = cachedConversationForRowId(record->rowId)) refreshFromRecord(conversation, *record);
}

// The conversation id is tried only when no live object is filed under the row id.
void KRMLiveConversations::conversationsStore_deletedConversation(KRMConversationRowId rowId,
                                                                  const KRMConversationId& conversationId) {
  if (auto conversation = cachedConversationForRowId(rowId)) {
    dropConversation(conversation);
  } else if (auto byId = conversationsById_->objectForKey(conversationId)) {
    dropConversation(byId);
  }
}

void KRMLiveConversations::conversationsStore_changedEventRow(KRMConversationRowId conversationRowId,
                                                              KRMEventRowId eventRowId) {
  auto conversation = cachedConversationForRowId(conversationRowId);
  if (!conversation) return;
  auto event = conversation->eventCacheReadForRowId(eventRowId);
  if (!event) return;
  std::optional<KRMEventRecord> record;
  // If the row cannot be read, the cached event stays as it was and nobody is told.
  if (store_->conversationEventForRowId_outEvent(eventRowId, &record) != kOk || !record) return;
  // A row written again as it stands (a fetched page brings back the
  // events the store holds) is no change to tell: the screens answer a
  // change by asking for the page again.
  const bool changed = record->state != event->syncEventState() || record->timestamp != event->syncTimestamp() ||
                       record->sortId != event->syncSortId() || record->eventId != event->syncEventId();
  // The same object becomes what the row now says: a local event turns
  // into the server's, under the server's id.
  conversation->eventCacheRemoveConversationEvent(event);
  // The event is out of the cache while its values change and goes back once they agree. For
  // example, an unsent event with sort id 100 whose row now has the server's id and sort id 250
  // stays one object, and its observers are told once.
  event->updateEventState_timestamp_sortId(record->state, record->timestamp, record->sortId);
  // The row data is parsed only when needed: for a new id, or for a server event, whose
  // off-the-record status may differ under the same id. An event not in the server state that
  // keeps its id skips this.
  if (record->eventId != event->syncEventId() || record->state == KRMEventStateServer) {
    std::shared_ptr<CPBClientEvent> server;
    std::shared_ptr<KRPBLocalEvent> local;
    KRMParseEventRowData(*record, &server, &local);
    event->updateEventId_offTheRecordStatus(
        record->eventId, server ? KRMOtrStatusOfClientEvent(server) : KRMOtrStatusOfLocalEvent(local));
  }
  // Done even when nothing changed, because the removal above was unconditional.
  conversation->eventCacheUpdateForConversationEvent(event);
  // The screens show the new state (a message sent, a send failed): they
  // are told after the state reached the main queue.
  if (changed) event->raiseObservationEventChanged();
}

void KRMLiveConversations::conversationsStore_deletedEventRow(KRMConversationRowId conversationRowId,
                                                              KRMEventRowId eventRowId) {
  auto conversation = cachedConversationForRowId(conversationRowId);
  if (!conversation) return;
  // Only the cache entry goes; holders keep the object, and no observation is raised here.
  if (auto event = conversation->eventCacheReadForRowId(eventRowId)) {
    conversation->eventCacheRemoveConversationEvent(event);
  }
}

void KRMLiveConversations::conversationsStore_clearedAllData() {
  // The rows of unsent events survive a wipe: their objects stay theirs.
  // Every other object has lost its row.
  for (const auto& conversation : conversationsByRowId_->allValues()) {
    // Markers are made again under new ids.
    if (conversation->isMarkerConversation() || updateCachedConversationData(conversation) != kOk) {
      // A marker is dropped without reading the store. For the others, a missing row counts as a
      // failure and so drops the object, while a surviving row has just refreshed and refiled it.
      dropConversation(conversation);
    }
  }
}
