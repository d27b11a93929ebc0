/*
 * Owns one SQLite connection, its transaction state and the list of prepared statements that must
 * be finalized before it closes. load() opens the file, sets the journal mode and prepares the
 * transaction statements; shutdownSqlDB() undoes this, and destroy() also deletes the files. Most
 * work is bound to the thread affinity, while the statement list and the delegate have mutexes of
 * their own. A corrupt file, noticed here on opening, preparing or running, is reported once to
 * the delegate on the main queue.
 */
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"

#include <sqlite3.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/Persistence/KRMDeleteSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMInsertOrUpdatePartiallyBoundSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMInsertOrUpdateSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMInsertSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMPartiallyBoundUpdateSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteLibrary.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteSingleStatement.h"
#include "Model/Source/Implementation/Persistence/KRMUpdateSqliteStatement.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/Error.h"

namespace {

// The read-write, create and URI-file-name open flags.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;

// Failures that are worth a line when an exec fails: the programming and
// environment errors. Busy, locked, constraint and the like are the
// caller's to handle and stay quiet.
bool isLoggedExecFailure(int resultCode) {
  // The low byte is the primary code, so an extended code counts as its family: SQLITE_IOERR_READ
  // is 266, and 266 & 0xff is 10, SQLITE_IOERR.
  switch (resultCode & 0xff) {
    case SQLITE_ERROR:
    case SQLITE_INTERNAL:
    case SQLITE_PERM:
    case SQLITE_INTERRUPT:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_SCHEMA:
    case SQLITE_MISUSE:
    case SQLITE_NOLFS:
    case SQLITE_AUTH:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Opens nothing yet; load() does. The object has to live in a shared_ptr because
// shared_from_this() is used for statements and for error reports.
std::shared_ptr<KRMSqliteDatabase> KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(const plat::URL& databaseURL,
                                                                                         int32_t threadAffinity) {
  return std::shared_ptr<KRMSqliteDatabase>(new KRMSqliteDatabase(databaseURL, threadAffinity));
}

KRMSqliteDatabase::KRMSqliteDatabase(plat::URL databaseURL, int32_t threadAffinity)
    : databaseURL_(std::move(databaseURL)), threadAffinity_(threadAffinity) {}

KRMSqliteDatabase::~KRMSqliteDatabase() {
  // An instance that is not open skips shutdownSqlDB() and its affinity check. That method must
  // stay free of raiseUnrecoverableError(), as shared_from_this() throws during destruction.
  if (database_.load() != nullptr) shutdownSqlDB();
}

bool KRMSqliteDatabase::isUnrecoverableResultCode(int resultCode) {
  const int primary = resultCode & 0xff;
  // SQLITE_CORRUPT_VTAB, 267, also counts, because its low byte is 11, SQLITE_CORRUPT.
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void KRMSqliteDatabase::reportFailure(const char* what, int resultCode, const char* message) {
  KRCLogFailure("%s: %d %s\n", what, resultCode, message ? message : "");
  if (isUnrecoverableResultCode(resultCode)) raiseUnrecoverableError();
}

// Runs a pragma; with `expected`, the pragma's answer must be that text
// (journal_mode answers the mode it really took).
bool KRMSqliteDatabase::runPragma(const char* sql, const char* expected) {
  sqlite3* db = database_.load();
  sqlite3_stmt* stmt = nullptr;
  int result = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (result == SQLITE_OK) {
    result = sqlite3_step(stmt);
    if (result == SQLITE_ROW && expected != nullptr) {
      const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      if (answer == nullptr || strcasecmp(answer, expected) != 0) {
        // Still usable (a rollback journal is crash-safe too), but say so.
        KRCLogFailure("%s answered %s", sql, answer ? answer : "(null)");
      }
      result = SQLITE_DONE;
    } else if (result == SQLITE_ROW) {
      result = SQLITE_DONE;
    }
  }
  if (result != SQLITE_DONE && result != SQLITE_OK) {
    reportFailure("sqlite3_exec", result, sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return false;
  }
  // When the prepare fails the statement is null, which sqlite3_finalize() accepts.
  sqlite3_finalize(stmt);
  return true;
}

bool KRMSqliteDatabase::load() {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  // A second load() of an open database changes nothing and succeeds.
  if (database_.load() != nullptr) return true;
  if (!databaseURL_.isFileURL()) {
    KRCLogFailure("sqlite3_open_v2: %d %s", SQLITE_CANTOPEN, "not a file URL");
    openFailure_ = "not a file URL";
    return false;
  }
  sqlite3* db = nullptr;
  // Paired with KRMSqliteConnectionDidClose() on the failure path below and in shutdownSqlDB(),
  // which keeps the count of open connections balanced.
  KRMSqliteConnectionWillOpen();
  int result = sqlite3_open_v2(databaseURL_.absoluteString().c_str(), &db, kOpenFlags, nullptr);
  if (result != SQLITE_OK) {
    // SQLite may hand back a handle even when opening fails. Its message lives in that handle, so
    // it is copied before the close; without a handle the text comes from the code alone.
    openFailure_ = db ? sqlite3_errmsg(db) : sqlite3_errstr(result);
    KRCLogFailure("sqlite3_open_v2: %d %s", result, openFailure_.c_str());
    sqlite3_close(db);
    KRMSqliteConnectionDidClose();
    if (isUnrecoverableResultCode(result)) raiseUnrecoverableError();
    return false;
  }
  // Stored before the setup is complete because runPragma() and prepareSqlStatement() take the
  // handle from here. Each later failure must therefore go through shutdownSqlDB().
  database_.store(db);

  // A write-ahead journal with synchronous NORMAL: a killed process loses
  // no committed transaction and leaves no half-written one. (An in-memory
  // journal with synchronous OFF can leave a torn file behind.)
  if (!runPragma("PRAGMA journal_mode = WAL", "wal") || !runPragma("PRAGMA synchronous = NORMAL", nullptr)) {
    // Copied while the handle is still open; afterwards lastErrorMessage() answers with this text.
    openFailure_ = sqlite3_errmsg(db);
    shutdownSqlDB();
    return false;
  }
  beginTransactionSqlite3Stmt_ = prepareSqlStatement("BEGIN TRANSACTION");
  // Skipped when the first prepare failed, so that the connection's message still describes that
  // failure.
  endTransactionSqlite3Stmt_ = beginTransactionSqlite3Stmt_ ? prepareSqlStatement("END TRANSACTION") : nullptr;
  if (beginTransactionSqlite3Stmt_ == nullptr || endTransactionSqlite3Stmt_ == nullptr) {
    openFailure_ = sqlite3_errmsg(db);
    shutdownSqlDB();
    return false;
  }
  openFailure_.clear();
  return true;
}

void KRMSqliteDatabase::shutdownSqlDB() {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  {
    // Statements go before the connection, since sqlite3_close() refuses with SQLITE_BUSY while
    // one remains. The cleared handles tell the statement objects that they are closed, and the
    // emptied set keeps finalizeStatement() from finalizing them a second time.
    std::lock_guard<std::mutex> lock(statementsMutex_);
    for (KRMSqliteSingleStatement* statement : statements_) {
      sqlite3_finalize(statement->sqlite3Stmt_);
      statement->sqlite3Stmt_ = nullptr;
    }
    statements_.clear();
  }

  // Either may be null after a load() that stopped half-way; finalizing null does nothing.
  sqlite3_finalize(endTransactionSqlite3Stmt_);
  endTransactionSqlite3Stmt_ = nullptr;
  sqlite3_finalize(beginTransactionSqlite3Stmt_);
  beginTransactionSqlite3Stmt_ = nullptr;
  // A transaction still open at this point is rolled back by the close.
  inTransaction_ = false;

  // Taking the handle and clearing the member in one step means that a second call finds null and
  // returns.
  sqlite3* db = database_.exchange(nullptr);
  if (db == nullptr) return;
  const int result = sqlite3_close(db);
  if (result != SQLITE_OK) {
    KRCLogFailure("sqlite3_close: %d %s", result, sqlite3_errmsg(db));
    // Hand the handle to SQLite to free once whatever still holds it goes.
    // It stays counted as open: SQLite may still use it, so the library
    // must not be shut down under it.
    sqlite3_close_v2(db);
    return;
  }
  KRMSqliteConnectionDidClose();
}

bool KRMSqliteDatabase::destroy() {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  // The connection has to be closed first, or SQLite would go on using files that are being
  // deleted.
  shutdownSqlDB();
  const std::string path = databaseURL_.path();
  // The journal files go first: a write-ahead log left beside a new file of
  // the same name would be replayed into it.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::string journal = path + suffix;
    // A missing journal is normal and passes without a log line. Failures here are logged but do
    // not change the result, which depends on the main file alone; for that file, being absent
    // counts as a failure.
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT) {
      KRCLogFailure("Error deleting database file: %s", plat::Error::posixError(errno).description().c_str());
    }
  }
  if (::unlink(path.c_str()) != 0) {
    KRCLogFailure("Error deleting database file: %s", plat::Error::posixError(errno).description().c_str());
    return false;
  }
  return true;
}

bool KRMSqliteDatabase::execSqlStatement(const std::string& sql) {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  sqlite3* db = database_.load();
  if (db == nullptr) return false;
  // After SQLite has rolled a batch back, the connection commits each statement by itself. Running
  // the rest would store the tail of a batch whose beginning is lost.
  if (transactionWasRolledBack()) {
    KRCLogFailure("Transaction was rolled back, not run: %s", sql.c_str());
    return false;
  }
  char* errorText = nullptr;
  const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &errorText);
  if (result == SQLITE_OK) return true;
  // SQLite may leave the error text null, for example when it runs out of memory.
  const char* message = errorText ? errorText : sqlite3_errstr(result);
  if (isUnrecoverableResultCode(result)) {
    KRCLogFailure("Attempting to recover from error: %d %s", result, message);
    raiseUnrecoverableError();
  } else if (isLoggedExecFailure(result)) {
    KRCLogFailure("sqlite3_exec: %d %s\n", result, message);
  }
  // SQLite allocated the text, so SQLite frees it, and only after message, which may point into
  // it, has been used.
  sqlite3_free(errorText);
  return false;
}

bool KRMSqliteDatabase::beginTransaction() {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  sqlite3* db = database_.load();
  if (db == nullptr || beginTransactionSqlite3Stmt_ == nullptr) return false;
  // Checked here, not left to SQLite: a batch that SQLite rolled back has
  // no transaction open any more, and a new one would commit its rest.
  if (inTransaction_) {
    KRCLogFailure("beginTransaction: %d %s\n", SQLITE_ERROR, "cannot start a transaction within a transaction");
    return false;
  }
  const int result = sqlite3_step(beginTransactionSqlite3Stmt_);
  if (result != SQLITE_DONE) {
    // The log line is written before the reset, while the connection's message still belongs to
    // this step.
    reportFailure("beginTransaction", result, sqlite3_errmsg(db));
    sqlite3_reset(beginTransactionSqlite3Stmt_);
    return false;
  }
  // A statement that has been stepped must be reset before it can run again, so both paths do it.
  sqlite3_reset(beginTransactionSqlite3Stmt_);
  inTransaction_ = true;
  return true;
}

bool KRMSqliteDatabase::endTransaction() {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  sqlite3* db = database_.load();
  if (db == nullptr || endTransactionSqlite3Stmt_ == nullptr) return false;
  // If SQLite already rolled the batch back, this step fails because no transaction is active.
  // Autocommit is then on, the ROLLBACK below is skipped, and the caller gets false for the lost
  // batch.
  const int result = sqlite3_step(endTransactionSqlite3Stmt_);
  if (result == SQLITE_DONE) {
    sqlite3_reset(endTransactionSqlite3Stmt_);
    inTransaction_ = false;
    return true;
  }
  KRCLogFailure("endTransaction: %d %s\n", result, sqlite3_errmsg(db));
  sqlite3_reset(endTransactionSqlite3Stmt_);
  // A commit that did not happen must not stay pending, to be committed
  // half-way by some later batch: roll it back and report the failure.
  if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  // Cleared after a failure too, or beginTransaction() would refuse every later batch.
  inTransaction_ = false;
  if (isUnrecoverableResultCode(result)) raiseUnrecoverableError();
  return false;
}

bool KRMSqliteDatabase::transactionWasRolledBack() const {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  sqlite3* db = database_.load();
  // inTransaction_ is our view and autocommit is SQLite's. Autocommit is off inside a transaction,
  // so finding it on while the flag is set means that SQLite ended the batch itself, as it can on
  // a full disk.
  return inTransaction_ && db != nullptr && sqlite3_get_autocommit(db) != 0;
}

std::string KRMSqliteDatabase::lastErrorMessage() const {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  sqlite3* db = database_.load();
  // While closed, this gives the reason the last load() failed, or empty text if there is none.
  return db ? sqlite3_errmsg(db) : openFailure_;
}

int64_t KRMSqliteDatabase::lastInsertedRowId() const {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  sqlite3* db = database_.load();
  // SQLite keeps one value per connection, so read it right after the INSERT, before another one
  // replaces it.
  return db ? sqlite3_last_insert_rowid(db) : 0;
}

// The caller owns the returned handle and must finalize it. Only the first statement in the text
// is compiled; anything after it is ignored.
sqlite3_stmt* KRMSqliteDatabase::prepareSqlStatement(const std::string& sql) {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  sqlite3* db = database_.load();
  if (db == nullptr) {
    KRCLogFailure("sqlite3_prepare_v2: %d %s\n%s", SQLITE_MISUSE, "database is closed", sql.c_str());
    return nullptr;
  }
  sqlite3_stmt* stmt = nullptr;
  const int result = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  if (result != SQLITE_OK) {
    KRCLogFailure("sqlite3_prepare_v2: %d %s\n%s", result, sqlite3_errmsg(db), sql.c_str());
    sqlite3_finalize(stmt);
    if (isUnrecoverableResultCode(result)) raiseUnrecoverableError();
    return nullptr;
  }
  return stmt;
}

// Like the other setup methods, passes shared_from_this(), so the database must already be held by
// a shared_ptr.
std::shared_ptr<KRMInsertSqliteStatement> KRMSqliteDatabase::setupPreparedInsertSqlStatement(const std::string& sql) {
  return KRMInsertSqliteStatement::initWithSqliteDatabase_sqlStmtString(shared_from_this(), sql);
}

std::shared_ptr<KRMUpdateSqliteStatement> KRMSqliteDatabase::setupPreparedUpdateSqlStatement(const std::string& sql) {
  return KRMUpdateSqliteStatement::initWithSqliteDatabase_sqlStmtString(shared_from_this(), sql);
}

std::shared_ptr<KRMDeleteSqliteStatement> KRMSqliteDatabase::setupPreparedDeleteSqlStatement(const std::string& sql) {
  return KRMDeleteSqliteStatement::initWithSqliteDatabase_sqlStmtString(shared_from_this(), sql);
}

std::shared_ptr<KRMQuerySqliteStatement> KRMSqliteDatabase::setupPreparedQuerySqlStatement(const std::string& sql) {
  return KRMQuerySqliteStatement::initWithSqliteDatabase_sqlStmtString(shared_from_this(), sql);
}

std::shared_ptr<KRMInsertOrUpdateSqliteStatement>
KRMSqliteDatabase::setupPreparedInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
    const std::string& tableName, const std::string& rowIdColumnName, const std::vector<std::string>& uniqueColumns,
    const std::vector<std::string>& secondaryUniqueColumns, const std::vector<std::string>& otherColumns) {
  return KRMInsertOrUpdateSqliteStatement::
      initWithSqliteDatabase_tableName_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
          shared_from_this(), tableName, rowIdColumnName, uniqueColumns, secondaryUniqueColumns, otherColumns);
}

// Returns null when the column list is empty, when a name is not a plain identifier or when either
// generated statement cannot be prepared.
std::shared_ptr<KRMPartiallyBoundUpdateSqliteStatement>
KRMSqliteDatabase::setupPreparedPartiallyBoundUpdateSqlStmt_rowIdColumnName_columns(
    const std::string& tableName, const std::string& rowIdColumnName, const std::vector<std::string>& columns) {
  return KRMPartiallyBoundUpdateSqliteStatement::initWithSqliteDatabase_tableName_rowIdColumnName_columns(
      shared_from_this(), tableName, rowIdColumnName, columns);
}

std::shared_ptr<KRMInsertOrUpdatePartiallyBoundSqliteStatement>
KRMSqliteDatabase::setupPreparedPartiallyBoundInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
    const std::string& tableName, const std::string& rowIdColumnName, const std::vector<std::string>& uniqueColumns,
    const std::vector<std::string>& secondaryUniqueColumns, const std::vector<std::string>& otherColumns) {
  return KRMInsertOrUpdatePartiallyBoundSqliteStatement::
      initWithSqliteDatabase_tableName_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
          shared_from_this(), tableName, rowIdColumnName, uniqueColumns, secondaryUniqueColumns, otherColumns);
}

void KRMSqliteDatabase::raiseUnrecoverableError() {
  // exchange() returns the earlier value, so only the first of several failures gets past this
  // line and the delegate hears of it once.
  if (inFatalErrorState_.exchange(true)) return;
  auto self = shared_from_this();
  // The captured pointer keeps the database alive until the block has run. The delegate is called
  // on the main queue whatever the database's affinity, and is looked up only then, so one set in
  // the meantime is the one told.
  plat::dispatchAsync(plat::DispatchQueue::mainQueue(), [self] {
    if (auto delegate = self->delegate()) delegate->sqliteDatabaseHadUnrecoverableError(self);
  });
}

std::shared_ptr<KRMSqliteDatabaseDelegate> KRMSqliteDatabase::delegate() const {
  std::lock_guard<std::mutex> lock(delegateMutex_);
  // The delegate is not kept alive by the database: this gives null once it is gone. The caller
  // gets a strong pointer and uses it after the mutex is released, so a delegate may call
  // setDelegate() without a deadlock.
  return delegate_.lock();
}

void KRMSqliteDatabase::setDelegate(const std::shared_ptr<KRMSqliteDatabaseDelegate>& delegate) {
  std::lock_guard<std::mutex> lock(delegateMutex_);
  delegate_ = delegate;
}

// Has no affinity check; the handle and the error flag are read as atomics.
std::string KRMSqliteDatabase::description() const {
  char handle[32];
  std::snprintf(handle, sizeof handle, "%p", static_cast<void*>(database_.load()));
  return "KRMSqliteDatabase(" + databaseURL_.description() + ") db: " + handle +
         " fatalError: " + (inFatalErrorState_.load() ? "1" : "0");
}

// The set holds plain pointers. A statement must leave it through finalizeStatement() before it is
// destroyed, or shutdownSqlDB() would write to freed memory.
void KRMSqliteDatabase::registerStatement(KRMSqliteSingleStatement* statement) {
  std::lock_guard<std::mutex> lock(statementsMutex_);
  statements_.insert(statement);
}

void KRMSqliteDatabase::finalizeStatement(KRMSqliteSingleStatement* statement) {
  std::lock_guard<std::mutex> lock(statementsMutex_);
  // Not in the set means that shutdownSqlDB() has already finalized the handle, or that it was
  // never registered. Doing the erase and the finalize under one lock lets just one of the two
  // methods free it.
  if (statements_.erase(statement) == 0) return;
  sqlite3_finalize(statement->sqlite3Stmt_);
  statement->sqlite3Stmt_ = nullptr;
}
