// The conversations store on 10,000 conversations and 1,000,000 events:
// a page of 50 conversations, a page of 100 events around an anchor, and
// the import of 50 conversations with 100 events each in one transaction;
// each beside the same queries written as plain SQL through the sqlite3
// API on the same file, in one run. Prints the median time ratio (store /
// plain) of the repetitions with its range, and the query plans of the
// page queries. The filled database is kept in the build folder after the
// first run (about 290 MB); delete bench_conversations-fill-*.sqlite there
// to drop it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversationBlobs.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteLibrary.h"
#include "benchmarks/conversations/conversations_fixture.h"
#include "benchmarks/support/MedianReporter.h"

namespace {

using bench_conversations::closeStore;
using bench_conversations::fixture;
using bench_conversations::folder;
using bench_conversations::kConversations;
using bench_conversations::kEventsPerConversation;

// One import carries 50 x 100 = 5,000 events for each side; PlainImport adds two marker rows per
// new conversation, 5,100 event rows in all.
constexpr int kImportConversations = 50;
constexpr int kImportEvents = 100;

// The readers in ConversationPlainQuery address these 16 columns by position, so a column added or
// moved here must be changed there too. The parameters are the group, the highest sort id and the
// row limit; the row id settles the order of equal sort ids.
const char* const kConversationPageSql =
    "SELECT conversations_row_id, conversations_conversation_id, conversations_conversation_type, "
    "conversations_name, conversations_state, conversations_group, conversations_sort_id, "
    "conversations_event_sync_state, conversations_otr_status, conversations_notification_level, "
    "conversations_inviter_person_id, conversations_participants, conversations_local_invitee_ids, "
    "conversations_last_read_timestamp, conversations_fallback_info, conversations_participant_watermarks FROM "
    "conversations WHERE conversations_group = ?  AND conversations_sort_id <= ?  AND conversations_state < 300  "
    "ORDER BY conversations_sort_id DESC, conversations_row_id DESC LIMIT ?;";
// plainEventPage reads these eight columns by position. The parameters are the conversation's row
// id, the highest sort id and the row limit.
const char* const kEventPageSql =
    "SELECT events_row_id, events_event_id, events_event_data, events_timestamp, events_sort_id, events_state, "
    "events_type, events_conversation_row_id FROM events WHERE events_is_visible = 1  AND "
    "events_conversation_row_id = ?  AND events_sort_id <= ?  ORDER BY events_sort_id DESC, events_row_id DESC "
    "LIMIT ?;";

// Each benchmark below runs the store and the plain SQL side by side in the
// same loop, on the same anchor, rotating which goes first, and times each
// call on its own. Both sides so see the same load at the same moment; a
// busy machine slows them together and the ratio of one repetition holds.
// Separate benchmarks for the two sides, even interleaved, each caught
// their own spikes and gave ratios from 0.9 to 1.5 for unchanged code.
class Sides {
 public:
  // The totals are sized from names_, not from the parameter, which has been moved from by then.
  // This works because names_ is declared before them and so is initialised first.
  explicit Sides(std::vector<std::string> names)
      : names_(std::move(names)), micros_(names_.size(), 0.0), cpuMicros_(names_.size(), 0.0) {}
  // Wall time, and this thread's processor time (user and kernel): a write
  // waiting on the disk others share moves the first, not the second.
  template <class Call>
  void time(size_t side, Call&& call) {
    // The processor clock is read outside the wall clock's span at both ends, so the cost of
    // reading it does not add to the wall time. Work that the call hands to other threads shows in
    // the wall time alone.
    const double cpuStart = threadCpuMicros();
    const auto start = std::chrono::steady_clock::now();
    call();
    micros_[side] += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    cpuMicros_[side] += threadCpuMicros() - cpuStart;
  }
  // Runs the two calls, the other one first each time, so neither side
  // always finds the caches the other just warmed.
  template <class First, class Second>
  void inTurns(First&& first, Second&& second) {
    if (firstGoesFirst_) {
      first();
      second();
    } else {
      second();
      first();
    }
    // Over an even number of calls each side leads equally often: in the 20 iterations of the
    // import, ten times each.
    firstGoesFirst_ = !firstGoesFirst_;
  }
  // The first side over each of the others, and each side's mean time.
  void report(benchmark::State& state) const {
    // Totals of 5,250 and 5,000 microseconds over 100 iterations give means of 52.5 and 50 and a
    // ratio of 1.05. The ratio can use the totals directly because both sides ran equally often. A
    // side with no recorded time gets no ratio, which avoids a division by zero.
    for (size_t i = 0; i < names_.size(); ++i) {
      state.counters[names_[i] + "_us"] = benchmark::Counter(micros_[i], benchmark::Counter::kAvgIterations);
      if (i > 0 && micros_[i] > 0) state.counters["ratio_" + names_[i]] = micros_[0] / micros_[i];
      // The name still starts with "ratio_", so RatioReporter collects it along with the wall
      // ratios, under a side called "cpu_" plus the name.
      if (i > 0 && cpuMicros_[i] > 0) state.counters["ratio_cpu_" + names_[i]] = cpuMicros_[0] / cpuMicros_[i];
    }
  }

 private:
  static double threadCpuMicros() {
    // Zeroed, so that a failing clock call yields equal readings and a difference of 0. A reading
    // of 2 s and 500,000 ns comes out as 2,000,500 microseconds.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
  }
  std::vector<std::string> names_;
  // Running sums over the calls, indexed like names_; report turns them into means.
  std::vector<double> micros_;
  std::vector<double> cpuMicros_;
  bool firstGoesFirst_ = true;
};

// One statement is prepared once and reused for each page, so preparing is not part of a timed
// page. The object must be destroyed before its connection is closed, since sqlite3_close refuses
// while statements are open.
struct ConversationPlainQuery {
  sqlite3_stmt* stmt = nullptr;
  explicit ConversationPlainQuery(sqlite3* db) { sqlite3_prepare_v2(db, kConversationPageSql, -1, &stmt, nullptr); }
  ~ConversationPlainQuery() { sqlite3_finalize(stmt); }

  // SQLite rejects binding on a statement that has been stepped and not reset, so both readers
  // reset it before they return. Group 0 and limit 50 match the arguments the store is called
  // with; changing one side alone would compare different pages.
  void bind(int64_t anchor) {
    sqlite3_bind_int(stmt, 1, 0);
    sqlite3_bind_int64(stmt, 2, anchor);
    sqlite3_bind_int64(stmt, 3, 50);
  }
  // The query alone: every column read, nothing copied out.
  int64_t columns(int64_t anchor) {
    bind(anchor);
    int64_t sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // The bound is the column count of kConversationPageSql.
      for (int column = 0; column < 16; ++column) {
        // Text and blobs add their length and other columns their integer value, with NULL adding
        // 0. The sum gives the caller a result that depends on each column, so the reads cannot be
        // dropped as unused.
        if (sqlite3_column_type(stmt, column) == SQLITE_TEXT || sqlite3_column_type(stmt, column) == SQLITE_BLOB) {
          sum += sqlite3_column_bytes(stmt, column);
        } else {
          sum += sqlite3_column_int64(stmt, column);
        }
      }
    }
    sqlite3_reset(stmt);
    return sum;
  }
  // The same query copying out what the store hands out for each row (the
  // record with its participants read), as the event page's plain side
  // does; this is the like-for-like side.
  std::vector<std::shared_ptr<KRMConversationRecord>> records(int64_t anchor) {
    bind(anchor);
    std::vector<std::shared_ptr<KRMConversationRecord>> page;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // Each row gets its own heap allocation, which is counted in this side's time.
      auto record = std::make_shared<KRMConversationRecord>();
      record->rowId = KRMConversationRowId(sqlite3_column_int64(stmt, 0));
      // A NULL id becomes an empty string here, while a NULL name stays nullopt.
      record->conversationId = KRMConversationId(text(1).value_or(""));
      record->conversationType = sqlite3_column_int(stmt, 2);
      record->name = text(3);
      record->state = sqlite3_column_int(stmt, 4);
      record->group = sqlite3_column_int(stmt, 5);
      record->sortId = sqlite3_column_int64(stmt, 6);
      record->eventSyncState = blob(7);
      record->otrStatus = sqlite3_column_int(stmt, 8);
      record->notificationLevel = sqlite3_column_int(stmt, 9);
      if (auto inviter = text(10)) record->inviterPersonId = KRMPersonId(*inviter);
      // Decoding happens inside the timed call. A NULL or empty blob leaves the list as the new
      // record had it.
      if (auto participants = blob(11)) record->participantPersonIds = KRMPersonIdsFromParticipantsBlob(*participants);
      record->localInviteeIds = blob(12);
      record->lastReadTimestamp = sqlite3_column_int64(stmt, 13);
      record->fallbackInfo = blob(14);
      if (auto watermarks = blob(15)) record->participantWatermarks = KRMWatermarksFromBlob(*watermarks);
      page.push_back(std::move(record));
    }
    sqlite3_reset(stmt);
    return page;
  }

 private:
  // Copies the value, because SQLite's pointer is valid only until the next step or reset. NULL
  // gives nullopt, but an empty string stays a present, empty value. The length is asked for after
  // the text, so it is that of the UTF-8 form, and embedded zero bytes survive.
  std::optional<std::string> text(int column) {
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (!value) return std::nullopt;
    return std::string(value, static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
  }
  // SQLite returns a null pointer for a zero-length blob as well, so NULL and empty both become
  // nullopt, unlike in text().
  std::optional<plat::Data> blob(int column) {
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, column));
    const int length = sqlite3_column_bytes(stmt, column);
    if (!bytes || length <= 0) return std::nullopt;
    return plat::Data(bytes, bytes + length);
  }
};

void BM_ConversationPage(benchmark::State& state) {
  auto& f = fixture();
  // A fixed seed: each run of this function draws the same sequence of anchors, so repetitions ask
  // for the same pages.
  std::mt19937 random(1);
  ConversationPlainQuery plain(f.raw);
  // A connection of its own: SQLite's page cache belongs to a connection by default, so this side
  // does not live off pages that the records side has just read.
  ConversationPlainQuery plainQueryOnly(f.rawQueryOnly);
  Sides sides({"store", "records", "query"});
  std::vector<KRMConversationsStore::ConversationRef> page;
  size_t round = 0;
  for (auto _ : state) {
    // Sort ids in steps of 1,000 from 1,000,000 up; a draw of 25 gives 1,025,000. The page runs
    // downwards from there.
    const int64_t anchor = 1000000 + int64_t{static_cast<int>(random() % kConversations)} * 1000;
    for (size_t k = 0; k < 3; ++k) {
      // Rotates the three sides: round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0,
      // 1. After three rounds each side has been first, second and third once.
      switch ((round + k) % 3) {
        case 0:
          sides.time(0, [&] {
            if (f.store->queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(anchor, 0, false,
                                                                                                     50, &page) != 0) {
              state.SkipWithError("page failed");
            }
            benchmark::DoNotOptimize(page.data());
          });
          break;
        case 1:
          // The returned page is a temporary that dies inside the lambda, so this time includes
          // freeing the records.
          sides.time(1, [&] { benchmark::DoNotOptimize(plain.records(anchor).data()); });
          break;
        default:
          sides.time(2, [&] { benchmark::DoNotOptimize(plainQueryOnly.columns(anchor)); });
      }
    }
    ++round;
  }
  sides.report(state);
}

// Expects a statement prepared from kEventPageSql and not in the middle of a result, and leaves it
// reset for the next call. The caller keeps ownership.
std::vector<KRMEventRecord> plainEventPage(sqlite3_stmt* stmt, int64_t conversation, int64_t anchor) {
  sqlite3_bind_int64(stmt, 1, conversation);
  sqlite3_bind_int64(stmt, 2, anchor);
  sqlite3_bind_int64(stmt, 3, 100);
  // The same values the store copies out of each row.
  std::vector<KRMEventRecord> page;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    KRMEventRecord record;
    record.rowId = KRMEventRowId(sqlite3_column_int64(stmt, 0));
    const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    // A std::string must not be built from a null pointer, so a NULL id becomes an empty one.
    record.eventId = id ? id : "";
    // NULL and zero-length data both come back as a null pointer and leave eventData as it was
    // constructed. Otherwise the bytes are copied, since the next step invalidates them.
    if (const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, 2))) {
      record.eventData = plat::Data(data, data + sqlite3_column_bytes(stmt, 2));
    }
    record.timestamp = sqlite3_column_int64(stmt, 3);
    record.sortId = sqlite3_column_int64(stmt, 4);
    record.state = sqlite3_column_int(stmt, 5);
    record.eventType = sqlite3_column_int(stmt, 6);
    record.conversationRowId = KRMConversationRowId(sqlite3_column_int64(stmt, 7));
    page.push_back(std::move(record));
  }
  sqlite3_reset(stmt);
  return page;
}

void BM_EventPage(benchmark::State& state) {
  auto& f = fixture();
  std::mt19937 random(2);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(f.raw, kEventPageSql, -1, &stmt, nullptr);
  Sides sides({"store", "plain"});
  std::vector<KRMEventRecord> page;
  for (auto _ : state) {
    // Row ids run from 9 to kConversations + 8.
    const int64_t conversation = 9 + random() % kConversations;
    // Sort ids in steps of 10 from 1,000,000 up; a draw of 40 gives 1,000,400. The page holds
    // events at or below it, so its length can depend on the draw.
    const int64_t anchor = 1000000 + int64_t{static_cast<int>(random() % kEventsPerConversation)} * 10;
    auto store = [&] {
      sides.time(0, [&] {
        if (f.store->queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(KRMConversationRowId(conversation), false,
                                                                                            anchor, 100, &page) != 0) {
          state.SkipWithError("page failed");
        }
        benchmark::DoNotOptimize(page.data());
      });
    };
    auto plain = [&] { sides.time(1, [&] { benchmark::DoNotOptimize(plainEventPage(stmt, conversation, anchor).data()); }); };
    // Both lambdas capture the same conversation and anchor, and the drawing is done before either
    // side's clock starts.
    sides.inTurns(store, plain);
  }
  // Must happen before main closes f.raw, which would fail with a statement still open.
  sqlite3_finalize(stmt);
  sides.report(state);
}

// Builds the same shape of input for both sides, told apart by the prefix: "s3" gives conversation
// "s3-7" and event "s3-7/42". A prefix used before names rows that may already be stored, which
// turns inserts into mere lookups.
std::vector<KRMConversationPage> importPages(const std::string& prefix) {
  std::vector<KRMConversationPage> pages;
  for (int c = 0; c < kImportConversations; ++c) {
    KRMConversationPage page;
    const std::string id = prefix + "-" + std::to_string(c);
    page.conversation.conversationId = KRMConversationId(id);
    page.conversation.conversationType = 2;
    // Sort ids 5000 to 5049 lie below the lowest anchor of the page benchmarks, 1,000,000.
    page.conversation.sortId = 5000 + c;
    // The plain side does not encode this list but binds ready bytes in PlainImport::import, so a
    // change of participants has to be made in both places.
    page.conversation.participantPersonIds = {KRMPersonId("self"), KRMPersonId("bob")};
    for (int e = 0; e < kImportEvents; ++e) {
      KRMServerEventValues event;
      event.eventId = id + "/" + std::to_string(e);
      event.timestamp = 4000 + e;
      event.eventType = 1;
      event.advancesSortTimestamp = true;
      // A payload of 120 bytes per event, 600,000 bytes for one import.
      event.eventData.assign(120, 'y');
      page.events.push_back(std::move(event));
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

// What the import does, written out: look each conversation up by id,
// insert it with its two marker events, then look each event up by
// (conversation, id) or by its id and insert it; one transaction.
class PlainImport {
 public:
  // Prepares the five statements once, so that import just binds, steps and resets them. Values
  // that are the same for each row stand as literals in the SQL, which leaves few parameters to
  // bind.
  explicit PlainImport(sqlite3* db) : db_(db) {
    sqlite3_prepare_v2(db, "SELECT conversations_row_id FROM conversations WHERE conversations_conversation_id = ?",
                       -1, &findConversation_, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO conversations (conversations_conversation_id, conversations_conversation_type, "
                       "conversations_state, conversations_group, conversations_sort_id, conversations_participants) "
                       "VALUES (?, 2, 101, 0, ?, ?)",
                       -1, &insertConversation_, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO events (events_conversation_row_id, events_event_id, events_timestamp, "
                       "events_sort_id, events_event_is_valid_preview_event, events_type, events_state, "
                       "events_expiration_timestamp, events_is_visible) VALUES (?, ?, ?, ?, 0, ?, 200, 0, 1)",
                       -1, &insertMarker_, nullptr);
    // The second condition tests the id alone, so an event stored under another conversation
    // counts as found too. One hit is enough to decide, hence the limit.
    sqlite3_prepare_v2(db,
                       "SELECT events_row_id FROM events WHERE (events_conversation_row_id = ? AND events_event_id = ?) "
                       "OR events_event_id = ? LIMIT 1",
                       -1, &findEvent_, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO events (events_conversation_row_id, events_event_id, events_event_data, "
                       "events_timestamp, events_sort_id, events_event_is_valid_preview_event, events_state, "
                       "events_type, events_expiration_timestamp, events_is_visible) VALUES (?, ?, ?, ?, ?, 1, 201, 1, "
                       "0, 1)",
                       -1, &insertEvent_, nullptr);
  }
  // Finalizing a null statement does nothing, so statements that were not prepared need no check.
  ~PlainImport() {
    for (auto* stmt : {findConversation_, insertConversation_, insertMarker_, findEvent_, insertEvent_}) {
      sqlite3_finalize(stmt);
    }
  }

  bool import(const std::vector<KRMConversationPage>& pages) {
    static const uint8_t participants[] = {0x0a, 0x06, 0x0a, 0x04, 's', 'e', 'l', 'f',
                                           0x0a, 0x05, 0x0a, 0x03, 'b', 'o', 'b'};
    // Without an open transaction SQLite would commit each insert by itself, and the times would
    // be mostly those of the commits.
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& page : pages) {
      const auto& c = page.conversation;
      sqlite3_bind_text(findConversation_, 1, c.conversationId.value().c_str(), -1, SQLITE_STATIC);
      // -1 marks a conversation that is not stored yet. The row id is read before the reset, after
      // which the column can no longer be read.
      int64_t rowId = -1;
      if (sqlite3_step(findConversation_) == SQLITE_ROW) rowId = sqlite3_column_int64(findConversation_, 0);
      sqlite3_reset(findConversation_);
      if (rowId == -1) {
        sqlite3_bind_text(insertConversation_, 1, c.conversationId.value().c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(insertConversation_, 2, *c.sortId);
        sqlite3_bind_blob(insertConversation_, 3, participants, sizeof participants, SQLITE_STATIC);
        sqlite3_step(insertConversation_);
        sqlite3_reset(insertConversation_);
        // Read before the markers go in, since each of their inserts changes the connection's last
        // row id.
        rowId = sqlite3_last_insert_rowid(db_);
        // The two markers enclose the conversation's events: for row id 12, "me:12N" of type 1001
        // at INT64_MAX and "me:12O" of type 1002 at 0. An event with a positive timestamp below
        // the maximum sorts between them.
        for (const int64_t position : {INT64_MAX, int64_t{0}}) {
          const std::string id = "me:" + std::to_string(rowId) + (position ? "N" : "O");
          sqlite3_bind_int64(insertMarker_, 1, rowId);
          // SQLITE_TRANSIENT makes SQLite copy the text, because id ends with this pass of the
          // loop while the binding stays on the statement.
          sqlite3_bind_text(insertMarker_, 2, id.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_int64(insertMarker_, 3, position);
          sqlite3_bind_int64(insertMarker_, 4, position);
          sqlite3_bind_int(insertMarker_, 5, position ? 1001 : 1002);
          sqlite3_step(insertMarker_);
          sqlite3_reset(insertMarker_);
        }
      }
      for (const auto& e : page.events) {
        sqlite3_bind_int64(findEvent_, 1, rowId);
        // The id belongs to pages, which outlives the step, so SQLITE_STATIC can spare the copy.
        sqlite3_bind_text(findEvent_, 2, e.eventId.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(findEvent_, 3, e.eventId.c_str(), -1, SQLITE_STATIC);
        const bool found = sqlite3_step(findEvent_) == SQLITE_ROW;
        sqlite3_reset(findEvent_);
        // An event that is already stored is left as it is, not updated.
        if (found) continue;
        sqlite3_bind_int64(insertEvent_, 1, rowId);
        sqlite3_bind_text(insertEvent_, 2, e.eventId.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_blob(insertEvent_, 3, e.eventData.data(), static_cast<int>(e.eventData.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insertEvent_, 4, e.timestamp);
        // The timestamp is bound a second time as the sort id.
        sqlite3_bind_int64(insertEvent_, 5, e.timestamp);
        sqlite3_step(insertEvent_);
        sqlite3_reset(insertEvent_);
      }
    }
    // The commit is part of the timed call, so the wall time includes waiting for the disk; the
    // processor ratio shows the sides without that wait.
    return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }

 private:
  // Borrowed: the connection is closed by main, after this object is gone.
  sqlite3* db_;
  sqlite3_stmt *findConversation_ = nullptr, *insertConversation_ = nullptr, *insertMarker_ = nullptr,
               *findEvent_ = nullptr, *insertEvent_ = nullptr;
};

void BM_ImportPage(benchmark::State& state) {
  auto& f = fixture();
  PlainImport plainImport(f.raw);
  Sides sides({"store", "plain"});
  for (auto _ : state) {
    // Building the input is kept out of the benchmark's reported time. The ratios would not
    // include it in any case, since Sides times just the two calls.
    state.PauseTiming();
    // Both sides write to the same file, so they need different prefixes; with shared ids the
    // second side would find the first one's rows and insert nothing.
    auto storePages = importPages("s" + std::to_string(f.importSerial));
    auto plainPages = importPages("p" + std::to_string(f.importSerial));
    // The counter lives in the fixture, so the numbering goes on across repetitions and each
    // import brings new ids.
    ++f.importSerial;
    state.ResumeTiming();
    auto store = [&] {
      sides.time(0, [&] {
        if (f.store->importConversationPages(storePages) != 0) state.SkipWithError("import failed");
      });
    };
    auto plain = [&] {
      sides.time(1, [&] {
        if (!plainImport.import(plainPages)) state.SkipWithError("commit failed");
      });
    };
    sides.inTurns(store, plain);
  }
  sides.report(state);
}

BENCHMARK(BM_ConversationPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventPage)->Unit(benchmark::kMicrosecond);
// Each iteration adds 10,000 events to the database, two sides of 5,000. The fixed count gives
// each repetition the same growth, 200,000 events, where a count chosen by running time would
// vary.
BENCHMARK(BM_ImportPage)->Iterations(20)->Unit(benchmark::kMillisecond);

// Keeps each repetition's ratio counters, for the median and range printed
// at the end.
class RatioReporter : public bench::MedianReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregate runs carry statistics over the repetitions, not samples, and would distort the
      // median and range.
      if (run.run_type == Run::RT_Aggregate) continue;
      for (const auto& [key, counter] : run.counters) {
        // The key joins function and counter, as in "BM_EventPage ratio_plain"; ratio() rebuilds
        // the same string, so the two must be changed together.
        if (key.rfind("ratio_", 0) == 0) ratios_[run.run_name.function_name + " " + key].push_back(counter.value);
      }
    }
    // The base class still gets all the runs, aggregates included.
    bench::MedianReporter::ReportRuns(runs);
  }
  // Processor ratios are asked for with "cpu_" before the side's name. A benchmark that did not
  // run, for instance because a filter left it out, gives a default Ratio.
  bench::Ratio ratio(const std::string& benchmark, const std::string& side) const {
    auto it = ratios_.find(benchmark + " ratio_" + side);
    return it == ratios_.end() ? bench::Ratio{} : bench::RatioOf(it->second);
  }

 private:
  std::map<std::string, std::vector<double>> ratios_;
};

// SQLite describes its plan without running the query, so the parameters can stay unbound. A
// statement that does not prepare prints nothing.
void printPlan(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + sql).c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    return;
  }
  std::printf("EXPLAIN QUERY PLAN %.60s...\n", sql);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // Column 3 of the plan's rows holds the readable description.
    std::printf("  %s\n", reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
  }
  sqlite3_finalize(stmt);
}

// `bench_conversations --profile=store|records [--count=N]` makes N pages
// of 50 conversations of one side outside the benchmark loop (the anchors
// of a fixed sequence), for callgrind or perf to count: take a run of 2N
// less one of N, over N, for one page.
//
// `--profile=import-store|import-plain` makes N imports of one side the
// same way, each of 50 conversations with 100 events in one transaction.
int profileImport(const std::string& side, int count) {
  auto& f = fixture();
  PlainImport plainImport(f.raw);
  for (int i = 0; i < count; ++i) {
    // The prefix depends on i alone, so a run of 2N imports starts with the same N as the shorter
    // one. Building the pages happens inside the loop and is counted for both sides alike.
    const auto pages = importPages((side == "import-store" ? "s" : "p") + std::to_string(i));
    const bool ok = side == "import-store" ? f.store->importConversationPages(pages) == 0 : plainImport.import(pages);
    if (!ok) return 1;
  }
  std::printf("%s: %d imports\n", side.c_str(), count);
  return 0;
}

// The result becomes the exit code: 0 when done, 1 when a call failed, 2 for an unknown side or a
// count that is not positive.
int profile(const std::string& side, int count) {
  if (side == "import-store" || side == "import-plain") return count > 0 ? profileImport(side, count) : 2;
  auto& f = fixture();
  // The same seed as in BM_ConversationPage, so both sides and the benchmark walk through the same
  // anchors.
  std::mt19937 random(1);
  ConversationPlainQuery plain(f.raw);
  std::vector<KRMConversationsStore::ConversationRef> page;
  if ((side != "store" && side != "records") || count <= 0) {
    std::fprintf(stderr, "usage: bench_conversations --profile=store|records|import-store|import-plain [--count=N]\n");
    return 2;
  }
  size_t rows = 0;
  for (int i = 0; i < count; ++i) {
    const int64_t anchor = 1000000 + int64_t{static_cast<int>(random() % kConversations)} * 1000;
    if (side == "store") {
      if (f.store->queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(anchor, 0, false, 50,
                                                                                               &page) != 0) {
        return 1;
      }
      rows += page.size();
    } else {
      rows += plain.records(anchor).size();
    }
  }
  // With equal counts the two sides ask for the same pages, so their row totals can be compared as
  // a check that they did the same work.
  std::printf("%s: %d pages, %zu rows\n", side.c_str(), count, rows);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!KRMSqliteInitialize()) return 1;
  // Handled before the benchmark library sees the arguments. The first --profile decides the run.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--profile=", 0) != 0) continue;
    int count = 100;
    // Scans all the arguments, so --count may stand before or after --profile, and the last one
    // given wins. Text that is not a number becomes 0, which profile answers with 2.
    for (int j = 1; j < argc; ++j) {
      if (std::string(argv[j]).rfind("--count=", 0) == 0) count = std::atoi(argv[j] + 8);
    }
    const int rc = profile(a.substr(10), count);
    // By now profile has returned and its statements are finalized, so the connections can close.
    auto& f = fixture();
    closeStore(&f);
    sqlite3_close(f.raw);
    sqlite3_close(f.rawQueryOnly);
    // With an error code remove_all reports a failed removal there instead of throwing, and the
    // exit code stays the one from the profile.
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    return rc;
  }
  bench::Initialize(&argc, argv);
  // Sets the fixture up before the run, so its cost does not fall into the first benchmark that
  // uses it.
  fixture();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto& f = fixture();
  printPlan(f.raw, kConversationPageSql);
  printPlan(f.raw, kEventPageSql);
  // This plan and the next take the two conditions of PlainImport's event lookup one at a time,
  // showing how SQLite searches for each.
  printPlan(f.raw,
            "SELECT events_row_id FROM events WHERE events_conversation_row_id = ? AND events_event_id = ? LIMIT 1");
  printPlan(f.raw, "SELECT events_row_id FROM events WHERE events_event_id = ? LIMIT 1");
  printPlan(f.raw, "SELECT conversations_row_id FROM conversations WHERE conversations_conversation_id = ?");
  // The names must match the registered functions and the names given to Sides. A misspelt one is
  // not an error; the lookup finds nothing and a default Ratio is printed.
  const struct {
    const char* label;
    const char* benchmark;
    const char* side;
  } lines[] = {
      {"ConversationPage (plain copying out the same records)", "BM_ConversationPage", "records"},
      {"ConversationPage (plain query alone, nothing copied)", "BM_ConversationPage", "query"},
      {"EventPage", "BM_EventPage", "plain"},
      {"ImportPage", "BM_ImportPage", "plain"},
  };
  for (const auto& line : lines) {
    std::printf("store / plain sqlite3 time, %s: %s (goal <= 1.05)\n", line.label,
                bench::FormatRatio(reporter.ratio(line.benchmark, line.side)).c_str());
  }
  for (const auto& line : lines) {
    std::printf("store / plain sqlite3 processor time, %s: %s\n", line.label,
                bench::FormatRatio(reporter.ratio(line.benchmark, std::string("cpu_") + line.side)).c_str());
  }
  // The store and both raw connections are closed before the folder with their files is removed.
  closeStore(&f);
  sqlite3_close(f.raw);
  sqlite3_close(f.rawQueryOnly);
  std::error_code ignored;
  std::filesystem::remove_all(folder(), ignored);
  return 0;
}
