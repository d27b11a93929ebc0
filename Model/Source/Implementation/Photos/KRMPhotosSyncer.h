// The photos client of the process: a photo for a URL at a width that fits
// the screen, from a memory cache of the 50 used last, from the disk cache,
// or downloaded in that width; and the photos the user is sending, kept on
// disk until their upload is done.
//
// Queue: the media sync queue (affinity 5), checked in Debug builds at each
// entry point but going online and offline; downloads are begun on the main
// queue and answered back on the media sync queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/Source/KRCLRUCache.h"
#include "Model/Source/Implementation/Photos/KRMPhotosClient.h"
#include "Platform/Dispatch/Affinity.h"

class KRMPhotosStore;
class KRMSqliteDatabase;

enum : int32_t { KRMPhotoWidthTypeOriginal = 0, KRMPhotoWidthTypeShortSide = 1, KRMPhotoWidthTypeLongSide = 2 };
inline constexpr uint32_t kKRMPhotosMemoryCacheCapacity = 50;

// The screen's sides in points, set once by the shell (320 × 568 until then).
void KRMPhotosSetScreenSize(int width, int height);
int KRMPhotosScreenShortSide();
int KRMPhotosScreenLongSide();
int32_t KRMPhotoWidthTypeForWidth(double width);

// The URL of the photo at `width` pixels: the size component of its path
// (the component before the file name, such as "s0" or "w640") becomes
// "w<width>". A URL without such a component, a file URL and width 0 stay
// as they are.
std::string KRMSizedPhotoUrl(const std::string& url, int width);

class KRMPhotosSyncer : public KRMPhotosClient, public std::enable_shared_from_this<KRMPhotosSyncer> {
 public:
  static std::shared_ptr<KRMPhotosSyncer> initWithSqliteDatabase_fileStorePath(
      std::shared_ptr<KRMSqliteDatabase> database, const std::string& fileStorePath);

  bool initializeSyncerWithDataStoreFromVersion(uint32_t version);
  void goOnline() { isOnline_ = true; }
  // With shut-down the store prunes and closes on the media sync queue.
  void goOfflineWithShutdown(bool shutdown);

  void photoForUrl_widthType_completionHandler(const std::string& url, int32_t widthType, PhotoHandler handler) override;
  void addLocalPhotos_completionHandler(
      const std::vector<std::shared_ptr<plat::Image>>& photos,
      plat::Completion<std::vector<std::string>> handler) override;
  void markRemovableForUrls_completionHandler(const std::vector<std::string>& urls,
                                              plat::Completion<> handler) override;

  const std::shared_ptr<KRMPhotosStore>& photosStore() const { return photosStore_; }

 private:
  KRMPhotosSyncer() = default;

  plat::AffinityChecker mediaSyncQueueChecker_;
  std::atomic<bool> isOnline_{false};
  std::shared_ptr<KRMPhotosStore> photosStore_;
  std::shared_ptr<KRCLRUCache<std::string, std::shared_ptr<plat::Image>>> photosCache_;
};
