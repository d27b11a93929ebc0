/*
 * Updates part of a row with an UPDATE that names every column: columns the caller did not bind
 * are filled from the stored row first. A use runs startUsage(), binds, update() and endUsage().
 * update() steps the query to the row, bindUnboundQueryValues() copies what boundColumns_ leaves
 * open, and updateStatement_ then writes. A caller whose query already stands on the row goes
 * straight to updateExistingRow(). An own query is started, reset and shut down here, while a
 * shared one is left to its owner.
 */
#include "Model/Source/Implementation/Persistence/KRMPartiallyBoundUpdateSqliteStatement.h"

#include <sqlite3.h>

#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMSqlGeneration.h"

std::shared_ptr<KRMPartiallyBoundUpdateSqliteStatement>
KRMPartiallyBoundUpdateSqliteStatement::initWithSqliteDatabase_tableName_rowIdColumnName_columns(
    const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& tableName,
    const std::string& rowIdColumnName, const std::vector<std::string>& columns) {
  return make(sqliteDatabase, tableName, rowIdColumnName, columns, nullptr);
}

std::shared_ptr<KRMPartiallyBoundUpdateSqliteStatement>
KRMPartiallyBoundUpdateSqliteStatement::initWithSqliteDatabase_tableName_rowIdColumnName_columns_queryStatement(
    const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& tableName,
    const std::string& rowIdColumnName, const std::vector<std::string>& columns,
    std::shared_ptr<KRMQuerySqliteStatement> queryStatement) {
  // Refused here because make() takes a null query as the request to build its own.
  if (!queryStatement) return nullptr;
  return make(sqliteDatabase, tableName, rowIdColumnName, columns, std::move(queryStatement));
}

std::shared_ptr<KRMPartiallyBoundUpdateSqliteStatement> KRMPartiallyBoundUpdateSqliteStatement::make(
    const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& tableName,
    const std::string& rowIdColumnName, const std::vector<std::string>& columns,
    std::shared_ptr<KRMQuerySqliteStatement> queryStatement) {
  // The names become part of the SQL text, so they are checked before any text is built. An empty
  // column list would leave SELECT and SET with nothing to name.
  if (!sqliteDatabase || columns.empty() || !KRMCheckSqlIdentifier(tableName) ||
      !KRMCheckSqlIdentifier(rowIdColumnName) || !KRMCheckSqlIdentifiers(columns)) {
    return nullptr;
  }
  const bool ownQuery = queryStatement == nullptr;
  if (ownQuery) {
    const std::string select = "SELECT " + KRMJoinSqlNames(columns, ",") + " FROM " + tableName + " WHERE " +
                               rowIdColumnName + " = ?";
    queryStatement = KRMQuerySqliteStatement::initWithSqliteDatabase_sqlStmtString(sqliteDatabase, select);
    if (!queryStatement) return nullptr;
  }
  // With table t, columns a and b and row id r this gives "UPDATE t SET a = ?, b = ? WHERE r =
  // ?;". The row id is therefore the parameter after the last column, index 2 here.
  const std::string updateSql = "UPDATE " + tableName + " SET " + KRMJoinSqlNames(columns, " = ?, ", " = ?") +
                                " WHERE " + rowIdColumnName + " = ?;";
  auto updateStatement = KRMUpdateSqliteStatement::initWithSqliteDatabase_sqlStmtString(sqliteDatabase, updateSql);
  if (!updateStatement) {
    // Only a query made above is shut down; a shared one is still in use by the caller.
    if (ownQuery) queryStatement->shutdownSqlStmt();
    return nullptr;
  }
  std::shared_ptr<KRMPartiallyBoundUpdateSqliteStatement> statement(
      new KRMPartiallyBoundUpdateSqliteStatement(sqliteDatabase, updateSql, nullptr));
  statement->updateStatement_ = std::move(updateStatement);
  statement->queryStatement_ = std::move(queryStatement);
  // Equals the column count, so one index serves as both the end of the columns and the place of
  // the row id.
  statement->indexColumnIndex_ = columns.size();
  statement->boundColumns_.assign(columns.size(), false);
  statement->isUsingInternalQueryStatement_ = ownQuery;
  return statement;
}

KRMPartiallyBoundUpdateSqliteStatement::~KRMPartiallyBoundUpdateSqliteStatement() = default;

void KRMPartiallyBoundUpdateSqliteStatement::setBoundColumnMaskForColumnIndex(uint32_t column) {
  // The row id's index N lies just past the flags, so binding it marks nothing.
  if (column < boundColumns_.size()) boundColumns_[column] = true;
}

bool KRMPartiallyBoundUpdateSqliteStatement::isColumnBound(uint32_t column) const {
  return column < boundColumns_.size() && boundColumns_[column];
}

void KRMPartiallyBoundUpdateSqliteStatement::bindNullToColumn(uint32_t column) {
  updateStatement_->bindNullToColumn(column);
  setBoundColumnMaskForColumnIndex(column);
}

void KRMPartiallyBoundUpdateSqliteStatement::bindBool_toColumn(int value, uint32_t column) {
  updateStatement_->bindBool_toColumn(value, column);
  setBoundColumnMaskForColumnIndex(column);
}

void KRMPartiallyBoundUpdateSqliteStatement::bindInt_toColumn(int32_t value, uint32_t column) {
  updateStatement_->bindInt_toColumn(value, column);
  setBoundColumnMaskForColumnIndex(column);
}

void KRMPartiallyBoundUpdateSqliteStatement::bindInt64_toColumn(int64_t value, uint32_t column) {
  updateStatement_->bindInt64_toColumn(value, column);
  setBoundColumnMaskForColumnIndex(column);
  // The own query has a single parameter, the row id, at index 0. A shared query has parameters of
  // its own and must not be touched.
  if (column == indexColumnIndex_ && isUsingInternalQueryStatement_) queryStatement_->bindInt64_toColumn(value, 0);
}

void KRMPartiallyBoundUpdateSqliteStatement::bindString_toColumn(std::optional<std::string_view> value,
                                                                 uint32_t column) {
  updateStatement_->bindString_toColumn(value, column);
  setBoundColumnMaskForColumnIndex(column);
}

void KRMPartiallyBoundUpdateSqliteStatement::bindBlob_toColumn(std::span<const uint8_t> value, uint32_t column) {
  updateStatement_->bindBlob_toColumn(value, column);
  setBoundColumnMaskForColumnIndex(column);
}

void KRMPartiallyBoundUpdateSqliteStatement::bindStringNoCopy_toColumn(std::string_view value, uint32_t column) {
  updateStatement_->bindStringNoCopy_toColumn(value, column);
  setBoundColumnMaskForColumnIndex(column);
}

void KRMPartiallyBoundUpdateSqliteStatement::bindBlobNoCopy_toColumn(std::span<const uint8_t> value, uint32_t column) {
  updateStatement_->bindBlobNoCopy_toColumn(value, column);
  setBoundColumnMaskForColumnIndex(column);
}

// Leaves the query alone, for when the row has already been found and only the UPDATE still needs
// its id.
void KRMPartiallyBoundUpdateSqliteStatement::bindUpdateRowId(int64_t rowId) {
  updateStatement_->bindInt64_toColumn(rowId, static_cast<uint32_t>(indexColumnIndex_));
}

void KRMPartiallyBoundUpdateSqliteStatement::bindMappedValueOfSqliteType_toColumn(int sqliteType, uint32_t column) {
  sqlite3_stmt* update = updateStatement_->sqlite3Stmt();
  sqlite3_stmt* query = queryStatement_->sqlite3Stmt();
  if (update == nullptr || query == nullptr) return;
  // SQLite counts result columns from 0 but parameters from 1, so column 2 is read at 2 and bound
  // at 3 in the direct calls below.
  const int index = static_cast<int>(column);
  switch (sqliteType) {
    case SQLITE_INTEGER:
      updateStatement_->bindInt64_toColumn(queryStatement_->int64FromColumn(column), column);
      break;
    case SQLITE_FLOAT:
      sqlite3_bind_double(update, index + 1, sqlite3_column_double(query, index));
      break;
    case SQLITE_TEXT:
      updateStatement_->bindString_toColumn(queryStatement_->stringFromColumn(column), column);
      break;
    case SQLITE_BLOB: {
      // Bound directly, so that an empty blob stays an empty blob.
      const void* bytes = sqlite3_column_blob(query, index);
      const int length = sqlite3_column_bytes(query, index);
      // SQLite returns a null pointer for an empty blob, and binding a null pointer would store
      // NULL, hence the "" in its place. SQLITE_TRANSIENT makes SQLite copy the bytes, which
      // belong to the query and go away when it moves on or is reset.
      sqlite3_bind_blob(update, index + 1, bytes ? bytes : "", length, SQLITE_TRANSIENT);
      break;
    }
    default:
      updateStatement_->bindNullToColumn(column);
      break;
  }
}

// Needs the query to stand on the row. The loop stops before index N, so the row id has to be
// bound by the caller.
void KRMPartiallyBoundUpdateSqliteStatement::bindUnboundQueryValues() {
  for (uint32_t column = 0; column < indexColumnIndex_; ++column) {
    if (boundColumns_[column]) continue;
    bindMappedValueOfSqliteType_toColumn(queryStatement_->typeOfColumn(column), column);
  }
}

bool KRMPartiallyBoundUpdateSqliteStatement::updateExistingRow() {
  bindUnboundQueryValues();
  return updateStatement_->update();
}

bool KRMPartiallyBoundUpdateSqliteStatement::update() {
  // Once the database is closed there is no statement left to step.
  if (sqliteDatabase_->database() == nullptr) return false;
  // Without a current row the unbound columns would be read as NULL, so the UPDATE must not run.
  if (!queryStatement_->next()) return false;
  return updateExistingRow();
}

void KRMPartiallyBoundUpdateSqliteStatement::startUsage() {
  KRMAbstractSqlStatement::startUsage();
  // A shared query is already within its owner's usage, which must not be started or ended from
  // here.
  if (isUsingInternalQueryStatement_) queryStatement_->startUsage();
  updateStatement_->startUsage();
}

void KRMPartiallyBoundUpdateSqliteStatement::endUsage() {
  // Flags left set would make the next use skip the stored value of a column it never bound.
  boundColumns_.assign(boundColumns_.size(), false);
  updateStatement_->endUsage();
  if (isUsingInternalQueryStatement_) queryStatement_->endUsage();
  KRMAbstractSqlStatement::endUsage();
}

void KRMPartiallyBoundUpdateSqliteStatement::shutdownSqlStmt() {
  updateStatement_->shutdownSqlStmt();
  // Shutting down a shared query would take it away from the statement that owns it.
  if (isUsingInternalQueryStatement_) queryStatement_->shutdownSqlStmt();
}
