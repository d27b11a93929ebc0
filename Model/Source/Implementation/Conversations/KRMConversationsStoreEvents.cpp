// The conversations store's event rows: server and local events, their
// updates, pages and single lookups, deletes and the local-events walk.
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

#include <algorithm>
#include <chrono>

#include "Model/Source/Implementation/Conversations/KRMConversationsStoreInternals.h"

using namespace krm_conversations_store;

namespace {

// Reads an event from columns 0 to 7 by position. Each query that feeds it, whether for pages,
// single lookups or local events, must select those eight columns in this order; extra columns
// have to follow them, as in queryLocalEvents. A null event id becomes an empty string.
KRMEventRecord eventFromRow(const KRMQuerySqliteStatement& query) {
  KRMEventRecord event;
  event.rowId = KRMEventRowId(query.int64FromColumn(0));
  event.eventId = query.stringFromColumn(1).value_or("");
  event.eventData = query.blobFromColumn(2);
  event.timestamp = query.int64FromColumn(3);
  event.sortId = query.int64FromColumn(4);
  event.state = query.intFromColumn(5);
  event.eventType = query.intFromColumn(6);
  event.conversationRowId = KRMConversationRowId(query.int64FromColumn(7));
  return event;
}

}  // namespace

// Events.

int32_t KRMConversationsStore::migrateEventsFromConversationRowId_toConversationRowId(KRMConversationRowId fromRowId,
                                                                                     KRMConversationRowId toRowId) {
  // The source conversation's marker events are deleted before the rest is moved, since the target
  // has a pair of its own and would otherwise end up with two. Both steps share a savepoint, so a
  // failed move brings the markers back.
  return inSavepoint([&]() -> int32_t {
    {
      KRMSqlStatementUsage usage(sql_->deleteMarkerEvents);
      sql_->deleteMarkerEvents->bindInt64_toColumn(fromRowId.value(), 0);
      if (!sql_->deleteMarkerEvents->delete_()) return kFail;
    }
    KRMSqlStatementUsage usage(sql_->moveEvents);
    // The target is bound first and the source second. Swapping them would move events the wrong
    // way.
    sql_->moveEvents->bindInt64_toColumn(toRowId.value(), 0);
    sql_->moveEvents->bindInt64_toColumn(fromRowId.value(), 1);
    return sql_->moveEvents->update() ? kOk : kFail;
  });
}

int32_t KRMConversationsStore::insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
    const KRMServerEventValues& values, KRMConversationRowId conversationRowId, KRMEventRowId* outRowId,
    bool* outIsNew) {
  *outRowId = KRMEventRowId();
  *outIsNew = false;
  auto& statement = sql_->insertOrUpdateEvent;
  if (!statement) return kFail;
  const int32_t type = values.eventType;
  KRMSqlStatementUsage usage(statement);
  statement->bindInt64_toColumn(conversationRowId.value(), 0);
  statement->bindString_toColumn(values.eventId, 1);
  if (values.clientGeneratedId) {
    // This is the same conversion that names a locally inserted event, so the server's copy of an
    // event sent from here arrives with the id its local row was given.
    statement->bindString_toColumn(KRMLocalEventIdFromClientGeneratedId(*values.clientGeneratedId), 2);
  }
  statement->bindBlob_toColumn(values.eventData, 3);
  statement->bindInt64_toColumn(values.timestamp, 4);
  statement->bindInt64_toColumn(values.timestamp, 5);
  // Both conditions must hold for the flag to be set: an event of a preview type that does not
  // advance the sort timestamp is bound as 0. The update by row id further down looks at the type
  // alone.
  statement->bindBool_toColumn(values.advancesSortTimestamp && KRMIsPreviewEventType(type) ? 1 : 0, 6);
  statement->bindInt_toColumn(KRMEventStateServer, 7);
  statement->bindInt_toColumn(type, 8);
  statement->bindInt64_toColumn(values.expirationTimestamp, 9);
  statement->bindBool_toColumn(KRMIsVisibleEvent(KRMEventStateServer, type) ? 1 : 0, 10);
  *outRowId = KRMEventRowId(statement->insertOrUpdate());
  *outIsNew = statement->wasInsert();
  if (outRowId->isNone()) return kFail;
  // An update is an echo of a row we hold (often our own local event).
  if (!*outIsNew) {
    // Row ids are captured by value, so the notice does not depend on the caller's out parameter.
    // For a new row nothing is announced here, and the caller learns of it through outIsNew.
    notifyObserver([conversationRowId, rowId = *outRowId](KRMConversationsStoreObserver& o) {
      o.conversationsStore_changedEventRow(conversationRowId, rowId);
    });
  }
  return kOk;
}

int32_t KRMConversationsStore::
    insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
        const plat::Data& localEventData, KRMConversationRowId conversationRowId, int32_t state, int32_t type,
        int64_t timestampMicros, int64_t sortId, KRMEventRowId* outRowId, std::string* outEventId) {
  *outRowId = KRMEventRowId();
  auto& statement = sql_->insertLocalEvent;
  if (!statement) return kFail;
  // The id is made from a random number, in the form the server upsert later rebuilds from the
  // client generated id.
  const std::string eventId = KRMLocalEventIdFromClientGeneratedId(random_());
  // This is the wall clock at insertion in microseconds, bound last and kept apart from
  // timestampMicros, which the caller chooses and may set to another time.
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  KRMSqlStatementUsage usage(statement);
  statement->bindInt64_toColumn(conversationRowId.value(), 0);
  statement->bindString_toColumn(eventId, 1);
  statement->bindBlob_toColumn(localEventData, 2);
  statement->bindInt64_toColumn(timestampMicros, 3);
  statement->bindInt64_toColumn(sortId, 4);
  statement->bindBool_toColumn(KRMIsPreviewEventType(type) ? 1 : 0, 5);
  statement->bindInt_toColumn(state, 6);
  statement->bindInt_toColumn(type, 7);
  statement->bindInt64_toColumn(0, 8);
  statement->bindBool_toColumn(KRMIsVisibleEvent(state, type) ? 1 : 0, 9);
  statement->bindInt64_toColumn(now, 10);
  *outRowId = KRMEventRowId(statement->insert());
  if (outRowId->isNone()) return kFail;
  // The event id is optional for callers, so null is accepted here, whereas the row id pointer is
  // required.
  if (outEventId) *outEventId = eventId;
  return kOk;
}

int32_t KRMConversationsStore::updateSyncedConversationEventForEventRowId_values(KRMEventRowId eventRowId,
                                                                                const KRMServerEventValues& values) {
  const int32_t type = values.eventType;
  // Overwrites a known row with the server's values, addressing it by row id instead of matching
  // on event ids as the upsert does. The state becomes the server state, and visibility is worked
  // out for that state.
  const int32_t code = updateByRowId(sql_->updateSyncedEvent, eventRowId.value(), [&](KRMUpdateSqliteStatement& s) {
    s.bindString_toColumn(values.eventId, 0);
    s.bindBlob_toColumn(values.eventData, 1);
    s.bindInt64_toColumn(values.timestamp, 2);
    s.bindInt64_toColumn(values.timestamp, 3);
    s.bindBool_toColumn(KRMIsPreviewEventType(type) ? 1 : 0, 4);
    s.bindInt_toColumn(KRMEventStateServer, 5);
    s.bindInt_toColumn(type, 6);
    s.bindInt64_toColumn(values.expirationTimestamp, 7);
    s.bindBool_toColumn(KRMIsVisibleEvent(KRMEventStateServer, type) ? 1 : 0, 8);
    s.bindInt64_toColumn(eventRowId.value(), 9);
  }, false);
  // The observer is told once the update has succeeded, so it can read the new values back.
  if (code == kOk) noteEventRowChanged(eventRowId);
  return code;
}

int32_t KRMConversationsStore::
    updateLocalConversationEventSyncStateForEventRowId_timestamp_sortId_eventState_eventType_lastRetryLocalTimestamp_eventRetryCount(
        KRMEventRowId eventRowId, int64_t timestampMicros, int64_t sortId, int32_t state, int32_t type,
        int64_t lastRetryLocalTimestamp, int64_t retryCount) {
  const int32_t code = updateByRowId(sql_->updateLocalEventState, eventRowId.value(), [&](KRMUpdateSqliteStatement& s) {
    s.bindInt64_toColumn(timestampMicros, 0);
    s.bindInt64_toColumn(sortId, 1);
    // The type itself is not written by this update. It serves to work out the preview and
    // visibility flags, and visibility has to be computed again because it depends on the state
    // being set.
    s.bindBool_toColumn(KRMIsPreviewEventType(type) ? 1 : 0, 2);
    s.bindInt_toColumn(state, 3);
    s.bindBool_toColumn(KRMIsVisibleEvent(state, type) ? 1 : 0, 4);
    s.bindInt64_toColumn(lastRetryLocalTimestamp, 5);
    s.bindInt64_toColumn(retryCount, 6);
    s.bindInt64_toColumn(eventRowId.value(), 7);
  }, false);
  if (code == kOk) noteEventRowChanged(eventRowId);
  return code;
}

int32_t KRMConversationsStore::queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(
    KRMConversationRowId conversationRowId, bool forwards, int64_t sortId, uint32_t maxResults,
    std::vector<KRMEventRecord>* out) {
  out->clear();
  auto& query = forwards ? sql_->eventsForward : sql_->eventsBackward;
  if (!query) return kFail;
  KRMSqlStatementUsage usage(query);
  query->bindInt64_toColumn(conversationRowId.value(), 0);
  query->bindInt64_toColumn(sortId, 1);
  query->bindInt64_toColumn(maxResults, 2);
  while (query->next()) out->push_back(eventFromRow(*query));
  // A failed step discards the rows already read, so callers get a whole page or an empty vector,
  // not a page that is silently short.
  if (query->lastStepFailed()) {
    out->clear();
    return kFail;
  }
  // Forward pages alone are turned round, so rows stepped through as 5, 6, 7 are returned as 7, 6,
  // 5. Backward pages keep the order of their query.
  if (forwards) std::reverse(out->begin(), out->end());
  return kOk;
}

namespace {
// Fetches at most one event by a single integer key. Finding no row is a success with an empty
// result, and kFail is kept for a missing statement or a failed step, so callers must check both
// the code and the optional.
int32_t singleEvent(const std::shared_ptr<KRMQuerySqliteStatement>& query, int64_t key,
                    std::optional<KRMEventRecord>* out) {
  out->reset();
  if (!query) return kFail;
  KRMSqlStatementUsage usage(query);
  query->bindInt64_toColumn(key, 0);
  if (query->next()) *out = eventFromRow(*query);
  return query->lastStepFailed() ? kFail : kOk;
}
}  // namespace

int32_t KRMConversationsStore::conversationEventForRowId_outEvent(KRMEventRowId eventRowId,
                                                                 std::optional<KRMEventRecord>* out) {
  const int32_t code = singleEvent(sql_->eventByRowId, eventRowId.value(), out);
  if (code != kOk) return code;
  // A missing event is turned into a failure here. The preview lookup below passes it on as
  // success with an empty result.
  return *out ? kOk : kFail;
}

int32_t KRMConversationsStore::previewEventForConversationRowId_outEvent(KRMConversationRowId conversationRowId,
                                                                        std::optional<KRMEventRecord>* out) {
  return singleEvent(sql_->previewEvent, conversationRowId.value(), out);
}

int32_t KRMConversationsStore::eventsSyncStateForConversationRowId_outEventsSyncState_outHighestSortIdEvent(
    KRMConversationRowId conversationRowId, int32_t* outState, std::optional<KRMEventRecord>* outEvent) {
  *outState = 0;
  const int32_t code = singleEvent(sql_->highestSortIdEvent, conversationRowId.value(), outEvent);
  // The state is derived from the sort id of the highest event. It stays 0 when the conversation
  // has no such event or the query fails, and the returned code separates those two cases.
  if (code == kOk && *outEvent) *outState = KRMEventsSyncStateForSortId((*outEvent)->sortId);
  return code;
}

int32_t KRMConversationsStore::deleteEventByEventRowId(KRMEventRowId eventRowId) {
  auto& statement = sql_->deleteEventByRowId;
  if (!statement) return kFail;
  std::optional<KRMEventRecord> event;
  // The event is read before it is deleted because the notice needs its conversation row id.
  // Without a live observer the read is skipped. A failed read stops the delete, but an event that
  // is simply absent does not: the delete still runs and no notice is sent.
  if (storeObserver_.lock() && singleEvent(sql_->eventByRowId, eventRowId.value(), &event) != kOk) return kFail;
  {
    KRMSqlStatementUsage usage(statement);
    statement->bindInt64_toColumn(eventRowId.value(), 0);
    if (!statement->delete_()) return kFail;
  }
  if (event) {
    notifyObserver([conversationRowId = event->conversationRowId, eventRowId](KRMConversationsStoreObserver& o) {
      o.conversationsStore_deletedEventRow(conversationRowId, eventRowId);
    });
  }
  return kOk;
}

void KRMConversationsStore::noteEventRowChanged(KRMEventRowId eventRowId) {
  // With nobody listening, the lookup below would be wasted work.
  if (!storeObserver_.lock()) return;
  std::optional<KRMEventRecord> event;
  // A failed lookup drops the notice quietly, since the update it reports has already succeeded
  // and its result code should stand.
  if (conversationEventForRowId_outEvent(eventRowId, &event) != kOk || !event) return;
  notifyObserver([conversationRowId = event->conversationRowId, eventRowId](KRMConversationsStoreObserver& o) {
    o.conversationsStore_changedEventRow(conversationRowId, eventRowId);
  });
}

int32_t KRMConversationsStore::queryLocalEvents(std::vector<KRMLocalEventRecord>* out) {
  out->clear();
  auto& query = sql_->localEvents;
  if (!query) return kFail;
  KRMSqlStatementUsage usage(query);
  while (query->next()) {
    KRMLocalEventRecord record;
    record.event = eventFromRow(*query);
    // Columns 8 to 11 follow the eight that eventFromRow reads, so adding a column to the shared
    // event layout means shifting these as well.
    record.conversationId = KRMConversationId(query->stringFromColumn(8).value_or(""));
    record.conversationState = query->intFromColumn(9);
    record.lastRetryLocalTimestamp = query->int64FromColumn(10);
    record.retryCount = query->int64FromColumn(11);
    out->push_back(std::move(record));
  }
  // As with event pages, a failure part way through empties the list, so a caller cannot mistake a
  // partial walk for all of the local events.
  if (query->lastStepFailed()) {
    out->clear();
    return kFail;
  }
  return kOk;
}
