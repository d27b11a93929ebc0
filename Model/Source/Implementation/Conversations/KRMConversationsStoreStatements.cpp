// The conversations store's prepared statements: made once the schema is
// in place, shut down with the store.
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

#include <string>

#include "Model/Source/Implementation/Conversations/KRMConversationsStoreInternals.h"

using namespace krm_conversations_store;

#define KRM_CONVERSATION_COLUMNS                                                                               \
  "conversations_row_id, conversations_conversation_id, conversations_conversation_type, conversations_name, " \
  "conversations_state, conversations_group, conversations_sort_id, conversations_event_sync_state, "          \
  "conversations_otr_status, conversations_notification_level, conversations_inviter_person_id, "              \
  "conversations_participants, conversations_local_invitee_ids, conversations_last_read_timestamp, "           \
  "conversations_fallback_info, conversations_participant_watermarks"
#define KRM_EVENT_COLUMNS                                                                                    \
  "events_row_id, events_event_id, events_event_data, events_timestamp, events_sort_id, events_state, "     \
  "events_type, events_conversation_row_id"

// States of events that are still ours to deliver: kept through a wipe.
#define KRM_UNSENT_STATES "(0, 1, 101, 102)"

bool KRMConversationsStore::prepareStatements() {
  auto& db = *sqliteDatabase_;
  auto& s = *sql_;
  auto keep = [this](auto statement) {
    if (statement) statements_.push_back(statement);
    return statement != nullptr;
  };
  const std::string cols = KRM_CONVERSATION_COLUMNS;
  const std::string ecols = KRM_EVENT_COLUMNS;
  bool ok =
      keep(s.insertLocalConversation = db.setupPreparedInsertSqlStatement(
               "INSERT INTO conversations(conversations_conversation_id, conversations_conversation_type, "
               "conversations_state, conversations_group, conversations_sort_id, "
               "conversations_one_to_one_participant_person_id, conversations_inviter_person_id, "
               "conversations_notification_level, conversations_local_invitee_ids) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);")) &&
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
      keep(s.updateEventSyncState = db.setupPreparedUpdateSqlStatement(
               "UPDATE conversations SET conversations_event_sync_state = ?  WHERE conversations_row_id = ?;")) &&
      keep(s.updateName = db.setupPreparedUpdateSqlStatement(
               "UPDATE conversations SET conversations_name = ?  WHERE conversations_row_id = ?")) &&
      keep(s.updateState = db.setupPreparedUpdateSqlStatement(
               "UPDATE conversations SET conversations_state = ?, conversations_sort_id = ?  WHERE "
               "conversations_row_id = ?;")) &&
      keep(s.updateGroup = db.setupPreparedUpdateSqlStatement(
               "UPDATE conversations SET conversations_group = ?  WHERE conversations_row_id = ?;")) &&
      keep(s.updateOtr = db.setupPreparedUpdateSqlStatement(
               "UPDATE conversations SET conversations_otr_status = ?  WHERE conversations_row_id = ?;")) &&
      keep(s.updateNotificationLevel = db.setupPreparedUpdateSqlStatement(
               "UPDATE conversations SET conversations_notification_level = ?  WHERE conversations_row_id = ?;")) &&
      keep(s.updateSelfWatermark = db.setupPreparedUpdateSqlStatement(
               "UPDATE conversations SET conversations_self_watermark_sync_timestamp = ?, "
               "conversations_last_read_timestamp = ?  WHERE conversations_self_watermark_sync_timestamp < ?  AND "
               "conversations_row_id = ?;")) &&
      keep(s.resetSelfWatermark = db.setupPreparedUpdateSqlStatement(
               "UPDATE conversations SET conversations_self_watermark_sync_timestamp = 0  WHERE "
               "conversations_row_id = ?;")) &&
      keep(s.updateLocalInvitees = db.setupPreparedUpdateSqlStatement(
               "UPDATE conversations SET conversations_local_invitee_ids = ?  WHERE conversations_row_id = ?;")) &&
      keep(s.deleteConversationByRowId =
               db.setupPreparedDeleteSqlStatement("DELETE FROM conversations WHERE conversations_row_id = ?;")) &&
      keep(s.deleteEventsOfConversation =
               db.setupPreparedDeleteSqlStatement("DELETE FROM events WHERE events_conversation_row_id = ?;")) &&
      // Page order is stated here, in the query that carries the LIMIT.
      keep(s.conversationsBackward = db.setupPreparedQuerySqlStatement(
               "SELECT " + cols +
               " FROM conversations WHERE conversations_group = ?  AND conversations_sort_id <= ?  AND "
               "conversations_state < 300  ORDER BY conversations_sort_id DESC, conversations_row_id DESC LIMIT ?;")) &&
      keep(s.conversationsForward = db.setupPreparedQuerySqlStatement(
               "SELECT " + cols +
               " FROM conversations WHERE conversations_group = ?  AND conversations_sort_id >= ?  AND "
               "conversations_state < 300  ORDER BY conversations_sort_id ASC, conversations_row_id ASC LIMIT ?;")) &&
      keep(s.conversationByRowId = db.setupPreparedQuerySqlStatement(
               "SELECT " + cols + " FROM conversations WHERE conversations_row_id = ?;")) &&
      keep(s.conversationById = db.setupPreparedQuerySqlStatement(
               "SELECT " + cols + " FROM conversations WHERE conversations_conversation_id = ?;")) &&
      keep(s.conversationRowIdById = db.setupPreparedQuerySqlStatement(
               "SELECT conversations_row_id FROM conversations WHERE conversations_conversation_id = ?;")) &&
      keep(s.oneToOne = db.setupPreparedQuerySqlStatement(
               "SELECT conversations_row_id FROM conversations WHERE "
               "conversations_one_to_one_participant_person_id = ?  LIMIT 1;")) &&
      keep(s.emptyConversations = db.setupPreparedQuerySqlStatement(
               "SELECT " + cols +
               " FROM conversations WHERE NOT EXISTS (SELECT 1 FROM events WHERE events_conversation_row_id = "
               "conversations_row_id AND events_type != 1001 AND events_type != 1002) AND "
               "conversations_conversation_type != 3 AND conversations_conversation_type != 4 AND "
               "conversations_state < 200  LIMIT ?;")) &&
      keep(s.unread = db.setupPreparedQuerySqlStatement(
               "SELECT conversations_conversation_id, conversations_last_read_timestamp FROM conversations WHERE "
               "conversations_state = 101 AND conversations_last_read_timestamp < (conversations_sort_id & ?);")) &&
      keep(s.pendingWatermarks = db.setupPreparedQuerySqlStatement(
               "SELECT conversations_row_id, conversations_conversation_id, "
               "conversations_self_watermark_sync_timestamp FROM conversations WHERE "
               "conversations_self_watermark_sync_timestamp > 0;")) &&
      keep(s.insertMarkerEvent = db.setupPreparedInsertSqlStatement(
               "INSERT INTO events ( events_conversation_row_id, events_event_id, events_timestamp, "
               "events_sort_id, events_event_is_valid_preview_event, events_type, events_state, "
               "events_expiration_timestamp, events_is_visible) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);")) &&
      keep(s.insertOrUpdateEvent =
               db.setupPreparedInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
                   "events", "events_row_id", {"events_conversation_row_id", "events_event_id"}, {"events_event_id"},
                   {"events_event_data", "events_timestamp", "events_sort_id", "events_event_is_valid_preview_event",
                    "events_state", "events_type", "events_expiration_timestamp", "events_is_visible"})) &&
      keep(s.insertLocalEvent = db.setupPreparedInsertSqlStatement(
               "INSERT INTO events ( events_conversation_row_id, events_event_id, events_event_data, "
               "events_timestamp, events_sort_id, events_event_is_valid_preview_event, events_state, events_type, "
               "events_expiration_timestamp, events_is_visible, events_last_retry_local_timestamp) VALUES (?, ?, "
               "?, ?, ?, ?, ?, ?, ?, ?, ?);")) &&
      keep(s.updateSyncedEvent = db.setupPreparedUpdateSqlStatement(
               "UPDATE events SET events_event_id = ?,events_event_data = ?, events_timestamp = ?,events_sort_id = "
               "?,events_event_is_valid_preview_event = ?,events_state = ?,events_type = ?, "
               "events_expiration_timestamp = ?,events_is_visible = ?, events_last_retry_local_timestamp = NULL, "
               "events_retry_count = NULL  WHERE events_row_id = ?;")) &&
      keep(s.updateLocalEventState = db.setupPreparedUpdateSqlStatement(
               "UPDATE events SET events_timestamp = ?,events_sort_id = ?,events_event_is_valid_preview_event = "
               "?,events_state = ?,events_is_visible = ?, events_last_retry_local_timestamp = ?, events_retry_count "
               "= ?  WHERE events_row_id = ?;")) &&
      keep(s.moveEvents = db.setupPreparedUpdateSqlStatement(
               "UPDATE events SET events_conversation_row_id = ?  WHERE events_conversation_row_id = ?;")) &&
      keep(s.eventsBackward = db.setupPreparedQuerySqlStatement(
               "SELECT " + ecols +
               " FROM events WHERE events_is_visible = 1  AND events_conversation_row_id = ?  AND events_sort_id "
               "<= ?  ORDER BY events_sort_id DESC, events_row_id DESC LIMIT ?;")) &&
      keep(s.eventsForward = db.setupPreparedQuerySqlStatement(
               "SELECT " + ecols +
               " FROM events WHERE events_is_visible = 1  AND events_conversation_row_id = ?  AND events_sort_id "
               ">= ?  ORDER BY events_sort_id ASC, events_row_id ASC LIMIT ?;")) &&
      keep(s.highestSortIdEvent = db.setupPreparedQuerySqlStatement(
               "SELECT " + ecols +
               " FROM events WHERE events_conversation_row_id = ?  AND events_type != 1001  AND events_type != "
               "1002  ORDER BY events_sort_id DESC, events_row_id DESC LIMIT 1;")) &&
      keep(s.previewEvent = db.setupPreparedQuerySqlStatement(
               "SELECT " + ecols +
               " FROM events WHERE events_conversation_row_id = ?  AND events_event_is_valid_preview_event = 1  "
               "ORDER BY events_timestamp DESC  LIMIT 1;")) &&
      keep(s.eventByRowId =
               db.setupPreparedQuerySqlStatement("SELECT " + ecols + " FROM events WHERE events_row_id = ?;")) &&
      keep(s.expiredEvents = db.setupPreparedQuerySqlStatement(
               "SELECT events_row_id, events_conversation_row_id FROM events WHERE events_expiration_timestamp > 0 "
               "AND events_expiration_timestamp <= ?;")) &&
      keep(s.localEvents = db.setupPreparedQuerySqlStatement(
               "SELECT " + ecols +
               ", conversations_conversation_id, conversations_state, events_last_retry_local_timestamp, "
               "events_retry_count FROM events INNER JOIN conversations ON conversations_row_id = "
               "events_conversation_row_id WHERE (events_state = 101  OR events_state = 102 ) ORDER BY "
               "events_timestamp ASC, events_row_id ASC;")) &&
      keep(s.deleteEventsBefore = db.setupPreparedDeleteSqlStatement(
               "DELETE FROM events WHERE events_conversation_row_id = ?  AND events_timestamp <= ?;")) &&
      keep(s.deleteExpiredEvents = db.setupPreparedDeleteSqlStatement(
               "DELETE FROM events WHERE events_expiration_timestamp > 0 AND events_expiration_timestamp <= ?;")) &&
      keep(s.deleteEventByRowId = db.setupPreparedDeleteSqlStatement("DELETE FROM events WHERE events_row_id = ?;")) &&
      keep(s.deleteMarkerEvents = db.setupPreparedDeleteSqlStatement(
               "DELETE FROM events WHERE events_conversation_row_id = ?  AND (events_type = 1001  OR events_type = "
               "1002);")) &&
      keep(s.wipeEvents = db.setupPreparedDeleteSqlStatement(
               "DELETE FROM events WHERE events_state NOT IN " KRM_UNSENT_STATES
               " AND NOT (events_state = 200 AND events_conversation_row_id IN (SELECT events_conversation_row_id "
               "FROM events WHERE events_state IN " KRM_UNSENT_STATES "));")) &&
      keep(s.wipeConversations = db.setupPreparedDeleteSqlStatement(
               "DELETE FROM conversations WHERE conversations_row_id NOT IN (SELECT events_conversation_row_id FROM "
               "events WHERE events_state IN " KRM_UNSENT_STATES ");")) &&
      keep(s.wipeOrphanEvents = db.setupPreparedDeleteSqlStatement(
               "DELETE FROM events WHERE events_conversation_row_id NOT IN (SELECT conversations_row_id FROM "
               "conversations);"));
  return ok;
}

void KRMConversationsStore::shutdownStore() {
  for (auto it = statements_.rbegin(); it != statements_.rend(); ++it) (*it)->shutdownSqlStmt();
  statements_.clear();
}
