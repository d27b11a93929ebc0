// A writer killed at random points must leave a store that opens with every
// committed batch and nothing of an unfinished one.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "Model/Source/Implementation/Persistence/KRMInsertOrUpdateSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "PersistenceTestSupport.h"

using persistence_test::PersistenceTest;

namespace {

constexpr int kRowsPerBatch = 20;
constexpr int kKills = 30;

std::string payloadFor(int batch, int row) {
  std::string text(500, 'a' + (batch + row) % 26);
  text += "#" + std::to_string(batch) + "." + std::to_string(row);
  return text;
}

// The writer: opens the store, goes on from its last batch and commits
// batch after batch, telling the parent each batch it committed.
[[noreturn]] void runWriter(const plat::URL& url, int ackFd) {
  auto database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(url, 3);
  if (!database->load()) _exit(2);
  // A small page cache, as under memory pressure: batches spill into the
  // file before they commit, which is where a weak journal tears the file.
  if (!database->execSqlStatement("PRAGMA cache_size = 4")) _exit(2);
  if (!database->execSqlStatement(
          "CREATE TABLE IF NOT EXISTS items (item_row_id INTEGER PRIMARY KEY, item_key TEXT UNIQUE,"
          " item_batch INTEGER, item_payload TEXT);"
          "CREATE TABLE IF NOT EXISTS meta (meta_row_id INTEGER PRIMARY KEY, meta_key TEXT UNIQUE,"
          " meta_value INTEGER)")) {
    _exit(3);
  }
  auto items = database->setupPreparedInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
      "items", "item_row_id", {"item_key"}, {}, {"item_batch", "item_payload"});
  auto meta = database->setupPreparedInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
      "meta", "meta_row_id", {"meta_key"}, {}, {"meta_value"});
  auto last = database->setupPreparedQuerySqlStatement("SELECT meta_value FROM meta WHERE meta_key = 'last_batch'");
  if (!items || !meta || !last) _exit(4);
  last->startUsage();
  int batch = last->next() ? last->intFromColumn(0) : 0;
  last->endUsage();
  for (;;) {
    ++batch;
    if (!database->beginTransaction()) _exit(5);
    for (int row = 0; row < kRowsPerBatch; ++row) {
      items->startUsage();
      items->bindString_toColumn("k" + std::to_string(batch) + "-" + std::to_string(row), 0);
      items->bindInt_toColumn(batch, 1);
      items->bindString_toColumn(payloadFor(batch, row), 2);
      if (items->insertOrUpdate() < 0) _exit(6);
      items->endUsage();
    }
    meta->startUsage();
    meta->bindString_toColumn("last_batch", 0);
    meta->bindInt_toColumn(batch, 1);
    if (meta->insertOrUpdate() < 0) _exit(7);
    meta->endUsage();
    if (!database->endTransaction()) _exit(8);
    if (write(ackFd, &batch, sizeof batch) != sizeof batch) _exit(9);
  }
}

class KRMSqliteCrashTest : public PersistenceTest {
 protected:
  // Checks the store against the last batch the writer acknowledged; gives
  // the batch count found.
  int verify(int acknowledged) {
    auto database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(urlFor("crash.sqlite"), 3);
    EXPECT_TRUE(database->load());
    EXPECT_EQ(scalar(database->database(), "PRAGMA integrity_check"), "ok");
    int stored = 0;
    if (scalar(database->database(), "SELECT count(*) FROM sqlite_master WHERE name = 'meta'") == "1") {
      const std::string last = scalar(database->database(), "SELECT meta_value FROM meta WHERE meta_key = 'last_batch'");
      stored = last == "<no row>" ? 0 : std::stoi(last);
      auto rows = database->setupPreparedQuerySqlStatement("SELECT item_key, item_batch, item_payload FROM items");
      int count = 0;
      rows->startUsage();
      while (rows->next()) {
        ++count;
        const int batch = rows->intFromColumn(1);
        EXPECT_LE(batch, stored) << "a row of an uncommitted batch";
        const std::string key = *rows->stringFromColumn(0);
        const int row = std::stoi(key.substr(key.find('-') + 1));
        EXPECT_EQ(rows->stringFromColumn(2), payloadFor(batch, row)) << key;
      }
      EXPECT_FALSE(rows->lastStepFailed());
      rows->endUsage();
      rows->shutdownSqlStmt();
      EXPECT_EQ(count, stored * kRowsPerBatch) << "every committed row, and nothing else";
    }
    // The acknowledged batches are there; at most the one whose commit
    // finished just before the kill (not yet acknowledged) is there too.
    EXPECT_GE(stored, acknowledged);
    EXPECT_LE(stored, acknowledged + 1);
    database->shutdownSqlDB();
    return stored;
  }
};

TEST_F(KRMSqliteCrashTest, KilledWriterLeavesEveryCommittedRowAndNothingElse) {
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> delayMicros(500, 20000);
  int acknowledged = 0;
  int progressed = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      runWriter(urlFor("crash.sqlite"), fds[1]);
    }
    close(fds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own with " << WEXITSTATUS(status);
    int batch = 0;
    while (read(fds[0], &batch, sizeof batch) == sizeof batch) acknowledged = batch;
    close(fds[0]);
    const int stored = verify(acknowledged);
    if (stored > acknowledged) ++progressed;
    acknowledged = stored;
    if (HasFailure()) break;
  }
  EXPECT_GT(acknowledged, 0) << "the writer never committed a batch";
  RecordProperty("batches", acknowledged);
  RecordProperty("commitsWithoutAck", progressed);
}

}  // namespace
