#include "Model/Source/Implementation/Persistence/KRMInsertOrUpdatePartiallyBoundSqliteStatement.h"

#include "Model/Source/Implementation/Persistence/KRMPartiallyBoundUpdateSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"

std::shared_ptr<KRMInsertOrUpdatePartiallyBoundSqliteStatement>
KRMInsertOrUpdatePartiallyBoundSqliteStatement::
    initWithSqliteDatabase_tableName_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
        const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& tableName,
        const std::string& rowIdColumnName, const std::vector<std::string>& uniqueColumns,
        const std::vector<std::string>& secondaryUniqueColumns, const std::vector<std::string>& otherColumns) {
  return make<KRMInsertOrUpdatePartiallyBoundSqliteStatement>(sqliteDatabase, tableName, rowIdColumnName,
                                                              uniqueColumns, secondaryUniqueColumns, otherColumns);
}

std::shared_ptr<KRMUpdateSqliteStatement>
KRMInsertOrUpdatePartiallyBoundSqliteStatement::updateStatementWithSqliteDatabase_tableName_rowIdColumnName_columns(
    const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& tableName,
    const std::string& rowIdColumnName, const std::vector<std::string>& columns) {
  // The SELECT's result columns 0 .. N-1 are `columns` in the same order.
  return KRMPartiallyBoundUpdateSqliteStatement::initWithSqliteDatabase_tableName_rowIdColumnName_columns_queryStatement(
      sqliteDatabase, tableName, rowIdColumnName, columns, queryStatement_);
}

KRMPartiallyBoundUpdateSqliteStatement* KRMInsertOrUpdatePartiallyBoundSqliteStatement::partialUpdate() const {
  return static_cast<KRMPartiallyBoundUpdateSqliteStatement*>(updateStatement_.get());
}

bool KRMInsertOrUpdatePartiallyBoundSqliteStatement::updateWithRowId(int64_t rowId) {
  // Through the partial update's own binders, so that exactly the columns
  // bound in this use are marked as bound.
  bindWrittenValuesInto(*partialUpdate());
  partialUpdate()->bindUpdateRowId(rowId);
  return partialUpdate()->updateExistingRow();
}
