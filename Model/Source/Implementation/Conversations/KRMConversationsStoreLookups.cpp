// The conversations store's reads of conversation rows: single records
// through the record cache, pages of a group, and the unread and empty
// ones.
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

#include <algorithm>

#include "Model/Source/Implementation/Conversations/KRMConversationBlobs.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStoreInternals.h"
#include "Platform/Foundation/KeptBlocks.h"

using namespace krm_conversations_store;

// Lookups.

KRMConversationsStore::ConversationRef KRMConversationsStore::conversationFromRow(
    const KRMQuerySqliteStatement& q) const {
  // A page makes some fifty records as about as many leave the record
  // cache together: their blocks are kept for the next page.
  auto record = std::allocate_shared<KRMConversationRecord>(plat::KeptBlockAllocator<KRMConversationRecord, 64>());
  // The numbers are positions in KRM_CONVERSATION_COLUMNS, so a column added or moved there must
  // be renumbered here as well. For example, conversations_local_invitee_ids is the thirteenth
  // name and is read as column 12. Queries that select other columns must not pass their rows
  // here.
  record->rowId = KRMConversationRowId(q.int64FromColumn(0));
  record->conversationId = KRMConversationId(q.stringFromColumn(1).value_or(""));
  record->conversationType = q.intFromColumn(2);
  record->name = q.stringFromColumn(3);
  record->state = q.intFromColumn(4);
  record->group = q.intFromColumn(5);
  record->sortId = q.int64FromColumn(6);
  record->eventSyncState = q.blobFromColumn(7);
  record->otrStatus = q.intFromColumn(8);
  record->notificationLevel = q.intFromColumn(9);
  if (auto inviter = q.stringFromColumn(10)) record->inviterPersonId = KRMPersonId(*inviter);
  // The two lists are read from the row's bytes in place: their blobs are
  // not kept. Stored blobs come from our own writes, but a damaged one must
  // not take the store down: it reads as empty.
  if (const auto participants = q.blobViewFromColumn(11); !participants.empty()) {
    record->participantPersonIds = KRMPersonIdsFromParticipantsBlob(participants);
  }
  record->localInviteeIds = q.blobFromColumn(12);
  record->lastReadTimestamp = q.int64FromColumn(13);
  record->fallbackInfo = q.blobFromColumn(14);
  if (const auto watermarks = q.blobViewFromColumn(15); !watermarks.empty()) {
    record->participantWatermarks = KRMWatermarksFromBlob(watermarks);
  }
  return record;
}

// Takes at most one row from a query the caller has already bound. No matching row is not an error
// here: the result is kOk with out null, and each caller decides what a missing row means.
int32_t KRMConversationsStore::readConversationRow(const std::shared_ptr<KRMQuerySqliteStatement>& query,
                                                   ConversationRef* out) {
  out->reset();
  if (query->next()) {
    *out = conversationFromRow(*query);
    return kOk;
  }
  return query->lastStepFailed() ? kFail : kOk;
}

// Copies the fresh row into the existing record instead of replacing the pointer, so whoever holds
// the record sees the new values. When the read fails or the row is gone, the record keeps its old
// contents and the result is kFail.
int32_t KRMConversationsStore::reloadConversation(const ConversationRef& conversation) {
  ConversationRef fresh;
  {
    auto& query = sql_->conversationByRowId;
    if (!query) return kFail;
    KRMSqlStatementUsage usage(query);
    query->bindInt64_toColumn(conversation->rowId.value(), 0);
    const int32_t code = readConversationRow(query, &fresh);
    if (code != kOk) return code;
  }
  if (!fresh) return kFail;
  // The old id has to leave the cache before the copy below overwrites it. Otherwise a record
  // whose id went from a to b could still be found under a.
  if (fresh->conversationId != conversation->conversationId) {
    recordCache_.removeConversationId(conversation->conversationId);
  }
  *conversation = *fresh;
  updateCacheForConversation(conversation);
  // A record refreshed inside a savepoint may hold values that a rollback then takes back;
  // inSavepoint reads such records again.
  noteReloaded(conversation);
  return kOk;
}

void KRMConversationsStore::updateCacheForConversation(const ConversationRef& conversation) {
  recordCache_.fileRecord(conversation);
}

void KRMConversationsStore::keepConversation(const ConversationRef& conversation) {
  recordCache_.keepRecord(conversation);
}

void KRMConversationsStore::dropFromCaches(const ConversationRef& conversation) {
  recordCache_.dropRecord(conversation);
}

// Three outcomes besides a failed read: a cached record is reread and returned; a miss with
// cacheOnly gives kOk and a null out; a row that does not exist gives kFail. Callers using
// cacheOnly must therefore test out as well as the code.
int32_t KRMConversationsStore::conversationForRowId_cacheOnlyLookup_outConversation(KRMConversationRowId rowId,
                                                                                   bool cacheOnly, ConversationRef* out) {
  out->reset();
  if (auto cached = recordCache_.recordForRowId(rowId)) {
    // Rereading goes through the shared record, so the caller gets the same object that other
    // holders have.
    reloadConversation(cached);
    *out = cached;
    return kOk;
  }
  if (cacheOnly) return kOk;
  ConversationRef fresh;
  {
    auto& query = sql_->conversationByRowId;
    if (!query) return kFail;
    KRMSqlStatementUsage usage(query);
    query->bindInt64_toColumn(rowId.value(), 0);
    const int32_t code = readConversationRow(query, &fresh);
    if (code != kOk) return code;
  }
  if (!fresh) return kFail;
  updateCacheForConversation(fresh);
  *out = fresh;
  return kOk;
}

// Works like the lookup by row id except for a missing row: an unknown conversation id is an
// ordinary answer, kOk with a null out, where an unknown row id is a failure.
int32_t KRMConversationsStore::conversationForConversationId_cacheOnlyLookup_outConversation(
    const KRMConversationId& conversationId, bool cacheOnly, ConversationRef* out) {
  out->reset();
  if (auto cached = recordCache_.recordForConversationId(conversationId)) {
    reloadConversation(cached);
    *out = cached;
    return kOk;
  }
  if (cacheOnly) return kOk;
  ConversationRef fresh;
  {
    auto& query = sql_->conversationById;
    if (!query) return kFail;
    KRMSqlStatementUsage usage(query);
    query->bindString_toColumn(conversationId.value(), 0);
    const int32_t code = readConversationRow(query, &fresh);
    if (code != kOk) return code;
  }
  if (!fresh) return kOk;
  updateCacheForConversation(fresh);
  *out = fresh;
  return kOk;
}

// Finding nobody gives kOk with a default row id, so check the row id and not just the code. The
// query has LIMIT 1 and no order, so it does not say which row wins if several name the same
// person.
int32_t KRMConversationsStore::oneToOneConversationRowIdFromPersonId_outConversationRowId(const KRMPersonId& personId,
                                                                                        KRMConversationRowId* outRowId) {
  *outRowId = KRMConversationRowId();
  auto& query = sql_->oneToOne;
  if (!query) return kFail;
  KRMSqlStatementUsage usage(query);
  query->bindString_toColumn(personId.value(), 0);
  if (query->next()) *outRowId = KRMConversationRowId(query->int64FromColumn(0));
  return query->lastStepFailed() ? kFail : kOk;
}

// The result runs from the highest sort id down in both directions, and the row at sortId itself
// is included. With sort ids 10, 20, 30, 40 and maxResults 2, forwards from 20 reads 20, 30 and
// returns 30, 20; backwards from 30 returns 30, 20 as read.
int32_t KRMConversationsStore::queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(
    int64_t sortId, int32_t group, bool forwards, uint32_t maxResults, std::vector<ConversationRef>* out) {
  out->clear();
  auto& query = forwards ? sql_->conversationsForward : sql_->conversationsBackward;
  if (!query) return kFail;
  std::vector<ConversationRef> rows;
  std::vector<bool> rowCached;  // read from the row cache, so already filed under its row id
  rows.reserve(std::min<size_t>(maxResults, 128));  // a screenful or two; larger pages grow as they go
  {
    KRMSqlStatementUsage usage(query);
    query->bindInt_toColumn(group, 0);
    query->bindInt64_toColumn(sortId, 1);
    query->bindInt64_toColumn(maxResults, 2);
    while (query->next()) {
      const KRMConversationRowId rowId(query->int64FromColumn(0));
      auto cached = recordCache_.recordForRowId(rowId);
      // Noted before the next line moves cached away and leaves it null.
      rowCached.push_back(cached != nullptr);
      // A cached record is used as it stands, without taking the row's values; a new record is
      // built just for rows the cache lacks.
      rows.push_back(cached ? std::move(cached) : conversationFromRow(*query));
    }
    if (query->lastStepFailed()) return kFail;
  }
  // The caches are touched after the whole page has been read, so a query that fails midway leaves
  // them as they were. rowCached runs parallel to rows, hence this must come before the reversal.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rowCached[i]) {
      keepConversation(rows[i]);
    } else {
      updateCacheForConversation(rows[i]);
    }
  }
  if (forwards) std::reverse(rows.begin(), rows.end());
  *out = std::move(rows);
  return kOk;
}

int32_t KRMConversationsStore::queryEmptyConversationsWithMaxResults_outEmptyConversations(
    uint32_t maxResults, std::vector<ConversationRef>* out) {
  out->clear();
  auto& query = sql_->emptyConversations;
  if (!query) return kFail;
  KRMSqlStatementUsage usage(query);
  query->bindInt64_toColumn(maxResults, 0);
  while (query->next()) {
    auto cached = recordCache_.recordForRowId(KRMConversationRowId(query->int64FromColumn(0)));
    // Records built here are not filed in the cache, unlike those of a page.
    out->push_back(cached ? cached : conversationFromRow(*query));
  }
  // Drops the rows read before the error, so a caller never takes a partial list for the full one.
  if (query->lastStepFailed()) {
    out->clear();
    return kFail;
  }
  return kOk;
}

// The bound mask strips bits 62 and 63 from the sort id before it is compared with the last read
// time. With a sort id of 2^62 + 500, a last read time of 400 counts as unread and 500 does not;
// unmasked, the flag bit would keep the conversation unread at either time.
int32_t KRMConversationsStore::queryUnreadConversationStates(std::vector<KRMUnreadConversationState>* out) {
  out->clear();
  auto& query = sql_->unread;
  if (!query) return kFail;
  KRMSqlStatementUsage usage(query);
  query->bindInt64_toColumn(kFlagBitsMask, 0);
  while (query->next()) {
    out->push_back({KRMConversationId(query->stringFromColumn(0).value_or("")), query->int64FromColumn(1)});
  }
  if (query->lastStepFailed()) {
    out->clear();
    return kFail;
  }
  return kOk;
}
