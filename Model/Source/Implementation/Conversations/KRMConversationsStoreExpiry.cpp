// The conversations store's expiry and pruning: the events an expiry
// removes and the deletes of events before a time.
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

#include "Model/Source/Implementation/Conversations/KRMConversationsStoreInternals.h"

using namespace krm_conversations_store;

// Finds and deletes events by time, each call running one prepared statement. The expired query
// and the expired delete share one condition, an expiration timestamp above 0 and at or below the
// bound, so a caller that needs the row ids must query before it deletes, with the same timestamp.
// An event whose expiration timestamp is 0 never matches either.
int32_t KRMConversationsStore::queryExpiredEventsWithExpirationTimestamp(
    int64_t timestampMicros, std::vector<std::pair<KRMEventRowId, KRMConversationRowId>>* out) {
  out->clear();
  auto& query = sql_->expiredEvents;
  if (!query) return kFail;
  KRMSqlStatementUsage usage(query);
  query->bindInt64_toColumn(timestampMicros, 0);
  while (query->next()) {
    out->emplace_back(KRMEventRowId(query->int64FromColumn(0)), KRMConversationRowId(query->int64FromColumn(1)));
  }
  // next() gives false both at the end and on an error, and lastStepFailed() tells them apart.
  // Pairs read before an error stay in out, so use out only with kOk.
  return query->lastStepFailed() ? kFail : kOk;
}

// Goes by the event's own timestamp and includes the bound: with 500, an event at 500 is deleted
// and one at 501 stays.
int32_t KRMConversationsStore::deleteEventsForConversationRowId_beforeTimestamp(KRMConversationRowId conversationRowId,
                                                                               int64_t timestampMicros) {
  auto& statement = sql_->deleteEventsBefore;
  if (!statement) return kFail;
  KRMSqlStatementUsage usage(statement);
  statement->bindInt64_toColumn(conversationRowId.value(), 0);
  statement->bindInt64_toColumn(timestampMicros, 1);
  return statement->delete_() ? kOk : kFail;
}

// Goes by the expiration timestamp, not the event's own time, and takes in events of every
// conversation.
int32_t KRMConversationsStore::deleteEventsBeforeTimestamp(int64_t timestampMicros) {
  auto& statement = sql_->deleteExpiredEvents;
  if (!statement) return kFail;
  KRMSqlStatementUsage usage(statement);
  statement->bindInt64_toColumn(timestampMicros, 0);
  return statement->delete_() ? kOk : kFail;
}
