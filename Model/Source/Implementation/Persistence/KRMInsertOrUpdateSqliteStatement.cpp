#include "Model/Source/Implementation/Persistence/KRMInsertOrUpdateSqliteStatement.h"

#include "Model/Source/Implementation/Persistence/KRMInsertSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMSqlGeneration.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Persistence/KRMUpdateSqliteStatement.h"

std::shared_ptr<KRMInsertOrUpdateSqliteStatement>
KRMInsertOrUpdateSqliteStatement::initWithSqliteDatabase_tableName_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
    const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& tableName,
    const std::string& rowIdColumnName, const std::vector<std::string>& uniqueColumns,
    const std::vector<std::string>& secondaryUniqueColumns, const std::vector<std::string>& otherColumns) {
  return make<KRMInsertOrUpdateSqliteStatement>(sqliteDatabase, tableName, rowIdColumnName, uniqueColumns,
                                                secondaryUniqueColumns, otherColumns);
}

KRMInsertOrUpdateSqliteStatement::KRMInsertOrUpdateSqliteStatement(std::shared_ptr<KRMSqliteDatabase> sqliteDatabase)
    : KRMAbstractSqlStatement(std::move(sqliteDatabase)) {}

KRMInsertOrUpdateSqliteStatement::~KRMInsertOrUpdateSqliteStatement() = default;

bool KRMInsertOrUpdateSqliteStatement::setUp(const std::string& tableName, const std::string& rowIdColumnName,
                                             const std::vector<std::string>& uniqueColumns,
                                             const std::vector<std::string>& secondaryUniqueColumns,
                                             const std::vector<std::string>& otherColumns) {
  if (uniqueColumns.empty() || !KRMCheckSqlIdentifier(tableName) || !KRMCheckSqlIdentifier(rowIdColumnName) ||
      !KRMCheckSqlIdentifiers(uniqueColumns) || !KRMCheckSqlIdentifiers(secondaryUniqueColumns) ||
      !KRMCheckSqlIdentifiers(otherColumns)) {
    return false;
  }
  std::vector<std::string> columns = uniqueColumns;
  columns.insert(columns.end(), otherColumns.begin(), otherColumns.end());
  const auto columnCount = static_cast<uint32_t>(columns.size());
  uniqueColumnCount_ = static_cast<uint32_t>(uniqueColumns.size());
  secondaryUniqueColumnCount_ = static_cast<uint32_t>(secondaryUniqueColumns.size());
  updateRowIdBindingOffset_ = columnCount;
  queryRowIdColumnIndex_ = columnCount;

  std::vector<std::string> resultColumns = columns;
  resultColumns.push_back(rowIdColumnName);
  // AND binds before OR: the row matches all unique columns, or all
  // secondary ones.
  std::string condition = KRMJoinSqlNames(uniqueColumns, " = ? AND ", " = ?");
  if (!secondaryUniqueColumns.empty()) condition += " OR " + KRMJoinSqlNames(secondaryUniqueColumns, " = ? AND ", " = ?");
  const std::string select =
      "SELECT " + KRMJoinSqlNames(resultColumns, ",") + " FROM " + tableName + " WHERE " + condition + ";";
  std::vector<std::string> placeholders(columns.size(), "?");
  const std::string insert = "INSERT INTO " + tableName + " (" + KRMJoinSqlNames(columns, ", ") + ") VALUES (" +
                             KRMJoinSqlNames(placeholders, ", ") + ");";

  queryStatement_ = KRMQuerySqliteStatement::initWithSqliteDatabase_sqlStmtString(sqliteDatabase_, select);
  if (!queryStatement_) return false;
  updateStatement_ =
      updateStatementWithSqliteDatabase_tableName_rowIdColumnName_columns(sqliteDatabase_, tableName, rowIdColumnName,
                                                                          columns);
  if (!updateStatement_) return false;
  insertStatement_ = KRMInsertSqliteStatement::initWithSqliteDatabase_sqlStmtString(sqliteDatabase_, insert);
  return insertStatement_ != nullptr;
}

std::shared_ptr<KRMUpdateSqliteStatement>
KRMInsertOrUpdateSqliteStatement::updateStatementWithSqliteDatabase_tableName_rowIdColumnName_columns(
    const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& tableName,
    const std::string& rowIdColumnName, const std::vector<std::string>& columns) {
  const std::string update = "UPDATE " + tableName + " SET " + KRMJoinSqlNames(columns, " = ?, ", " = ?") +
                             " WHERE " + rowIdColumnName + " = ?;";
  return KRMUpdateSqliteStatement::initWithSqliteDatabase_sqlStmtString(sqliteDatabase, update);
}

bool KRMInsertOrUpdateSqliteStatement::updateWithRowId(int64_t rowId) {
  updateStatement_->bindInt64_toColumn(rowId, updateRowIdBindingOffset_);
  return updateStatement_->update();
}

KRMInsertOrUpdateSqliteStatement::Target KRMInsertOrUpdateSqliteStatement::targetOf(uint32_t column,
                                                                                    uint32_t* writeColumn) const {
  if (column < uniqueColumnCount_) {
    *writeColumn = column;
    return Target::QueryAndWrite;
  }
  if (column < uniqueColumnCount_ + secondaryUniqueColumnCount_) return Target::QueryOnly;
  *writeColumn = column - secondaryUniqueColumnCount_;
  return Target::WriteOnly;
}

template <class Bind>
void KRMInsertOrUpdateSqliteStatement::bindEach(uint32_t column, const Bind& bind) {
  if (!queryStatement_) return;  // shut down
  uint32_t writeColumn = 0;
  const Target target = targetOf(column, &writeColumn);
  if (target != Target::WriteOnly) bind(static_cast<KRMSqliteSingleStatement&>(*queryStatement_), column);
  if (target != Target::QueryOnly) {
    bind(static_cast<KRMSqliteSingleStatement&>(*insertStatement_), writeColumn);
    bind(static_cast<KRMSqliteSingleStatement&>(*updateStatement_), writeColumn);
  }
}

void KRMInsertOrUpdateSqliteStatement::bindNullToColumn(uint32_t column) {
  bindEach(column, [](KRMSqliteSingleStatement& s, uint32_t c) { s.bindNullToColumn(c); });
}

void KRMInsertOrUpdateSqliteStatement::bindBool_toColumn(int value, uint32_t column) {
  bindEach(column, [value](KRMSqliteSingleStatement& s, uint32_t c) { s.bindBool_toColumn(value, c); });
}

void KRMInsertOrUpdateSqliteStatement::bindInt_toColumn(int32_t value, uint32_t column) {
  bindEach(column, [value](KRMSqliteSingleStatement& s, uint32_t c) { s.bindInt_toColumn(value, c); });
}

void KRMInsertOrUpdateSqliteStatement::bindInt64_toColumn(int64_t value, uint32_t column) {
  bindEach(column, [value](KRMSqliteSingleStatement& s, uint32_t c) { s.bindInt64_toColumn(value, c); });
}

void KRMInsertOrUpdateSqliteStatement::bindString_toColumn(std::optional<std::string_view> value, uint32_t column) {
  bindEach(column, [value](KRMSqliteSingleStatement& s, uint32_t c) { s.bindString_toColumn(value, c); });
}

void KRMInsertOrUpdateSqliteStatement::bindBlob_toColumn(std::span<const uint8_t> value, uint32_t column) {
  bindEach(column, [value](KRMSqliteSingleStatement& s, uint32_t c) { s.bindBlob_toColumn(value, c); });
}

int64_t KRMInsertOrUpdateSqliteStatement::insertRow() {
  const int64_t rowId = insertStatement_->insert();
  insertUpdateOrSkipType_ = rowId >= 0 ? kInserted : kNothingYet;
  return rowId;
}

int64_t KRMInsertOrUpdateSqliteStatement::insertOrUpdate() {
  if (!queryStatement_ || sqliteDatabase_->database() == nullptr) return -1;
  if (queryStatement_->next()) {
    const int64_t rowId = queryStatement_->int64FromColumn(queryRowIdColumnIndex_);
    // A row that could not be updated was not written: say so, rather
    // than hand back its id as if it had been.
    if (!updateWithRowId(rowId)) {
      insertUpdateOrSkipType_ = kNothingYet;
      return -1;
    }
    insertUpdateOrSkipType_ = kUpdated;
    return rowId;
  }
  // A lookup that failed says nothing about the row: inserting now could
  // make a second copy of it.
  if (queryStatement_->lastStepFailed()) {
    insertUpdateOrSkipType_ = kNothingYet;
    return -1;
  }
  return insertRow();
}

int64_t KRMInsertOrUpdateSqliteStatement::insertIfNotPresent() {
  if (!queryStatement_) return -1;
  if (queryStatement_->next()) {
    insertUpdateOrSkipType_ = kSkipped;
    return queryStatement_->int64FromColumn(queryRowIdColumnIndex_);
  }
  if (queryStatement_->lastStepFailed() || sqliteDatabase_->database() == nullptr) {
    insertUpdateOrSkipType_ = kNothingYet;
    return -1;
  }
  return insertRow();
}

void KRMInsertOrUpdateSqliteStatement::startUsage() {
  KRMAbstractSqlStatement::startUsage();
  if (!queryStatement_) return;
  queryStatement_->startUsage();
  insertStatement_->startUsage();
  updateStatement_->startUsage();
  insertUpdateOrSkipType_ = kNothingYet;
}

void KRMInsertOrUpdateSqliteStatement::endUsage() {
  insertUpdateOrSkipType_ = kNothingYet;
  if (queryStatement_) {
    updateStatement_->endUsage();
    insertStatement_->endUsage();
    queryStatement_->endUsage();
  }
  KRMAbstractSqlStatement::endUsage();
}

void KRMInsertOrUpdateSqliteStatement::shutdownSqlStmt() {
  if (updateStatement_) updateStatement_->shutdownSqlStmt();
  if (insertStatement_) insertStatement_->shutdownSqlStmt();
  if (queryStatement_) queryStatement_->shutdownSqlStmt();
}
