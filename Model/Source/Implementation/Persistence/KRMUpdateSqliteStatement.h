// A prepared UPDATE. Queue: the database's thread affinity.
#pragma once

#include "Model/Source/Implementation/Persistence/KRMSqliteSingleStatement.h"

class KRMUpdateSqliteStatement : public KRMSqliteSingleStatement {
 public:
  static std::shared_ptr<KRMUpdateSqliteStatement> initWithSqliteDatabase_sqlStmtString(
      const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& sqlStmtString) {
    return make<KRMUpdateSqliteStatement>(sqliteDatabase, sqlStmtString);
  }

  // True when the statement ran (also when it matched no row).
  virtual bool update();

 protected:
  friend class KRMSqliteSingleStatement;
  using KRMSqliteSingleStatement::KRMSqliteSingleStatement;
};
