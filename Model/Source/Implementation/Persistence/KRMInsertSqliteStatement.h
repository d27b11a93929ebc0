// A prepared INSERT. Queue: the database's thread affinity.
#pragma once

#include "Model/Source/Implementation/Persistence/KRMSqliteSingleStatement.h"

class KRMInsertSqliteStatement : public KRMSqliteSingleStatement {
 public:
  static std::shared_ptr<KRMInsertSqliteStatement> initWithSqliteDatabase_sqlStmtString(
      const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& sqlStmtString) {
    return make<KRMInsertSqliteStatement>(sqliteDatabase, sqlStmtString);
  }

  // The new row id, or -1 when nothing was inserted.
  int64_t insert();

 protected:
  friend class KRMSqliteSingleStatement;
  using KRMSqliteSingleStatement::KRMSqliteSingleStatement;
};
