// The conversations store's tables and indexes, made for a new file and
// brought up to date for an older one.
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStoreInternals.h"

using namespace krm_conversations_store;

namespace {

// Creates the tables, indexes and views of a new store by running the texts below in order, and
// completes the setup of a store being opened. Initialization goes from the base class's step to
// an index added with IF NOT EXISTS, then to the prepared statements and last to the conversation
// markers; each step needs the one before it. Row ids are AUTOINCREMENT, so SQLite does not hand a
// deleted row's id to a later row. The cascade from conversations to events takes effect just on
// connections where SQLite's foreign key support is on.
const char* const kSchema[] = {
    "CREATE TABLE conversations ( conversations_row_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "conversations_conversation_id TEXT, conversations_inviter_person_id TEXT, conversations_conversation_type "
    "INTEGER, conversations_one_to_one_participant_person_id TEXT,conversations_name TEXT, conversations_state "
    "INTEGER, conversations_group INTEGER, conversations_event_sync_state BLOB, conversations_otr_status "
    "INTEGER,conversations_notification_level INTEGER,conversations_sort_id INTEGER DEFAULT 1, "
    "conversations_last_read_timestamp INTEGER, conversations_self_watermark_sync_timestamp INTEGER DEFAULT 0, "
    "conversations_participants BLOB, conversations_local_invitee_ids BLOB, conversations_participant_watermarks "
    "BLOB, conversations_fallback_info BLOB, UNIQUE(conversations_conversation_id));"
    "CREATE INDEX index_conversations_one_to_one_participant_person_id ON conversations ( "
    "conversations_one_to_one_participant_person_id );"
    "CREATE INDEX index_conversations_group_sort_id_desc ON conversations ( conversations_group, "
    "conversations_sort_id DESC );"
    "CREATE INDEX index_conversations_group_sort_id_asc ON conversations ( conversations_group, "
    "conversations_sort_id ASC );"
    "CREATE INDEX index_conversations_self_watermark_sync_timestamp_asc ON conversations ( "
    "conversations_self_watermark_sync_timestamp ASC );"
    "CREATE INDEX index_conversations_conversation_state ON conversations ( conversations_state );",
    // The views stay for files written by earlier releases; no page query
    // reads them, since their ORDER BY is not kept under an outer LIMIT.
    "CREATE VIEW conversations_backward_view AS SELECT * FROM conversations ORDER BY conversations_sort_id     DESC;",
    "CREATE VIEW conversations_forward_view AS SELECT * FROM conversations ORDER BY conversations_sort_id     ASC;",
    "CREATE TABLE events ( events_row_id INTEGER PRIMARY KEY AUTOINCREMENT, events_conversation_row_id INTEGER, "
    "events_event_id TEXT, events_event_data BLOB, events_timestamp INTEGER, events_sort_id INTEGER, "
    "events_event_is_valid_preview_event INTEGER, events_state INTEGER, events_type INTEGER, "
    "events_expiration_timestamp INTEGER DEFAULT 0, events_is_visible INTEGER, events_last_retry_local_timestamp "
    "INTEGER, events_retry_count INTEGER DEFAULT 0, FOREIGN KEY (events_conversation_row_id) REFERENCES "
    "conversations(conversations_row_id) ON DELETE CASCADE);"
    "CREATE INDEX index_events_conversation_row_id_event_id ON events ( events_conversation_row_id, "
    "events_event_id );"
    "CREATE INDEX index_events_conversation_row_id_sort_id_asc ON events ( events_conversation_row_id, "
    "events_sort_id ASC );"
    "CREATE INDEX index_events_conversation_row_id_sort_id_desc ON events ( events_conversation_row_id, "
    "events_sort_id DESC );"
    "CREATE INDEX index_events_preview_event_query ON events ( events_conversation_row_id, "
    "events_event_is_valid_preview_event, events_timestamp DESC );"
    "CREATE INDEX index_events_expiration_timestamp ON events ( events_expiration_timestamp, events_timestamp );"
    "CREATE INDEX index_events_local_events_query ON events ( events_state, events_timestamp );",
    "CREATE VIEW events_backward_view AS SELECT * FROM events ORDER BY events_sort_id DESC;",
    "CREATE VIEW events_forward_view AS SELECT * FROM events ORDER BY events_sort_id ASC;",
};

}  // namespace

// Stops at the first text that fails and undoes nothing itself. The texts have no IF NOT EXISTS,
// so running them on a file that already holds these tables fails at the first one.
bool KRMConversationsStore::createDataStore() {
  for (const char* text : kSchema) {
    if (!sqliteDatabase_->execSqlStatement(text)) {
      KRCLogFailure("Failed executing: %s", text);
      return false;
    }
  }
  return true;
}

// No version needs steps of its own here. What older files lack is added in
// initializeDataStoreFromVersion, whatever version they carry.
bool KRMConversationsStore::migrateDataStoreFromVersion(uint32_t) { return true; }

bool KRMConversationsStore::initializeDataStoreFromVersion(uint32_t storedVersion) {
  // The tables must be in place after this call: the index below names the events table, and
  // SQLite refuses an index on a table that does not exist.
  if (!KRMAbstractStore::initializeDataStoreFromVersion(storedVersion)) return false;
  // The echo lookup finds a local row by its event id alone, across
  // conversations; without this index it reads the whole table. Files
  // made before it get it here too.
  if (!sqliteDatabase_->execSqlStatement(
          "CREATE INDEX IF NOT EXISTS index_events_event_id ON events ( events_event_id );")) {
    return false;
  }
  // SQLite checks table and column names when it prepares a statement, so this has to follow every
  // schema change above. The markers come last because writing them takes prepared statements.
  if (!prepareStatements()) return false;
  return insertConversationMarkers() == kOk;
}
