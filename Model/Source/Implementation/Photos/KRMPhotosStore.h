// The disk cache of chat photos: image files in one folder and the table
// "photos" recording each file, its size and its last use. Photos the user
// is still sending are kept (local); the others are pruned, least recently
// used first, to KRMPhotosStoreMaxBytes when the store opens and shuts down.
//
// Queue: the media sync queue (affinity 5).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Persistence/KRMAbstractStore.h"
#include "Platform/Foundation/Data.h"

class KRMAbstractSqlStatement;
class KRMDeleteSqliteStatement;
class KRMInsertSqliteStatement;
class KRMQuerySqliteStatement;
class KRMUpdateSqliteStatement;
namespace plat {
class Image;
}

inline constexpr int32_t KRMPhotosStoreFailure = 23;
inline constexpr int64_t KRMPhotosStoreMaxBytes = 50000000;

class KRMPhotosStore : public KRMAbstractStore {
 public:
  static std::shared_ptr<KRMPhotosStore> initWithSqliteDatabase_fileStorePath(std::shared_ptr<KRMSqliteDatabase> database,
                                                                             const std::string& fileStorePath);
  ~KRMPhotosStore() override;

  // Opening prunes.
  bool initializeDataStoreFromVersion(uint32_t storedVersion) override;
  bool createDataStore() override;
  bool migrateDataStoreFromVersion(uint32_t storedVersion) override;
  void shutdownStore() override;

  // A photo the user sends: JPEG at quality 1 in a new file, kept until
  // marked removable; `outFileUrl` is the file URL it is known by.
  int32_t insertPhoto_outFileUrl(const plat::Image& photo, std::string* outFileUrl);
  // A downloaded photo's bytes under its URL (replacing an older copy).
  int32_t insertOrReplacePhotoForUrl_photoBlob(const std::string& url, const plat::Data& blob);
  int32_t updateNotLocalForUrl(const std::string& url);
  // True with the image; a row whose file is gone or damaged is removed.
  bool queryForPhotoWithUrl_outPhoto(const std::string& url, std::shared_ptr<plat::Image>* outPhoto);
  void pruneDatabase();

  const std::string& fileStorePath() const { return fileStorePath_; }

 private:
  KRMPhotosStore(std::shared_ptr<KRMSqliteDatabase> database, std::string fileStorePath);
  bool prepareStatements();
  std::string newFilePath() const;
  // The file of `url`'s row; `outFailed` tells a failed read from no row.
  std::optional<std::string> filePathForUrl(const std::string& url, bool* outFailed = nullptr);
  int32_t insertRow(const std::string& url, const std::string& path, int64_t size, bool isLocal);

  std::shared_ptr<KRMDeleteSqliteStatement> deleteOlderThan_;
  std::shared_ptr<KRMDeleteSqliteStatement> deleteOne_;
  std::shared_ptr<KRMInsertSqliteStatement> insert_;
  std::shared_ptr<KRMQuerySqliteStatement> filePathOfUrl_;
  std::shared_ptr<KRMQuerySqliteStatement> totalSize_;
  std::shared_ptr<KRMQuerySqliteStatement> photosByLastUse_;
  std::shared_ptr<KRMUpdateSqliteStatement> updateLocal_;
  std::shared_ptr<KRMUpdateSqliteStatement> updateLastUse_;
  std::vector<std::shared_ptr<KRMAbstractSqlStatement>> statements_;
  std::string fileStorePath_;
};

// Removes the file or folder, logging a failure; the caller carries on.
void RemoveItemAtPath(const std::string& path);
