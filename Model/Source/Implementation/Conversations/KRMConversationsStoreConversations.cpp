// The conversations store's writes of conversation rows: the group and
// event markers, local and server conversations, their column updates,
// the deletes and the wipe.
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStoreInternals.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

using namespace krm_conversations_store;

namespace {

// Packs the ids into a single list message in the order given and returns its serialized bytes. An
// empty vector still yields a valid list with no participants, and the caller binds that result
// whether or not it holds anyone.
plat::Data participantsBlob(const std::vector<KRMPersonId>& personIds) {
  auto list = KRPBConversationParticipantsList::message();
  for (const auto& personId : personIds) {
    auto participant = KRPBConversationParticipant::message();
    participant->setPersonId(personId.value());
    list->participantArray()->addObject(participant);
  }
  return list->data();
}

// Works like participantsBlob, but each entry pairs a person with a read timestamp. The signed
// timestamp is cast to unsigned for the message, so it is expected to be zero or above: a value of
// -1 would be stored as the largest 64-bit number. The caller leaves the result unbound when there
// are no watermarks.
plat::Data watermarksBlob(const std::vector<KRMParticipantWatermark>& watermarks) {
  auto list = KRPBConversationParticipantWatermarkList::message();
  for (const auto& watermark : watermarks) {
    auto entry = KRPBConversationParticipantWatermark::message();
    entry->setPersonId(watermark.personId.value());
    entry->setLatestReadTimestamp(static_cast<uint64_t>(watermark.latestReadTimestamp));
    list->participantWatermarkArray()->addObject(entry);
  }
  return list->data();
}

}  // namespace

// Markers.

int32_t KRMConversationsStore::insertConversationMarkers() {
  // Each pair is a marker type followed by a conversations group, so both types are written for
  // each of the groups 0 to 3.
  const std::pair<int32_t, int32_t> markers[] = {{4, 0}, {4, 1}, {4, 2}, {4, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3}};
  for (const auto& [type, group] : markers) {
    KRMConversationRowId rowId;
    const int32_t code = insertMarkerConversationOfType_conversationsGroup_outConversationRowId(type, group, &rowId);
    // The first failure ends the loop, and markers inserted before it are not undone here. A
    // caller that needs all or nothing must open a savepoint around the call, as clearAllData
    // does.
    if (code != kOk) return code;
  }
  return kOk;
}

// Writes one marker row and hands back its row id, which stays none if the insert gives no row.
// Any type other than the oldest marker is treated as the newest one, so callers must pass one of
// the two marker types.
int32_t KRMConversationsStore::insertMarkerConversationOfType_conversationsGroup_outConversationRowId(
    int32_t type, int32_t group, KRMConversationRowId* outRowId) {
  *outRowId = KRMConversationRowId();
  auto& statement = sql_->insertMarkerConversation;
  if (!statement) return kFail;
  const bool oldest = type == KRMConversationTypeOldestMarker;
  KRMSqlStatementUsage usage(statement);
  // The number is fixed by group and kind instead of being left to the database: group 0 gives 1
  // for the oldest marker and 2 for the newest, and group 3 gives 7 and 8. No two markers collide
  // as long as the factor stays 2 and the offsets stay 1 and 2.
  statement->bindInt64_toColumn(2 * group + (oldest ? 1 : 2), 0);
  // The hex part is fresh on each call, so this text differs between runs even for the same group
  // and kind. Code that needs to recognise a marker has to go by its type, group or fixed number.
  const std::string id = std::string("m:") + (oldest ? "OldestConv" : "NewestConv") + freshHexId();
  statement->bindString_toColumn(id, 1);
  statement->bindInt64_toColumn(oldest ? KRMSortIdOldestMarker : KRMSortIdNewestMarker, 2);
  statement->bindInt_toColumn(type, 3);
  statement->bindInt_toColumn(0, 4);
  statement->bindInt_toColumn(group, 5);
  *outRowId = KRMConversationRowId(statement->insertIfNotPresent());
  return outRowId->isNone() ? kFail : kOk;
}

// Gives one conversation its newest and oldest marker events. Both conversation insert paths call
// this inside the savepoint that created the row, so a failure here takes the conversation row
// away again and no conversation is left without its markers.
int32_t KRMConversationsStore::insertConversationMarkerEventsForConversationRowId(KRMConversationRowId conversationRowId) {
  auto& statement = sql_->insertMarkerEvent;
  if (!statement) return kFail;
  for (const int32_t type : {KRMEventTypeNewestMarker, KRMEventTypeOldestMarker}) {
    const bool newest = type == KRMEventTypeNewestMarker;
    // The same sentinel is bound at two positions below, 2 and 3, so a marker's two position
    // values agree.
    const int64_t position = newest ? KRMSortIdNewestMarker : KRMSortIdOldestMarker;
    // The usage object lives for one pass of the loop, which lets the shared statement be taken up
    // afresh for the second marker.
    KRMSqlStatementUsage usage(statement);
    statement->bindInt64_toColumn(conversationRowId.value(), 0);
    statement->bindString_toColumn(std::string("me:") + (newest ? "NewestEvent" : "OldestEvent") + freshHexId(), 1);
    statement->bindInt64_toColumn(position, 2);
    statement->bindInt64_toColumn(position, 3);
    statement->bindInt_toColumn(0, 4);
    statement->bindInt_toColumn(type, 5);
    statement->bindInt_toColumn(KRMEventStateMarker, 6);
    statement->bindInt64_toColumn(0, 7);
    statement->bindInt_toColumn(1, 8);
    // The raw insert reports failure as -1. The conversation inserts wrap the result in a row id
    // and test isNone instead.
    if (statement->insert() == -1) return kFail;
  }
  return kOk;
}

// Conversations.

int32_t KRMConversationsStore::insertLocalConversationWithEntities_selfPersonId_forceCreate_outConversationRowId(
    const std::vector<KRMEntityRef>& entities, const KRMPersonId& selfPersonId, bool forceCreate, KRMConversationRowId* outRowId) {
  *outRowId = KRMConversationRowId();
  auto& statement = sql_->insertLocalConversation;
  if (!statement) return kFail;
  const int32_t type = KRMConversationTypeForEntities(entities);
  KRMPersonId oneToOnePersonId;
  if (type == KRMConversationTypeOneToOne) {
    // The one-to-one type implies that the first entity is a person.
    // KRMConversationTypeForEntities has to keep that promise, because the cast result is used
    // directly.
    oneToOnePersonId = std::dynamic_pointer_cast<KRMConversationsPerson>(entities.front())->personId();
  }
  const plat::Data inviteeBytes = KRMClientInviteeIdsFromEntities(entities)->data();
  // The conversation row and its two marker events are written as one unit, so a failure in either
  // step leaves neither behind.
  return inSavepoint([&]() -> int32_t {
    KRMConversationRowId rowId;
    {
      // The inner scope ends the use of this statement before the marker events are inserted with
      // another one.
      KRMSqlStatementUsage usage(statement);
      statement->bindString_toColumn("c:" + freshHexId(), 0);
      statement->bindInt_toColumn(type, 1);
      // A forced creation is stored as 2 and an ordinary one as 1.
      statement->bindInt_toColumn(forceCreate ? 2 : 1, 2);
      statement->bindInt_toColumn(0, 3);
      statement->bindInt64_toColumn(KRMSortIdLocalConversation, 4);
      // The person is bound for one-to-one conversations alone. For other types the id is still
      // empty, and the position is left unbound instead of receiving an empty string.
      if (!oneToOnePersonId.empty()) statement->bindString_toColumn(oneToOnePersonId.value(), 5);
      statement->bindString_toColumn(selfPersonId.value(), 6);
      statement->bindInt_toColumn(1, 7);
      statement->bindBlob_toColumn(inviteeBytes, 8);
      rowId = KRMConversationRowId(statement->insert());
    }
    if (rowId.isNone()) return kFail;
    // The caller's row id is assigned after this succeeds, so a failed call leaves it as none and
    // not pointing at a row that was rolled back.
    const int32_t code = insertConversationMarkerEventsForConversationRowId(rowId);
    if (code != kOk) return code;
    *outRowId = rowId;
    return kOk;
  });
}

// Writes a server conversation by inserting a row or updating the one already held. A new row also
// gets its marker events, and a record that is already cached is brought up to date afterwards.
int32_t KRMConversationsStore::insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(
    const KRMServerConversationValues& values, KRMConversationRowId* outRowId, bool* outIsNew) {
  *outRowId = KRMConversationRowId();
  *outIsNew = false;
  auto& statement = sql_->insertOrUpdateConversationById;
  if (!statement) return kFail;
  const plat::Data participants = participantsBlob(values.participantPersonIds);
  const plat::Data watermarks = watermarksBlob(values.participantWatermarks);
  KRMConversationRowId rowId;
  bool inserted = false;
  const int32_t code = inSavepoint([&]() -> int32_t {
    {
      KRMSqlStatementUsage usage(statement);
      statement->bindString_toColumn(values.conversationId.value(), 0);
      // The client generated id is turned into its local conversation id form, so the statement
      // receives both the server's id and the id that this client would have used for the same
      // conversation.
      if (values.clientGeneratedId) {
        statement->bindString_toColumn(KRMLocalConversationIdForValue(*values.clientGeneratedId).value(), 1);
      }
      statement->bindInt_toColumn(values.conversationType, 2);
      statement->bindInt_toColumn(values.state, 3);
      statement->bindInt_toColumn(values.group, 4);
      // From here on, an optional field without a value is skipped, not bound as zero or an empty
      // string. Keep that distinction when adding a field: a present value of 0 is still bound.
      if (values.name) statement->bindString_toColumn(*values.name, 5);
      if (values.oneToOnePersonId) statement->bindString_toColumn(values.oneToOnePersonId->value(), 6);
      if (values.otrStatus) statement->bindInt_toColumn(*values.otrStatus, 7);
      if (values.inviterPersonId) statement->bindString_toColumn(values.inviterPersonId->value(), 8);
      if (values.notificationLevel) statement->bindInt_toColumn(*values.notificationLevel, 9);
      if (values.sortId) statement->bindInt64_toColumn(*values.sortId, 10);
      if (values.lastReadTimestamp) statement->bindInt64_toColumn(*values.lastReadTimestamp, 11);
      statement->bindBlob_toColumn(participants, 12);
      // An empty watermark list is treated as absent, unlike the participants just above, which
      // are bound even when the list is empty.
      if (!values.participantWatermarks.empty()) statement->bindBlob_toColumn(watermarks, 13);
      if (values.fallbackInfo) statement->bindBlob_toColumn(*values.fallbackInfo, 14);
      rowId = KRMConversationRowId(statement->insertOrUpdate());
      inserted = statement->wasInsert();
    }
    if (rowId.isNone()) return kFail;
    // Markers are added for a new row alone. An updated row received its pair when it was first
    // inserted, and a second call would duplicate them.
    if (inserted) return insertConversationMarkerEventsForConversationRowId(rowId);
    return kOk;
  });
  // The out parameters are filled in below this check, so after a failure the caller sees no row
  // id and a false new flag even if the row had been written before the rollback.
  if (code != kOk) return code;
  *outRowId = rowId;
  *outIsNew = inserted;
  if (auto cached = recordCache_.recordForRowId(rowId)) {
    // The local id may just have become the server's: refile under it.
    recordCache_.removeConversationId(cached->conversationId);
    reloadConversation(cached);
  }
  return kOk;
}

int32_t KRMConversationsStore::importConversationPages(const std::vector<KRMConversationPage>& pages) {
  return inSavepoint([&]() -> int32_t {
    // Any failure below ends the import and this level undoes all of it.
    const int outerJoinedFrom = joinedFromDepth_;
    // Zero means that no import has recorded a depth yet. With joinedFromDepth_ at 0 and
    // savepointDepth_ at 1, it becomes 1 for the length of this import; a nested import finds it
    // set and keeps the outer value.
    if (joinedFromDepth_ == 0) joinedFromDepth_ = savepointDepth_;
    const int32_t code = importPagesInSavepoint(pages);
    // This must run on success and failure alike, which is why the page loop lives in its own
    // method: its early returns cannot skip the restore.
    joinedFromDepth_ = outerJoinedFrom;
    return code;
  });
}

int32_t KRMConversationsStore::importPagesInSavepoint(const std::vector<KRMConversationPage>& pages) {
  for (const auto& page : pages) {
    KRMConversationRowId conversationRowId;
    bool isNew = false;
    // The conversation has to be written before its events, because they are stored under the row
    // id that this call returns.
    int32_t code = insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(
        page.conversation, &conversationRowId, &isNew);
    if (code != kOk) return code;
    for (const auto& event : page.events) {
      KRMEventRowId eventRowId;
      bool eventIsNew = false;
      // Events go through the same upsert as single server events, so importing a page twice
      // follows the update path where a row is matched. The new flag is required by the signature
      // and is not used here.
      code = insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
          event, conversationRowId, &eventRowId, &eventIsNew);
      if (code != kOk) return code;
    }
  }
  return kOk;
}

int32_t KRMConversationsStore::updateConversationStateForConversationRowId_state(KRMConversationRowId rowId, int32_t state) {
  ConversationRef conversation;
  const int32_t code = conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &conversation);
  if (code != kOk) return code;
  // The stored sort id is reduced to the bits set in kFlagBitsMask, and that result is written
  // along with the new state. The conversation is therefore looked up first, with a fall back
  // beyond the cache, and a failed lookup ends the call before anything is written.
  const int64_t sortId = conversation->sortId & kFlagBitsMask;
  return updateByRowId(sql_->updateState, rowId.value(), [&](KRMUpdateSqliteStatement& s) {
    s.bindInt_toColumn(state, 0);
    s.bindInt64_toColumn(sortId, 1);
    s.bindInt64_toColumn(rowId.value(), 2);
  }, true);
}

int32_t KRMConversationsStore::updateConversationsGroupForConversationRowId_conversationsGroup(KRMConversationRowId rowId,
                                                                                             int32_t group) {
  return updateByRowId(sql_->updateGroup, rowId.value(), [&](KRMUpdateSqliteStatement& s) {
    s.bindInt_toColumn(group, 0);
    s.bindInt64_toColumn(rowId.value(), 1);
  }, true);
}

int32_t KRMConversationsStore::updateConversationNameForConversationRowId_name(KRMConversationRowId rowId,
                                                                              const std::optional<std::string>& name) {
  return updateByRowId(sql_->updateName, rowId.value(), [&](KRMUpdateSqliteStatement& s) {
    // A missing name is passed on as nullopt, which keeps clearing the name distinct from setting
    // it to an empty string.
    s.bindString_toColumn(name ? std::optional<std::string_view>(*name) : std::nullopt, 0);
    s.bindInt64_toColumn(rowId.value(), 1);
  }, true);
}

int32_t KRMConversationsStore::updateConversationNotificationLevelForConversationRowId_notificationLevel(
    KRMConversationRowId rowId, int32_t level) {
  return updateByRowId(sql_->updateNotificationLevel, rowId.value(), [&](KRMUpdateSqliteStatement& s) {
    s.bindInt_toColumn(level, 0);
    s.bindInt64_toColumn(rowId.value(), 1);
  }, true);
}

int32_t KRMConversationsStore::updateConversationOtrStatusForConversationRowId_otrStatus(KRMConversationRowId rowId,
                                                                                        int32_t otrStatus) {
  return updateByRowId(sql_->updateOtr, rowId.value(), [&](KRMUpdateSqliteStatement& s) {
    s.bindInt_toColumn(otrStatus, 0);
    s.bindInt64_toColumn(rowId.value(), 1);
  }, true);
}

int32_t KRMConversationsStore::updateConversationEventSyncStateForConversationRowId_eventSyncState(
    KRMConversationRowId rowId, const std::optional<plat::Data>& state) {
  return updateByRowId(sql_->updateEventSyncState, rowId.value(), [&](KRMUpdateSqliteStatement& s) {
    s.bindBlob_toColumn(span(state), 0);
    s.bindInt64_toColumn(rowId.value(), 1);
  }, false);
}

int32_t KRMConversationsStore::updateConversationSelfWatermarkTimestampForConversationRowId_selfWatermarkTimestamp(
    KRMConversationRowId rowId, int64_t timestampMicros) {
  return updateByRowId(sql_->updateSelfWatermark, rowId.value(), [&](KRMUpdateSqliteStatement& s) {
    // The statement takes the timestamp at three positions, so all three need the same value, and
    // the row id comes fourth.
    s.bindInt64_toColumn(timestampMicros, 0);
    s.bindInt64_toColumn(timestampMicros, 1);
    s.bindInt64_toColumn(timestampMicros, 2);
    s.bindInt64_toColumn(rowId.value(), 3);
  }, false);
}

int32_t KRMConversationsStore::resetConversationSelfWatermarkTimestampForConversationRowId(KRMConversationRowId rowId) {
  return updateByRowId(sql_->resetSelfWatermark, rowId.value(), [&](KRMUpdateSqliteStatement& s) {
    s.bindInt64_toColumn(rowId.value(), 0);
  }, false);
}

int32_t KRMConversationsStore::queryPendingSelfWatermarks(
    std::vector<std::tuple<KRMConversationRowId, KRMConversationId, int64_t>>* out) {
  out->clear();
  auto& query = sql_->pendingWatermarks;
  if (!query) return kFail;
  KRMSqlStatementUsage usage(query);
  while (query->next()) {
    out->emplace_back(KRMConversationRowId(query->int64FromColumn(0)),
                      KRMConversationId(query->stringFromColumn(1).value_or("")), query->int64FromColumn(2));
  }
  // The loop ends both when the rows run out and when a step fails, and this tells the two apart.
  // Rows read before a failure remain in the vector, so callers must check the code before using
  // it.
  return query->lastStepFailed() ? kFail : kOk;
}

// Deletes.

int32_t KRMConversationsStore::deleteConversationByConversationRowId_outConversation(KRMConversationRowId rowId,
                                                                                    ConversationRef* out) {
  out->reset();
  ConversationRef conversation;
  // The record is fetched before the delete because the cache removal, the observer notice and the
  // out parameter all need it once the row is gone. A failed lookup ends the call with nothing
  // deleted.
  int32_t code = conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &conversation);
  if (code != kOk) return code;
  // Events go in the same step as their conversation: the file may not
  // enforce foreign keys, and orphans would outlive every wipe.
  code = inSavepoint([&]() -> int32_t {
    {
      KRMSqlStatementUsage usage(sql_->deleteEventsOfConversation);
      sql_->deleteEventsOfConversation->bindInt64_toColumn(rowId.value(), 0);
      if (!sql_->deleteEventsOfConversation->delete_()) return kFail;
    }
    KRMSqlStatementUsage usage(sql_->deleteConversationByRowId);
    sql_->deleteConversationByRowId->bindInt64_toColumn(rowId.value(), 0);
    return sql_->deleteConversationByRowId->delete_() ? kOk : kFail;
  });
  if (code != kOk) return code;
  // Caches and the observer are touched after the savepoint has succeeded, so a rolled back delete
  // leaves the cached record in place and announces nothing.
  dropFromCaches(conversation);
  notifyObserver([rowId, id = conversation->conversationId](KRMConversationsStoreObserver& o) {
    o.conversationsStore_deletedConversation(rowId, id);
  });
  *out = conversation;
  return kOk;
}

int32_t KRMConversationsStore::deleteConversationByConversationId_outConversation(const KRMConversationId& conversationId,
                                                                                 ConversationRef* out) {
  out->reset();
  KRMConversationRowId rowId;
  {
    auto& query = sql_->conversationRowIdById;
    if (!query) return kFail;
    KRMSqlStatementUsage usage(query);
    query->bindString_toColumn(conversationId.value(), 0);
    // No row and a failed step both make next return false. The first leaves the row id as none,
    // and the second ends the call with an error.
    if (query->next()) {
      rowId = KRMConversationRowId(query->int64FromColumn(0));
    } else if (query->lastStepFailed()) {
      return kFail;
    }
  }
  // This must be asked before the delete, which drops the record from the caches and would make
  // every conversation look uncached.
  auto cached = recordCache_.recordForConversationId(conversationId);
  // Deleting an unknown id counts as success, with no conversation handed back.
  if (rowId.isNone()) return kOk;
  const int32_t code = deleteConversationByConversationRowId_outConversation(rowId, out);
  if (code != kOk) return code;
  // Only a live record is handed out, as before.
  if (!cached) out->reset();
  return kOk;
}

int32_t KRMConversationsStore::clearAllData() {
  const int32_t code = inSavepoint([&]() -> int32_t {
    // Events are removed ahead of conversations, and the orphan statement runs last, once both are
    // gone.
    for (auto* statement : {&sql_->wipeEvents, &sql_->wipeConversations, &sql_->wipeOrphanEvents}) {
      if (!*statement) return kFail;
      KRMSqlStatementUsage usage(*statement);
      if (!(*statement)->delete_()) return kFail;
    }
    // The group markers are put back inside the same savepoint. If that fails, the wipe is undone
    // too, so the store does not end up emptied without its markers.
    return insertConversationMarkers();
  });
  if (code != kOk) return code;
  // The lookups are cleared before the observer is told, so an observer that reads the store in
  // response does not find wiped conversations through them.
  recordCache_.clearLookups();
  notifyObserver([](KRMConversationsStoreObserver& o) { o.conversationsStore_clearedAllData(); });
  return kOk;
}
