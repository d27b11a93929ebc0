// An insert-or-update whose update path is partially bound: a new key
// inserts the full row (unbound columns as NULL), an existing row gets only
// the columns bound in this use, every other column keeping the value of
// the row that the SELECT found.
//
// Queue: the database's thread affinity.
#pragma once

#include "Model/Source/Implementation/Persistence/KRMInsertOrUpdateSqliteStatement.h"

class KRMPartiallyBoundUpdateSqliteStatement;

class KRMInsertOrUpdatePartiallyBoundSqliteStatement : public KRMInsertOrUpdateSqliteStatement {
 public:
  static std::shared_ptr<KRMInsertOrUpdatePartiallyBoundSqliteStatement>
  initWithSqliteDatabase_tableName_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
      const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& tableName,
      const std::string& rowIdColumnName, const std::vector<std::string>& uniqueColumns,
      const std::vector<std::string>& secondaryUniqueColumns, const std::vector<std::string>& otherColumns);

  // A partially bound update sharing this statement's SELECT.
  std::shared_ptr<KRMUpdateSqliteStatement> updateStatementWithSqliteDatabase_tableName_rowIdColumnName_columns(
      const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& tableName,
      const std::string& rowIdColumnName, const std::vector<std::string>& columns) override;
  bool updateWithRowId(int64_t rowId) override;

 protected:
  friend class KRMInsertOrUpdateSqliteStatement;
  using KRMInsertOrUpdateSqliteStatement::KRMInsertOrUpdateSqliteStatement;

 private:
  KRMPartiallyBoundUpdateSqliteStatement* partialUpdate() const;
};
