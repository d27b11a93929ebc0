// The conversations store on 10,000 conversations and 1,000,000 events:
// a page of 50 conversations, a page of 100 events around an anchor, and
// the import of 50 conversations with 100 events each in one transaction;
// each beside the same queries written as plain SQL through the sqlite3
// API on the same file, in one run. Prints the time ratios (store / plain)
// and the query plans of the page queries.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversationBlobs.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteLibrary.h"
#include "Platform/Foundation/URL.h"
#include "benchmarks/support/MedianReporter.h"

namespace {

constexpr int kConversations = 10000;
constexpr int kEventsPerConversation = 100;
constexpr int kImportConversations = 50;
constexpr int kImportEvents = 100;

const char* const kConversationPageSql =
    "SELECT conversations_row_id, conversations_conversation_id, conversations_conversation_type, "
    "conversations_name, conversations_state, conversations_group, conversations_sort_id, "
    "conversations_event_sync_state, conversations_otr_status, conversations_notification_level, "
    "conversations_inviter_person_id, conversations_participants, conversations_local_invitee_ids, "
    "conversations_last_read_timestamp, conversations_fallback_info, conversations_participant_watermarks FROM "
    "conversations WHERE conversations_group = ?  AND conversations_sort_id <= ?  AND conversations_state < 300  "
    "ORDER BY conversations_sort_id DESC, conversations_row_id DESC LIMIT ?;";
const char* const kEventPageSql =
    "SELECT events_row_id, events_event_id, events_event_data, events_timestamp, events_sort_id, events_state, "
    "events_type, events_conversation_row_id FROM events WHERE events_is_visible = 1  AND "
    "events_conversation_row_id = ?  AND events_sort_id <= ?  ORDER BY events_sort_id DESC, events_row_id DESC "
    "LIMIT ?;";

std::string folder() {
  static const std::string path = [] {
    std::string p = std::filesystem::temp_directory_path() / ("bench-conversations-" + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return path;
}

struct Fixture {
  std::shared_ptr<KRMSqliteDatabase> database;
  std::shared_ptr<KRMConversationsStore> store;
  sqlite3* raw = nullptr;  // a second connection to the same file
  int importSerial = 0;
};

Fixture& fixture() {
  static Fixture* f = [] {
    auto* f = new Fixture();
    const std::string path = folder() + "/chat.sqlite";
    f->database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(path), 3);
    if (!f->database->load()) std::abort();
    f->store = KRMConversationsStore::initWithSqliteDatabase(f->database);
    if (!f->store->initializeDataStoreFromVersion(0)) std::abort();
    // The bulk fill goes in through plain SQL: only the pages are measured.
    sqlite3* db = f->database->database();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *conversation = nullptr, *event = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO conversations (conversations_conversation_id, conversations_conversation_type, "
                       "conversations_state, conversations_group, conversations_sort_id, conversations_participants, "
                       "conversations_last_read_timestamp) VALUES (?, 2, 101, 0, ?, ?, ?)",
                       -1, &conversation, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO events (events_conversation_row_id, events_event_id, events_event_data, "
                       "events_timestamp, events_sort_id, events_event_is_valid_preview_event, events_state, "
                       "events_type, events_expiration_timestamp, events_is_visible) VALUES (?, ?, ?, ?, ?, 1, ?, ?, "
                       "0, 1)",
                       -1, &event, nullptr);
    const uint8_t participants[] = {0x0a, 0x06, 0x0a, 0x04, 's', 'e', 'l', 'f', 0x0a, 0x05, 0x0a, 0x03, 'b', 'o', 'b'};
    const std::string body(120, 'x');
    for (int c = 0; c < kConversations; ++c) {
      const std::string id = "conv" + std::to_string(c);
      sqlite3_bind_text(conversation, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(conversation, 2, 1000000 + int64_t{c} * 1000);
      sqlite3_bind_blob(conversation, 3, participants, sizeof participants, SQLITE_STATIC);
      sqlite3_bind_int64(conversation, 4, 1000000 + int64_t{c} * 1000 - 5);
      sqlite3_step(conversation);
      sqlite3_reset(conversation);
      const int64_t rowId = sqlite3_last_insert_rowid(db);
      for (int e = -1; e <= kEventsPerConversation; ++e) {
        const bool marker = e < 0 || e == kEventsPerConversation;
        const int64_t sortId = e < 0 ? 0 : e == kEventsPerConversation ? INT64_MAX : 1000000 + int64_t{e} * 10;
        const std::string eventId = marker ? "me:" + std::to_string(rowId) + "/" + std::to_string(e)
                                           : id + "/" + std::to_string(e);
        sqlite3_bind_int64(event, 1, rowId);
        sqlite3_bind_text(event, 2, eventId.c_str(), -1, SQLITE_TRANSIENT);
        if (marker) {
          sqlite3_bind_null(event, 3);
        } else {
          sqlite3_bind_blob(event, 3, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
        }
        sqlite3_bind_int64(event, 4, sortId);
        sqlite3_bind_int64(event, 5, sortId);
        sqlite3_bind_int(event, 6, marker ? 200 : 201);
        sqlite3_bind_int(event, 7, marker ? (e < 0 ? 1002 : 1001) : 1);
        sqlite3_step(event);
        sqlite3_reset(event);
      }
    }
    sqlite3_finalize(conversation);
    sqlite3_finalize(event);
    sqlite3_exec(db, "COMMIT; ANALYZE;", nullptr, nullptr, nullptr);
    sqlite3_open_v2(("file:" + path).c_str(), &f->raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
    sqlite3_exec(f->raw, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    return f;
  }();
  return *f;
}

void BM_StoreConversationPage(benchmark::State& state) {
  auto& f = fixture();
  std::mt19937 random(1);
  std::vector<KRMConversationsStore::ConversationRef> page;
  for (auto _ : state) {
    const int64_t anchor = 1000000 + int64_t{static_cast<int>(random() % kConversations)} * 1000;
    if (f.store->queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(anchor, 0, false, 50,
                                                                                             &page) != 0) {
      state.SkipWithError("page failed");
    }
    benchmark::DoNotOptimize(page.data());
  }
}

void BM_PlainConversationPage(benchmark::State& state) {
  auto& f = fixture();
  std::mt19937 random(1);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(f.raw, kConversationPageSql, -1, &stmt, nullptr);
  for (auto _ : state) {
    const int64_t anchor = 1000000 + int64_t{static_cast<int>(random() % kConversations)} * 1000;
    sqlite3_bind_int(stmt, 1, 0);
    sqlite3_bind_int64(stmt, 2, anchor);
    sqlite3_bind_int64(stmt, 3, 50);
    int64_t sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int column = 0; column < 16; ++column) {
        if (sqlite3_column_type(stmt, column) == SQLITE_TEXT || sqlite3_column_type(stmt, column) == SQLITE_BLOB) {
          sum += sqlite3_column_bytes(stmt, column);
        } else {
          sum += sqlite3_column_int64(stmt, column);
        }
      }
    }
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(stmt);
}

// The same query copying out what the store hands out for each row (the
// record with its participants read), as the event page's plain side does;
// the store's own cost is the difference to this one.
void BM_PlainConversationRecords(benchmark::State& state) {
  auto& f = fixture();
  std::mt19937 random(1);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(f.raw, kConversationPageSql, -1, &stmt, nullptr);
  auto text = [&](int column) -> std::optional<std::string> {
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (!value) return std::nullopt;
    return std::string(value, static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
  };
  auto blob = [&](int column) -> std::optional<plat::Data> {
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, column));
    const int length = sqlite3_column_bytes(stmt, column);
    if (!bytes || length <= 0) return std::nullopt;
    return plat::Data(bytes, bytes + length);
  };
  for (auto _ : state) {
    const int64_t anchor = 1000000 + int64_t{static_cast<int>(random() % kConversations)} * 1000;
    sqlite3_bind_int(stmt, 1, 0);
    sqlite3_bind_int64(stmt, 2, anchor);
    sqlite3_bind_int64(stmt, 3, 50);
    std::vector<std::shared_ptr<KRMConversationRecord>> page;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      auto record = std::make_shared<KRMConversationRecord>();
      record->rowId = sqlite3_column_int64(stmt, 0);
      record->conversationId = text(1).value_or("");
      record->conversationType = sqlite3_column_int(stmt, 2);
      record->name = text(3);
      record->state = sqlite3_column_int(stmt, 4);
      record->group = sqlite3_column_int(stmt, 5);
      record->sortId = sqlite3_column_int64(stmt, 6);
      record->eventSyncState = blob(7);
      record->otrStatus = sqlite3_column_int(stmt, 8);
      record->notificationLevel = sqlite3_column_int(stmt, 9);
      record->inviterPersonId = text(10);
      if (auto participants = blob(11)) record->participantPersonIds = KRMPersonIdsFromParticipantsBlob(*participants);
      record->localInviteeIds = blob(12);
      record->lastReadTimestamp = sqlite3_column_int64(stmt, 13);
      record->fallbackInfo = blob(14);
      if (auto watermarks = blob(15)) record->participantWatermarks = KRMWatermarksFromBlob(*watermarks);
      page.push_back(std::move(record));
    }
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(page.data());
  }
  sqlite3_finalize(stmt);
}

void BM_StoreEventPage(benchmark::State& state) {
  auto& f = fixture();
  std::mt19937 random(2);
  std::vector<KRMEventRecord> page;
  for (auto _ : state) {
    const int64_t conversation = 9 + random() % kConversations;
    const int64_t anchor = 1000000 + int64_t{static_cast<int>(random() % kEventsPerConversation)} * 10;
    if (f.store->queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(conversation, false, anchor,
                                                                                        100, &page) != 0) {
      state.SkipWithError("page failed");
    }
    benchmark::DoNotOptimize(page.data());
  }
}

void BM_PlainEventPage(benchmark::State& state) {
  auto& f = fixture();
  std::mt19937 random(2);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(f.raw, kEventPageSql, -1, &stmt, nullptr);
  for (auto _ : state) {
    const int64_t conversation = 9 + random() % kConversations;
    const int64_t anchor = 1000000 + int64_t{static_cast<int>(random() % kEventsPerConversation)} * 10;
    sqlite3_bind_int64(stmt, 1, conversation);
    sqlite3_bind_int64(stmt, 2, anchor);
    sqlite3_bind_int64(stmt, 3, 100);
    // The same values the store copies out of each row.
    std::vector<KRMEventRecord> page;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      KRMEventRecord record;
      record.rowId = sqlite3_column_int64(stmt, 0);
      const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
      record.eventId = id ? id : "";
      if (const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, 2))) {
        record.eventData = plat::Data(data, data + sqlite3_column_bytes(stmt, 2));
      }
      record.timestamp = sqlite3_column_int64(stmt, 3);
      record.sortId = sqlite3_column_int64(stmt, 4);
      record.state = sqlite3_column_int(stmt, 5);
      record.eventType = sqlite3_column_int(stmt, 6);
      record.conversationRowId = sqlite3_column_int64(stmt, 7);
      page.push_back(std::move(record));
    }
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(page.data());
  }
  sqlite3_finalize(stmt);
}

std::vector<KRMConversationPage> importPages(const std::string& prefix) {
  std::vector<KRMConversationPage> pages;
  for (int c = 0; c < kImportConversations; ++c) {
    KRMConversationPage page;
    const std::string id = prefix + "-" + std::to_string(c);
    page.conversation.conversationId = id;
    page.conversation.conversationType = 2;
    page.conversation.sortId = 5000 + c;
    page.conversation.participantPersonIds = {"self", "bob"};
    for (int e = 0; e < kImportEvents; ++e) {
      KRMServerEventValues event;
      event.eventId = id + "/" + std::to_string(e);
      event.timestamp = 4000 + e;
      event.eventType = 1;
      event.advancesSortTimestamp = true;
      event.eventData.assign(120, 'y');
      page.events.push_back(std::move(event));
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

void BM_StoreImportPage(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    auto pages = importPages("s" + std::to_string(f.importSerial++));
    state.ResumeTiming();
    if (f.store->importConversationPages(pages) != 0) state.SkipWithError("import failed");
  }
}

// What the import does, written out: look each conversation up by id,
// insert it with its two marker events, then look each event up by
// (conversation, id) or by its id and insert it; one transaction.
void BM_PlainImportPage(benchmark::State& state) {
  auto& f = fixture();
  sqlite3* db = f.raw;
  sqlite3_stmt *findConversation, *insertConversation, *insertMarker, *findEvent, *insertEvent;
  sqlite3_prepare_v2(db, "SELECT conversations_row_id FROM conversations WHERE conversations_conversation_id = ?",
                     -1, &findConversation, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO conversations (conversations_conversation_id, conversations_conversation_type, "
                     "conversations_state, conversations_group, conversations_sort_id, conversations_participants) "
                     "VALUES (?, 2, 101, 0, ?, ?)",
                     -1, &insertConversation, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO events (events_conversation_row_id, events_event_id, events_timestamp, "
                     "events_sort_id, events_event_is_valid_preview_event, events_type, events_state, "
                     "events_expiration_timestamp, events_is_visible) VALUES (?, ?, ?, ?, 0, ?, 200, 0, 1)",
                     -1, &insertMarker, nullptr);
  sqlite3_prepare_v2(db,
                     "SELECT events_row_id FROM events WHERE (events_conversation_row_id = ? AND events_event_id = ?) "
                     "OR events_event_id = ? LIMIT 1",
                     -1, &findEvent, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO events (events_conversation_row_id, events_event_id, events_event_data, "
                     "events_timestamp, events_sort_id, events_event_is_valid_preview_event, events_state, "
                     "events_type, events_expiration_timestamp, events_is_visible) VALUES (?, ?, ?, ?, ?, 1, 201, 1, "
                     "0, 1)",
                     -1, &insertEvent, nullptr);
  const uint8_t participants[] = {0x0a, 0x06, 0x0a, 0x04, 's', 'e', 'l', 'f', 0x0a, 0x05, 0x0a, 0x03, 'b', 'o', 'b'};
  for (auto _ : state) {
    state.PauseTiming();
    auto pages = importPages("p" + std::to_string(f.importSerial++));
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& page : pages) {
      const auto& c = page.conversation;
      sqlite3_bind_text(findConversation, 1, c.conversationId.c_str(), -1, SQLITE_STATIC);
      int64_t rowId = -1;
      if (sqlite3_step(findConversation) == SQLITE_ROW) rowId = sqlite3_column_int64(findConversation, 0);
      sqlite3_reset(findConversation);
      if (rowId == -1) {
        sqlite3_bind_text(insertConversation, 1, c.conversationId.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(insertConversation, 2, *c.sortId);
        sqlite3_bind_blob(insertConversation, 3, participants, sizeof participants, SQLITE_STATIC);
        sqlite3_step(insertConversation);
        sqlite3_reset(insertConversation);
        rowId = sqlite3_last_insert_rowid(db);
        for (const int64_t position : {INT64_MAX, int64_t{0}}) {
          const std::string id = "me:" + std::to_string(rowId) + (position ? "N" : "O");
          sqlite3_bind_int64(insertMarker, 1, rowId);
          sqlite3_bind_text(insertMarker, 2, id.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_int64(insertMarker, 3, position);
          sqlite3_bind_int64(insertMarker, 4, position);
          sqlite3_bind_int(insertMarker, 5, position ? 1001 : 1002);
          sqlite3_step(insertMarker);
          sqlite3_reset(insertMarker);
        }
      }
      for (const auto& e : page.events) {
        sqlite3_bind_int64(findEvent, 1, rowId);
        sqlite3_bind_text(findEvent, 2, e.eventId.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(findEvent, 3, e.eventId.c_str(), -1, SQLITE_STATIC);
        const bool found = sqlite3_step(findEvent) == SQLITE_ROW;
        sqlite3_reset(findEvent);
        if (found) continue;
        sqlite3_bind_int64(insertEvent, 1, rowId);
        sqlite3_bind_text(insertEvent, 2, e.eventId.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_blob(insertEvent, 3, e.eventData.data(), static_cast<int>(e.eventData.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insertEvent, 4, e.timestamp);
        sqlite3_bind_int64(insertEvent, 5, e.timestamp);
        sqlite3_step(insertEvent);
        sqlite3_reset(insertEvent);
      }
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("commit failed");
  }
  for (auto* stmt : {findConversation, insertConversation, insertMarker, findEvent, insertEvent}) sqlite3_finalize(stmt);
}

BENCHMARK(BM_StoreConversationPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainConversationPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainConversationRecords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreEventPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainEventPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreImportPage)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainImportPage)->Iterations(20)->Unit(benchmark::kMillisecond);

void printPlan(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + sql).c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    return;
  }
  std::printf("EXPLAIN QUERY PLAN %.60s...\n", sql);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::printf("  %s\n", reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
  }
  sqlite3_finalize(stmt);
}

}  // namespace

int main(int argc, char** argv) {
  if (!KRMSqliteInitialize()) return 1;
  bench::Initialize(&argc, argv, 5);
  fixture();
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto& f = fixture();
  printPlan(f.raw, kConversationPageSql);
  printPlan(f.raw, kEventPageSql);
  printPlan(f.raw,
            "SELECT events_row_id FROM events WHERE events_conversation_row_id = ? AND events_event_id = ? LIMIT 1");
  printPlan(f.raw, "SELECT events_row_id FROM events WHERE events_event_id = ? LIMIT 1");
  std::printf("store / plain sqlite3 copying out the same records, ConversationPage: %s (goal <= 1.2)\n",
              bench::FormatRatio(reporter.timeRatioRange("BM_StoreConversationPage", "BM_PlainConversationRecords"))
                  .c_str());
  for (const char* name : {"ConversationPage", "EventPage", "ImportPage"}) {
    std::printf("store / plain sqlite3 time, %s: %s (goal <= 1.2)\n", name,
                bench::FormatRatio(reporter.timeRatioRange(std::string("BM_Store") + name,
                                                           std::string("BM_Plain") + name))
                    .c_str());
  }
  f.store->shutdownStore();
  f.database->shutdownSqlDB();
  sqlite3_close(f.raw);
  std::error_code ignored;
  std::filesystem::remove_all(folder(), ignored);
  return 0;
}
