// Rows of the events table's shape written through the insert-or-update
// statement layer, and the same rows written through the raw sqlite3 API
// with the same SQL (look the row up, then update it by row id or insert
// it). Every iteration writes one batch in one transaction: half of its keys
// exist already (updates), half are new (inserts). Both run a fixed number
// of iterations on a database of their own, so that they write the same
// rows into files of the same size; the ratio of their throughputs is
// printed at the end (goal: the layer keeps at least 0.9 of raw SQLite's).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Persistence/KRMInsertOrUpdateSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteLibrary.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/URL.h"
#include "benchmarks/support/MedianReporter.h"

namespace {

// Keep this even: batch() moves its first key on by half of it, 250 here, and an odd value would
// no longer split a batch into equal halves.
constexpr int kRowsPerBatch = 500;
// With 200 batches the last one starts at key 199 * 250 = 49750 and ends at 50249, so a run leaves
// 50250 rows in its file.
constexpr int kIterations = 200;

const char* kCreate =
    "CREATE TABLE events (events_row_id INTEGER PRIMARY KEY, events_conversation_row_id INTEGER,"
    " events_event_id TEXT, events_timestamp INTEGER, events_body TEXT, events_blob BLOB,"
    " UNIQUE (events_conversation_row_id, events_event_id))";
// The row id comes last, after the five data columns, so BM_RawSqlite reads it as result column 5.
// The lookup by both key columns can use the index that SQLite builds for the UNIQUE constraint.
const char* kSelect =
    "SELECT events_conversation_row_id,events_event_id,events_timestamp,events_body,events_blob,events_row_id"
    " FROM events WHERE events_conversation_row_id = ? AND events_event_id = ?;";
const char* kInsert =
    "INSERT INTO events (events_conversation_row_id, events_event_id, events_timestamp, events_body, events_blob)"
    " VALUES (?, ?, ?, ?, ?);";
// The first five parameters stand in the same order as in kInsert, so one binding routine serves
// both; the row id is the extra sixth.
const char* kUpdate =
    "UPDATE events SET events_conversation_row_id = ?, events_event_id = ?, events_timestamp = ?,"
    " events_body = ?, events_blob = ? WHERE events_row_id = ?;";

// The conversation and event id form the unique key. Both follow from the key number alone, so a
// later batch meets the same row again, while timestamp and body also carry the batch number and
// therefore change on an update.
struct Row {
  int64_t conversation;
  std::string eventId;
  int64_t timestamp;
  std::string body;
  std::vector<uint8_t> blob;
};

// Batch n: keys n*half .. n*half + kRowsPerBatch - 1, so that the first
// half were written by the batch before.
std::vector<Row> batch(int n) {
  std::vector<Row> rows;
  rows.reserve(kRowsPerBatch);
  const int first = n * (kRowsPerBatch / 2);
  for (int i = first; i < first + kRowsPerBatch; ++i) {
    // Key 300 gives conversation 300 % 17 = 11, id "event-300" and 64 blob bytes of 300 - 256 =
    // 44, since the cast keeps the low eight bits.
    rows.push_back(Row{i % 17, "event-" + std::to_string(i), 1700000000000000LL + n,
                       "message text of event " + std::to_string(i) + " in batch " + std::to_string(n),
                       std::vector<uint8_t>(64, static_cast<uint8_t>(i))});
  }
  return rows;
}

// The run's database folder, removed again when the run ends (each run
// writes some 16 MB).
std::string& folder() {
  // Created on the first call and shared by later ones. mkdtemp writes the unique name into the
  // pattern itself, hence the mutable buffer.
  static std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-persistence-XXXXXX").string();
    return std::string(mkdtemp(pattern.data()));
  }();
  return path;
}

// Repetitions reuse the same name, so the database goes together with its write-ahead log and
// shared-memory files. Otherwise the next run would find its keys present and its first batch
// would be updates instead of inserts. A file that does not exist yet is no error here.
std::string freshPath(const char* name) {
  const std::string path = folder() + "/" + name;
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
  return path;
}

void BM_InsertOrUpdateLayer(benchmark::State& state) {
  auto database =
      KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(freshPath("layer.sqlite")), 3);
  if (!database->load() || !database->execSqlStatement(kCreate)) {
    state.SkipWithError("open failed");
    return;
  }
  // The bind indexes in the loop follow this order, counted from 0: the two unique columns, then
  // the three others. A change to these lists has to be matched there.
  auto statement =
      database->setupPreparedInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
          "events", "events_row_id", {"events_conversation_row_id", "events_event_id"}, {},
          {"events_timestamp", "events_body", "events_blob"});
  int n = 0;
  int64_t updates = 0;
  for (auto _ : state) {
    // Building the strings and blobs stays outside the measured time; the transaction, including
    // its commit, is inside it.
    state.PauseTiming();
    const auto rows = batch(n++);
    state.ResumeTiming();
    database->beginTransaction();
    for (const Row& row : rows) {
      statement->startUsage();
      statement->bindInt64_toColumn(row.conversation, 0);
      statement->bindString_toColumn(row.eventId, 1);
      statement->bindInt64_toColumn(row.timestamp, 2);
      statement->bindString_toColumn(row.body, 3);
      statement->bindBlob_toColumn(row.blob, 4);
      benchmark::DoNotOptimize(statement->insertOrUpdate());
      // Batch 0 finds an empty table and only inserts; the 199 after it update 250 rows each, so a
      // full run counts 49750 updates.
      if (!statement->wasInsert()) ++updates;
      statement->endUsage();
    }
    if (!database->endTransaction()) state.SkipWithError("commit failed");
  }
  // This yields the items_per_second counter that main compares, so both benchmarks have to count
  // their rows the same way.
  state.SetItemsProcessed(state.iterations() * kRowsPerBatch);
  state.counters["updates"] = static_cast<double>(updates);
  statement->shutdownSqlStmt();
  database->shutdownSqlDB();
}

void BM_RawSqlite(benchmark::State& state) {
  // The path is passed as a file URL, which SQLite interprets as one only because SQLITE_OPEN_URI
  // is set below.
  const std::string uri = plat::URL::fileURLWithPath(freshPath("raw.sqlite")).absoluteString();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr) !=
          SQLITE_OK ||
      sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) !=
          SQLITE_OK ||
      sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr) != SQLITE_OK) {
    state.SkipWithError("open failed");
    return;
  }
  sqlite3_stmt *select = nullptr, *insert = nullptr, *update = nullptr, *begin = nullptr, *commit = nullptr;
  sqlite3_prepare_v2(db, kSelect, -1, &select, nullptr);
  sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
  sqlite3_prepare_v2(db, kUpdate, -1, &update, nullptr);
  sqlite3_prepare_v2(db, "BEGIN TRANSACTION", -1, &begin, nullptr);
  sqlite3_prepare_v2(db, "END TRANSACTION", -1, &commit, nullptr);
  // Fills parameters 1 to 5 of either the insert or the update. SQLite counts parameters from 1,
  // unlike the layer's column indexes. SQLITE_TRANSIENT makes it take its own copy of the text and
  // blob.
  auto bindRow = [](sqlite3_stmt* stmt, const Row& row) {
    sqlite3_bind_int64(stmt, 1, row.conversation);
    sqlite3_bind_text(stmt, 2, row.eventId.data(), static_cast<int>(row.eventId.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 3, row.timestamp);
    sqlite3_bind_text(stmt, 4, row.body.data(), static_cast<int>(row.body.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(stmt, 5, row.blob.data(), static_cast<int>(row.blob.size()), SQLITE_TRANSIENT);
  };
  int n = 0;
  int64_t updates = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto rows = batch(n++);
    state.ResumeTiming();
    sqlite3_step(begin);
    // A statement has to be reset before it can run again in the next batch.
    sqlite3_reset(begin);
    for (const Row& row : rows) {
      sqlite3_bind_int64(select, 1, row.conversation);
      sqlite3_bind_text(select, 2, row.eventId.data(), static_cast<int>(row.eventId.size()), SQLITE_TRANSIENT);
      // A returned row means that the key exists. Its row id is copied out before the update runs,
      // and the select stays open until the resets below.
      if (sqlite3_step(select) == SQLITE_ROW) {
        const int64_t rowId = sqlite3_column_int64(select, 5);
        bindRow(update, row);
        sqlite3_bind_int64(update, 6, rowId);
        benchmark::DoNotOptimize(sqlite3_step(update));
        ++updates;
      } else {
        bindRow(insert, row);
        if (sqlite3_step(insert) == SQLITE_DONE) benchmark::DoNotOptimize(sqlite3_last_insert_rowid(db));
      }
      // A stepped statement refuses new bindings until it is reset. Clearing the bindings also
      // sets the parameters back to NULL, so no value carries over to the next row. Resetting the
      // one that did not run does no harm.
      for (sqlite3_stmt* stmt : {update, insert, select}) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
      }
    }
    if (sqlite3_step(commit) != SQLITE_DONE) state.SkipWithError("commit failed");
    sqlite3_reset(commit);
  }
  state.SetItemsProcessed(state.iterations() * kRowsPerBatch);
  state.counters["updates"] = static_cast<double>(updates);
  // Finalizing comes first, because sqlite3_close refuses to close a connection that still has
  // prepared statements.
  for (sqlite3_stmt* stmt : {select, insert, update, begin, commit}) sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// Repetitions of the two are interleaved (bench::Initialize), so that both
// see the same machine state.
BENCHMARK(BM_RawSqlite)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertOrUpdateLayer)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Runs before the benchmarks open a database; on failure nothing is measured.
  if (!KRMSqliteInitialize()) return 1;
  bench::Initialize(&argc, argv, 5);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ignored;
  // The error_code overload keeps a failed cleanup from throwing, so the results are still
  // printed.
  std::filesystem::remove_all(folder(), ignored);
  const double layer = reporter.counter("BM_InsertOrUpdateLayer", "items_per_second");
  const double raw = reporter.counter("BM_RawSqlite", "items_per_second");
  // The line is printed only if both medians are positive. The ratio itself comes from the
  // reporter's ratio range, not from dividing these two medians.
  if (layer > 0 && raw > 0) {
    std::printf("insert-or-update layer / raw sqlite3 throughput (median rows/s): %.0f / %.0f = %s (goal >= 0.9)\n",
                layer, raw,
                bench::FormatRatio(reporter.counterRatioRange("BM_InsertOrUpdateLayer", "BM_RawSqlite", "items_per_second"))
                    .c_str());
  }
  // Missing the goal does not change the exit status; the ratio is only printed.
  return 0;
}
