// The statement bracket the stores share: whichever way a use leaves its
// scope, the statement is reset and free, so the next use starts clean.
#include "Model/Source/Implementation/Persistence/KRMSqlStatementUsage.h"

#include <optional>
#include <string>

#include "Model/Source/Implementation/Persistence/KRMInsertSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "PersistenceTestSupport.h"

using persistence_test::PersistenceTest;

namespace {

class KRMSqlStatementUsageTest : public PersistenceTest {
 protected:
  void SetUp() override {
    PersistenceTest::SetUp();
    database_ = openDatabase();
    ASSERT_TRUE(database_->execSqlStatement("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
                                            "INSERT INTO t (name) VALUES ('one'), ('two'), ('three');"));
    query_ = database_->setupPreparedQuerySqlStatement("SELECT name FROM t WHERE id >= ? ORDER BY id");
    insert_ = database_->setupPreparedInsertSqlStatement("INSERT INTO t (name) VALUES (?)");
    ASSERT_TRUE(query_ && insert_);
  }

  void TearDown() override {
    query_->shutdownSqlStmt();
    insert_->shutdownSqlStmt();
    database_->shutdownSqlDB();
    PersistenceTest::TearDown();
  }

  // One bracketed read of the first name from `fromId` on, left early
  // (as a store's method returns on its first row).
  std::optional<std::string> firstNameFrom(int64_t fromId, bool throughRawPointer) {
    auto use = [&](KRMSqlStatementUsage&) -> std::optional<std::string> {
      EXPECT_TRUE(query_->inUse());
      query_->bindInt64_toColumn(fromId, 0);
      if (query_->next()) return query_->stringFromColumn(0);
      return std::nullopt;
    };
    if (throughRawPointer) {
      KRMSqlStatementUsage usage(query_.get());
      return use(usage);
    }
    KRMSqlStatementUsage usage(query_);
    return use(usage);
  }

  std::shared_ptr<KRMSqliteDatabase> database_;
  std::shared_ptr<KRMQuerySqliteStatement> query_;
  std::shared_ptr<KRMInsertSqliteStatement> insert_;
};

TEST_F(KRMSqlStatementUsageTest, AnEarlyReturnLeavesTheStatementResetAndFree) {
  for (const bool throughRawPointer : {false, true}) {
    SCOPED_TRACE(throughRawPointer ? "raw pointer" : "shared pointer");
    EXPECT_FALSE(query_->inUse());
    EXPECT_EQ(firstNameFrom(2, throughRawPointer), "two");
    EXPECT_FALSE(query_->inUse()) << "the bracket ends the use";
    // Not reset, the statement would go on at "three" and keep the old bind.
    EXPECT_EQ(firstNameFrom(1, throughRawPointer), "one");
    EXPECT_EQ(firstNameFrom(3, throughRawPointer), "three");
    EXPECT_EQ(firstNameFrom(4, throughRawPointer), std::nullopt);
    EXPECT_FALSE(query_->lastStepFailed());
  }
}

TEST_F(KRMSqlStatementUsageTest, AnEndedUseClearsItsBindings) {
  {
    KRMSqlStatementUsage usage(insert_);
    insert_->bindString_toColumn("four", 0);
    ASSERT_GT(insert_->insert(), 0);
  }
  {
    KRMSqlStatementUsage usage(insert_);  // nothing bound: the row gets NULL, not "four" again
    ASSERT_GT(insert_->insert(), 0);
  }
  EXPECT_EQ(scalar(database_->database(), "SELECT count(*) FROM t WHERE name = 'four'"), "1");
  EXPECT_EQ(scalar(database_->database(), "SELECT count(*) FROM t WHERE name IS NULL"), "1");
}

}  // namespace
