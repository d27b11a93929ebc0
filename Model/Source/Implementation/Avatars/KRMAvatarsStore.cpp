/*
 * Keeps downloaded image bytes in a single table and reads them back by sized suffix.
 * initializeDataStoreFromVersion must succeed first, since it prepares the two statements that the
 * insert and the query share; before that, and after shutdownStore, writes report failure and
 * lookups find nothing. Each use of a statement is bracketed by startUsage and endUsage.
 */
#include "Model/Source/Implementation/Avatars/KRMAvatarsStore.h"

#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/Persistence/KRMInsertSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"

namespace {
// The UNIQUE constraint is what lets INSERT OR REPLACE overwrite: a second write for the same
// sized suffix replaces the row instead of adding another.
const char* const kSchema =
    "CREATE TABLE avatars ( avatars_avatar_url_suffix TEXT, avatars_avatar_blob BLOB, "
    "UNIQUE(avatars_avatar_url_suffix));";
}  // namespace

std::shared_ptr<KRMAvatarsStore> KRMAvatarsStore::initWithSqliteDatabase(std::shared_ptr<KRMSqliteDatabase> database) {
  if (!database) return nullptr;
  return std::shared_ptr<KRMAvatarsStore>(new KRMAvatarsStore(std::move(database)));
}

KRMAvatarsStore::KRMAvatarsStore(std::shared_ptr<KRMSqliteDatabase> database) : KRMAbstractStore(std::move(database), 5) {}

// Inside a destructor the call reaches this class's own shutdownStore. Running it again after an
// earlier shutdown does no harm, as the statements are null by then.
KRMAvatarsStore::~KRMAvatarsStore() { shutdownStore(); }

bool KRMAvatarsStore::createDataStore() {
  if (!sqliteDatabase_->execSqlStatement(kSchema)) {
    KRCLogFailure("Failed executing: %s\n", kSchema);
    return false;
  }
  return true;
}

bool KRMAvatarsStore::migrateDataStoreFromVersion(uint32_t) { return true; }

bool KRMAvatarsStore::initializeDataStoreFromVersion(uint32_t storedVersion) {
  // The base class goes first: SQLite can only prepare these statements once the avatars table
  // exists.
  if (!KRMAbstractStore::initializeDataStoreFromVersion(storedVersion)) return false;
  insert_ = sqliteDatabase_->setupPreparedInsertSqlStatement(
      "INSERT OR REPLACE INTO avatars(avatars_avatar_url_suffix, avatars_avatar_blob) VALUES (?, ?);");
  query_ = sqliteDatabase_->setupPreparedQuerySqlStatement(
      "SELECT avatars_avatar_blob FROM avatars WHERE avatars_avatar_url_suffix = ?;");
  return insert_ && query_;
}

void KRMAvatarsStore::shutdownStore() {
  if (insert_) insert_->shutdownSqlStmt();
  if (query_) query_->shutdownSqlStmt();
  insert_.reset();
  query_.reset();
}

int32_t KRMAvatarsStore::insertOrReplaceForAvatarUrlSuffix_avatarBlob(const std::string& sizedSuffix,
                                                                      const plat::Data& blob) {
  if (!insert_) return KRMAvatarsStoreFailure;
  insert_->startUsage();
  insert_->bindString_toColumn(sizedSuffix, 0);
  insert_->bindBlob_toColumn(std::span<const uint8_t>(blob.data(), blob.size()), 1);
  const int64_t rowId = insert_->insert();
  insert_->endUsage();
  return rowId == -1 ? KRMAvatarsStoreFailure : 0;
}

bool KRMAvatarsStore::queryForAvatarUrlSuffix_avatarBlob(const std::string& sizedSuffix, plat::Data* outBlob) {
  if (outBlob) outBlob->clear();
  if (!query_) return false;
  query_->startUsage();
  query_->bindString_toColumn(sizedSuffix, 0);
  bool found = false;
  if (query_->next()) {
    auto blob = query_->blobFromColumn(0);
    found = blob.has_value();
    // The bytes are moved out before endUsage ends the use of the row. A row whose blob is absent
    // counts as not found, and *outBlob stays empty.
    if (found && outBlob) *outBlob = std::move(*blob);
  }
  query_->endUsage();
  return found;
}
