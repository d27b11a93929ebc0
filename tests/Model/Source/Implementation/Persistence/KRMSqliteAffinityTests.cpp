// The connection and its statements belong to the queue that first used the
// database; Debug builds stop a call from anywhere else before it reaches
// SQLite, where two threads on one connection would corrupt its state.
#include <gtest/gtest.h>

#include <thread>

#include "Model/Source/Implementation/Persistence/KRMAbstractStore.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "PersistenceTestSupport.h"
#include "Platform/Dispatch/Affinity.h"
#include "Platform/Dispatch/Queue.h"

namespace persistence_test {
namespace {

using KRMSqliteAffinityTest = PersistenceTest;

TEST_F(KRMSqliteAffinityTest, DatabaseMadeForAQueueWorksThereAfterBeingHandedOver) {
  auto queue = plat::DispatchQueue::serialQueueWithLabel("com.rellix.test.sync");
  std::shared_ptr<KRMSqliteDatabase> database;
  queue->syncForTesting([&] {
    database = openDatabase();
    EXPECT_TRUE(database->execSqlStatement("CREATE TABLE t (v INTEGER)"));
  });
  bool stepped = false;
  queue->syncForTesting([&] {
    auto query = database->setupPreparedQuerySqlStatement("SELECT count(*) FROM t");
    ASSERT_TRUE(query);
    stepped = query->next();
    query->endUsage();
  });
  EXPECT_TRUE(stepped);
  // Made here for a queue that is not running yet: bound explicitly.
  auto later = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(urlFor("later.sqlite"), 3);
  later->affinityChecker().bindToQueue(queue);
  queue->syncForTesting([&] { EXPECT_TRUE(later->load()); });
  queue->syncForTesting([&] {
    database->shutdownSqlDB();
    later->shutdownSqlDB();
  });
}

#if RELLIX_AFFINITY_CHECKS
using KRMSqliteAffinityDeathTest = PersistenceTest;

TEST_F(KRMSqliteAffinityDeathTest, DatabaseAndStatementsRefuseAnotherContext) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const rellix::test::ChildFoldersInside children(folder_);
  EXPECT_DEATH(
      {
        auto database = openDatabase();  // bound to the main thread
        auto queue = plat::DispatchQueue::serialQueueWithLabel("com.rellix.test.other");
        queue->syncForTesting([&] { database->execSqlStatement("CREATE TABLE t (v INTEGER)"); });
      },
      "KRMSqliteDatabase::execSqlStatement.*belongs to main thread but was called on serial queue "
      "'com.rellix.test.other'");
  EXPECT_DEATH(
      {
        auto queue = plat::DispatchQueue::serialQueueWithLabel("com.rellix.test.sync");
        std::shared_ptr<KRMSqliteDatabase> database;
        std::shared_ptr<KRMQuerySqliteStatement> query;
        queue->syncForTesting([&] {
          database = openDatabase();
          query = database->setupPreparedQuerySqlStatement("SELECT 1");
        });
        query->next();  // from the test's thread
      },
      "KRMSqliteSingleStatement::stepStatement.*belongs to serial queue 'com.rellix.test.sync' but was "
      "called on main thread");
  // The store shares its database's binding, also for its caches.
  EXPECT_DEATH(
      {
        auto database = openDatabase();
        auto store = KRMAbstractStore::initWithSqliteDatabase(database);
        std::thread([&] { store->cacheReadForRowId(1); }).join();
      },
      "KRMAbstractStore::cacheReadForRowId.*belongs to main thread but was called on thread");
}
#endif

}  // namespace
}  // namespace persistence_test
