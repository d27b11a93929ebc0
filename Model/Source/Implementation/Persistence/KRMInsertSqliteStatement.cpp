/*
 * Steps a prepared INSERT and reads the new row id from its database.
 */
#include "Model/Source/Implementation/Persistence/KRMInsertSqliteStatement.h"

#include <sqlite3.h>

int64_t KRMInsertSqliteStatement::insert() {
  return stepStatement() == SQLITE_DONE ? sqliteDatabase_->lastInsertedRowId() : -1;
}
