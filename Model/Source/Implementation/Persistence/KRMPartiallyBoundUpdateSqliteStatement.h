// An UPDATE by row id that writes only the columns bound in this use: every
// other column is read from the stored row and bound again, so it keeps its
// value (NULL, floating-point and empty blobs included).
//
// Column indexes 0 .. N-1 are its columns in order, index N is the row id.
// It does not use the prepared statement of its base class; it runs its own
// generated UPDATE after a query of the current row (its own, or the
// SELECT of an insert-or-update statement that it shares).
//
// Queue: the database's thread affinity.
#pragma once

#include <vector>

#include "Model/Source/Implementation/Persistence/KRMUpdateSqliteStatement.h"

class KRMQuerySqliteStatement;

class KRMPartiallyBoundUpdateSqliteStatement : public KRMUpdateSqliteStatement {
 public:
  // With a query of its own: "SELECT <columns> FROM <table> WHERE <row id> = ?".
  static std::shared_ptr<KRMPartiallyBoundUpdateSqliteStatement> initWithSqliteDatabase_tableName_rowIdColumnName_columns(
      const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& tableName,
      const std::string& rowIdColumnName, const std::vector<std::string>& columns);
  // Sharing `queryStatement`, whose result columns 0 .. N-1 are `columns`.
  static std::shared_ptr<KRMPartiallyBoundUpdateSqliteStatement>
  initWithSqliteDatabase_tableName_rowIdColumnName_columns_queryStatement(
      const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& tableName,
      const std::string& rowIdColumnName, const std::vector<std::string>& columns,
      std::shared_ptr<KRMQuerySqliteStatement> queryStatement);
  ~KRMPartiallyBoundUpdateSqliteStatement() override;

  // Reads the row, then writes it; false when there is no such row (nothing
  // is written) or a step failed.
  bool update() override;
  // Rebinds the unbound columns from the query's current row and runs the
  // UPDATE.
  bool updateExistingRow();
  void bindUnboundQueryValues();
  // Rebinds query column `column` on the UPDATE by its SQLite type.
  void bindMappedValueOfSqliteType_toColumn(int sqliteType, uint32_t column);
  void setBoundColumnMaskForColumnIndex(uint32_t column);
  // The row id at UPDATE index N only.
  void bindUpdateRowId(int64_t rowId);
  bool isColumnBound(uint32_t column) const;

  void bindNullToColumn(uint32_t column) override;
  void bindBool_toColumn(int value, uint32_t column) override;
  void bindInt_toColumn(int32_t value, uint32_t column) override;
  // At index N it also binds the own query's row id.
  void bindInt64_toColumn(int64_t value, uint32_t column) override;
  void bindString_toColumn(std::optional<std::string_view> value, uint32_t column) override;
  void bindBlob_toColumn(std::span<const uint8_t> value, uint32_t column) override;
  void bindStringNoCopy_toColumn(std::string_view value, uint32_t column) override;
  void bindBlobNoCopy_toColumn(std::span<const uint8_t> value, uint32_t column) override;

  void startUsage() override;
  void endUsage() override;
  void shutdownSqlStmt() override;

  const std::shared_ptr<KRMUpdateSqliteStatement>& updateStatement() const { return updateStatement_; }
  const std::shared_ptr<KRMQuerySqliteStatement>& queryStatement() const { return queryStatement_; }

 protected:
  friend class KRMSqliteSingleStatement;
  using KRMUpdateSqliteStatement::KRMUpdateSqliteStatement;

 private:
  static std::shared_ptr<KRMPartiallyBoundUpdateSqliteStatement> make(
      const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& tableName,
      const std::string& rowIdColumnName, const std::vector<std::string>& columns,
      std::shared_ptr<KRMQuerySqliteStatement> queryStatement);

  std::shared_ptr<KRMUpdateSqliteStatement> updateStatement_;
  std::shared_ptr<KRMQuerySqliteStatement> queryStatement_;
  // One flag per column (not a 32-bit mask, so that wide rows keep what
  // was bound in every column).
  std::vector<bool> boundColumns_;
  uint64_t indexColumnIndex_ = 0;  // N
  bool isUsingInternalQueryStatement_ = false;
};
