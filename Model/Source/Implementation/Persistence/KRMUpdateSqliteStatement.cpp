/*
 * Steps the UPDATE once; any result but SQLITE_DONE reads as false.
 */
#include "Model/Source/Implementation/Persistence/KRMUpdateSqliteStatement.h"

#include <sqlite3.h>

bool KRMUpdateSqliteStatement::update() { return stepStatement() == SQLITE_DONE; }
