#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/Conversations/KRMConversationBlobs.h"
#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"
#include "Model/Source/Implementation/Persistence/KRMDeleteSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMInsertOrUpdatePartiallyBoundSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMInsertOrUpdateSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMInsertSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Persistence/KRMUpdateSqliteStatement.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/Schema/InviteeIdAdditions.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kFail = KRMConversationsStoreFailure;
constexpr int64_t kFlagBitsMask = (int64_t{1} << 62) - 1;  // clears bits 62 and 63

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

std::string hex(uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%" PRIX64, value);
  return buffer;
}

std::span<const uint8_t> span(const std::optional<plat::Data>& data) {
  if (!data) return {};
  return {data->data(), data->size()};
}

plat::Data participantsBlob(const std::vector<std::string>& personIds) {
  auto list = KRPBConversationParticipantsList::message();
  for (const auto& personId : personIds) {
    auto participant = KRPBConversationParticipant::message();
    participant->setPersonId(personId);
    list->participantArray()->addObject(participant);
  }
  return list->data();
}

plat::Data watermarksBlob(const std::vector<KRMParticipantWatermark>& watermarks) {
  auto list = KRPBConversationParticipantWatermarkList::message();
  for (const auto& watermark : watermarks) {
    auto entry = KRPBConversationParticipantWatermark::message();
    entry->setPersonId(watermark.personId);
    entry->setLatestReadTimestamp(static_cast<uint64_t>(watermark.latestReadTimestamp));
    list->participantWatermarkArray()->addObject(entry);
  }
  return list->data();
}

// Stored blobs come from our own writes, but a damaged one must not take
// the store down: it reads as empty.
std::vector<std::string> participantsFromBlob(const std::optional<plat::Data>& blob) {
  if (!blob) return {};
  return KRMPersonIdsFromParticipantsBlob(span(blob));
}

std::vector<KRMParticipantWatermark> watermarksFromBlob(const std::optional<plat::Data>& blob) {
  if (!blob) return {};
  return KRMWatermarksFromBlob(span(blob));
}

KRMEventRecord eventFromRow(const KRMQuerySqliteStatement& query) {
  KRMEventRecord event;
  event.rowId = query.int64FromColumn(0);
  event.eventId = query.stringFromColumn(1).value_or("");
  event.eventData = query.blobFromColumn(2);
  event.timestamp = query.int64FromColumn(3);
  event.sortId = query.int64FromColumn(4);
  event.state = query.intFromColumn(5);
  event.eventType = query.intFromColumn(6);
  event.conversationRowId = query.int64FromColumn(7);
  return event;
}

// Brackets one use of a statement, so that every return path resets it.
class Usage {
 public:
  template <class S>
  explicit Usage(const std::shared_ptr<S>& statement) : statement_(statement.get()) {
    statement_->startUsage();
  }
  ~Usage() { statement_->endUsage(); }
  Usage(const Usage&) = delete;
  Usage& operator=(const Usage&) = delete;

 private:
  KRMAbstractSqlStatement* statement_;
};

}  // namespace

std::string KRMLocalEventIdFromClientGeneratedId(uint64_t clientGeneratedId) { return "e:" + hex(clientGeneratedId); }
std::string KRMLocalConversationIdFromClientGeneratedId(uint64_t clientGeneratedId) {
  return "c:" + hex(clientGeneratedId);
}

bool KRMIsPreviewEventType(int32_t eventType) {
  return eventType >= 0 && eventType < 7 && ((0x57 >> eventType) & 1) != 0;
}

bool KRMIsVisibleEvent(int32_t eventState, int32_t eventType) {
  if (eventState == KRMEventStateMarker) return true;
  if (eventState < 100) return true;  // a failed local event always shows, to be resent or removed
  return eventType < 2000 && eventType != 5;
}

int32_t KRMEventsSyncStateForSortId(int64_t sortId) {
  const uint64_t topBits = static_cast<uint64_t>(sortId) >> 60;
  if (topBits == 0x6) return 2;
  if (topBits == 0x4) return 1;
  return 0;
}

struct KRMConversationsStore::Statements {
  std::shared_ptr<KRMInsertSqliteStatement> insertLocalConversation;
  std::shared_ptr<KRMInsertOrUpdateSqliteStatement> insertMarkerConversation;
  std::shared_ptr<KRMInsertOrUpdatePartiallyBoundSqliteStatement> insertOrUpdateConversationById;
  std::shared_ptr<KRMUpdateSqliteStatement> updateEventSyncState, updateName, updateState, updateGroup, updateOtr,
      updateNotificationLevel, updateSelfWatermark, resetSelfWatermark, updateLocalInvitees;
  std::shared_ptr<KRMDeleteSqliteStatement> deleteConversationByRowId, deleteEventsOfConversation;
  std::shared_ptr<KRMQuerySqliteStatement> conversationsBackward, conversationsForward, conversationByRowId,
      conversationById, conversationRowIdById, oneToOne, emptyConversations, unread, pendingWatermarks;
  std::shared_ptr<KRMInsertSqliteStatement> insertMarkerEvent, insertLocalEvent;
  std::shared_ptr<KRMInsertOrUpdateSqliteStatement> insertOrUpdateEvent;
  std::shared_ptr<KRMUpdateSqliteStatement> updateSyncedEvent, updateLocalEventState, moveEvents;
  std::shared_ptr<KRMQuerySqliteStatement> eventsBackward, eventsForward, highestSortIdEvent, previewEvent,
      eventByRowId, expiredEvents, localEvents;
  std::shared_ptr<KRMDeleteSqliteStatement> deleteEventsBefore, deleteExpiredEvents, deleteEventByRowId,
      deleteMarkerEvents;
  std::shared_ptr<KRMDeleteSqliteStatement> wipeEvents, wipeConversations, wipeOrphanEvents;
};

std::shared_ptr<KRMConversationsStore> KRMConversationsStore::initWithSqliteDatabase(
    std::shared_ptr<KRMSqliteDatabase> database) {
  return std::shared_ptr<KRMConversationsStore>(new KRMConversationsStore(std::move(database)));
}

KRMConversationsStore::KRMConversationsStore(std::shared_ptr<KRMSqliteDatabase> database)
    : KRMAbstractStore(std::move(database), 3), random_(std::random_device{}()), sql_(new Statements()) {}

KRMConversationsStore::~KRMConversationsStore() { shutdownStore(); }

bool KRMConversationsStore::createDataStore() {
  for (const char* text : kSchema) {
    if (!sqliteDatabase_->execSqlStatement(text)) {
      KRCLogFailure("Failed executing: %s", text);
      return false;
    }
  }
  return true;
}

bool KRMConversationsStore::migrateDataStoreFromVersion(uint32_t) { return true; }

bool KRMConversationsStore::initializeDataStoreFromVersion(uint32_t storedVersion) {
  if (!KRMAbstractStore::initializeDataStoreFromVersion(storedVersion)) return false;
  // The echo lookup finds a local row by its event id alone, across
  // conversations; without this index it reads the whole table. Files
  // made before it get it here too.
  if (!sqliteDatabase_->execSqlStatement(
          "CREATE INDEX IF NOT EXISTS index_events_event_id ON events ( events_event_id );")) {
    return false;
  }
  if (!prepareStatements()) return false;
  return insertConversationMarkers() == kOk;
}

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

template <class Body>
int32_t KRMConversationsStore::inSavepoint(Body&& body) {
  if (!sqliteDatabase_->execSqlStatement("SAVEPOINT krm_conversations_store;")) return kFail;
  // Each level collects its own changes: they reach the observer when the
  // outermost level commits, and vanish with a level that rolls back.
  const size_t changesMark = pendingChanges_.size();
  const size_t reloadsMark = reloadedInSavepoint_.size();
  ++savepointDepth_;
  int32_t code = body();
  if (code != kOk) sqliteDatabase_->execSqlStatement("ROLLBACK TO krm_conversations_store;");
  bool released = sqliteDatabase_->execSqlStatement("RELEASE krm_conversations_store;");
  if (!released) {
    // The commit did not happen; nothing of the body is kept.
    sqliteDatabase_->execSqlStatement("ROLLBACK;");
    code = kFail;
  }
  --savepointDepth_;
  if (code != kOk) {
    pendingChanges_.resize(changesMark);
    // Records read back inside the undone part hold values the file no
    // longer has: read them again.
    std::vector<ConversationRef> undone(reloadedInSavepoint_.begin() + static_cast<std::ptrdiff_t>(reloadsMark),
                                        reloadedInSavepoint_.end());
    reloadedInSavepoint_.resize(reloadsMark);
    for (const auto& record : undone) {
      if (recordCache_.recordForRowId(record->rowId) == record) reloadConversation(record);
    }
  }
  if (savepointDepth_ == 0) {
    reloadedInSavepoint_.clear();
    auto changes = std::move(pendingChanges_);
    pendingChanges_.clear();
    if (auto observer = storeObserver_.lock()) {
      for (auto& change : changes) change(*observer);
    }
  }
  return code;
}

void KRMConversationsStore::notifyObserver(std::function<void(KRMConversationsStoreObserver&)> change) {
  if (savepointDepth_ > 0) {
    pendingChanges_.push_back(std::move(change));
    return;
  }
  if (auto observer = storeObserver_.lock()) change(*observer);
}

void KRMConversationsStore::noteReloaded(const ConversationRef& conversation) {
  if (savepointDepth_ > 0) reloadedInSavepoint_.push_back(conversation);
  notifyObserver([conversation](KRMConversationsStoreObserver& o) { o.conversationsStore_reloadedConversation(conversation); });
}

std::string KRMConversationsStore::freshHexId() { return hex(random_()); }

// Markers.

int32_t KRMConversationsStore::insertConversationMarkers() {
  const std::pair<int32_t, int32_t> markers[] = {{4, 0}, {4, 1}, {4, 2}, {4, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3}};
  for (const auto& [type, group] : markers) {
    int64_t rowId = -1;
    const int32_t code = insertMarkerConversationOfType_conversationsGroup_outConversationRowId(type, group, &rowId);
    if (code != kOk) return code;
  }
  return kOk;
}

int32_t KRMConversationsStore::insertMarkerConversationOfType_conversationsGroup_outConversationRowId(
    int32_t type, int32_t group, int64_t* outRowId) {
  *outRowId = -1;
  auto& statement = sql_->insertMarkerConversation;
  if (!statement) return kFail;
  const bool oldest = type == KRMConversationTypeOldestMarker;
  Usage usage(statement);
  statement->bindInt64_toColumn(2 * group + (oldest ? 1 : 2), 0);
  const std::string id = std::string("m:") + (oldest ? "OldestConv" : "NewestConv") + freshHexId();
  statement->bindString_toColumn(id, 1);
  statement->bindInt64_toColumn(oldest ? KRMSortIdOldestMarker : KRMSortIdNewestMarker, 2);
  statement->bindInt_toColumn(type, 3);
  statement->bindInt_toColumn(0, 4);
  statement->bindInt_toColumn(group, 5);
  *outRowId = statement->insertIfNotPresent();
  return *outRowId == -1 ? kFail : kOk;
}

int32_t KRMConversationsStore::insertConversationMarkerEventsForConversationRowId(int64_t conversationRowId) {
  auto& statement = sql_->insertMarkerEvent;
  if (!statement) return kFail;
  for (const int32_t type : {KRMEventTypeNewestMarker, KRMEventTypeOldestMarker}) {
    const bool newest = type == KRMEventTypeNewestMarker;
    const int64_t position = newest ? KRMSortIdNewestMarker : KRMSortIdOldestMarker;
    Usage usage(statement);
    statement->bindInt64_toColumn(conversationRowId, 0);
    statement->bindString_toColumn(std::string("me:") + (newest ? "NewestEvent" : "OldestEvent") + freshHexId(), 1);
    statement->bindInt64_toColumn(position, 2);
    statement->bindInt64_toColumn(position, 3);
    statement->bindInt_toColumn(0, 4);
    statement->bindInt_toColumn(type, 5);
    statement->bindInt_toColumn(KRMEventStateMarker, 6);
    statement->bindInt64_toColumn(0, 7);
    statement->bindInt_toColumn(1, 8);
    if (statement->insert() == -1) return kFail;
  }
  return kOk;
}

// Conversations.

int32_t KRMConversationsStore::insertLocalConversationWithEntities_selfPersonId_forceCreate_outConversationRowId(
    const std::vector<KRMEntityRef>& entities, const std::string& selfPersonId, bool forceCreate, int64_t* outRowId) {
  *outRowId = -1;
  auto& statement = sql_->insertLocalConversation;
  if (!statement) return kFail;
  const int32_t type = KRMConversationTypeForEntities(entities);
  std::string oneToOnePersonId;
  if (type == KRMConversationTypeOneToOne) {
    oneToOnePersonId = std::dynamic_pointer_cast<KRMConversationsPerson>(entities.front())->personId();
  }
  const plat::Data inviteeBytes = KRMClientInviteeIdsFromEntities(entities)->data();
  return inSavepoint([&]() -> int32_t {
    int64_t rowId = -1;
    {
      Usage usage(statement);
      statement->bindString_toColumn("c:" + freshHexId(), 0);
      statement->bindInt_toColumn(type, 1);
      statement->bindInt_toColumn(forceCreate ? 2 : 1, 2);
      statement->bindInt_toColumn(0, 3);
      statement->bindInt64_toColumn(KRMSortIdLocalConversation, 4);
      if (!oneToOnePersonId.empty()) statement->bindString_toColumn(oneToOnePersonId, 5);
      statement->bindString_toColumn(selfPersonId, 6);
      statement->bindInt_toColumn(1, 7);
      statement->bindBlob_toColumn(inviteeBytes, 8);
      rowId = statement->insert();
    }
    if (rowId == -1) return kFail;
    const int32_t code = insertConversationMarkerEventsForConversationRowId(rowId);
    if (code != kOk) return code;
    *outRowId = rowId;
    return kOk;
  });
}

int32_t KRMConversationsStore::insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(
    const KRMServerConversationValues& values, int64_t* outRowId, bool* outIsNew) {
  *outRowId = -1;
  *outIsNew = false;
  auto& statement = sql_->insertOrUpdateConversationById;
  if (!statement) return kFail;
  const plat::Data participants = participantsBlob(values.participantPersonIds);
  const plat::Data watermarks = watermarksBlob(values.participantWatermarks);
  int64_t rowId = -1;
  bool inserted = false;
  const int32_t code = inSavepoint([&]() -> int32_t {
    {
      Usage usage(statement);
      statement->bindString_toColumn(values.conversationId, 0);
      if (values.clientGeneratedId) {
        statement->bindString_toColumn(KRMLocalConversationIdFromClientGeneratedId(*values.clientGeneratedId), 1);
      }
      statement->bindInt_toColumn(values.conversationType, 2);
      statement->bindInt_toColumn(values.state, 3);
      statement->bindInt_toColumn(values.group, 4);
      if (values.name) statement->bindString_toColumn(*values.name, 5);
      if (values.oneToOnePersonId) statement->bindString_toColumn(*values.oneToOnePersonId, 6);
      if (values.otrStatus) statement->bindInt_toColumn(*values.otrStatus, 7);
      if (values.inviterPersonId) statement->bindString_toColumn(*values.inviterPersonId, 8);
      if (values.notificationLevel) statement->bindInt_toColumn(*values.notificationLevel, 9);
      if (values.sortId) statement->bindInt64_toColumn(*values.sortId, 10);
      if (values.lastReadTimestamp) statement->bindInt64_toColumn(*values.lastReadTimestamp, 11);
      statement->bindBlob_toColumn(participants, 12);
      if (!values.participantWatermarks.empty()) statement->bindBlob_toColumn(watermarks, 13);
      if (values.fallbackInfo) statement->bindBlob_toColumn(*values.fallbackInfo, 14);
      rowId = statement->insertOrUpdate();
      inserted = statement->wasInsert();
    }
    if (rowId == -1) return kFail;
    if (inserted) return insertConversationMarkerEventsForConversationRowId(rowId);
    return kOk;
  });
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
    for (const auto& page : pages) {
      int64_t conversationRowId = -1;
      bool isNew = false;
      int32_t code = insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(
          page.conversation, &conversationRowId, &isNew);
      if (code != kOk) return code;
      for (const auto& event : page.events) {
        int64_t eventRowId = -1;
        bool eventIsNew = false;
        code = insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
            event, conversationRowId, &eventRowId, &eventIsNew);
        if (code != kOk) return code;
      }
    }
    return kOk;
  });
}

int32_t KRMConversationsStore::updateByRowId(const std::shared_ptr<KRMUpdateSqliteStatement>& statement, int64_t rowId,
                                             const std::function<void(KRMUpdateSqliteStatement&)>& bind, bool reload) {
  if (!statement) return kFail;
  {
    Usage usage(statement);
    bind(*statement);
    if (!statement->update()) return kFail;
    (void)rowId;
  }
  if (reload) {
    if (auto cached = recordCache_.recordForRowId(rowId)) return reloadConversation(cached);
  }
  return kOk;
}

int32_t KRMConversationsStore::updateConversationStateForConversationRowId_state(int64_t rowId, int32_t state) {
  ConversationRef conversation;
  const int32_t code = conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &conversation);
  if (code != kOk) return code;
  const int64_t sortId = conversation->sortId & kFlagBitsMask;
  return updateByRowId(sql_->updateState, rowId, [&](KRMUpdateSqliteStatement& s) {
    s.bindInt_toColumn(state, 0);
    s.bindInt64_toColumn(sortId, 1);
    s.bindInt64_toColumn(rowId, 2);
  }, true);
}

int32_t KRMConversationsStore::updateConversationsGroupForConversationRowId_conversationsGroup(int64_t rowId,
                                                                                             int32_t group) {
  return updateByRowId(sql_->updateGroup, rowId, [&](KRMUpdateSqliteStatement& s) {
    s.bindInt_toColumn(group, 0);
    s.bindInt64_toColumn(rowId, 1);
  }, true);
}

int32_t KRMConversationsStore::updateConversationNameForConversationRowId_name(int64_t rowId,
                                                                              const std::optional<std::string>& name) {
  return updateByRowId(sql_->updateName, rowId, [&](KRMUpdateSqliteStatement& s) {
    s.bindString_toColumn(name ? std::optional<std::string_view>(*name) : std::nullopt, 0);
    s.bindInt64_toColumn(rowId, 1);
  }, true);
}

int32_t KRMConversationsStore::updateConversationNotificationLevelForConversationRowId_notificationLevel(
    int64_t rowId, int32_t level) {
  return updateByRowId(sql_->updateNotificationLevel, rowId, [&](KRMUpdateSqliteStatement& s) {
    s.bindInt_toColumn(level, 0);
    s.bindInt64_toColumn(rowId, 1);
  }, true);
}

int32_t KRMConversationsStore::updateConversationOtrStatusForConversationRowId_otrStatus(int64_t rowId,
                                                                                        int32_t otrStatus) {
  return updateByRowId(sql_->updateOtr, rowId, [&](KRMUpdateSqliteStatement& s) {
    s.bindInt_toColumn(otrStatus, 0);
    s.bindInt64_toColumn(rowId, 1);
  }, true);
}

int32_t KRMConversationsStore::updateConversationEventSyncStateForConversationRowId_eventSyncState(
    int64_t rowId, const std::optional<plat::Data>& state) {
  return updateByRowId(sql_->updateEventSyncState, rowId, [&](KRMUpdateSqliteStatement& s) {
    s.bindBlob_toColumn(span(state), 0);
    s.bindInt64_toColumn(rowId, 1);
  }, false);
}

int32_t KRMConversationsStore::updateConversationSelfWatermarkTimestampForConversationRowId_selfWatermarkTimestamp(
    int64_t rowId, int64_t timestamp) {
  return updateByRowId(sql_->updateSelfWatermark, rowId, [&](KRMUpdateSqliteStatement& s) {
    s.bindInt64_toColumn(timestamp, 0);
    s.bindInt64_toColumn(timestamp, 1);
    s.bindInt64_toColumn(timestamp, 2);
    s.bindInt64_toColumn(rowId, 3);
  }, false);
}

int32_t KRMConversationsStore::resetConversationSelfWatermarkTimestampForConversationRowId(int64_t rowId) {
  return updateByRowId(sql_->resetSelfWatermark, rowId, [&](KRMUpdateSqliteStatement& s) {
    s.bindInt64_toColumn(rowId, 0);
  }, false);
}

int32_t KRMConversationsStore::queryPendingSelfWatermarks(
    std::vector<std::tuple<int64_t, std::string, int64_t>>* out) {
  out->clear();
  auto& query = sql_->pendingWatermarks;
  if (!query) return kFail;
  Usage usage(query);
  while (query->next()) {
    out->emplace_back(query->int64FromColumn(0), query->stringFromColumn(1).value_or(""), query->int64FromColumn(2));
  }
  return query->lastStepFailed() ? kFail : kOk;
}

// Deletes.

int32_t KRMConversationsStore::deleteConversationByConversationRowId_outConversation(int64_t rowId,
                                                                                    ConversationRef* out) {
  out->reset();
  ConversationRef conversation;
  int32_t code = conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &conversation);
  if (code != kOk) return code;
  // Events go in the same step as their conversation: the file may not
  // enforce foreign keys, and orphans would outlive every wipe.
  code = inSavepoint([&]() -> int32_t {
    {
      Usage usage(sql_->deleteEventsOfConversation);
      sql_->deleteEventsOfConversation->bindInt64_toColumn(rowId, 0);
      if (!sql_->deleteEventsOfConversation->delete_()) return kFail;
    }
    Usage usage(sql_->deleteConversationByRowId);
    sql_->deleteConversationByRowId->bindInt64_toColumn(rowId, 0);
    return sql_->deleteConversationByRowId->delete_() ? kOk : kFail;
  });
  if (code != kOk) return code;
  dropFromCaches(conversation);
  notifyObserver([rowId, id = conversation->conversationId](KRMConversationsStoreObserver& o) {
    o.conversationsStore_deletedConversation(rowId, id);
  });
  *out = conversation;
  return kOk;
}

int32_t KRMConversationsStore::deleteConversationByConversationId_outConversation(const std::string& conversationId,
                                                                                 ConversationRef* out) {
  out->reset();
  int64_t rowId = -1;
  {
    auto& query = sql_->conversationRowIdById;
    if (!query) return kFail;
    Usage usage(query);
    query->bindString_toColumn(conversationId, 0);
    if (query->next()) {
      rowId = query->int64FromColumn(0);
    } else if (query->lastStepFailed()) {
      return kFail;
    }
  }
  auto cached = recordCache_.recordForConversationId(conversationId);
  if (rowId == -1) return kOk;
  const int32_t code = deleteConversationByConversationRowId_outConversation(rowId, out);
  if (code != kOk) return code;
  // Only a live record is handed out, as before.
  if (!cached) out->reset();
  return kOk;
}

int32_t KRMConversationsStore::clearAllData() {
  const int32_t code = inSavepoint([&]() -> int32_t {
    for (auto* statement : {&sql_->wipeEvents, &sql_->wipeConversations, &sql_->wipeOrphanEvents}) {
      if (!*statement) return kFail;
      Usage usage(*statement);
      if (!(*statement)->delete_()) return kFail;
    }
    return insertConversationMarkers();
  });
  if (code != kOk) return code;
  recordCache_.clearLookups();
  notifyObserver([](KRMConversationsStoreObserver& o) { o.conversationsStore_clearedAllData(); });
  return kOk;
}

// Lookups.

KRMConversationsStore::ConversationRef KRMConversationsStore::conversationFromRow(
    const KRMQuerySqliteStatement& q) const {
  auto record = std::make_shared<KRMConversationRecord>();
  record->rowId = q.int64FromColumn(0);
  record->conversationId = q.stringFromColumn(1).value_or("");
  record->conversationType = q.intFromColumn(2);
  record->name = q.stringFromColumn(3);
  record->state = q.intFromColumn(4);
  record->group = q.intFromColumn(5);
  record->sortId = q.int64FromColumn(6);
  record->eventSyncState = q.blobFromColumn(7);
  record->otrStatus = q.intFromColumn(8);
  record->notificationLevel = q.intFromColumn(9);
  record->inviterPersonId = q.stringFromColumn(10);
  record->participantPersonIds = participantsFromBlob(q.blobFromColumn(11));
  record->localInviteeIds = q.blobFromColumn(12);
  record->lastReadTimestamp = q.int64FromColumn(13);
  record->fallbackInfo = q.blobFromColumn(14);
  record->participantWatermarks = watermarksFromBlob(q.blobFromColumn(15));
  return record;
}

int32_t KRMConversationsStore::readConversationRow(const std::shared_ptr<KRMQuerySqliteStatement>& query,
                                                   ConversationRef* out) {
  out->reset();
  if (query->next()) {
    *out = conversationFromRow(*query);
    return kOk;
  }
  return query->lastStepFailed() ? kFail : kOk;
}

int32_t KRMConversationsStore::reloadConversation(const ConversationRef& conversation) {
  ConversationRef fresh;
  {
    auto& query = sql_->conversationByRowId;
    if (!query) return kFail;
    Usage usage(query);
    query->bindInt64_toColumn(conversation->rowId, 0);
    const int32_t code = readConversationRow(query, &fresh);
    if (code != kOk) return code;
  }
  if (!fresh) return kFail;
  if (fresh->conversationId != conversation->conversationId) {
    recordCache_.removeConversationId(conversation->conversationId);
  }
  *conversation = *fresh;
  updateCacheForConversation(conversation);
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

int32_t KRMConversationsStore::conversationForRowId_cacheOnlyLookup_outConversation(int64_t rowId, bool cacheOnly,
                                                                                   ConversationRef* out) {
  out->reset();
  if (auto cached = recordCache_.recordForRowId(rowId)) {
    reloadConversation(cached);
    *out = cached;
    return kOk;
  }
  if (cacheOnly) return kOk;
  ConversationRef fresh;
  {
    auto& query = sql_->conversationByRowId;
    if (!query) return kFail;
    Usage usage(query);
    query->bindInt64_toColumn(rowId, 0);
    const int32_t code = readConversationRow(query, &fresh);
    if (code != kOk) return code;
  }
  if (!fresh) return kFail;
  updateCacheForConversation(fresh);
  *out = fresh;
  return kOk;
}

int32_t KRMConversationsStore::conversationForConversationId_cacheOnlyLookup_outConversation(
    const std::string& conversationId, bool cacheOnly, ConversationRef* out) {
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
    Usage usage(query);
    query->bindString_toColumn(conversationId, 0);
    const int32_t code = readConversationRow(query, &fresh);
    if (code != kOk) return code;
  }
  if (!fresh) return kOk;
  updateCacheForConversation(fresh);
  *out = fresh;
  return kOk;
}

int32_t KRMConversationsStore::oneToOneConversationRowIdFromPersonId_outConversationRowId(const std::string& personId,
                                                                                        int64_t* outRowId) {
  *outRowId = -1;
  auto& query = sql_->oneToOne;
  if (!query) return kFail;
  Usage usage(query);
  query->bindString_toColumn(personId, 0);
  if (query->next()) *outRowId = query->int64FromColumn(0);
  return query->lastStepFailed() ? kFail : kOk;
}

int32_t KRMConversationsStore::queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(
    int64_t sortId, int32_t group, bool forwards, uint32_t maxResults, std::vector<ConversationRef>* out) {
  out->clear();
  auto& query = forwards ? sql_->conversationsForward : sql_->conversationsBackward;
  if (!query) return kFail;
  std::vector<ConversationRef> rows;
  std::vector<bool> rowCached;  // read from the row cache, so already filed under its row id
  rows.reserve(std::min<size_t>(maxResults, 128));  // a screenful or two; larger pages grow as they go
  {
    Usage usage(query);
    query->bindInt_toColumn(group, 0);
    query->bindInt64_toColumn(sortId, 1);
    query->bindInt64_toColumn(maxResults, 2);
    while (query->next()) {
      const int64_t rowId = query->int64FromColumn(0);
      auto cached = recordCache_.recordForRowId(rowId);
      rowCached.push_back(cached != nullptr);
      rows.push_back(cached ? std::move(cached) : conversationFromRow(*query));
    }
    if (query->lastStepFailed()) return kFail;
  }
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
  Usage usage(query);
  query->bindInt64_toColumn(maxResults, 0);
  while (query->next()) {
    auto cached = recordCache_.recordForRowId(query->int64FromColumn(0));
    out->push_back(cached ? cached : conversationFromRow(*query));
  }
  if (query->lastStepFailed()) {
    out->clear();
    return kFail;
  }
  return kOk;
}

int32_t KRMConversationsStore::queryUnreadConversationStates(std::vector<KRMUnreadConversationState>* out) {
  out->clear();
  auto& query = sql_->unread;
  if (!query) return kFail;
  Usage usage(query);
  query->bindInt64_toColumn(kFlagBitsMask, 0);
  while (query->next()) out->push_back({query->stringFromColumn(0).value_or(""), query->int64FromColumn(1)});
  if (query->lastStepFailed()) {
    out->clear();
    return kFail;
  }
  return kOk;
}

// Events.

int32_t KRMConversationsStore::migrateEventsFromConversationRowId_toConversationRowId(int64_t fromRowId,
                                                                                     int64_t toRowId) {
  return inSavepoint([&]() -> int32_t {
    {
      Usage usage(sql_->deleteMarkerEvents);
      sql_->deleteMarkerEvents->bindInt64_toColumn(fromRowId, 0);
      if (!sql_->deleteMarkerEvents->delete_()) return kFail;
    }
    Usage usage(sql_->moveEvents);
    sql_->moveEvents->bindInt64_toColumn(toRowId, 0);
    sql_->moveEvents->bindInt64_toColumn(fromRowId, 1);
    return sql_->moveEvents->update() ? kOk : kFail;
  });
}

int32_t KRMConversationsStore::insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
    const KRMServerEventValues& values, int64_t conversationRowId, int64_t* outRowId, bool* outIsNew) {
  *outRowId = -1;
  *outIsNew = false;
  auto& statement = sql_->insertOrUpdateEvent;
  if (!statement) return kFail;
  const int32_t type = values.eventType;
  Usage usage(statement);
  statement->bindInt64_toColumn(conversationRowId, 0);
  statement->bindString_toColumn(values.eventId, 1);
  if (values.clientGeneratedId) {
    statement->bindString_toColumn(KRMLocalEventIdFromClientGeneratedId(*values.clientGeneratedId), 2);
  }
  statement->bindBlob_toColumn(values.eventData, 3);
  statement->bindInt64_toColumn(values.timestamp, 4);
  statement->bindInt64_toColumn(values.timestamp, 5);
  statement->bindBool_toColumn(values.advancesSortTimestamp && KRMIsPreviewEventType(type) ? 1 : 0, 6);
  statement->bindInt_toColumn(KRMEventStateServer, 7);
  statement->bindInt_toColumn(type, 8);
  statement->bindInt64_toColumn(values.expirationTimestamp, 9);
  statement->bindBool_toColumn(KRMIsVisibleEvent(KRMEventStateServer, type) ? 1 : 0, 10);
  *outRowId = statement->insertOrUpdate();
  *outIsNew = statement->wasInsert();
  if (*outRowId == -1) return kFail;
  // An update is an echo of a row we hold (often our own local event).
  if (!*outIsNew) {
    notifyObserver([conversationRowId, rowId = *outRowId](KRMConversationsStoreObserver& o) {
      o.conversationsStore_changedEventRow(conversationRowId, rowId);
    });
  }
  return kOk;
}

int32_t KRMConversationsStore::
    insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
        const plat::Data& localEventData, int64_t conversationRowId, int32_t state, int32_t type, int64_t timestamp,
        int64_t sortId, int64_t* outRowId, std::string* outEventId) {
  *outRowId = -1;
  auto& statement = sql_->insertLocalEvent;
  if (!statement) return kFail;
  const std::string eventId = KRMLocalEventIdFromClientGeneratedId(random_());
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  Usage usage(statement);
  statement->bindInt64_toColumn(conversationRowId, 0);
  statement->bindString_toColumn(eventId, 1);
  statement->bindBlob_toColumn(localEventData, 2);
  statement->bindInt64_toColumn(timestamp, 3);
  statement->bindInt64_toColumn(sortId, 4);
  statement->bindBool_toColumn(KRMIsPreviewEventType(type) ? 1 : 0, 5);
  statement->bindInt_toColumn(state, 6);
  statement->bindInt_toColumn(type, 7);
  statement->bindInt64_toColumn(0, 8);
  statement->bindBool_toColumn(KRMIsVisibleEvent(state, type) ? 1 : 0, 9);
  statement->bindInt64_toColumn(now, 10);
  *outRowId = statement->insert();
  if (*outRowId == -1) return kFail;
  if (outEventId) *outEventId = eventId;
  return kOk;
}

int32_t KRMConversationsStore::updateSyncedConversationEventForEventRowId_values(int64_t eventRowId,
                                                                                const KRMServerEventValues& values) {
  const int32_t type = values.eventType;
  const int32_t code = updateByRowId(sql_->updateSyncedEvent, eventRowId, [&](KRMUpdateSqliteStatement& s) {
    s.bindString_toColumn(values.eventId, 0);
    s.bindBlob_toColumn(values.eventData, 1);
    s.bindInt64_toColumn(values.timestamp, 2);
    s.bindInt64_toColumn(values.timestamp, 3);
    s.bindBool_toColumn(KRMIsPreviewEventType(type) ? 1 : 0, 4);
    s.bindInt_toColumn(KRMEventStateServer, 5);
    s.bindInt_toColumn(type, 6);
    s.bindInt64_toColumn(values.expirationTimestamp, 7);
    s.bindBool_toColumn(KRMIsVisibleEvent(KRMEventStateServer, type) ? 1 : 0, 8);
    s.bindInt64_toColumn(eventRowId, 9);
  }, false);
  if (code == kOk) noteEventRowChanged(eventRowId);
  return code;
}

int32_t KRMConversationsStore::
    updateLocalConversationEventSyncStateForEventRowId_timestamp_sortId_eventState_eventType_lastRetryLocalTimestamp_eventRetryCount(
        int64_t eventRowId, int64_t timestamp, int64_t sortId, int32_t state, int32_t type,
        int64_t lastRetryLocalTimestamp, int64_t retryCount) {
  const int32_t code = updateByRowId(sql_->updateLocalEventState, eventRowId, [&](KRMUpdateSqliteStatement& s) {
    s.bindInt64_toColumn(timestamp, 0);
    s.bindInt64_toColumn(sortId, 1);
    s.bindBool_toColumn(KRMIsPreviewEventType(type) ? 1 : 0, 2);
    s.bindInt_toColumn(state, 3);
    s.bindBool_toColumn(KRMIsVisibleEvent(state, type) ? 1 : 0, 4);
    s.bindInt64_toColumn(lastRetryLocalTimestamp, 5);
    s.bindInt64_toColumn(retryCount, 6);
    s.bindInt64_toColumn(eventRowId, 7);
  }, false);
  if (code == kOk) noteEventRowChanged(eventRowId);
  return code;
}

int32_t KRMConversationsStore::queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(
    int64_t conversationRowId, bool forwards, int64_t sortId, uint32_t maxResults, std::vector<KRMEventRecord>* out) {
  out->clear();
  auto& query = forwards ? sql_->eventsForward : sql_->eventsBackward;
  if (!query) return kFail;
  Usage usage(query);
  query->bindInt64_toColumn(conversationRowId, 0);
  query->bindInt64_toColumn(sortId, 1);
  query->bindInt64_toColumn(maxResults, 2);
  while (query->next()) out->push_back(eventFromRow(*query));
  if (query->lastStepFailed()) {
    out->clear();
    return kFail;
  }
  if (forwards) std::reverse(out->begin(), out->end());
  return kOk;
}

namespace {
int32_t singleEvent(const std::shared_ptr<KRMQuerySqliteStatement>& query, int64_t key,
                    std::optional<KRMEventRecord>* out) {
  out->reset();
  if (!query) return kFail;
  Usage usage(query);
  query->bindInt64_toColumn(key, 0);
  if (query->next()) *out = eventFromRow(*query);
  return query->lastStepFailed() ? kFail : kOk;
}
}  // namespace

int32_t KRMConversationsStore::conversationEventForRowId_outEvent(int64_t eventRowId,
                                                                 std::optional<KRMEventRecord>* out) {
  const int32_t code = singleEvent(sql_->eventByRowId, eventRowId, out);
  if (code != kOk) return code;
  return *out ? kOk : kFail;
}

int32_t KRMConversationsStore::previewEventForConversationRowId_outEvent(int64_t conversationRowId,
                                                                        std::optional<KRMEventRecord>* out) {
  return singleEvent(sql_->previewEvent, conversationRowId, out);
}

int32_t KRMConversationsStore::eventsSyncStateForConversationRowId_outEventsSyncState_outHighestSortIdEvent(
    int64_t conversationRowId, int32_t* outState, std::optional<KRMEventRecord>* outEvent) {
  *outState = 0;
  const int32_t code = singleEvent(sql_->highestSortIdEvent, conversationRowId, outEvent);
  if (code == kOk && *outEvent) *outState = KRMEventsSyncStateForSortId((*outEvent)->sortId);
  return code;
}

int32_t KRMConversationsStore::queryExpiredEventsWithExpirationTimestamp(
    int64_t timestamp, std::vector<std::pair<int64_t, int64_t>>* out) {
  out->clear();
  auto& query = sql_->expiredEvents;
  if (!query) return kFail;
  Usage usage(query);
  query->bindInt64_toColumn(timestamp, 0);
  while (query->next()) out->emplace_back(query->int64FromColumn(0), query->int64FromColumn(1));
  return query->lastStepFailed() ? kFail : kOk;
}

int32_t KRMConversationsStore::deleteEventsForConversationRowId_beforeTimestamp(int64_t conversationRowId,
                                                                               int64_t timestamp) {
  auto& statement = sql_->deleteEventsBefore;
  if (!statement) return kFail;
  Usage usage(statement);
  statement->bindInt64_toColumn(conversationRowId, 0);
  statement->bindInt64_toColumn(timestamp, 1);
  return statement->delete_() ? kOk : kFail;
}

int32_t KRMConversationsStore::deleteEventsBeforeTimestamp(int64_t timestamp) {
  auto& statement = sql_->deleteExpiredEvents;
  if (!statement) return kFail;
  Usage usage(statement);
  statement->bindInt64_toColumn(timestamp, 0);
  return statement->delete_() ? kOk : kFail;
}

int32_t KRMConversationsStore::deleteEventByEventRowId(int64_t eventRowId) {
  auto& statement = sql_->deleteEventByRowId;
  if (!statement) return kFail;
  std::optional<KRMEventRecord> event;
  if (storeObserver_.lock() && singleEvent(sql_->eventByRowId, eventRowId, &event) != kOk) return kFail;
  {
    Usage usage(statement);
    statement->bindInt64_toColumn(eventRowId, 0);
    if (!statement->delete_()) return kFail;
  }
  if (event) {
    notifyObserver([conversationRowId = event->conversationRowId, eventRowId](KRMConversationsStoreObserver& o) {
      o.conversationsStore_deletedEventRow(conversationRowId, eventRowId);
    });
  }
  return kOk;
}

void KRMConversationsStore::noteEventRowChanged(int64_t eventRowId) {
  if (!storeObserver_.lock()) return;
  std::optional<KRMEventRecord> event;
  if (conversationEventForRowId_outEvent(eventRowId, &event) != kOk || !event) return;
  notifyObserver([conversationRowId = event->conversationRowId, eventRowId](KRMConversationsStoreObserver& o) {
    o.conversationsStore_changedEventRow(conversationRowId, eventRowId);
  });
}

int32_t KRMConversationsStore::queryLocalEvents(std::vector<KRMLocalEventRecord>* out) {
  out->clear();
  auto& query = sql_->localEvents;
  if (!query) return kFail;
  Usage usage(query);
  while (query->next()) {
    KRMLocalEventRecord record;
    record.event = eventFromRow(*query);
    record.conversationId = query->stringFromColumn(8).value_or("");
    record.conversationState = query->intFromColumn(9);
    record.lastRetryLocalTimestamp = query->int64FromColumn(10);
    record.retryCount = query->int64FromColumn(11);
    out->push_back(std::move(record));
  }
  if (query->lastStepFailed()) {
    out->clear();
    return kFail;
  }
  return kOk;
}

// Invitees.

namespace {

std::vector<std::shared_ptr<CPBClientInviteeId>> storedInviteeIds(const std::optional<plat::Data>& blob) {
  std::vector<std::shared_ptr<CPBClientInviteeId>> out;
  if (!blob || blob->empty()) return out;
  std::shared_ptr<KRPBClientInviteeIds> stored;
  try {
    stored = KRPBClientInviteeIds::parseFromData(*blob);
  } catch (const PBException&) {
    return out;  // a damaged list reads as an empty one
  }
  auto array = stored->inviteeIdArray();
  for (uint32_t i = 0; i < array->count(); ++i) {
    if (auto id = array->objectAtIndexAs<CPBClientInviteeId>(i)) out.push_back(id);
  }
  return out;
}

bool containsInvitee(const std::vector<std::shared_ptr<CPBClientInviteeId>>& ids, const CPBClientInviteeId& id) {
  return std::any_of(ids.begin(), ids.end(),
                     [&](const std::shared_ptr<CPBClientInviteeId>& other) { return other && CPBClientInviteeIdIsEqual(*other, id); });
}

}  // namespace

int32_t KRMConversationsStore::writeLocalInviteeIds(int64_t rowId,
                                                    const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds) {
  auto list = KRPBClientInviteeIds::message();
  for (const auto& id : inviteeIds) list->inviteeIdArray()->addObject(id);
  const plat::Data bytes = list->data();
  return updateByRowId(sql_->updateLocalInvitees, rowId, [&](KRMUpdateSqliteStatement& s) {
    s.bindBlob_toColumn(bytes, 0);
    s.bindInt64_toColumn(rowId, 1);
  }, true);
}

int32_t KRMConversationsStore::addLocalInviteeIds_conversationRowId(
    const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds, int64_t rowId) {
  ConversationRef conversation;
  const int32_t code = conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &conversation);
  if (code != kOk) return code;
  if (!conversation) return kFail;
  auto ids = storedInviteeIds(conversation->localInviteeIds);
  for (const auto& id : inviteeIds) {
    if (id && !containsInvitee(ids, *id)) ids.push_back(id);
  }
  return writeLocalInviteeIds(rowId, ids);
}

int32_t KRMConversationsStore::removeLocalInviteesIds_conversationRowId(
    const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds, int64_t rowId) {
  ConversationRef conversation;
  const int32_t code = conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &conversation);
  if (code != kOk) return code;
  if (!conversation) return kFail;
  std::vector<std::shared_ptr<CPBClientInviteeId>> kept;
  for (const auto& id : storedInviteeIds(conversation->localInviteeIds)) {
    if (!containsInvitee(inviteeIds, *id)) kept.push_back(id);
  }
  return writeLocalInviteeIds(rowId, kept);
}

int32_t KRMConversationsStore::
    processConversationInviteWithInviteeIds_inviteeErrors_conversationRowId_eventTimestamp_isOffTheRecord_outCreatedErrorEventRowId(
        const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
        const std::vector<std::shared_ptr<CPBClientInviteeError>>& inviteeErrors, int64_t rowId,
        int64_t eventTimestamp, bool isOffTheRecord, int64_t* outErrorEventRowId) {
  *outErrorEventRowId = -1;
  // An error that names nobody cannot be shown or retried.
  auto failed = KRPBClientInviteeIds::message();
  for (const auto& error : inviteeErrors) {
    if (!error || !error->hasInviteeId()) continue;
    auto id = error->inviteeId();
    if (!id->chatId().empty() || !id->terrelId().empty() || !id->circleId().empty()) {
      failed->inviteeIdArray()->addObject(id);
    }
  }
  if (failed->inviteeIdArray()->count() == 0) return removeLocalInviteesIds_conversationRowId(inviteeIds, rowId);
  auto event = KRPBLocalEvent::message();
  auto header = KRPBLocalEventHeader::message();
  header->setExpectedOtr(static_cast<CPBClientOffTheRecordStatus>(isOffTheRecord ? 1 : 2));
  event->setLocalEventHeader(header);
  auto addUsers = KRPBLocalAddUsers::message();
  addUsers->setInviteeIds(failed);
  event->setAddUsers(addUsers);
  int64_t eventRowId = -1;
  const int32_t code = inSavepoint([&]() -> int32_t {
    int32_t rc =
        insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
            event->data(), rowId, KRMEventStateFailedBeforeSend, 2, eventTimestamp,
            eventTimestamp | KRMEventSortIdFailedBits, &eventRowId);
    if (rc != kOk) return rc;
    return removeLocalInviteesIds_conversationRowId(inviteeIds, rowId);
  });
  if (code == kOk) *outErrorEventRowId = eventRowId;
  return code;
}
