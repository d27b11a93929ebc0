// The filled database the conversations benchmark runs on: 10,000
// conversations with 100 events each, filled through plain SQL, the store
// opened on it, and two more plain connections to the same file. The fill
// is kept in the build folder after the first run.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Platform/Foundation/URL.h"

namespace bench_conversations {

inline constexpr int kConversations = 10000;
inline constexpr int kEventsPerConversation = 100;

inline std::string folder() {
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
  // A third, for the page query alone: a side sharing the connection (and
  // so the page cache) of the side before it reads pages that side has
  // just brought into the processor's caches, which the store, alone on
  // its connection, never does.
  sqlite3* rawQueryOnly = nullptr;
  int importSerial = 0;
};

// Bump when the fill below changes, so that a kept copy of an older fill is
// not taken for this one.
inline constexpr int kFillVersion = 1;

inline bool openStore(Fixture* f, const std::string& path, uint32_t storedVersion) {
  f->database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(path), 3);
  if (!f->database->load()) return false;
  f->store = KRMConversationsStore::initWithSqliteDatabase(f->database);
  return f->store->initializeDataStoreFromVersion(storedVersion);
}

inline void closeStore(Fixture* f) {
  f->store->shutdownStore();
  f->database->shutdownSqlDB();
  f->store.reset();
  f->database.reset();
}

// The schema the store makes and the size of the fill, as a short hex name:
// a kept fill is used only by a binary whose store makes the same tables.
inline std::string fillKey(sqlite3* db) {
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](const std::string& text) {
    for (const unsigned char c : text) {
      hash ^= c;
      hash *= 1099511628211ull;
    }
  };
  mix(std::to_string(kFillVersion) + "/" + std::to_string(kConversations) + "/" +
      std::to_string(kEventsPerConversation));
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master ORDER BY name", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (const int column : {0, 1}) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      mix(text ? text : "");
      mix("|");
    }
  }
  sqlite3_finalize(stmt);
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name;
}

// The bulk fill goes in through plain SQL: only the pages are measured.
inline void fill(sqlite3* db) {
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
      const std::string eventId =
          marker ? "me:" + std::to_string(rowId) + "/" + std::to_string(e) : id + "/" + std::to_string(e);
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
}

// The fill takes most of a minute, so a finished one is kept beside the
// binary (in the build folder) and later runs, and profiles of them, start
// from a copy of it instead.
inline Fixture& fixture() {
  static Fixture* f = [] {
    auto* f = new Fixture();
    const std::string path = folder() + "/chat.sqlite";
    if (!openStore(f, path, 0)) std::abort();
    const std::filesystem::path kept = std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                                       ("bench_conversations-fill-" + fillKey(f->database->database()) + ".sqlite");
    std::error_code error;
    if (std::filesystem::exists(kept, error)) {
      std::fprintf(stderr, "starting from the kept fill %s\n", kept.c_str());
      closeStore(f);
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix, error);
      if (!std::filesystem::copy_file(kept, path, error) || !openStore(f, path, KRMDataStoreVersion)) std::abort();
    } else {
      std::fprintf(stderr, "filling %d conversations and %d events (kept as %s for later runs)\n", kConversations,
                   kConversations * kEventsPerConversation, kept.c_str());
      fill(f->database->database());
      // Written under a temporary name and renamed, so that a run stopped
      // half way, or two runs at once, never leave a partial copy to use.
      const std::string partial = kept.string() + ".partial-" + std::to_string(getpid());
      sqlite3_stmt* vacuum = nullptr;
      sqlite3_prepare_v2(f->database->database(), "VACUUM INTO ?", -1, &vacuum, nullptr);
      sqlite3_bind_text(vacuum, 1, partial.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(vacuum) == SQLITE_DONE) std::filesystem::rename(partial, kept, error);
      sqlite3_finalize(vacuum);
      std::filesystem::remove(partial, error);
    }
    sqlite3_open_v2(("file:" + path).c_str(), &f->raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
    sqlite3_exec(f->raw, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    sqlite3_open_v2(("file:" + path).c_str(), &f->rawQueryOnly, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
    sqlite3_exec(f->rawQueryOnly, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    return f;
  }();
  return *f;
}

}  // namespace bench_conversations
