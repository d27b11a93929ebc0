// Ending SQLite while one of our connections is still open on another queue
// must neither hang nor pull the library out from under that connection: the
// shut-down waits for the last close. Whether SQLite is shut down is read
// from sqlite3_config, which SQLite accepts only while it is shut down.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteLibrary.h"
#include "PersistenceTestSupport.h"
#include "Platform/Dispatch/Queue.h"

namespace persistence_test {
namespace {

bool sqliteIsShutDown() { return sqlite3_config(SQLITE_CONFIG_MULTITHREAD) == SQLITE_OK; }

class KRMSqliteLibraryTest : public PersistenceTest {
 protected:
  void TearDown() override {
    // Leave the library running for whatever runs next in this process.
    EXPECT_TRUE(KRMSqliteInitialize());
    PersistenceTest::TearDown();
  }

  // Writes and reads back on the connection: it must still work after a
  // terminate that came while it was open.
  static int64_t roundTrip(KRMSqliteDatabase& database, int64_t value) {
    if (!database.execSqlStatement("CREATE TABLE IF NOT EXISTS t (v INTEGER)")) return -1;
    if (!database.execSqlStatement("DELETE FROM t")) return -1;
    if (!database.execSqlStatement("INSERT INTO t VALUES (" + std::to_string(value) + ")")) return -1;
    auto query = database.setupPreparedQuerySqlStatement("SELECT v FROM t");
    if (!query || !query->next()) return -1;
    const int64_t read = query->int64FromColumn(0);
    query->endUsage();
    return read;
  }
};

TEST_F(KRMSqliteLibraryTest, TerminateWithNothingOpenShutsDownAtOnce) {
  ASSERT_FALSE(sqliteIsShutDown());
  KRMSqliteTerminate();
  EXPECT_TRUE(sqliteIsShutDown());
  // And starting again configures a fresh library that opens databases.
  ASSERT_TRUE(KRMSqliteInitialize());
  EXPECT_FALSE(sqliteIsShutDown());
  auto database = openDatabase();
  EXPECT_EQ(roundTrip(*database, 7), 7);
  database->shutdownSqlDB();
}

TEST_F(KRMSqliteLibraryTest, TerminateUnderOpenConnectionsOnAQueueWaitsForTheLastClose) {
  auto queue = plat::DispatchQueue::serialQueueWithLabel("com.rellix.test.sync");
  std::shared_ptr<KRMSqliteDatabase> first;
  std::shared_ptr<KRMSqliteDatabase> second;
  queue->syncForTesting([&] { first = openDatabase("first.sqlite"); });

  KRMSqliteTerminate();  // the owner goes while the queue still holds a connection
  EXPECT_FALSE(sqliteIsShutDown());

  queue->syncForTesting([&] {
    EXPECT_EQ(roundTrip(*first, 41), 41);
    second = openDatabase("second.sqlite");  // opened after the terminate: counted too
    EXPECT_EQ(roundTrip(*second, 42), 42);
    first->shutdownSqlDB();
  });
  EXPECT_FALSE(sqliteIsShutDown()) << "one connection is still open";

  queue->syncForTesting([&] {
    EXPECT_EQ(roundTrip(*second, 43), 43);
    second.reset();  // its destructor closes it, on its own queue
  });
  EXPECT_TRUE(sqliteIsShutDown()) << "the last close carries out the waiting shut-down";
  first.reset();  // already closed: no second shut-down, no count going negative
  EXPECT_EQ(logLinesContaining("closed twice"), 0u);
  EXPECT_EQ(logLinesContaining("sqlite3_shutdown"), 0u);
}

TEST_F(KRMSqliteLibraryTest, InitializeCancelsAWaitingShutdown) {
  auto database = openDatabase();
  KRMSqliteTerminate();
  ASSERT_TRUE(KRMSqliteInitialize());  // a new owner starts before the old connection closed
  EXPECT_FALSE(sqliteIsShutDown());
  EXPECT_EQ(roundTrip(*database, 5), 5);
  database->shutdownSqlDB();
  EXPECT_FALSE(sqliteIsShutDown()) << "the new owner's library must stay up";
  auto next = openDatabase("next.sqlite");
  EXPECT_EQ(roundTrip(*next, 6), 6);
  next->shutdownSqlDB();
}

TEST_F(KRMSqliteLibraryTest, FailedOpenLeavesNothingCounted) {
  // A folder that does not exist: the open fails, and must not hold the
  // library up.
  auto database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(
      plat::URL::fileURLWithPath(folder_ + "/missing/folder/store.sqlite"), 3);
  EXPECT_FALSE(database->load());
  KRMSqliteTerminate();
  EXPECT_TRUE(sqliteIsShutDown());
}

TEST_F(KRMSqliteLibraryTest, OwnersComingAndGoingWhileAnotherThreadOpensAndCloses) {
  std::atomic<bool> failed{false};
  std::atomic<int> rounds{0};
  std::thread worker([&] {
    for (int i = 0; i < 40; ++i) {
      auto database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(urlFor("worker.sqlite"), 3);
      if (!database->load() || roundTrip(*database, i) != i) failed = true;
      database->shutdownSqlDB();
      rounds = i + 1;
    }
  });
  while (rounds.load() < 40) {
    EXPECT_TRUE(KRMSqliteInitialize());
    KRMSqliteTerminate();
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_FALSE(failed.load());
  KRMSqliteTerminate();
  EXPECT_TRUE(sqliteIsShutDown());
}

}  // namespace
}  // namespace persistence_test
