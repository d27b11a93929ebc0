// A prepared DELETE. Queue: the database's thread affinity.
#pragma once

#include "Model/Source/Implementation/Persistence/KRMSqliteSingleStatement.h"

class KRMDeleteSqliteStatement : public KRMSqliteSingleStatement {
 public:
  static std::shared_ptr<KRMDeleteSqliteStatement> initWithSqliteDatabase_sqlStmtString(
      const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& sqlStmtString) {
    return make<KRMDeleteSqliteStatement>(sqliteDatabase, sqlStmtString);
  }

  // True when the statement ran (also when it matched no row).
  bool delete_();

 protected:
  friend class KRMSqliteSingleStatement;
  using KRMSqliteSingleStatement::KRMSqliteSingleStatement;
};
