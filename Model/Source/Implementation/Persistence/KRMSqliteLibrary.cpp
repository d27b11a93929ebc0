#include "Model/Source/Implementation/Persistence/KRMSqliteLibrary.h"

#include <sqlite3.h>

#include <mutex>

#include "Common/Source/KRCLogLine.h"

namespace {

// One lock for the count and for every initialize and shut-down call, so a
// shut-down can never start between a connection being counted and opened.
struct LibraryState {
  std::mutex mutex;
  int openConnections = 0;
  bool shutdownPending = false;
};

LibraryState& state() {
  static LibraryState* instance = new LibraryState();  // outlives static destructors
  return *instance;
}

void shutDownLocked() {
  const int result = sqlite3_shutdown();
  if (result != SQLITE_OK) KRCLogFailure("sqlite3_shutdown: %d", result);
}

}  // namespace

bool KRMSqliteInitialize() {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.shutdownPending = false;
  if (s.openConnections > 0) {
    // Still running for those connections (set up by an earlier call, or
    // by SQLite itself on open): reconfiguring would need a shut-down.
    const int result = sqlite3_initialize();
    if (result != SQLITE_OK) {
      KRCLogFailure("sqlite3_initialize: %d", result);
      return false;
    }
    return true;
  }
  shutDownLocked();
  // Not single-thread mode: that drops the locks of SQLite's global state
  // (allocator, open-file table), which the stores on the sync, social
  // sync and media queues would then race on.
  int result = sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
  if (result != SQLITE_OK) {
    KRCLogFailure("sqlite3_config: %d", result);
    return false;
  }
  result = sqlite3_initialize();
  if (result != SQLITE_OK) {
    KRCLogFailure("sqlite3_initialize: %d", result);
    return false;
  }
  return true;
}

void KRMSqliteTerminate() {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.openConnections > 0) {
    s.shutdownPending = true;
    return;
  }
  s.shutdownPending = false;
  shutDownLocked();
}

void KRMSqliteConnectionWillOpen() {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.openConnections;
}

void KRMSqliteConnectionDidClose() {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.openConnections == 0) {
    KRCLogFailure("sqlite connection closed twice");
    return;
  }
  if (--s.openConnections == 0 && s.shutdownPending) {
    s.shutdownPending = false;
    shutDownLocked();
  }
}
