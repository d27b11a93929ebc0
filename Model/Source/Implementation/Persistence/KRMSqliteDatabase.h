// One SQLite database file behind one connection, bound to one thread
// affinity and used only on that queue (the statements carry no locks).
//
// The connection is opened crash-safe: a write-ahead journal with
// synchronous NORMAL, so that a process killed at any moment leaves every
// committed transaction and nothing of an unfinished one. Only damage to
// the file itself (SQLITE_CORRUPT, SQLITE_NOTADB) is unrecoverable: it is
// raised once, on the main queue, to the delegate, which deletes and
// rebuilds the store. Every other failure (busy, full, constraint, a bad
// statement, an I/O error) is returned to the caller and leaves the file
// alone, so that no unsent message is thrown away over a passing error.
//
// Owned by the store's owner (std::shared_ptr); the statements made on it
// keep it alive. Queue: the database's thread affinity (3, 4 or 5); only
// database() and the delegate call cross queues.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/Dispatch/Affinity.h"
#include "Platform/Foundation/URL.h"

struct sqlite3;
struct sqlite3_stmt;

class KRMSqliteDatabase;
class KRMSqliteSingleStatement;
class KRMInsertSqliteStatement;
class KRMUpdateSqliteStatement;
class KRMDeleteSqliteStatement;
class KRMQuerySqliteStatement;
class KRMInsertOrUpdateSqliteStatement;
class KRMPartiallyBoundUpdateSqliteStatement;
class KRMInsertOrUpdatePartiallyBoundSqliteStatement;

class KRMSqliteDatabaseDelegate {
 public:
  virtual ~KRMSqliteDatabaseDelegate() = default;
  // Main queue. Told at most once in the database's life.
  virtual void sqliteDatabaseHadUnrecoverableError(const std::shared_ptr<KRMSqliteDatabase>& database) = 0;
};

class KRMSqliteDatabase : public std::enable_shared_from_this<KRMSqliteDatabase> {
 public:
  // A closed database for the "file:" URL `databaseURL`.
  static std::shared_ptr<KRMSqliteDatabase> initWithDatabaseURL_threadAffinity(const plat::URL& databaseURL,
                                                                               int32_t threadAffinity);
  ~KRMSqliteDatabase();
  KRMSqliteDatabase(const KRMSqliteDatabase&) = delete;
  KRMSqliteDatabase& operator=(const KRMSqliteDatabase&) = delete;

  // Opens and configures the connection; false when that failed.
  bool load();
  // Finalizes every statement still prepared on this connection, then
  // closes it.
  void shutdownSqlDB();
  // Closes the connection and deletes the file with its journal files.
  bool destroy();

  // Runs SQL that returns no rows (schema, migrations, clean-ups). Only SQL
  // written in our own code: values always go through bound statements.
  bool execSqlStatement(const std::string& sql);

  // Transactions do not nest. Both answer whether SQLite did it; a commit
  // that fails is rolled back, so the batch is either wholly stored (true)
  // or not at all (false).
  bool beginTransaction();
  bool endTransaction();
  bool inTransaction() const { return inTransaction_; }
  // True inside a batch that SQLite has already rolled back on its own (a
  // statement in it hit a full disk, an I/O error, an interrupt or a
  // ROLLBACK conflict). Until endTransaction() every write is refused: run
  // now, it would be committed on its own, and the failed batch would be
  // stored in part.
  bool transactionWasRolledBack() const;

  int64_t lastInsertedRowId() const;
  // SQLite's text for the connection's last failure ("database or disk is
  // full"), or why it could not be opened.
  std::string lastErrorMessage() const;

  // Null on failure (logged, and raised when the file is damaged).
  sqlite3_stmt* prepareSqlStatement(const std::string& sql);

  std::shared_ptr<KRMInsertSqliteStatement> setupPreparedInsertSqlStatement(const std::string& sql);
  std::shared_ptr<KRMUpdateSqliteStatement> setupPreparedUpdateSqlStatement(const std::string& sql);
  std::shared_ptr<KRMDeleteSqliteStatement> setupPreparedDeleteSqlStatement(const std::string& sql);
  std::shared_ptr<KRMQuerySqliteStatement> setupPreparedQuerySqlStatement(const std::string& sql);
  // Generated statements; table and column names must be plain SQL
  // identifiers (KRMIsValidSqlIdentifier), else nil.
  std::shared_ptr<KRMInsertOrUpdateSqliteStatement> setupPreparedInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
      const std::string& tableName, const std::string& rowIdColumnName, const std::vector<std::string>& uniqueColumns,
      const std::vector<std::string>& secondaryUniqueColumns, const std::vector<std::string>& otherColumns);
  std::shared_ptr<KRMPartiallyBoundUpdateSqliteStatement> setupPreparedPartiallyBoundUpdateSqlStmt_rowIdColumnName_columns(
      const std::string& tableName, const std::string& rowIdColumnName, const std::vector<std::string>& columns);
  std::shared_ptr<KRMInsertOrUpdatePartiallyBoundSqliteStatement>
  setupPreparedPartiallyBoundInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
      const std::string& tableName, const std::string& rowIdColumnName, const std::vector<std::string>& uniqueColumns,
      const std::vector<std::string>& secondaryUniqueColumns, const std::vector<std::string>& otherColumns);

  // Tells the delegate on the main queue, the first time only.
  void raiseUnrecoverableError();
  bool inFatalErrorState() const { return inFatalErrorState_.load(); }

  // Only damage to the file is unrecoverable (SQLITE_CORRUPT, SQLITE_NOTADB,
  // extended codes included).
  static bool isUnrecoverableResultCode(int resultCode);

  sqlite3* database() const { return database_.load(); }
  std::shared_ptr<KRMSqliteDatabaseDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<KRMSqliteDatabaseDelegate>& delegate);
  const plat::URL& databaseURL() const { return databaseURL_; }
  int32_t threadAffinity() const { return threadAffinity_; }
  // Bound to the queue that first uses the connection; the statements check
  // it too, since they share the connection (Debug builds only).
  const plat::AffinityChecker& affinityChecker() const { return affinityChecker_; }
  plat::AffinityChecker& affinityChecker() { return affinityChecker_; }

  // "KRMSqliteDatabase(<url>) db: <handle> fatalError: <0|1>"
  std::string description() const;

  // Prepared statement objects register here, so that closing finalizes
  // what is left (a connection with live statements would not close) and
  // each statement is finalized exactly once, by itself or by the close.
  void registerStatement(KRMSqliteSingleStatement* statement);
  void finalizeStatement(KRMSqliteSingleStatement* statement);

 private:
  KRMSqliteDatabase(plat::URL databaseURL, int32_t threadAffinity);
  // Logs a failed exec or pragma and raises when the file is damaged.
  void reportFailure(const char* what, int resultCode, const char* message);
  bool runPragma(const char* sql, const char* expected);

  std::atomic<bool> inFatalErrorState_{false};
  const plat::URL databaseURL_;
  const int32_t threadAffinity_;
  std::atomic<sqlite3*> database_{nullptr};
  mutable std::mutex delegateMutex_;
  std::weak_ptr<KRMSqliteDatabaseDelegate> delegate_;
  bool inTransaction_ = false;
  std::string openFailure_;
  sqlite3_stmt* beginTransactionSqlite3Stmt_ = nullptr;
  sqlite3_stmt* endTransactionSqlite3Stmt_ = nullptr;

  std::mutex statementsMutex_;
  std::unordered_set<KRMSqliteSingleStatement*> statements_;
  plat::AffinityChecker affinityChecker_;
};
