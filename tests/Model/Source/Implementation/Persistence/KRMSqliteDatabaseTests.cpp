/*
 * Drives the database wrapper against real SQLite files and checks how it opens and closes, which
 * errors it merely returns and which it raises to a delegate, and how a transaction fails as a
 * whole. The tests work in a fresh folder from the shared fixture, act through the wrapper and its
 * prepared statements, and often confirm the outcome with raw SQL, independent of the wrapper's
 * own flags. Delegate calls arrive on the main queue, so that queue must be pumped before they are
 * counted.
 */
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "Model/Source/Implementation/Persistence/KRMInsertSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMUpdateSqliteStatement.h"
#include "PersistenceTestSupport.h"

using persistence_test::PersistenceTest;
using persistence_test::RecordingDelegate;

namespace {

// The two helpers are used in order: the table must be written and its database closed before its
// pages can be damaged on disk. An ASSERT that fails inside a helper returns only from that
// helper, and the calling test goes on.
class KRMSqliteDatabaseTest : public PersistenceTest {
 protected:
  // A table big enough to span many pages, then closed (checkpointed).
  void writeTableAndClose(const std::string& name) {
    auto database = openDatabase(name);
    ASSERT_TRUE(database->execSqlStatement("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)"));
    // One transaction around all the inserts makes them a single commit instead of 200.
    ASSERT_TRUE(database->beginTransaction());
    auto insert = database->setupPreparedInsertSqlStatement("INSERT INTO t (body) VALUES (?)");
    // 200 bodies of 300 bytes come to 60,000 bytes, well past the 8192 that the damaging step
    // requires. The letter cycles, so row 27 is filled with 'b'.
    for (int i = 0; i < 200; ++i) {
      insert->startUsage();
      insert->bindString_toColumn(std::string(300, 'a' + i % 26), 0);
      ASSERT_GT(insert->insert(), 0);
      insert->endUsage();
    }
    ASSERT_TRUE(database->endTransaction());
    insert->shutdownSqlStmt();
    // Closing the last connection moves the write-ahead log into the main file. Were the pages
    // still in the log, SQLite would read them from there and not see damage done to the main
    // file.
    database->shutdownSqlDB();
  }

  // Overwrites every page after the first (the schema) with junk.
  void damagePagesAfterFirst(const std::string& name) {
    const std::string path = pathFor(name);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(0, std::ios::end);
    const auto size = static_cast<size_t>(file.tellg());
    // More than two pages' worth must exist; this also keeps the subtraction below from wrapping
    // around.
    ASSERT_GT(size, 8192u);
    // The schema stays readable, so opening the file and preparing a query still succeed and the
    // damage shows only when rows are read.
    file.seekp(4096);
    std::string junk(size - 4096, '\xff');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
};

TEST_F(KRMSqliteDatabaseTest, OpensCrashSafeWithWriteAheadJournal) {
  auto database = openDatabase();
  EXPECT_EQ(scalar(database->database(), "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(database->database(), "PRAGMA synchronous"), "1");  // NORMAL
  EXPECT_TRUE(logLines_.empty());
  const std::string description = database->description();
  // rfind with start position 0 can match only at the very beginning, so this is a "starts with"
  // check.
  EXPECT_EQ(description.rfind("KRMSqliteDatabase(file://", 0), 0u) << description;
  EXPECT_NE(description.find(" fatalError: 0"), std::string::npos) << description;
}

TEST_F(KRMSqliteDatabaseTest, GenericSqlErrorIsReturnedButNotRaised) {
  auto delegate = std::make_shared<RecordingDelegate>();
  auto database = openDatabase();
  database->setDelegate(delegate);
  EXPECT_FALSE(database->execSqlStatement("CREATE TABLE (broken"));
  EXPECT_EQ(database->setupPreparedQuerySqlStatement("SELECT x FROM nowhere"), nullptr);
  // Without pumping, a count of zero would prove nothing, since a call could still be waiting in
  // the queue.
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(delegate->calls, 0);
  EXPECT_FALSE(database->inFatalErrorState());
  // 1 is SQLITE_ERROR, the generic code for bad SQL, as opposed to a damaged file.
  EXPECT_EQ(logLinesContaining("sqlite3_prepare_v2: 1 no such table: nowhere"), 1u) << ::testing::PrintToString(logLines_);
  // The connection stays usable.
  EXPECT_TRUE(database->execSqlStatement("CREATE TABLE fine (x)"));
}

TEST_F(KRMSqliteDatabaseTest, FileThatIsNotADatabaseIsRaisedOnceOnTheMainQueue) {
  {
    // The inner scope closes the stream, so the bytes are on file before the database opens it.
    // The content must not be empty: SQLite takes an empty file for a new database.
    std::ofstream junk(pathFor("junk.sqlite"), std::ios::binary);
    for (int i = 0; i < 200; ++i) junk << "this is not a database file at all ";
  }
  auto delegate = std::make_shared<RecordingDelegate>();
  // Built by hand because the fixture's openDatabase expects load to succeed.
  auto database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(urlFor("junk.sqlite"), 3);
  database->setDelegate(delegate);
  EXPECT_FALSE(database->load());
  EXPECT_EQ(delegate->calls, 0) << "the delegate is told on the main queue, not inline";
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(delegate->calls, 1);
  // The flag starts out true, so it means something only together with the call count checked
  // above.
  EXPECT_TRUE(delegate->onMainThread);
  EXPECT_EQ(delegate->lastDatabase, database);
  EXPECT_EQ(database->database(), nullptr);
  // A second failing open tells nothing more.
  EXPECT_FALSE(database->load());
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(delegate->calls, 1);
  // Deleting is the delegate's decision, never the database's own.
  EXPECT_TRUE(plat::files::exists(pathFor("junk.sqlite")));
}

TEST_F(KRMSqliteDatabaseTest, CorruptPageDuringStepLogsTwiceAndTellsTheDelegateOnce) {
  writeTableAndClose("damaged.sqlite");
  damagePagesAfterFirst("damaged.sqlite");
  auto delegate = std::make_shared<RecordingDelegate>();
  auto database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(urlFor("damaged.sqlite"), 3);
  database->setDelegate(delegate);
  ASSERT_TRUE(database->load());
  auto query = database->setupPreparedQuerySqlStatement("SELECT body FROM t");
  ASSERT_NE(query, nullptr);
  // Drops anything logged while opening, so the counts below cover only the two failing steps.
  logLines_.clear();
  // The second attempt shows the difference between the two reports: each failing step is logged,
  // but the delegate hears of the damage once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    query->startUsage();
    EXPECT_FALSE(query->next());
    // next() returns false at the end of the rows as well as on an error; this flag tells the two
    // apart.
    EXPECT_TRUE(query->lastStepFailed());
    query->endUsage();
  }
  EXPECT_EQ(logLinesContaining("Fatal SQL stmt error occurred: SQL: SELECT body FROM t\nBound Columns: debug mode only"),
            2u);
  // 11 is SQLITE_CORRUPT. The space after it keeps a longer number that begins with 11 from
  // matching.
  EXPECT_EQ(logLinesContaining("Attempting to recover from error: 11 "), 2u);
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(delegate->calls, 1);
  EXPECT_TRUE(database->inFatalErrorState());
  EXPECT_NE(database->description().find(" fatalError: 1"), std::string::npos);
}

TEST_F(KRMSqliteDatabaseTest, CommitAndNestingAreReported) {
  auto database = openDatabase();
  ASSERT_TRUE(database->execSqlStatement("CREATE TABLE t (x INTEGER)"));
  EXPECT_FALSE(database->endTransaction()) << "no transaction to commit";
  ASSERT_TRUE(database->beginTransaction());
  EXPECT_TRUE(database->inTransaction());
  // The refused call leaves the outer transaction open, which is why the insert below still
  // commits with it.
  EXPECT_FALSE(database->beginTransaction()) << "transactions do not nest";
  ASSERT_TRUE(database->execSqlStatement("INSERT INTO t VALUES (1)"));
  EXPECT_TRUE(database->endTransaction());
  EXPECT_FALSE(database->inTransaction());
  EXPECT_EQ(scalar(database->database(), "SELECT count(*) FROM t"), "1");
}

TEST_F(KRMSqliteDatabaseTest, FailedCommitIsAFailureAndLeavesNothingOfTheBatch) {
  auto database = openDatabase();
  ASSERT_TRUE(database->execSqlStatement(
      "PRAGMA foreign_keys = ON;"
      "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
      "CREATE TABLE child (x INTEGER, pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"));
  // The deferred foreign key is checked at COMMIT, which then fails.
  ASSERT_TRUE(database->beginTransaction());
  // No parent 42 exists, yet the insert succeeds because the constraint is deferred.
  ASSERT_TRUE(database->execSqlStatement("INSERT INTO child VALUES (1, 42)"));
  EXPECT_FALSE(database->endTransaction());
  EXPECT_FALSE(database->inTransaction());
  // 19 is SQLITE_CONSTRAINT.
  EXPECT_EQ(logLinesContaining("endTransaction: 19 "), 1u);
  // SQLite keeps the transaction open when COMMIT fails on a deferred key, so autocommit is back
  // on only if the wrapper rolled back explicitly.
  EXPECT_EQ(sqlite3_get_autocommit(database->database()), 1) << "the failed batch was rolled back";
  EXPECT_EQ(scalar(database->database(), "SELECT count(*) FROM child"), "0");
  // A later batch commits on its own, without the failed one's row.
  ASSERT_TRUE(database->beginTransaction());
  // Child 2 points at parent 7, inserted in the same batch, so the check at COMMIT passes.
  ASSERT_TRUE(database->execSqlStatement("INSERT INTO parent VALUES (7); INSERT INTO child VALUES (2, 7)"));
  EXPECT_TRUE(database->endTransaction());
  EXPECT_EQ(scalar(database->database(), "SELECT group_concat(x) FROM child"), "2");
}

// A statement can make SQLite end the whole transaction itself (a full
// disk, an I/O error, an interrupt, a ROLLBACK conflict; the last is the
// one a test can cause at will). What the batch writes after that must not
// be committed on its own, one statement at a time: the batch fails whole.
TEST_F(KRMSqliteDatabaseTest, BatchThatSqliteRolledBackStoresNothingOfItsRest) {
  auto database = openDatabase();
  ASSERT_TRUE(database->execSqlStatement("CREATE TABLE t (x INTEGER UNIQUE ON CONFLICT ROLLBACK)"));
  auto insert = database->setupPreparedInsertSqlStatement("INSERT INTO t VALUES (?)");
  auto count = database->setupPreparedQuerySqlStatement("SELECT count(*) FROM t");
  ASSERT_TRUE(insert && count);
  // One full use of the statement. The row id is saved before endUsage, and the use is ended on
  // failure too, so the next call starts afresh.
  auto insertValue = [&](int value) {
    insert->startUsage();
    insert->bindInt_toColumn(value, 0);
    const int64_t rowId = insert->insert();
    insert->endUsage();
    return rowId;
  };
  // Stored outside any batch, so the later rollback must leave this row alone.
  ASSERT_GT(insertValue(1), 0);

  ASSERT_TRUE(database->beginTransaction());
  EXPECT_GT(insertValue(2), 0);
  // The duplicate 1 also takes the uncommitted 2 with it, leaving the table as it was before the
  // batch.
  EXPECT_EQ(insertValue(1), -1) << "the conflict ends the transaction";
  // SQLite itself is back in autocommit mode here and would store 3 at once; only the wrapper's
  // refusal keeps it out.
  EXPECT_EQ(insertValue(3), -1) << "the rest of the batch is refused";
  EXPECT_FALSE(database->execSqlStatement("INSERT INTO t VALUES (4)"));
  EXPECT_FALSE(database->beginTransaction()) << "still inside the failed batch";
  // Reading is harmless and still answers.
  count->startUsage();
  ASSERT_TRUE(count->next());
  EXPECT_EQ(count->intFromColumn(0), 1);
  count->endUsage();
  // Although SQLite has already ended the transaction, this call is still needed: it reports the
  // failure and ends the wrapper's batch, after which a new one can begin.
  EXPECT_FALSE(database->endTransaction());
  EXPECT_FALSE(database->inTransaction());
  EXPECT_EQ(scalar(database->database(), "SELECT group_concat(x) FROM t"), "1");

  // The next batch is a batch again.
  ASSERT_TRUE(database->beginTransaction());
  EXPECT_GT(insertValue(5), 0);
  EXPECT_TRUE(database->endTransaction());
  EXPECT_EQ(scalar(database->database(), "SELECT group_concat(x) FROM t"), "1,5");
  plat::pumpMainQueueUntilIdle();
  EXPECT_FALSE(database->inFatalErrorState());
}

TEST_F(KRMSqliteDatabaseTest, ClosedDatabaseFailsWithoutTouchingSqlite) {
  auto database = openDatabase();
  ASSERT_TRUE(database->execSqlStatement("CREATE TABLE t (x INTEGER)"));
  auto insert = database->setupPreparedInsertSqlStatement("INSERT INTO t VALUES (?)");
  auto update = database->setupPreparedUpdateSqlStatement("UPDATE t SET x = ?");
  auto query = database->setupPreparedQuerySqlStatement("SELECT x FROM t");
  ASSERT_TRUE(insert && update && query);
  // The statements are still prepared: closing finalizes them, so that the
  // connection really closes.
  database->shutdownSqlDB();
  // sqlite3_close refuses with SQLITE_BUSY while prepared statements remain, so a logged close
  // error would mean that one was left over.
  EXPECT_EQ(logLinesContaining("sqlite3_close"), 0u);
  EXPECT_EQ(database->database(), nullptr);
  // The statement objects outlive the close and must stay callable: binding does nothing harmful
  // and running reports failure.
  insert->startUsage();
  insert->bindInt_toColumn(1, 0);
  EXPECT_EQ(insert->insert(), -1);
  insert->endUsage();
  EXPECT_FALSE(update->update());
  EXPECT_FALSE(query->next());
  EXPECT_FALSE(database->execSqlStatement("SELECT 1"));
  EXPECT_FALSE(database->beginTransaction());
  EXPECT_EQ(logLinesContaining("Fatal SQL stmt error"), 0u);
}

TEST_F(KRMSqliteDatabaseTest, DestroyDeletesTheFileAndItsJournals) {
  auto database = openDatabase();
  ASSERT_TRUE(database->execSqlStatement("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1)"));
  // Confirms that the log file exists while the database is open; otherwise its absence after
  // destroy would prove nothing.
  ASSERT_TRUE(plat::files::exists(pathFor("store.sqlite-wal")));
  EXPECT_TRUE(database->destroy());
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    EXPECT_FALSE(plat::files::exists(pathFor(std::string("store.sqlite") + suffix))) << suffix;
  }
  // A second destroy has no file to delete.
  EXPECT_FALSE(database->destroy());
  // The lines of both calls are counted, so the one match also shows that the first destroy logged
  // no such error.
  EXPECT_EQ(logLinesContaining("Error deleting database file: "), 1u);
  // A new database of the same name starts empty.
  auto fresh = openDatabase();
  EXPECT_EQ(scalar(fresh->database(), "SELECT count(*) FROM sqlite_master"), "0");
}

TEST_F(KRMSqliteDatabaseTest, NonFileURLIsRefused) {
  auto database =
      KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::URLWithString("https://example.com/db"), 3);
  // Refused at load, not at construction: the object exists but holds no connection.
  EXPECT_FALSE(database->load());
  EXPECT_EQ(database->database(), nullptr);
}

// Stores on different queues run at once; SQLite must keep its own global
// state locked for that (multi-thread mode, not single-thread).
TEST_F(KRMSqliteDatabaseTest, DatabasesOnDifferentThreadsWorkAtOnce) {
  // Each thread creates, uses and closes its own database, so no connection or statement is
  // shared. An early return leaves the count at 0, which the check after the join reports.
  auto work = [this](const std::string& name, int* count) {
    auto database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(urlFor(name), 3);
    if (!database->load() || !database->execSqlStatement("CREATE TABLE t (x INTEGER, y TEXT)")) return;
    auto insert = database->setupPreparedInsertSqlStatement("INSERT INTO t VALUES (?, ?)");
    for (int batch = 0; batch < 20; ++batch) {
      database->beginTransaction();
      for (int i = 0; i < 50; ++i) {
        insert->startUsage();
        insert->bindInt_toColumn(i, 0);
        insert->bindString_toColumn(std::string(100, 'x'), 1);
        // 20 batches of 50 inserts give the 1000 expected per thread; one failed insert leaves the
        // count short.
        if (insert->insert() > 0) ++*count;
        insert->endUsage();
      }
      database->endTransaction();
    }
    insert->shutdownSqlStmt();
    database->shutdownSqlDB();
  };
  int first = 0, second = 0;
  std::thread a(work, "a.sqlite", &first);
  std::thread b(work, "b.sqlite", &second);
  // The counters are plain ints, so they may be read only after both threads have ended.
  a.join();
  b.join();
  EXPECT_EQ(first, 1000);
  EXPECT_EQ(second, 1000);
}

}  // namespace
