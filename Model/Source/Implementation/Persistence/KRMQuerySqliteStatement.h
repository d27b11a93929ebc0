// A prepared SELECT: next() steps to the following row, the readers take
// the current row's columns (0-based). Queue: the database's thread affinity.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "Model/Source/Implementation/Persistence/KRMPersistenceIterator.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteSingleStatement.h"
#include "Platform/Foundation/Data.h"

class KRMQuerySqliteStatement : public KRMSqliteSingleStatement, public KRMPersistenceIterator {
 public:
  static std::shared_ptr<KRMQuerySqliteStatement> initWithSqliteDatabase_sqlStmtString(
      const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& sqlStmtString) {
    return make<KRMQuerySqliteStatement>(sqliteDatabase, sqlStmtString);
  }

  void startUsage() override { KRMSqliteSingleStatement::startUsage(); }
  void endUsage() override;
  // True when a row is ready; false at the end and on failure.
  bool next() override;
  // True when the last next() failed rather than reached the end, so that a
  // caller never takes a failed lookup for "no such row".
  bool lastStepFailed() const { return lastStepFailed_; }

  // True only for the integer 1.
  bool boolFromColumn(uint32_t column) const;
  int32_t intFromColumn(uint32_t column) const;
  int64_t int64FromColumn(uint32_t column) const;
  double doubleFromColumn(uint32_t column) const;
  // Nil for NULL.
  std::optional<std::string> stringFromColumn(uint32_t column) const;
  // Nil for NULL and for a value without bytes.
  std::optional<plat::Data> blobFromColumn(uint32_t column) const;
  // The same bytes without a copy, empty for NULL and for a value without
  // bytes: valid until the next step, reset or read of this column as
  // another type.
  std::span<const uint8_t> blobViewFromColumn(uint32_t column) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int typeOfColumn(uint32_t column) const;

 protected:
  friend class KRMSqliteSingleStatement;
  using KRMSqliteSingleStatement::KRMSqliteSingleStatement;

 private:
  bool lastStepFailed_ = false;
};
