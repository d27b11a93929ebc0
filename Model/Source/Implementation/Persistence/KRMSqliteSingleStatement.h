// One prepared SQL statement and its binders. Column indexes are 0-based:
// binding column i sets the statement's parameter i + 1. Values are always
// bound, never spliced into the SQL text.
//
// Queue: the database's thread affinity.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Model/Source/Implementation/Persistence/KRMAbstractSqlStatement.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"

class KRMSqliteSingleStatement : public KRMAbstractSqlStatement {
 public:
  // Nil when the SQL does not prepare (logged by the database).
  static std::shared_ptr<KRMSqliteSingleStatement> initWithSqliteDatabase_sqlStmtString(
      const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& sqlStmtString);
  ~KRMSqliteSingleStatement() override;

  virtual void bindNullToColumn(uint32_t column);
  // Binds 1 when `value` is exactly 1 and 0 for anything else.
  virtual void bindBool_toColumn(int value, uint32_t column);
  virtual void bindInt_toColumn(int32_t value, uint32_t column);
  virtual void bindInt64_toColumn(int64_t value, uint32_t column);
  // A copy of the UTF-8 text; nil binds NULL.
  virtual void bindString_toColumn(std::optional<std::string_view> value, uint32_t column);
  // A copy of the bytes; nil or empty binds NULL.
  virtual void bindBlob_toColumn(std::span<const uint8_t> value, uint32_t column);

  // Like the binders above without copying: the bytes must stay unchanged
  // until the statement has run and endUsage() has cleared the bindings.
  // For statements that keep the values themselves (insert-or-update).
  virtual void bindStringNoCopy_toColumn(std::string_view value, uint32_t column);
  virtual void bindBlobNoCopy_toColumn(std::span<const uint8_t> value, uint32_t column);

  // Resets the statement and clears every binding.
  void endUsage() override;
  void shutdownSqlStmt() override;

  sqlite3_stmt* sqlite3Stmt() const { return sqlite3Stmt_; }
  const std::string& sqlStmtString() const { return sqlStmtString_; }
  // "SQL: <text>\nBound Columns: debug mode only" (values are never shown:
  // they are the user's messages).
  std::string debugDescription() const;

 protected:
  KRMSqliteSingleStatement(std::shared_ptr<KRMSqliteDatabase> sqliteDatabase, std::string sqlStmtString,
                           sqlite3_stmt* stmt);

  // Prepares `sql` and makes a T (a subclass with this constructor).
  template <class T>
  static std::shared_ptr<T> make(const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& sql) {
    if (!sqliteDatabase) return nullptr;
    sqlite3_stmt* stmt = sqliteDatabase->prepareSqlStatement(sql);
    if (stmt == nullptr) return nullptr;
    return std::shared_ptr<T>(new T(sqliteDatabase, sql, stmt));
  }

  // What stepStatement answers when the database is closed or the
  // statement finalized: nothing was stepped, nothing is logged.
  static constexpr int kNotStepped = -1;

  // Steps once. Done and row are answered as they are; any other result is
  // logged with the statement, and raised to the delegate when it means the
  // file is damaged. A write inside a batch that SQLite has rolled back is
  // not stepped (logged, SQLITE_ABORT_ROLLBACK).
  int stepStatement();

 private:
  friend class KRMSqliteDatabase;  // finalizes what is left at close
  const std::string sqlStmtString_;
  sqlite3_stmt* sqlite3Stmt_;
};
