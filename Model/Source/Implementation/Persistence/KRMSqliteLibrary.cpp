#include "Model/Source/Implementation/Persistence/KRMSqliteLibrary.h"

#include <sqlite3.h>

#include "Common/Source/KRCLogLine.h"

bool KRMSqliteInitialize() {
  int result = sqlite3_shutdown();
  if (result != SQLITE_OK) KRCLogFailure("sqlite3_shutdown: %d", result);
  // Not single-thread mode: that drops the locks of SQLite's global state
  // (allocator, open-file table), which the stores on the sync, social
  // sync and media queues would then race on.
  result = sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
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
  const int result = sqlite3_shutdown();
  if (result != SQLITE_OK) KRCLogFailure("sqlite3_shutdown: %d", result);
}
