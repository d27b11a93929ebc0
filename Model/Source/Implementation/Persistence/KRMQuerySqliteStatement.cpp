/*
 * Steps a SELECT and converts the columns of its current row. next() moves to a row and records
 * whether a false result was the end or a failure; the readers then work on that row until the
 * next step or endUsage(). Once the statement's handle is gone they return zero, nil or an empty
 * span.
 */
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"

#include <sqlite3.h>

void KRMQuerySqliteStatement::endUsage() {
  // A failure belongs to one use and must not show up in the next.
  lastStepFailed_ = false;
  KRMSqliteSingleStatement::endUsage();
}

bool KRMQuerySqliteStatement::next() {
  const int result = stepStatement();
  // SQLITE_BUSY gives false with the flag set, SQLITE_DONE gives false with it clear.
  lastStepFailed_ = result != SQLITE_ROW && result != SQLITE_DONE;
  return result == SQLITE_ROW;
}

bool KRMQuerySqliteStatement::boolFromColumn(uint32_t column) const { return int64FromColumn(column) == 1; }

int32_t KRMQuerySqliteStatement::intFromColumn(uint32_t column) const {
  return sqlite3Stmt() ? sqlite3_column_int(sqlite3Stmt(), static_cast<int>(column)) : 0;
}

int64_t KRMQuerySqliteStatement::int64FromColumn(uint32_t column) const {
  return sqlite3Stmt() ? sqlite3_column_int64(sqlite3Stmt(), static_cast<int>(column)) : 0;
}

double KRMQuerySqliteStatement::doubleFromColumn(uint32_t column) const {
  return sqlite3Stmt() ? sqlite3_column_double(sqlite3Stmt(), static_cast<int>(column)) : 0;
}

std::optional<std::string> KRMQuerySqliteStatement::stringFromColumn(uint32_t column) const {
  if (sqlite3Stmt() == nullptr) return std::nullopt;
  const int index = static_cast<int>(column);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(sqlite3Stmt(), index));
  if (text == nullptr) return std::nullopt;
  // The length is asked after the text, so it counts the bytes of the UTF-8 form, and zero bytes
  // inside the text are kept.
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(sqlite3Stmt(), index)));
}

std::optional<plat::Data> KRMQuerySqliteStatement::blobFromColumn(uint32_t column) const {
  if (sqlite3Stmt() == nullptr) return std::nullopt;
  const int index = static_cast<int>(column);
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(sqlite3Stmt(), index));
  const int length = sqlite3_column_bytes(sqlite3Stmt(), index);
  if (bytes == nullptr || length <= 0) return std::nullopt;
  return plat::Data(bytes, bytes + length);
}

std::span<const uint8_t> KRMQuerySqliteStatement::blobViewFromColumn(uint32_t column) const {
  if (sqlite3Stmt() == nullptr) return {};
  const int index = static_cast<int>(column);
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(sqlite3Stmt(), index));
  const int length = sqlite3_column_bytes(sqlite3Stmt(), index);
  if (bytes == nullptr || length <= 0) return {};
  return {bytes, static_cast<size_t>(length)};
}

// Ask for the type before reading the column as another type, since SQLite leaves it undefined
// after a conversion.
int KRMQuerySqliteStatement::typeOfColumn(uint32_t column) const {
  return sqlite3Stmt() ? sqlite3_column_type(sqlite3Stmt(), static_cast<int>(column)) : SQLITE_NULL;
}
