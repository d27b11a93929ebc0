#include "Model/Source/Implementation/Persistence/KRMDeleteSqliteStatement.h"

#include <sqlite3.h>

bool KRMDeleteSqliteStatement::delete_() { return stepStatement() == SQLITE_DONE; }
