/*
 * Checks the prepared statements: what each binder stores, what the readers give back, and what a
 * statement reports when it fails. The fixture opens one database with an insert and a select over
 * the same table, and the tests pass values from one to the other by row id. A use runs from
 * startUsage through binding and running to endUsage, which leaves the statement ready for the
 * next. Parameters and result columns both count from 0.
 */
#include "Model/Source/Implementation/Persistence/KRMDeleteSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMInsertSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMUpdateSqliteStatement.h"
#include "PersistenceTestSupport.h"

using persistence_test::PersistenceTest;
using persistence_test::RecordingDelegate;

namespace {

// Both statements stay prepared for a whole test and are reused, so a use left open or a value
// left bound would show up in the next one.
class KRMSqliteStatementTest : public PersistenceTest {
 protected:
  void SetUp() override {
    // The base comes first: it makes the folder and starts the library that openDatabase relies
    // on.
    PersistenceTest::SetUp();
    database_ = openDatabase();
    // a, b and c have no declared type, so SQLite keeps each value in the storage class it was
    // bound with, and typeof can show it. name is UNIQUE so that tests can provoke a conflict.
    ASSERT_TRUE(database_->execSqlStatement(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, a, b, c, name TEXT UNIQUE)"));
    insert_ = database_->setupPreparedInsertSqlStatement("INSERT INTO t (a, b, c, name) VALUES (?, ?, ?, ?)");
    // Result columns 4 and 5 are the storage classes of a and b; they tell a stored NULL from an
    // empty value, which the readers do not.
    select_ = database_->setupPreparedQuerySqlStatement("SELECT a, b, c, name, typeof(a), typeof(b) FROM t WHERE id = ?");
    ASSERT_TRUE(insert_ && select_);
  }

  void TearDown() override {
    // Reverse order of SetUp: statements, then their database, then the folder that holds the
    // file.
    insert_->shutdownSqlStmt();
    select_->shutdownSqlStmt();
    database_->shutdownSqlDB();
    PersistenceTest::TearDown();
  }

  std::shared_ptr<KRMSqliteDatabase> database_;
  std::shared_ptr<KRMInsertSqliteStatement> insert_;
  std::shared_ptr<KRMQuerySqliteStatement> select_;
};

TEST_F(KRMSqliteStatementTest, BindersAndReadersRoundTrip) {
  // The leading zero byte would cut the value to nothing if a length were ever taken from a
  // terminator.
  const plat::Data bytes = {0, 1, 2, 255};
  insert_->startUsage();
  EXPECT_TRUE(insert_->inUse());
  insert_->bindBool_toColumn(2, 0);  // only exactly 1 is true
  // The smallest 64-bit value would be mangled by any pass through 32 bits or a double-width sign
  // error.
  insert_->bindInt64_toColumn(INT64_MIN, 1);
  insert_->bindBlob_toColumn(bytes, 2);
  insert_->bindString_toColumn(std::string("na\xc3\xafve"), 3);
  const int64_t rowId = insert_->insert();
  insert_->endUsage();
  EXPECT_FALSE(insert_->inUse());
  ASSERT_GT(rowId, 0);

  select_->startUsage();
  select_->bindInt64_toColumn(rowId, 0);  // column 0 is the first parameter
  ASSERT_TRUE(select_->next());
  EXPECT_FALSE(select_->boolFromColumn(0));
  EXPECT_EQ(select_->intFromColumn(0), 0);
  EXPECT_EQ(select_->int64FromColumn(1), INT64_MIN);
  EXPECT_EQ(select_->blobFromColumn(2), bytes);
  const auto view = select_->blobViewFromColumn(2);
  // The view points into SQLite's own memory, which the next step may release, so its bytes are
  // copied before next() is called again.
  EXPECT_EQ(plat::Data(view.begin(), view.end()), bytes) << "the same bytes, read in place";
  EXPECT_EQ(select_->stringFromColumn(3), "na\xc3\xafve");
  // The id matches one row, so the second step ends the query; false here is not a failure.
  EXPECT_FALSE(select_->next());
  EXPECT_FALSE(select_->lastStepFailed());
  select_->endUsage();
}

TEST_F(KRMSqliteStatementTest, NilAndEmptyValuesBindNull) {
  insert_->startUsage();
  insert_->bindString_toColumn(std::nullopt, 0);
  insert_->bindBlob_toColumn(plat::Data{}, 1);
  insert_->bindBool_toColumn(1, 2);
  const int64_t rowId = insert_->insert();
  insert_->endUsage();
  select_->startUsage();
  select_->bindInt64_toColumn(rowId, 0);
  ASSERT_TRUE(select_->next());
  EXPECT_EQ(select_->stringFromColumn(4), "null");
  EXPECT_EQ(select_->stringFromColumn(5), "null");
  EXPECT_EQ(select_->stringFromColumn(0), std::nullopt);
  EXPECT_EQ(select_->blobFromColumn(1), std::nullopt);
  EXPECT_TRUE(select_->blobViewFromColumn(1).empty());
  EXPECT_TRUE(select_->boolFromColumn(2));
  EXPECT_EQ(select_->stringFromColumn(3), std::nullopt) << "never bound";
  select_->endUsage();
  // An empty blob stored by other means still reads as nil.
  ASSERT_TRUE(database_->execSqlStatement("UPDATE t SET b = x''"));
  select_->startUsage();
  select_->bindInt64_toColumn(rowId, 0);
  ASSERT_TRUE(select_->next());
  // The stored value really is a zero-length blob now, not NULL, yet both readers give the same
  // answer as for NULL.
  EXPECT_EQ(select_->stringFromColumn(5), "blob");
  EXPECT_EQ(select_->blobFromColumn(1), std::nullopt);
  EXPECT_TRUE(select_->blobViewFromColumn(1).empty());
  select_->endUsage();
}

// An empty span may still point at bytes (a cut of a buffer): both blob
// binders bind it as NULL, not as a zero-length blob.
TEST_F(KRMSqliteStatementTest, AnEmptyBlobWithBytesBehindItBindsNullEitherWay) {
  const uint8_t buffer[] = {1, 2, 3};
  // The pointer is not null but the length is 0. SQLite would store a zero-length blob for that,
  // so the binders have to look at the length.
  const std::span<const uint8_t> none(buffer, 0);
  for (const bool copying : {true, false}) {
    SCOPED_TRACE(copying ? "bindBlob" : "bindBlobNoCopy");
    // name is left unbound in both rounds; a UNIQUE column accepts several NULLs, so the second
    // insert does not collide.
    insert_->startUsage();
    if (copying) {
      insert_->bindBlob_toColumn(none, 1);
    } else {
      insert_->bindBlobNoCopy_toColumn(none, 1);
    }
    const int64_t rowId = insert_->insert();
    insert_->endUsage();
    ASSERT_GT(rowId, 0);
    select_->startUsage();
    select_->bindInt64_toColumn(rowId, 0);
    ASSERT_TRUE(select_->next());
    EXPECT_EQ(select_->stringFromColumn(5), "null");
    select_->endUsage();
  }
}

TEST_F(KRMSqliteStatementTest, EndUsageClearsTheBindings) {
  insert_->startUsage();
  insert_->bindInt_toColumn(5, 0);
  insert_->bindString_toColumn("first", 3);
  ASSERT_GT(insert_->insert(), 0);
  insert_->endUsage();
  insert_->startUsage();
  // Column a is deliberately not bound here. Resetting a SQLite statement keeps its bindings, so
  // the 5 from the first use would be stored again unless endUsage cleared it.
  insert_->bindString_toColumn("second", 3);
  const int64_t rowId = insert_->insert();
  insert_->endUsage();
  select_->startUsage();
  select_->bindInt64_toColumn(rowId, 0);
  ASSERT_TRUE(select_->next());
  EXPECT_EQ(select_->stringFromColumn(4), "null") << "the first use's value did not carry over";
  select_->endUsage();
}

TEST_F(KRMSqliteStatementTest, QueryWithoutRowsEndsAtOnceWithoutLogging) {
  select_->startUsage();
  select_->bindInt64_toColumn(12345, 0);
  EXPECT_FALSE(select_->next());
  EXPECT_FALSE(select_->lastStepFailed());
  select_->endUsage();
  EXPECT_TRUE(logLines_.empty());
}

TEST_F(KRMSqliteStatementTest, ConstraintViolationFailsWithoutReachingTheDelegate) {
  auto delegate = std::make_shared<RecordingDelegate>();
  database_->setDelegate(delegate);
  for (int i = 0; i < 2; ++i) {
    insert_->startUsage();
    insert_->bindString_toColumn("same", 3);
    const int64_t rowId = insert_->insert();
    insert_->endUsage();
    // The first insert must succeed and the second must fail, on the UNIQUE name.
    EXPECT_EQ(rowId > 0, i == 0);
  }
  EXPECT_EQ(logLinesContaining("Fatal SQL stmt error occurred: SQL: INSERT INTO t"), 1u);
  EXPECT_EQ(logLinesContaining("Attempting to recover"), 0u);
  // Runs any waiting delegate call first, so that the zero below is conclusive.
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(delegate->calls, 0);
  EXPECT_FALSE(database_->inFatalErrorState());
}

TEST_F(KRMSqliteStatementTest, UpdateAndDeleteReportWhetherTheyRan) {
  auto update = database_->setupPreparedUpdateSqlStatement("UPDATE t SET name = ? WHERE id = ?");
  auto remove = database_->setupPreparedDeleteSqlStatement("DELETE FROM t WHERE id = ?");
  ASSERT_TRUE(update && remove);
  insert_->startUsage();
  insert_->bindString_toColumn("one", 3);
  const int64_t one = insert_->insert();
  insert_->endUsage();
  insert_->startUsage();
  insert_->bindString_toColumn("two", 3);
  const int64_t two = insert_->insert();
  insert_->endUsage();

  update->startUsage();
  update->bindString_toColumn("two", 0);  // collides with the other row
  update->bindInt64_toColumn(one, 1);
  // The failed update changes nothing, and the same statement works again after endUsage.
  EXPECT_FALSE(update->update());
  update->endUsage();
  update->startUsage();
  update->bindString_toColumn("uno", 0);
  update->bindInt64_toColumn(one, 1);
  EXPECT_TRUE(update->update());
  update->endUsage();

  remove->startUsage();
  remove->bindInt64_toColumn(two, 0);
  // The trailing underscore is there because delete is a C++ keyword.
  EXPECT_TRUE(remove->delete_());
  remove->endUsage();
  // Covers both results at once: the first row was renamed and the second is gone.
  EXPECT_EQ(scalar(database_->database(), "SELECT group_concat(name) FROM t"), "uno");
  update->shutdownSqlStmt();
  remove->shutdownSqlStmt();
}

// Outside text is bound, never spliced: it is stored as it is and runs
// nothing.
TEST_F(KRMSqliteStatementTest, TextThatLooksLikeSqlIsStoredAsText) {
  // Spliced into a quoted literal, this would close the string and the VALUES list, drop the table
  // and comment out the rest.
  const std::string hostile = "x'); DROP TABLE t; --";
  insert_->startUsage();
  insert_->bindString_toColumn(hostile, 3);
  const int64_t rowId = insert_->insert();
  insert_->endUsage();
  select_->startUsage();
  select_->bindInt64_toColumn(rowId, 0);
  ASSERT_TRUE(select_->next());
  EXPECT_EQ(select_->stringFromColumn(3), hostile);
  select_->endUsage();
  EXPECT_EQ(scalar(database_->database(), "SELECT count(*) FROM t"), "1");
}

TEST_F(KRMSqliteStatementTest, DebugDescriptionShowsTheSqlButNoValues) {
  // The same text goes into the failure log lines, so bound values stay out of the log as well.
  EXPECT_EQ(insert_->debugDescription(),
            "SQL: INSERT INTO t (a, b, c, name) VALUES (?, ?, ?, ?)\nBound Columns: debug mode only");
}

}  // namespace
