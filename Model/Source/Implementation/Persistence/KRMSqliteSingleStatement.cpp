/*
 * Drives one prepared SQLite statement through its cycle: bind values, step, then endUsage()
 * before the next round. The constructor registers the handle with the database, and both the
 * destructor and shutdownSqlStmt() give it back through finalizeStatement(). Binders and
 * stepStatement() share that handle and check the database's thread affinity first; with a null
 * handle nothing reaches SQLite. Subclasses build on stepStatement() and judge its result code.
 */
#include "Model/Source/Implementation/Persistence/KRMSqliteSingleStatement.h"

#include <sqlite3.h>

#include "Common/Source/KRCLogLine.h"

namespace {

// A blob without bytes is bound as NULL, which the readers hand back as nil.
void bindBlob(sqlite3_stmt* stmt, int index, std::span<const uint8_t> value, sqlite3_destructor_type keep) {
  // An empty span may still carry a non-null pointer, which SQLite would store as a zero-length
  // blob; testing for emptiness first turns both cases into NULL.
  if (value.empty()) {
    sqlite3_bind_null(stmt, index);
    return;
  }
  sqlite3_bind_blob64(stmt, index, value.data(), value.size(), keep);
}

}  // namespace

std::shared_ptr<KRMSqliteSingleStatement> KRMSqliteSingleStatement::initWithSqliteDatabase_sqlStmtString(
    const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase, const std::string& sqlStmtString) {
  return make<KRMSqliteSingleStatement>(sqliteDatabase, sqlStmtString);
}

// By the time the body runs the parameter has been moved into the base class, so the body must go
// through the member sqliteDatabase_.
KRMSqliteSingleStatement::KRMSqliteSingleStatement(std::shared_ptr<KRMSqliteDatabase> sqliteDatabase,
                                                   std::string sqlStmtString, sqlite3_stmt* stmt)
    : KRMAbstractSqlStatement(std::move(sqliteDatabase)), sqlStmtString_(std::move(sqlStmtString)), sqlite3Stmt_(stmt) {
  // A statement that runs statements of its own passes none.
  if (sqlite3Stmt_ != nullptr) sqliteDatabase_->registerStatement(this);
}

KRMSqliteSingleStatement::~KRMSqliteSingleStatement() { sqliteDatabase_->finalizeStatement(this); }

void KRMSqliteSingleStatement::shutdownSqlStmt() { sqliteDatabase_->finalizeStatement(this); }

// sqlite3_reset() alone keeps the bindings, so a parameter left unbound in the next round would
// reuse the old value; after the clear it reads as NULL. The clear also drops the pointers held
// for the no-copy binders. Without the reset, binding again after a step fails with SQLITE_MISUSE.
void KRMSqliteSingleStatement::endUsage() {
  RELLIX_CHECK_AFFINITY(sqliteDatabase_->affinityChecker());
  if (sqlite3Stmt_ != nullptr) {
    sqlite3_reset(sqlite3Stmt_);
    sqlite3_clear_bindings(sqlite3Stmt_);
  }
  KRMAbstractSqlStatement::endUsage();
}

// SQLite numbers parameters from 1, so column 0 goes to parameter 1 and column 2 to parameter 3.
// Passing the column unshifted would fail for column 0 and put the others one place too early.
void KRMSqliteSingleStatement::bindNullToColumn(uint32_t column) {
  RELLIX_CHECK_AFFINITY(sqliteDatabase_->affinityChecker());
  if (sqlite3Stmt_ != nullptr) sqlite3_bind_null(sqlite3Stmt_, static_cast<int>(column) + 1);
}

void KRMSqliteSingleStatement::bindBool_toColumn(int value, uint32_t column) {
  RELLIX_CHECK_AFFINITY(sqliteDatabase_->affinityChecker());
  if (sqlite3Stmt_ != nullptr) sqlite3_bind_int(sqlite3Stmt_, static_cast<int>(column) + 1, value == 1 ? 1 : 0);
}

void KRMSqliteSingleStatement::bindInt_toColumn(int32_t value, uint32_t column) {
  RELLIX_CHECK_AFFINITY(sqliteDatabase_->affinityChecker());
  if (sqlite3Stmt_ != nullptr) sqlite3_bind_int(sqlite3Stmt_, static_cast<int>(column) + 1, value);
}

void KRMSqliteSingleStatement::bindInt64_toColumn(int64_t value, uint32_t column) {
  RELLIX_CHECK_AFFINITY(sqliteDatabase_->affinityChecker());
  if (sqlite3Stmt_ != nullptr) sqlite3_bind_int64(sqlite3Stmt_, static_cast<int>(column) + 1, value);
}

void KRMSqliteSingleStatement::bindString_toColumn(std::optional<std::string_view> value, uint32_t column) {
  RELLIX_CHECK_AFFINITY(sqliteDatabase_->affinityChecker());
  if (sqlite3Stmt_ == nullptr) return;
  const int index = static_cast<int>(column) + 1;
  if (!value) {
    sqlite3_bind_null(sqlite3Stmt_, index);
    return;
  }
  // The length is passed in bytes, so the view needs no terminating zero. SQLITE_TRANSIENT makes
  // SQLite copy the text before the call returns.
  sqlite3_bind_text64(sqlite3Stmt_, index, value->data(), value->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void KRMSqliteSingleStatement::bindBlob_toColumn(std::span<const uint8_t> value, uint32_t column) {
  RELLIX_CHECK_AFFINITY(sqliteDatabase_->affinityChecker());
  if (sqlite3Stmt_ != nullptr) bindBlob(sqlite3Stmt_, static_cast<int>(column) + 1, value, SQLITE_TRANSIENT);
}

void KRMSqliteSingleStatement::bindStringNoCopy_toColumn(std::string_view value, uint32_t column) {
  RELLIX_CHECK_AFFINITY(sqliteDatabase_->affinityChecker());
  if (sqlite3Stmt_ == nullptr) return;
  sqlite3_bind_text64(sqlite3Stmt_, static_cast<int>(column) + 1, value.data(), value.size(), SQLITE_STATIC,
                      SQLITE_UTF8);
}

void KRMSqliteSingleStatement::bindBlobNoCopy_toColumn(std::span<const uint8_t> value, uint32_t column) {
  RELLIX_CHECK_AFFINITY(sqliteDatabase_->affinityChecker());
  if (sqlite3Stmt_ != nullptr) bindBlob(sqlite3Stmt_, static_cast<int>(column) + 1, value, SQLITE_STATIC);
}

std::string KRMSqliteSingleStatement::debugDescription() const {
  return "SQL: " + sqlStmtString_ + "\nBound Columns: debug mode only";
}

// Example: an INSERT in a batch hits a full disk and SQLite rolls the batch back. The next UPDATE
// stops here with SQLITE_ABORT_ROLLBACK, while a SELECT is still stepped.
int KRMSqliteSingleStatement::stepStatement() {
  RELLIX_CHECK_AFFINITY(sqliteDatabase_->affinityChecker());
  sqlite3* db = sqliteDatabase_->database();
  if (db == nullptr || sqlite3Stmt_ == nullptr) return kNotStepped;
  // Reads may go on; a write would be committed outside its failed batch.
  if (!sqlite3_stmt_readonly(sqlite3Stmt_) && sqliteDatabase_->transactionWasRolledBack()) {
    KRCLogFailure("Transaction was rolled back, not run: %s", debugDescription().c_str());
    return SQLITE_ABORT_ROLLBACK;
  }
  const int result = sqlite3_step(sqlite3Stmt_);
  // After SQLITE_ROW the statement is still in the middle of its run; endUsage() ends it.
  if (result == SQLITE_DONE || result == SQLITE_ROW) return result;
  KRCLogFailure("Fatal SQL stmt error occurred: %s", debugDescription().c_str());
  if (KRMSqliteDatabase::isUnrecoverableResultCode(result)) {
    KRCLogFailure("Attempting to recover from error: %d %s", result, sqlite3_errmsg(db));
    sqliteDatabase_->raiseUnrecoverableError();
  }
  return result;
}
