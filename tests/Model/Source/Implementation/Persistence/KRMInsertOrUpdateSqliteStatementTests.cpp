/*
 * Runs the generated insert-or-update and partial-update statements against a real SQLite table
 * and checks the stored rows, the returned row ids and the reported outcome. Each use follows one
 * bracket: startUsage, bind by zero-based slot, run, read the outcome, endUsage. Slots follow the
 * order of the column lists given at setup. The insert-or-update statement looks a row up by its
 * key columns and then either updates it by row id or inserts it. The partial variants keep the
 * stored values of columns that were not bound.
 */
#include "Model/Source/Implementation/Persistence/KRMInsertOrUpdatePartiallyBoundSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMInsertOrUpdateSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMInsertSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMPartiallyBoundUpdateSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMUpdateSqliteStatement.h"
#include "PersistenceTestSupport.h"

using persistence_test::PersistenceTest;

namespace {

// The events table's shape: a row is found by (conversation, event id), or
// by the local id that a locally sent event had before the server's copy.
class KRMInsertOrUpdateTest : public PersistenceTest {
 protected:
  void SetUp() override {
    PersistenceTest::SetUp();
    database_ = openDatabase();
    // The table has no UNIQUE constraint on its event columns, so only the statement's own lookup
    // prevents duplicate rows. The length check on events_body gives the failure test a write that
    // SQLite refuses.
    ASSERT_TRUE(database_->execSqlStatement(
        "CREATE TABLE events (events_row_id INTEGER PRIMARY KEY, events_conversation_row_id INTEGER,"
        " events_event_id TEXT, events_body TEXT CHECK (length(events_body) < 20), events_blob BLOB,"
        " events_score REAL, events_flag INTEGER)"));
  }
  void TearDown() override {
    database_->shutdownSqlDB();
    PersistenceTest::TearDown();
  }

  // The slots are 0 conversation, 1 event id, 2 the event id to try as the secondary key, and 3
  // body. events_event_id is in both key lists, yet each use has its own slot and can hold a
  // different value.
  std::shared_ptr<KRMInsertOrUpdateSqliteStatement> eventsStatement() {
    return database_->setupPreparedInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
        "events", "events_row_id", {"events_conversation_row_id", "events_event_id"}, {"events_event_id"},
        {"events_body"});
  }

  // Binds conversation, server event id, local event id and body.
  static int64_t write(KRMInsertOrUpdateSqliteStatement& statement, int64_t conversation, const std::string& eventId,
                       const std::string& localId, const std::string& body, bool* wasInsert = nullptr) {
    statement.startUsage();
    statement.bindInt64_toColumn(conversation, 0);
    statement.bindString_toColumn(eventId, 1);
    statement.bindString_toColumn(localId, 2);
    statement.bindString_toColumn(body, 3);
    const int64_t rowId = statement.insertOrUpdate();
    // Read inside the bracket, because endUsage clears it, as the expectation below confirms.
    if (wasInsert) *wasInsert = statement.wasInsert();
    statement.endUsage();
    EXPECT_FALSE(statement.wasInsert()) << "endUsage resets what the last use did";
    return rowId;
  }

  // Joins the rows as id:event:body. A NULL in any part would make that row's text NULL, and
  // group_concat skips NULLs, so the row would vanish from the result.
  std::string rows() { return scalar(database_->database(), "SELECT group_concat(events_row_id || ':' || events_event_id || ':' || events_body, ' ') FROM events"); }

  std::shared_ptr<KRMSqliteDatabase> database_;
};

TEST_F(KRMInsertOrUpdateTest, GeneratesItsStatementsFromTheColumnLists) {
  auto statement = eventsStatement();
  ASSERT_NE(statement, nullptr);
  // AND binds tighter than OR, so this matches conversation and event id together, or the
  // secondary event id in any conversation.
  EXPECT_EQ(statement->queryStatement()->sqlStmtString(),
            "SELECT events_conversation_row_id,events_event_id,events_body,events_row_id FROM events WHERE "
            "events_conversation_row_id = ? AND events_event_id = ? OR events_event_id = ?;");
  // The secondary value is used only for the lookup: four values are bound, but three are
  // inserted.
  EXPECT_EQ(statement->insertStatement()->sqlStmtString(),
            "INSERT INTO events (events_conversation_row_id, events_event_id, events_body) VALUES (?, ?, ?);");
  // The key columns are rewritten too, which lets a row found by its secondary key take on a new
  // event id.
  EXPECT_EQ(statement->updateStatement()->sqlStmtString(),
            "UPDATE events SET events_conversation_row_id = ?, events_event_id = ?, events_body = ? WHERE "
            "events_row_id = ?;");
  statement->shutdownSqlStmt();
}

TEST_F(KRMInsertOrUpdateTest, InsertsNewKeysAndUpdatesExistingOnes) {
  auto statement = eventsStatement();
  bool wasInsert = false;
  const int64_t first = write(*statement, 1, "e1", "none", "hello", &wasInsert);
  EXPECT_GT(first, 0);
  EXPECT_TRUE(wasInsert);
  // The same conversation and event id find the first row, so its body changes and its id stays.
  // The local id "none" equals no stored event id and cannot cause a match.
  const int64_t again = write(*statement, 1, "e1", "none", "edited", &wasInsert);
  EXPECT_EQ(again, first);
  EXPECT_FALSE(wasInsert);
  const int64_t other = write(*statement, 2, "e2", "none", "other", &wasInsert);
  EXPECT_NE(other, first);
  EXPECT_TRUE(wasInsert);
  EXPECT_EQ(rows(), std::to_string(first) + ":e1:edited " + std::to_string(other) + ":e2:other");
  statement->shutdownSqlStmt();
}

// The server's copy of a sent message carries the server id; it finds the
// local row through the secondary column (the local id) and replaces it.
TEST_F(KRMInsertOrUpdateTest, RowFoundOnlyBySecondaryColumnsIsUpdated) {
  auto statement = eventsStatement();
  const int64_t local = write(*statement, 1, "local-7", "unused", "sending");
  bool wasInsert = true;
  // No row has the event id srv-99, but the secondary value local-7 equals the event id stored by
  // the first write. That row is updated by its row id and now carries srv-99.
  const int64_t server = write(*statement, 1, "srv-99", "local-7", "sent", &wasInsert);
  EXPECT_EQ(server, local);
  EXPECT_FALSE(wasInsert);
  EXPECT_EQ(rows(), std::to_string(local) + ":srv-99:sent");
  statement->shutdownSqlStmt();
}

TEST_F(KRMInsertOrUpdateTest, InsertIfNotPresentLeavesAnExistingRowAlone) {
  auto statement = eventsStatement();
  const int64_t rowId = write(*statement, 1, "e1", "none", "original");
  statement->startUsage();
  statement->bindInt64_toColumn(1, 0);
  statement->bindString_toColumn("e1", 1);
  statement->bindString_toColumn("none", 2);
  statement->bindString_toColumn("changed", 3);
  // The existing row's id is returned although nothing is written, so a caller gets a usable id
  // either way.
  EXPECT_EQ(statement->insertIfNotPresent(), rowId);
  // wasInsert is false for an update as well as for a skip; this type tells the two apart.
  EXPECT_EQ(statement->insertUpdateOrSkipType(), KRMInsertOrUpdateSqliteStatement::kSkipped);
  EXPECT_FALSE(statement->wasInsert());
  statement->endUsage();
  statement->startUsage();
  statement->bindInt64_toColumn(3, 0);
  statement->bindString_toColumn("e3", 1);
  statement->bindString_toColumn("none", 2);
  statement->bindString_toColumn("new", 3);
  const int64_t inserted = statement->insertIfNotPresent();
  EXPECT_TRUE(statement->wasInsert());
  statement->endUsage();
  EXPECT_EQ(rows(), std::to_string(rowId) + ":e1:original " + std::to_string(inserted) + ":e3:new");
  statement->shutdownSqlStmt();
}

// An update that SQLite refuses was not written: it is a failure, not an
// "updated" with the row's id.
TEST_F(KRMInsertOrUpdateTest, FailedUpdateOrInsertIsReportedAsAFailure) {
  auto statement = eventsStatement();
  const int64_t rowId = write(*statement, 1, "e1", "none", "short");
  bool wasInsert = true;
  // The text has 26 characters and the table allows at most 19. Key e1 exists, so it is the UPDATE
  // that fails, and -1 comes back instead of the id that the lookup found.
  EXPECT_EQ(write(*statement, 1, "e1", "none", "far too long for the check", &wasInsert), -1);
  EXPECT_FALSE(wasInsert);
  // Key e2 is new, so the same text now fails in the INSERT.
  EXPECT_EQ(write(*statement, 2, "e2", "none", "far too long for the check", &wasInsert), -1);
  EXPECT_FALSE(wasInsert);
  EXPECT_EQ(rows(), std::to_string(rowId) + ":e1:short");
  EXPECT_EQ(logLinesContaining("Fatal SQL stmt error occurred: SQL: UPDATE events"), 1u);
  EXPECT_EQ(logLinesContaining("Fatal SQL stmt error occurred: SQL: INSERT INTO events"), 1u);
  statement->shutdownSqlStmt();
  // Once shut down, nothing is written.
  EXPECT_EQ(write(*statement, 3, "e3", "none", "late"), -1);
}

// Table and column names become part of the SQL text and cannot be bound as values, so setup
// checks them and returns null. The cases put a bad name in each position in turn, and the last
// one is an empty name.
TEST_F(KRMInsertOrUpdateTest, NamesThatAreNotPlainIdentifiersAreRefused) {
  const std::vector<std::vector<std::string>> badNames = {
      {"events; DROP TABLE events", "events_row_id", "events_event_id"},
      {"events", "events_row_id = 1 OR 1", "events_event_id"},
      {"events", "events_row_id", "events_event_id) VALUES (1); --"},
      {"events", "events_row_id", ""},
  };
  for (const auto& names : badNames) {
    EXPECT_EQ(database_->setupPreparedInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
                  names[0], names[1], {names[2]}, {}, {"events_body"}),
              nullptr)
        << names[0] << " / " << names[1] << " / " << names[2];
    // The partial update builds its SQL from names as well and has to refuse the same ones.
    EXPECT_EQ(database_->setupPreparedPartiallyBoundUpdateSqlStmt_rowIdColumnName_columns(names[0], names[1], {names[2]}),
              nullptr);
  }
  EXPECT_EQ(database_->setupPreparedInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
                "events", "events_row_id", {}, {}, {"events_body"}),
            nullptr)
      << "a row needs a key to be found by";
  EXPECT_EQ(scalar(database_->database(), "SELECT count(*) FROM sqlite_master WHERE name = 'events'"), "1");
}

class KRMPartiallyBoundUpdateTest : public KRMInsertOrUpdateTest {
 protected:
  // Stores values that a careless read and rewrite could change: an empty blob, a real number and
  // a NULL. The id comes from the connection's last insert, so it must be read before anything
  // else is inserted.
  int64_t insertFullRow() {
    EXPECT_TRUE(database_->execSqlStatement(
        "INSERT INTO events (events_conversation_row_id, events_event_id, events_body, events_blob, events_score,"
        " events_flag) VALUES (4, 'e4', 'body', x'', 2.5, NULL)"));
    return database_->lastInsertedRowId();
  }
  // Shows the row as one string. typeof and length tell an empty blob ("blob0") from NULL, and
  // ifnull keeps a NULL flag from turning the whole concatenation into NULL.
  std::string row(int64_t rowId) {
    return scalar(database_->database(),
                  "SELECT events_conversation_row_id || '|' || events_event_id || '|' || events_body || '|' ||"
                  " typeof(events_blob) || length(events_blob) || '|' || events_score || '|' ||"
                  " ifnull(events_flag, 'NULL') FROM events WHERE events_row_id = " + std::to_string(rowId));
  }
  // The position in this list is the bind slot, 0 to 5. The row id takes the slot after the last
  // column, 6.
  const std::vector<std::string> columns_ = {"events_conversation_row_id", "events_event_id", "events_body",
                                             "events_blob", "events_score", "events_flag"};
};

TEST_F(KRMPartiallyBoundUpdateTest, WritesOnlyTheBoundColumns) {
  const int64_t rowId = insertFullRow();
  auto statement = database_->setupPreparedPartiallyBoundUpdateSqlStmt_rowIdColumnName_columns(
      "events", "events_row_id", columns_);
  ASSERT_NE(statement, nullptr);
  EXPECT_EQ(statement->queryStatement()->sqlStmtString(),
            "SELECT events_conversation_row_id,events_event_id,events_body,events_blob,events_score,events_flag FROM "
            "events WHERE events_row_id = ?");
  statement->startUsage();
  statement->bindString_toColumn("patched", 2);
  statement->bindInt64_toColumn(rowId, 6);
  EXPECT_TRUE(statement->isColumnBound(2));
  EXPECT_FALSE(statement->isColumnBound(1));
  EXPECT_TRUE(statement->update());
  statement->endUsage();
  EXPECT_FALSE(statement->isColumnBound(2));
  // NULL, the real number and the empty blob keep their values and types.
  EXPECT_EQ(row(rowId), "4|e4|patched|blob0|2.5|NULL");

  statement->startUsage();
  statement->bindString_toColumn("ghost", 2);
  // No row has this id. A partial update does not fall back to inserting, so update returns false
  // and the row count stays at 1.
  statement->bindInt64_toColumn(rowId + 100, 6);
  EXPECT_FALSE(statement->update()) << "no such row";
  statement->endUsage();
  EXPECT_EQ(scalar(database_->database(), "SELECT count(*) FROM events"), "1");
  statement->shutdownSqlStmt();
}

// Columns past the 32nd are written as bound, like the others.
TEST_F(KRMPartiallyBoundUpdateTest, WideRowsKeepWhatWasBoundInEveryColumn) {
  std::vector<std::string> columns;
  std::string create = "CREATE TABLE wide (wide_row_id INTEGER PRIMARY KEY";
  for (int i = 0; i < 40; ++i) {
    columns.push_back("c" + std::to_string(i));
    // Each column defaults to its own index, so a value kept in the wrong column would show up.
    create += ", c" + std::to_string(i) + " INTEGER DEFAULT " + std::to_string(i);
  }
  ASSERT_TRUE(database_->execSqlStatement(create + ")"));
  ASSERT_TRUE(database_->execSqlStatement("INSERT INTO wide DEFAULT VALUES"));
  const int64_t rowId = database_->lastInsertedRowId();
  auto statement = database_->setupPreparedPartiallyBoundUpdateSqlStmt_rowIdColumnName_columns("wide", "wide_row_id", columns);
  ASSERT_NE(statement, nullptr);
  statement->startUsage();
  // Slots 35 and 3 differ by exactly 32, so bookkeeping that wrapped at 32 bits would confuse
  // them.
  statement->bindInt_toColumn(1000, 35);
  statement->bindInt_toColumn(2000, 3);
  // With 40 columns in slots 0 to 39, the row id is bound at 40.
  statement->bindInt64_toColumn(rowId, 40);
  EXPECT_TRUE(statement->update());
  statement->endUsage();
  EXPECT_EQ(scalar(database_->database(), "SELECT c3 || ',' || c34 || ',' || c35 || ',' || c39 FROM wide"),
            "2000,34,1000,39");
  statement->shutdownSqlStmt();
}

// Slots 0 and 1 are the key and 2 to 5 the other columns. There is no row id slot, since the row
// is found by its key.
TEST_F(KRMPartiallyBoundUpdateTest, CombinedStatementPatchesExistingRowsAndInsertsFullNewOnes) {
  const int64_t rowId = insertFullRow();
  auto statement =
      database_->setupPreparedPartiallyBoundInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
          "events", "events_row_id", {"events_conversation_row_id", "events_event_id"}, {},
          {"events_body", "events_blob", "events_score", "events_flag"});
  ASSERT_NE(statement, nullptr);
  // A patch: the unique columns and one other column.
  statement->startUsage();
  statement->bindInt64_toColumn(4, 0);
  statement->bindString_toColumn("e4", 1);
  // Slot 5 is events_flag, which was NULL. Only it changes from the row that insertFullRow stored.
  statement->bindInt_toColumn(1, 5);
  EXPECT_EQ(statement->insertOrUpdate(), rowId);
  EXPECT_FALSE(statement->wasInsert());
  statement->endUsage();
  EXPECT_EQ(row(rowId), "4|e4|body|blob0|2.5|1");
  // A new key: every unbound column is NULL.
  statement->startUsage();
  statement->bindInt64_toColumn(5, 0);
  statement->bindString_toColumn("e5", 1);
  statement->bindString_toColumn("fresh", 2);
  const int64_t inserted = statement->insertOrUpdate();
  EXPECT_TRUE(statement->wasInsert());
  statement->endUsage();
  // typeof returns the text 'null' for a NULL value, so the unbound columns can be joined without
  // making the whole result NULL.
  EXPECT_EQ(scalar(database_->database(),
                   "SELECT events_body || '|' || typeof(events_blob) || typeof(events_score) || typeof(events_flag)"
                   " FROM events WHERE events_row_id = " + std::to_string(inserted)),
            "fresh|nullnullnull");
  statement->shutdownSqlStmt();
}

}  // namespace
