#include "Model/Source/Implementation/Persistence/KRMAbstractStore.h"

#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"

namespace {
constexpr int32_t kSyncQueueAffinity = 3;
}  // namespace

int32_t KRMAbstractStore::migrateActionForCurrentVersion(uint32_t storedVersion) {
  if (storedVersion == 0 || storedVersion == KRMDataStoreVersion) return KRMMigrateActionNone;
  if (storedVersion < KRMDataStoreVersion) return KRMMigrateActionRecreate;
  return KRMMigrateActionNewer;
}

std::shared_ptr<KRMAbstractStore> KRMAbstractStore::initWithSqliteDatabase_threadAffinity(
    std::shared_ptr<KRMSqliteDatabase> sqliteDatabase, int32_t threadAffinity) {
  return std::shared_ptr<KRMAbstractStore>(new KRMAbstractStore(std::move(sqliteDatabase), threadAffinity));
}

std::shared_ptr<KRMAbstractStore> KRMAbstractStore::initWithSqliteDatabase(
    std::shared_ptr<KRMSqliteDatabase> sqliteDatabase) {
  return initWithSqliteDatabase_threadAffinity(std::move(sqliteDatabase), kSyncQueueAffinity);
}

KRMAbstractStore::KRMAbstractStore(std::shared_ptr<KRMSqliteDatabase> sqliteDatabase, int32_t threadAffinity)
    : sqliteDatabase_(std::move(sqliteDatabase)),
      rowCache_(KRCWeakMutableDictionary<int64_t, void>::initForThread(threadAffinity)),
      objectIdCache_(KRCWeakMutableDictionary<std::string, void>::initForThread(threadAffinity)),
      threadAffinity_(threadAffinity) {}

// A store lives where its database does: one binding for the store, the
// connection and the statements.
#define KRM_CHECK_STORE_AFFINITY() \
  if (sqliteDatabase_) RELLIX_CHECK_AFFINITY(sqliteDatabase_->affinityChecker())

KRMAbstractStore::~KRMAbstractStore() = default;

bool KRMAbstractStore::initializeDataStoreFromVersion(uint32_t storedVersion) {
  if (storedVersion == KRMDataStoreVersion) return true;
  if (storedVersion == 0) return createDataStore();
  return migrateDataStoreFromVersion(storedVersion);
}

bool KRMAbstractStore::createDataStore() { return false; }

bool KRMAbstractStore::migrateDataStoreFromVersion(uint32_t) { return false; }

void KRMAbstractStore::shutdownStore() {}

bool KRMAbstractStore::beginTransaction() {
  KRM_CHECK_STORE_AFFINITY();
  return sqliteDatabase_ && sqliteDatabase_->beginTransaction();
}

bool KRMAbstractStore::endTransaction() {
  KRM_CHECK_STORE_AFFINITY();
  return sqliteDatabase_ && sqliteDatabase_->endTransaction();
}

void KRMAbstractStore::cacheUpdateForRowId_rowData(int64_t rowId, const std::shared_ptr<void>& rowData) {
  KRM_CHECK_STORE_AFFINITY();
  rowCache_->setObject_forKey(rowData, rowId);
}

std::shared_ptr<void> KRMAbstractStore::cacheReadForRowId(int64_t rowId) const {
  KRM_CHECK_STORE_AFFINITY();
  return rowCache_->objectForKey(rowId);
}

void KRMAbstractStore::cacheDeleteForRowId(int64_t rowId) {
  KRM_CHECK_STORE_AFFINITY();
  rowCache_->removeObjectForKey(rowId);
}

void KRMAbstractStore::cacheDeleteForRowId_ifRowData(int64_t rowId, const std::shared_ptr<const void>& rowData) {
  KRM_CHECK_STORE_AFFINITY();
  rowCache_->removeObjectForKey_ifObject(rowId, rowData);
}

void KRMAbstractStore::cacheUpdateForObjectId_object(const std::string& objectId, const std::shared_ptr<void>& object) {
  KRM_CHECK_STORE_AFFINITY();
  objectIdCache_->setObject_forKey(object, objectId);
}

std::shared_ptr<void> KRMAbstractStore::cacheReadForObjectId(const std::string& objectId) const {
  KRM_CHECK_STORE_AFFINITY();
  return objectIdCache_->objectForKey(objectId);
}

void KRMAbstractStore::cacheDeleteForObjectId(const std::string& objectId) {
  KRM_CHECK_STORE_AFFINITY();
  objectIdCache_->removeObjectForKey(objectId);
}

void KRMAbstractStore::cacheDeleteForObjectId_ifObject(const std::string& objectId,
                                                       const std::shared_ptr<const void>& object) {
  KRM_CHECK_STORE_AFFINITY();
  objectIdCache_->removeObjectForKey_ifObject(objectId, object);
}

void KRMAbstractStore::clearCache() {
  KRM_CHECK_STORE_AFFINITY();
  rowCache_->removeAllObjects();
  objectIdCache_->removeAllObjects();
}
