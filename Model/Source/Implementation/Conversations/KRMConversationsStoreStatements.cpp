// The conversations store's prepared statements: made once the schema is
// in place, shut down with the store.
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

#include <string>
#include <utility>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversationsStoreInternals.h"

using namespace krm_conversations_store;

// Prepares the store's SQL once and keeps each statement in two places: a named member of
// Statements, through which the store's methods run it, and the statements_ list, through which
// shutdownStore ends it. The texts fix a contract with the code that binds and reads them:
// placeholders are bound from 0 in the order they appear, and result columns are read by position.
// Changing the order of a column list or of placeholders therefore means changing that code too.
// The list below is the one conversationFromRow reads.
#define KRM_CONVERSATION_COLUMNS                                                                               \
  "conversations_row_id, conversations_conversation_id, conversations_conversation_type, conversations_name, " \
  "conversations_state, conversations_group, conversations_sort_id, conversations_event_sync_state, "          \
  "conversations_otr_status, conversations_notification_level, conversations_inviter_person_id, "              \
  "conversations_participants, conversations_local_invitee_ids, conversations_last_read_timestamp, "           \
  "conversations_fallback_info, conversations_participant_watermarks"
// Eight columns, read as 0 to 7. The localEvents query appends four of its own after them, so its
// conversation id is column 8 and its retry count column 11; a column added here moves those as
// well.
#define KRM_EVENT_COLUMNS                                                                                    \
  "events_row_id, events_event_id, events_event_data, events_timestamp, events_sort_id, events_state, "     \
  "events_type, events_conversation_row_id"

// States of events that are still ours to deliver: kept through a wipe.
#define KRM_UNSENT_STATES "(0, 1, 101, 102)"

// Needs the tables to exist. At the first statement that does not prepare it returns false and
// leaves the later members null, which is why the methods test a statement before using it. Those
// already prepared are in statements_ and are still shut down by shutdownStore.
bool KRMConversationsStore::prepareStatements() {
  auto& db = *sqliteDatabase_;
  auto& s = *sql_;
  // Passes on whether the statement was prepared and lists just the ones that were, so
  // shutdownStore meets no null pointer.
  auto keep = [this](auto statement) {
    if (statement) statements_.push_back(statement);
    return statement != nullptr;
  };
  const std::string cols = KRM_CONVERSATION_COLUMNS;
  const std::string ecols = KRM_EVENT_COLUMNS;
  // Statements of one kind, each made by `setUp` from its text into its
  // member of the table; false at the first that does not prepare.
  auto prepareAll = [&](auto setUp, const auto& rows) {
    for (const auto& [member, sql] : rows) {
      // The member is assigned first, inside the argument, and keep then judges the value: a
      // failed statement leaves its member null.
      if (!keep(s.*member = (db.*setUp)(sql))) return false;
    }
    return true;
  };
  using S = Statements;
  using Inserts = std::vector<std::pair<std::shared_ptr<KRMInsertSqliteStatement> S::*, std::string>>;
  using Updates = std::vector<std::pair<std::shared_ptr<KRMUpdateSqliteStatement> S::*, std::string>>;
  using Deletes = std::vector<std::pair<std::shared_ptr<KRMDeleteSqliteStatement> S::*, std::string>>;
  using Queries = std::vector<std::pair<std::shared_ptr<KRMQuerySqliteStatement> S::*, std::string>>;
  // The two event inserts order their columns differently. The marker insert takes type as column
  // 5 and state as column 6; the local insert takes state as 6 and type as 7. Both are integers,
  // so a swapped binding would be stored without an error.
  const Inserts inserts = {
      {&S::insertLocalConversation,
       "INSERT INTO conversations(conversations_conversation_id, conversations_conversation_type, "
       "conversations_state, conversations_group, conversations_sort_id, "
       "conversations_one_to_one_participant_person_id, conversations_inviter_person_id, "
       "conversations_notification_level, conversations_local_invitee_ids) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);"},
      {&S::insertMarkerEvent,
       "INSERT INTO events ( events_conversation_row_id, events_event_id, events_timestamp, "
       "events_sort_id, events_event_is_valid_preview_event, events_type, events_state, "
       "events_expiration_timestamp, events_is_visible) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);"},
      {&S::insertLocalEvent,
       "INSERT INTO events ( events_conversation_row_id, events_event_id, events_event_data, "
       "events_timestamp, events_sort_id, events_event_is_valid_preview_event, events_state, events_type, "
       "events_expiration_timestamp, events_is_visible, events_last_retry_local_timestamp) VALUES (?, ?, "
       "?, ?, ?, ?, ?, ?, ?, ?, ?);"},
  };
  // The row id in the WHERE clause is the last placeholder of each update. updateSelfWatermark
  // also compares the stored watermark with its third value, so with that value equal to the new
  // watermark the stored one can only grow: stored 500 and bound 400 changes no row.
  // updateSyncedEvent sets the retry count to NULL, not to the column's default of 0. moveEvents
  // takes the new conversation first and the old one second.
  const Updates updates = {
      {&S::updateEventSyncState,
       "UPDATE conversations SET conversations_event_sync_state = ?  WHERE conversations_row_id = ?;"},
      {&S::updateName,
       "UPDATE conversations SET conversations_name = ?  WHERE conversations_row_id = ?"},
      {&S::updateState,
       "UPDATE conversations SET conversations_state = ?, conversations_sort_id = ?  WHERE "
       "conversations_row_id = ?;"},
      {&S::updateGroup,
       "UPDATE conversations SET conversations_group = ?  WHERE conversations_row_id = ?;"},
      {&S::updateOtr,
       "UPDATE conversations SET conversations_otr_status = ?  WHERE conversations_row_id = ?;"},
      {&S::updateNotificationLevel,
       "UPDATE conversations SET conversations_notification_level = ?  WHERE conversations_row_id = ?;"},
      {&S::updateSelfWatermark,
       "UPDATE conversations SET conversations_self_watermark_sync_timestamp = ?, "
       "conversations_last_read_timestamp = ?  WHERE conversations_self_watermark_sync_timestamp < ?  AND "
       "conversations_row_id = ?;"},
      {&S::resetSelfWatermark,
       "UPDATE conversations SET conversations_self_watermark_sync_timestamp = 0  WHERE "
       "conversations_row_id = ?;"},
      {&S::updateLocalInvitees,
       "UPDATE conversations SET conversations_local_invitee_ids = ?  WHERE conversations_row_id = ?;"},
      {&S::updateSyncedEvent,
       "UPDATE events SET events_event_id = ?,events_event_data = ?, events_timestamp = ?,events_sort_id = "
       "?,events_event_is_valid_preview_event = ?,events_state = ?,events_type = ?, "
       "events_expiration_timestamp = ?,events_is_visible = ?, events_last_retry_local_timestamp = NULL, "
       "events_retry_count = NULL  WHERE events_row_id = ?;"},
      {&S::updateLocalEventState,
       "UPDATE events SET events_timestamp = ?,events_sort_id = ?,events_event_is_valid_preview_event = "
       "?,events_state = ?,events_is_visible = ?, events_last_retry_local_timestamp = ?, events_retry_count "
       "= ?  WHERE events_row_id = ?;"},
      {&S::moveEvents,
       "UPDATE events SET events_conversation_row_id = ?  WHERE events_conversation_row_id = ?;"},
  };
  // The wipes keep conversations that still have an unsent event. If conversation 7 has events in
  // states 1, 200 and 201, wipeEvents removes just the one in 201; if conversation 8 has a single
  // event in state 200, both the event and the conversation go. wipeOrphanEvents has to follow
  // wipeConversations, since it looks for events whose conversation is gone. The two deletes by
  // time include their bound, and deleteExpiredEvents skips events whose expiration is 0.
  const Deletes deletes = {
      {&S::deleteConversationByRowId,
       "DELETE FROM conversations WHERE conversations_row_id = ?;"},
      {&S::deleteEventsOfConversation,
       "DELETE FROM events WHERE events_conversation_row_id = ?;"},
      {&S::deleteEventsBefore,
       "DELETE FROM events WHERE events_conversation_row_id = ?  AND events_timestamp <= ?;"},
      {&S::deleteExpiredEvents,
       "DELETE FROM events WHERE events_expiration_timestamp > 0 AND events_expiration_timestamp <= ?;"},
      {&S::deleteEventByRowId,
       "DELETE FROM events WHERE events_row_id = ?;"},
      {&S::deleteMarkerEvents,
       "DELETE FROM events WHERE events_conversation_row_id = ?  AND (events_type = 1001  OR events_type = "
       "1002);"},
      {&S::wipeEvents,
       "DELETE FROM events WHERE events_state NOT IN " KRM_UNSENT_STATES
       " AND NOT (events_state = 200 AND events_conversation_row_id IN (SELECT events_conversation_row_id "
       "FROM events WHERE events_state IN " KRM_UNSENT_STATES "));"},
      {&S::wipeConversations,
       "DELETE FROM conversations WHERE conversations_row_id NOT IN (SELECT events_conversation_row_id FROM "
       "events WHERE events_state IN " KRM_UNSENT_STATES ");"},
      {&S::wipeOrphanEvents,
       "DELETE FROM events WHERE events_conversation_row_id NOT IN (SELECT conversations_row_id FROM "
       "conversations);"},
  };
  // Page queries break ties in sort id by row id, in opposite directions, so a reversed forward
  // page has the same order as a backward one. A conversation counts as empty when it has no
  // events besides types 1001 and 1002, the types deleteMarkerEvents removes. previewEvent picks
  // by timestamp while highestSortIdEvent picks by sort id, so they can return different events.
  // localEvents reads states 101 and 102, oldest first, not the wider set a wipe keeps.
  const Queries queries = {
      // Page order is stated here, in the query that carries the LIMIT.
      {&S::conversationsBackward,
       "SELECT " + cols +
       " FROM conversations WHERE conversations_group = ?  AND conversations_sort_id <= ?  AND "
       "conversations_state < 300  ORDER BY conversations_sort_id DESC, conversations_row_id DESC LIMIT ?;"},
      {&S::conversationsForward,
       "SELECT " + cols +
       " FROM conversations WHERE conversations_group = ?  AND conversations_sort_id >= ?  AND "
       "conversations_state < 300  ORDER BY conversations_sort_id ASC, conversations_row_id ASC LIMIT ?;"},
      {&S::conversationByRowId,
       "SELECT " + cols + " FROM conversations WHERE conversations_row_id = ?;"},
      {&S::conversationById,
       "SELECT " + cols + " FROM conversations WHERE conversations_conversation_id = ?;"},
      {&S::conversationRowIdById,
       "SELECT conversations_row_id FROM conversations WHERE conversations_conversation_id = ?;"},
      {&S::oneToOne,
       "SELECT conversations_row_id FROM conversations WHERE "
       "conversations_one_to_one_participant_person_id = ?  LIMIT 1;"},
      {&S::emptyConversations,
       "SELECT " + cols +
       " FROM conversations WHERE NOT EXISTS (SELECT 1 FROM events WHERE events_conversation_row_id = "
       "conversations_row_id AND events_type != 1001 AND events_type != 1002) AND "
       "conversations_conversation_type != 3 AND conversations_conversation_type != 4 AND "
       "conversations_state < 200  LIMIT ?;"},
      {&S::unread,
       "SELECT conversations_conversation_id, conversations_last_read_timestamp FROM conversations WHERE "
       "conversations_state = 101 AND conversations_last_read_timestamp < (conversations_sort_id & ?);"},
      {&S::pendingWatermarks,
       "SELECT conversations_row_id, conversations_conversation_id, "
       "conversations_self_watermark_sync_timestamp FROM conversations WHERE "
       "conversations_self_watermark_sync_timestamp > 0;"},
      {&S::eventsBackward,
       "SELECT " + ecols +
       " FROM events WHERE events_is_visible = 1  AND events_conversation_row_id = ?  AND events_sort_id "
       "<= ?  ORDER BY events_sort_id DESC, events_row_id DESC LIMIT ?;"},
      {&S::eventsForward,
       "SELECT " + ecols +
       " FROM events WHERE events_is_visible = 1  AND events_conversation_row_id = ?  AND events_sort_id "
       ">= ?  ORDER BY events_sort_id ASC, events_row_id ASC LIMIT ?;"},
      {&S::highestSortIdEvent,
       "SELECT " + ecols +
       " FROM events WHERE events_conversation_row_id = ?  AND events_type != 1001  AND events_type != "
       "1002  ORDER BY events_sort_id DESC, events_row_id DESC LIMIT 1;"},
      {&S::previewEvent,
       "SELECT " + ecols +
       " FROM events WHERE events_conversation_row_id = ?  AND events_event_is_valid_preview_event = 1  "
       "ORDER BY events_timestamp DESC  LIMIT 1;"},
      {&S::eventByRowId,
       "SELECT " + ecols + " FROM events WHERE events_row_id = ?;"},
      {&S::expiredEvents,
       "SELECT events_row_id, events_conversation_row_id FROM events WHERE events_expiration_timestamp > 0 "
       "AND events_expiration_timestamp <= ?;"},
      {&S::localEvents,
       "SELECT " + ecols +
       ", conversations_conversation_id, conversations_state, events_last_retry_local_timestamp, "
       "events_retry_count FROM events INNER JOIN conversations ON conversations_row_id = "
       "events_conversation_row_id WHERE (events_state = 101  OR events_state = 102 ) ORDER BY "
       "events_timestamp ASC, events_row_id ASC;"},
  };
  // The chain stops at the first failure. The last three statements insert or update by key: a
  // marker conversation by its row id, a conversation by its conversation id, an event by
  // conversation row id and event id together. The events table has no UNIQUE constraint on that
  // pair; its index on them is a plain one. insertOrUpdateConversationById does not list the event
  // sync state, the local invitees or the self watermark sync timestamp, which have update
  // statements of their own.
  bool ok =
      prepareAll(&KRMSqliteDatabase::setupPreparedInsertSqlStatement, inserts) &&
      prepareAll(&KRMSqliteDatabase::setupPreparedUpdateSqlStatement, updates) &&
      prepareAll(&KRMSqliteDatabase::setupPreparedDeleteSqlStatement, deletes) &&
      prepareAll(&KRMSqliteDatabase::setupPreparedQuerySqlStatement, queries) &&
      keep(s.insertMarkerConversation =
               db.setupPreparedInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
                   "conversations", "conversations_row_id", {"conversations_row_id"}, {},
                   {"conversations_conversation_id", "conversations_sort_id", "conversations_conversation_type",
                    "conversations_state", "conversations_group"})) &&
      keep(s.insertOrUpdateConversationById =
               db.setupPreparedPartiallyBoundInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
                   "conversations", "conversations_row_id", {"conversations_conversation_id"},
                   {"conversations_conversation_id"},
                   {"conversations_conversation_type", "conversations_state", "conversations_group",
                    "conversations_name", "conversations_one_to_one_participant_person_id",
                    "conversations_otr_status", "conversations_inviter_person_id",
                    "conversations_notification_level", "conversations_sort_id",
                    "conversations_last_read_timestamp", "conversations_participants",
                    "conversations_participant_watermarks", "conversations_fallback_info"})) &&
      keep(s.insertOrUpdateEvent =
               db.setupPreparedInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
                   "events", "events_row_id", {"events_conversation_row_id", "events_event_id"}, {"events_event_id"},
                   {"events_event_data", "events_timestamp", "events_sort_id", "events_event_is_valid_preview_event",
                    "events_state", "events_type", "events_expiration_timestamp", "events_is_visible"}));
  return ok;
}

// Ends the statements in the reverse of the order they were prepared. The list is then emptied, so
// a second call finds nothing to shut down.
void KRMConversationsStore::shutdownStore() {
  for (auto it = statements_.rbegin(); it != statements_.rend(); ++it) (*it)->shutdownSqlStmt();
  statements_.clear();
}
