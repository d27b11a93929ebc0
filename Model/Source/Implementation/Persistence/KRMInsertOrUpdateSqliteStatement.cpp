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
  writtenValues_.assign(columnCount, WrittenValue{});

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
  bindWrittenValuesInto(*updateStatement_);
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

template <class BindQuery>
KRMInsertOrUpdateSqliteStatement::WrittenValue* KRMInsertOrUpdateSqliteStatement::bindLookupAndFindWritten(
    uint32_t column, const BindQuery& bindQuery) {
  if (!queryStatement_) return nullptr;  // not set up
  uint32_t writeColumn = 0;
  const Target target = targetOf(column, &writeColumn);
  if (target != Target::WriteOnly) bindQuery(static_cast<KRMSqliteSingleStatement&>(*queryStatement_), column);
  if (target == Target::QueryOnly || writeColumn >= writtenValues_.size()) return nullptr;
  return &writtenValues_[writeColumn];
}

void KRMInsertOrUpdateSqliteStatement::bindNullToColumn(uint32_t column) {
  if (auto* value = bindLookupAndFindWritten(column, [](KRMSqliteSingleStatement& s, uint32_t c) { s.bindNullToColumn(c); })) {
    value->kind = WrittenValue::kNull;
  }
}

void KRMInsertOrUpdateSqliteStatement::bindBool_toColumn(int value, uint32_t column) {
  bindInt64_toColumn(value == 1 ? 1 : 0, column);
}

void KRMInsertOrUpdateSqliteStatement::bindInt_toColumn(int32_t value, uint32_t column) {
  bindInt64_toColumn(value, column);
}

void KRMInsertOrUpdateSqliteStatement::bindInt64_toColumn(int64_t value, uint32_t column) {
  if (auto* written = bindLookupAndFindWritten(
          column, [value](KRMSqliteSingleStatement& s, uint32_t c) { s.bindInt64_toColumn(value, c); })) {
    written->kind = WrittenValue::kInteger;
    written->integer = value;
  }
}

void KRMInsertOrUpdateSqliteStatement::bindString_toColumn(std::optional<std::string_view> value, uint32_t column) {
  auto* written =
      bindLookupAndFindWritten(column, [value](KRMSqliteSingleStatement& s, uint32_t c) { s.bindString_toColumn(value, c); });
  if (!written) return;
  if (!value) {
    written->kind = WrittenValue::kNull;
    return;
  }
  written->kind = WrittenValue::kText;
  written->bytes.assign(value->data(), value->size());
}

void KRMInsertOrUpdateSqliteStatement::bindBlob_toColumn(std::span<const uint8_t> value, uint32_t column) {
  auto* written =
      bindLookupAndFindWritten(column, [value](KRMSqliteSingleStatement& s, uint32_t c) { s.bindBlob_toColumn(value, c); });
  if (!written) return;
  if (value.empty()) {
    written->kind = WrittenValue::kNull;
    return;
  }
  written->kind = WrittenValue::kBlob;
  written->bytes.assign(reinterpret_cast<const char*>(value.data()), value.size());
}

void KRMInsertOrUpdateSqliteStatement::bindWrittenValuesInto(KRMSqliteSingleStatement& statement) const {
  for (uint32_t column = 0; column < writtenValues_.size(); ++column) {
    const WrittenValue& value = writtenValues_[column];
    switch (value.kind) {
      case WrittenValue::kUnbound:
        break;
      case WrittenValue::kNull:
        statement.bindNullToColumn(column);
        break;
      case WrittenValue::kInteger:
        statement.bindInt64_toColumn(value.integer, column);
        break;
      case WrittenValue::kText:
        statement.bindStringNoCopy_toColumn(value.bytes, column);
        break;
      case WrittenValue::kBlob:
        statement.bindBlobNoCopy_toColumn(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(value.bytes.data()), value.bytes.size()), column);
        break;
    }
  }
}

int64_t KRMInsertOrUpdateSqliteStatement::insertRow() {
  bindWrittenValuesInto(*insertStatement_);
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
  // After the statements let go of the kept values; their buffers stay.
  for (WrittenValue& value : writtenValues_) value.kind = WrittenValue::kUnbound;
  KRMAbstractSqlStatement::endUsage();
}

void KRMInsertOrUpdateSqliteStatement::shutdownSqlStmt() {
  if (updateStatement_) updateStatement_->shutdownSqlStmt();
  if (insertStatement_) insertStatement_->shutdownSqlStmt();
  if (queryStatement_) queryStatement_->shutdownSqlStmt();
}
