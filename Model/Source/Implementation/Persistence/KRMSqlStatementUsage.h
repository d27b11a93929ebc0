// Brackets one use of a statement: startUsage() when made, endUsage() when it
// leaves scope, so that every return path of a store's method resets the
// statement (and frees it for the next use) without a call on each path.
//
// Queue: the statement's database's thread affinity, as the statement.
#pragma once

#include <memory>

#include "Model/Source/Implementation/Persistence/KRMAbstractSqlStatement.h"

class KRMSqlStatementUsage {
 public:
  // The statement must outlive the bracket; the store that owns it holds it
  // for the whole call.
  explicit KRMSqlStatementUsage(KRMAbstractSqlStatement* statement) : statement_(statement) {
    statement_->startUsage();
  }
  template <class S>
  explicit KRMSqlStatementUsage(const std::shared_ptr<S>& statement) : KRMSqlStatementUsage(statement.get()) {}
  ~KRMSqlStatementUsage() { statement_->endUsage(); }
  KRMSqlStatementUsage(const KRMSqlStatementUsage&) = delete;
  KRMSqlStatementUsage& operator=(const KRMSqlStatementUsage&) = delete;

 private:
  KRMAbstractSqlStatement* statement_;  // unretained: see the constructor
};
