// The base of every statement object: the database it runs on and the
// usage bracket (startUsage, binds, one operation, endUsage).
//
// Queue: the database's thread affinity; inUse() may be read anywhere.
#pragma once

#include <atomic>
#include <memory>

class KRMSqliteDatabase;

class KRMAbstractSqlStatement {
 public:
  virtual ~KRMAbstractSqlStatement() = default;
  KRMAbstractSqlStatement(const KRMAbstractSqlStatement&) = delete;
  KRMAbstractSqlStatement& operator=(const KRMAbstractSqlStatement&) = delete;

  virtual void startUsage() { inUse_.store(true); }
  virtual void endUsage() { inUse_.store(false); }
  // Finalizes the prepared statements; the store calls it before the
  // database closes.
  virtual void shutdownSqlStmt() = 0;

  bool inUse() const { return inUse_.load(); }
  const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase() const { return sqliteDatabase_; }

 protected:
  explicit KRMAbstractSqlStatement(std::shared_ptr<KRMSqliteDatabase> sqliteDatabase)
      : sqliteDatabase_(std::move(sqliteDatabase)) {}

  std::shared_ptr<KRMSqliteDatabase> sqliteDatabase_;

 private:
  std::atomic<bool> inUse_{false};
};
