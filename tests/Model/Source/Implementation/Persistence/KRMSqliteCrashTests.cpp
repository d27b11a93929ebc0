// A writer killed at random points must leave a store that opens with every
// committed batch and nothing of an unfinished one.
#include <unistd.h>

#include "Model/Source/Implementation/Persistence/KRMInsertOrUpdateSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "PersistenceTestSupport.h"
#include "tests/Support/KilledWriter.h"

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
    rellix::test::acknowledgeCommit(ackFd, batch);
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
  rellix::test::KilledWriterRounds rounds;
  rounds.rounds = kKills;
  rounds.seed = 20261221;
  rounds.minDelayMicros = 500;
  rounds.maxDelayMicros = 20000;
  rounds.afterFirstCommit = false;
  int progressed = 0;
  const int acknowledged = rellix::test::runKilledWriterRounds(
      rounds, [&](int, int ackFd) { runWriter(urlFor("crash.sqlite"), ackFd); },
      [&](int acknowledgedSoFar) {
        const int stored = verify(acknowledgedSoFar);
        if (stored > acknowledgedSoFar) ++progressed;
        return stored;
      });
  EXPECT_GT(acknowledged, 0) << "the writer never committed a batch";
  RecordProperty("batches", acknowledged);
  RecordProperty("commitsWithoutAck", progressed);
}

}  // namespace
