// The process's avatar images as downloaded, one row per sized suffix (so
// each size of an avatar has a row of its own), in the avatar database.
// Rows are never deleted here.
//
// Queue: the media sync queue (affinity 5).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Persistence/KRMAbstractStore.h"
#include "Platform/Foundation/Data.h"

class KRMInsertSqliteStatement;
class KRMQuerySqliteStatement;

inline constexpr int32_t KRMAvatarsStoreFailure = 23;

class KRMAvatarsStore : public KRMAbstractStore {
 public:
  static std::shared_ptr<KRMAvatarsStore> initWithSqliteDatabase(std::shared_ptr<KRMSqliteDatabase> database);
  ~KRMAvatarsStore() override;

  bool initializeDataStoreFromVersion(uint32_t storedVersion) override;
  bool createDataStore() override;
  bool migrateDataStoreFromVersion(uint32_t storedVersion) override;
  void shutdownStore() override;

  // 0, or 23 when the row could not be written.
  int32_t insertOrReplaceForAvatarUrlSuffix_avatarBlob(const std::string& sizedSuffix, const plat::Data& blob);
  // True with the blob; false when there is no row.
  bool queryForAvatarUrlSuffix_avatarBlob(const std::string& sizedSuffix, plat::Data* outBlob);

 private:
  explicit KRMAvatarsStore(std::shared_ptr<KRMSqliteDatabase> database);

  std::shared_ptr<KRMInsertSqliteStatement> insert_;
  std::shared_ptr<KRMQuerySqliteStatement> query_;
};
