// The base of every SQLite store: one data-store version for all stores,
// what to do with a file of a stored version, the hooks in which a store
// creates or migrates its schema, transactions, and two weakly held caches
// (by row id and by object id), so that while an object is alive, asking for
// its row again gives that very object.
//
// Queue: the store's thread affinity (3 sync, 4 social sync, 5 media sync),
// the same as its database's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Common/Source/KRCWeakMutableDictionary.h"

class KRMSqliteDatabase;

// The data-store version of every store of this release.
inline constexpr uint32_t KRMDataStoreVersion = 81;

// What the owner does with a store file of a stored version.
enum : int32_t {
  KRMMigrateActionNone = 0,      // nothing stored yet, or current: use (or create) the file
  KRMMigrateActionRecreate = 1,  // older: delete the file (and its sync state) and create it anew
  KRMMigrateActionNewer = 2,     // written by a newer release
};

class KRMAbstractStore {
 public:
  static int32_t migrateActionForCurrentVersion(uint32_t storedVersion);

  // A store on `sqliteDatabase` for the queue of `threadAffinity`.
  static std::shared_ptr<KRMAbstractStore> initWithSqliteDatabase_threadAffinity(
      std::shared_ptr<KRMSqliteDatabase> sqliteDatabase, int32_t threadAffinity);
  // The same on the sync queue (affinity 3).
  static std::shared_ptr<KRMAbstractStore> initWithSqliteDatabase(std::shared_ptr<KRMSqliteDatabase> sqliteDatabase);
  virtual ~KRMAbstractStore();
  KRMAbstractStore(const KRMAbstractStore&) = delete;
  KRMAbstractStore& operator=(const KRMAbstractStore&) = delete;

  // 81: nothing to do; 0: createDataStore(); any other: migrateDataStoreFromVersion().
  // Subclasses call this first and prepare their statements when it succeeds.
  virtual bool initializeDataStoreFromVersion(uint32_t storedVersion);
  // Hooks; the base answers false.
  virtual bool createDataStore();
  virtual bool migrateDataStoreFromVersion(uint32_t storedVersion);
  // Subclasses finalize their statements here before the database closes.
  virtual void shutdownStore();

  bool beginTransaction();
  bool endTransaction();

  // Objects under a row id or an object id, held weakly: a released
  // object reads back as null. The caches hold whatever the store puts in
  // them; the typed reads give back what was put under the key.
  void cacheUpdateForRowId_rowData(int64_t rowId, const std::shared_ptr<void>& rowData);
  std::shared_ptr<void> cacheReadForRowId(int64_t rowId) const;
  template <class T>
  std::shared_ptr<T> cacheReadForRowIdAs(int64_t rowId) const {
    return std::static_pointer_cast<T>(cacheReadForRowId(rowId));
  }
  void cacheDeleteForRowId(int64_t rowId);
  // Deletes the entry only while it holds `rowData`, as a read compared
  // with it and a delete would.
  void cacheDeleteForRowId_ifRowData(int64_t rowId, const std::shared_ptr<const void>& rowData);
  void cacheUpdateForObjectId_object(const std::string& objectId, const std::shared_ptr<void>& object);
  std::shared_ptr<void> cacheReadForObjectId(const std::string& objectId) const;
  template <class T>
  std::shared_ptr<T> cacheReadForObjectIdAs(const std::string& objectId) const {
    return std::static_pointer_cast<T>(cacheReadForObjectId(objectId));
  }
  void cacheDeleteForObjectId(const std::string& objectId);
  void cacheDeleteForObjectId_ifObject(const std::string& objectId, const std::shared_ptr<const void>& object);
  void clearCache();

  const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase() const { return sqliteDatabase_; }
  int32_t threadAffinity() const { return threadAffinity_; }

 protected:
  KRMAbstractStore(std::shared_ptr<KRMSqliteDatabase> sqliteDatabase, int32_t threadAffinity);

  std::shared_ptr<KRMSqliteDatabase> sqliteDatabase_;

 private:
  std::shared_ptr<KRCWeakMutableDictionary<int64_t, void>> rowCache_;
  std::shared_ptr<KRCWeakMutableDictionary<std::string, void>> objectIdCache_;
  int32_t threadAffinity_;
};
