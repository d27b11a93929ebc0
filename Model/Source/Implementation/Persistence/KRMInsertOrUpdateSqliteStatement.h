// Writes a row: looks it up by the unique columns, then, failing that, by
// the secondary (looser) unique columns; an existing row is updated by its
// row id, otherwise a new one is inserted, and the caller learns which. The SELECT, INSERT and UPDATE are generated from
// the column lists; names are checked as plain identifiers and every value
// is bound.
//
// Binding indexes: 0 .. U-1 the unique columns, U .. U+S-1 the secondary
// unique columns (used to find the row only), U+S .. U+S+O-1 the other
// columns. A column may stand both among the secondary and the written
// columns; each index is bound on its own. Values of the written columns
// are kept here (one copy) and bound only into the INSERT or the UPDATE,
// whichever runs.
//
// Queue: the database's thread affinity.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Model/Source/Implementation/Persistence/KRMAbstractSqlStatement.h"

class KRMSqliteSingleStatement;
class KRMQuerySqliteStatement;
class KRMInsertSqliteStatement;
class KRMUpdateSqliteStatement;

class KRMInsertOrUpdateSqliteStatement : public KRMAbstractSqlStatement {
 public:
  // What the last operation did.
  enum : int32_t { kNothingYet = 0, kInserted = 1, kUpdated = 2, kSkipped = 3 };

  // Nil when a name is not a plain identifier, there is no unique column,
  // or a statement does not prepare.
  static std::shared_ptr<KRMInsertOrUpdateSqliteStatement>
  initWithSqliteDatabase_tableName_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
      const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& tableName,
      const std::string& rowIdColumnName, const std::vector<std::string>& uniqueColumns,
      const std::vector<std::string>& secondaryUniqueColumns, const std::vector<std::string>& otherColumns);

  ~KRMInsertOrUpdateSqliteStatement() override;

  // The row id written, or -1 on failure (a failed lookup, insert or
  // update; the type is then 0).
  int64_t insertOrUpdate();
  // The found row's id without writing (type 3), or the inserted row's id.
  int64_t insertIfNotPresent();
  bool wasInsert() const { return insertUpdateOrSkipType_ == kInserted; }
  int32_t insertUpdateOrSkipType() const { return insertUpdateOrSkipType_; }

  void bindNullToColumn(uint32_t column);
  void bindBool_toColumn(int value, uint32_t column);
  void bindInt_toColumn(int32_t value, uint32_t column);
  void bindInt64_toColumn(int64_t value, uint32_t column);
  void bindString_toColumn(std::optional<std::string_view> value, uint32_t column);
  void bindBlob_toColumn(std::span<const uint8_t> value, uint32_t column);

  void startUsage() override;
  void endUsage() override;
  void shutdownSqlStmt() override;

  // The UPDATE part over `columns` (the combined class makes a partially
  // bound one); nil when it does not prepare.
  virtual std::shared_ptr<KRMUpdateSqliteStatement> updateStatementWithSqliteDatabase_tableName_rowIdColumnName_columns(
      const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& tableName,
      const std::string& rowIdColumnName, const std::vector<std::string>& columns);
  // Runs the UPDATE for `rowId`; true when it ran.
  virtual bool updateWithRowId(int64_t rowId);

  const std::shared_ptr<KRMQuerySqliteStatement>& queryStatement() const { return queryStatement_; }
  const std::shared_ptr<KRMInsertSqliteStatement>& insertStatement() const { return insertStatement_; }
  const std::shared_ptr<KRMUpdateSqliteStatement>& updateStatement() const { return updateStatement_; }

 protected:
  explicit KRMInsertOrUpdateSqliteStatement(std::shared_ptr<KRMSqliteDatabase> sqliteDatabase);

  // Generates and prepares the three statements; false on failure.
  bool setUp(const std::string& tableName, const std::string& rowIdColumnName,
             const std::vector<std::string>& uniqueColumns, const std::vector<std::string>& secondaryUniqueColumns,
             const std::vector<std::string>& otherColumns);

  template <class T>
  static std::shared_ptr<T> make(const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase,
                                 const std::string& tableName, const std::string& rowIdColumnName,
                                 const std::vector<std::string>& uniqueColumns,
                                 const std::vector<std::string>& secondaryUniqueColumns,
                                 const std::vector<std::string>& otherColumns) {
    if (!sqliteDatabase) return nullptr;
    std::shared_ptr<T> statement(new T(sqliteDatabase));
    if (!statement->setUp(tableName, rowIdColumnName, uniqueColumns, secondaryUniqueColumns, otherColumns)) {
      statement->shutdownSqlStmt();
      return nullptr;
    }
    return statement;
  }

  std::shared_ptr<KRMQuerySqliteStatement> queryStatement_;
  std::shared_ptr<KRMUpdateSqliteStatement> updateStatement_;
  std::shared_ptr<KRMInsertSqliteStatement> insertStatement_;
  uint32_t uniqueColumnCount_ = 0;           // U
  uint32_t secondaryUniqueColumnCount_ = 0;  // S
  uint32_t updateRowIdBindingOffset_ = 0;    // N, the UPDATE's row-id parameter index
  uint32_t queryRowIdColumnIndex_ = 0;       // N, the row id in the SELECT's result
  int32_t insertUpdateOrSkipType_ = kNothingYet;

  // Binds the kept values of the written columns into `statement` (the
  // INSERT or the UPDATE); they stay valid until endUsage().
  void bindWrittenValuesInto(KRMSqliteSingleStatement& statement) const;

 private:
  struct WrittenValue {
    enum Kind : uint8_t { kUnbound, kNull, kInteger, kText, kBlob } kind = kUnbound;
    int64_t integer = 0;
    std::string bytes;  // text or blob; its buffer is reused from use to use
  };
  // Where a bind at `column` goes.
  enum class Target { QueryOnly, QueryAndWrite, WriteOnly };
  Target targetOf(uint32_t column, uint32_t* writeColumn) const;
  // The written value at the binding index `column`, after binding the
  // SELECT with `bindQuery` where the column is one it looks up by; null
  // when the column is a lookup column only (or out of range).
  template <class BindQuery>
  WrittenValue* bindLookupAndFindWritten(uint32_t column, const BindQuery& bindQuery);
  int64_t insertRow();

  std::vector<WrittenValue> writtenValues_;
};
