/*
 * Answers a photo request from the memory cache, then the disk store, then the network, and fills
 * the faster tiers on the way back. The width type becomes a width that is written into the URL's
 * size component; this sized URL names both the store's row and the download, while the memory
 * cache is keyed by width and original URL. Cache and store are used on the media sync queue, so a
 * download hops to the main queue to begin and back again before its result is handled. Photos
 * being sent go straight to the store.
 */
#include "Model/Source/Implementation/Photos/KRMPhotosSyncer.h"

#include <algorithm>
#include <atomic>
#include <regex>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/Photos/KRMPhotosStore.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Graphics/ImageDecoding.h"
#include "Toolbox/KTMHTTPFetcher.h"

namespace {

constexpr int32_t kNotAnImage = 5;

std::atomic<int> gShortSide{320};
std::atomic<int> gLongSide{568};

bool isFileUrlText(const std::string& url) {
  if (url.size() < 5) return false;
  std::string scheme = url.substr(0, 5);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "file:";
}

// The size components the photo servers take: "s<n>", "s<n>-c", "w<n>",
// "w<n>-h<n>" and "w<n>-h<n>-<mode>".
bool isSizeComponent(const std::string& component) {
  // Built once, on the first call. "s640-c" and "w640-h480-p" match, but "w640-c" does not,
  // because a mode may follow a height and not a bare width.
  static const std::regex pattern("^(s[0-9]+(-c)?|w[0-9]+(-h[0-9]+(-[a-z]+)?)?)$");
  return std::regex_match(component, pattern);
}

}  // namespace

void KRMPhotosSetScreenSize(int width, int height) {
  // A side of zero or less leaves the former values in place. Below, min and max make the order of
  // the arguments irrelevant: 568 by 320 stores the same as 320 by 568.
  if (width <= 0 || height <= 0) return;
  gShortSide = std::min(width, height);
  gLongSide = std::max(width, height);
}
int KRMPhotosScreenShortSide() { return gShortSide.load(); }
int KRMPhotosScreenLongSide() { return gLongSide.load(); }

// Picks the smaller screen side that still covers the width. With sides of 320 and 568, a width of
// 320 gives the short side, 321 the long side, and 569 the original, as does 0.
int32_t KRMPhotoWidthTypeForWidth(double width) {
  if (width == 0) return KRMPhotoWidthTypeOriginal;
  if (width <= KRMPhotosScreenShortSide()) return KRMPhotoWidthTypeShortSide;
  if (width > KRMPhotosScreenLongSide()) return KRMPhotoWidthTypeOriginal;
  return KRMPhotoWidthTypeLongSide;
}

std::string KRMSizedPhotoUrl(const std::string& url, int width) {
  if (width == 0 || isFileUrlText(url)) return url;
  // Only the path is rewritten: the query and the fragment stay as they are,
  // and the host (components 0 to 2 of "https://host/...") is never taken
  // for a size.
  const size_t tailStart = url.find_first_of("?#");
  const std::string head = url.substr(0, tailStart);
  const std::string tail = tailStart == std::string::npos ? std::string() : url.substr(tailStart);
  std::vector<std::string> components;
  size_t start = 0;
  for (;;) {
    // Empty components are kept, so joining with slashes again restores the rest of the path
    // exactly, double slashes included.
    const size_t slash = head.find('/', start);
    components.push_back(head.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  const bool hasAuthority = components.size() > 2 && components[1].empty() && !components[0].empty() &&
                            components[0].back() == ':';
  const size_t firstPathComponent = hasAuthority ? 3 : 1;
  if (components.size() < firstPathComponent + 2) return url;
  std::string& size = components[components.size() - 2];
  if (!isSizeComponent(size)) return url;
  size = "w" + std::to_string(width);
  std::string sized;
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) sized += '/';
    sized += components[i];
  }
  return sized + tail;
}

std::shared_ptr<KRMPhotosSyncer> KRMPhotosSyncer::initWithSqliteDatabase_fileStorePath(
    std::shared_ptr<KRMSqliteDatabase> database, const std::string& fileStorePath) {
  auto store = KRMPhotosStore::initWithSqliteDatabase_fileStorePath(std::move(database), fileStorePath);
  if (!store) return nullptr;
  std::shared_ptr<KRMPhotosSyncer> syncer(new KRMPhotosSyncer());
  syncer->photosStore_ = std::move(store);
  syncer->photosCache_ = KRCLRUCache<std::string, std::shared_ptr<plat::Image>>::cacheWithThreadAffinity_capacity(
      5, kKRMPhotosMemoryCacheCapacity);
  return syncer;
}

bool KRMPhotosSyncer::initializeSyncerWithDataStoreFromVersion(uint32_t version) {
  RELLIX_CHECK_AFFINITY(mediaSyncQueueChecker_);
  return photosStore_->initializeDataStoreFromVersion(version);
}

void KRMPhotosSyncer::goOfflineWithShutdown(bool shutdown) {
  isOnline_ = false;
  if (!shutdown) return;
  // The task holds the store itself, so the shutdown still runs if the syncer is released first.
  auto store = photosStore_;
  KRCSharedAsyncQueues()->dispatchOnSyncMediaQueue([store] { store->shutdownStore(); });
}

void KRMPhotosSyncer::photoForUrl_widthType_completionHandler(const std::string& url, int32_t widthType,
                                                              PhotoHandler completion) {
  RELLIX_CHECK_AFFINITY(mediaSyncQueueChecker_);
  KRMSharedCompletion handler(std::move(completion));
  auto queues = KRCSharedAsyncQueues();
  const int width = widthType == KRMPhotoWidthTypeShortSide  ? KRMPhotosScreenShortSide()
                    : widthType == KRMPhotoWidthTypeLongSide ? KRMPhotosScreenLongSide()
                                                             : 0;
  const std::string key = std::to_string(width) + url;
  // Cache hits are posted instead of answered in place, so they reach the handler on the same
  // queue as a download does.
  auto answer = [queues, handler](int32_t code, std::shared_ptr<plat::Image> image) {
    queues->dispatchOnSyncMediaQueue([handler, code, image] {
      if (handler) handler(code, image);
    });
  };
  if (auto cached = photosCache_->objectForKeyedSubscript(key)) {
    answer(0, *cached);
    return;
  }
  const std::string sizedUrl = KRMSizedPhotoUrl(url, width);
  std::shared_ptr<plat::Image> stored;
  if (photosStore_->queryForPhotoWithUrl_outPhoto(sizedUrl, &stored)) {
    photosCache_->setObject_forKeyedSubscript(stored, key);
    answer(0, stored);
    return;
  }
  auto fetcher = KTMHTTPFetcher::fetcherWithURLString(sizedUrl);
  fetcher->setRunLoopModes({plat::RunLoop::kCommonModes});
  fetcher->setDelegateQueue(queues->httpNetworkOperationQueue());
  // Keeps the syncer, and with it the store and the cache, alive until the download has been
  // handled.
  auto self = shared_from_this();
  queues->dispatchOnMainQueue([=] {
    fetcher->beginFetchWithCompletionHandler(
        [=](const std::optional<plat::Data>& data, const std::optional<plat::Error>& error) {
          queues->dispatchOnSyncMediaQueue([=] {
            if (error || !data) {
              // An answer with neither data nor an error is also a failure, and its result code
              // comes from a default Error.
              const plat::Error failure = error.value_or(plat::Error());
              KRCLogFailure("Failed to download image at:\n%s\n%s\n", sizedUrl.c_str(),
                            failure.description().c_str());
              if (handler) handler(KRMResultCodeForError(failure), nullptr);
              return;
            }
            // Decoded before it is stored, so bytes that are not an image stay out of both caches.
            auto image = plat::imageWithData_pixelBudget(*data);
            if (!image) {
              if (handler) handler(kNotAnImage, nullptr);
              return;
            }
            // A failed write does not lose the photo: it is still cached in memory and handed
            // over, together with the store's code. A handler can therefore get an image with a
            // code other than 0.
            const int32_t code = self->photosStore_->insertOrReplacePhotoForUrl_photoBlob(sizedUrl, *data);
            self->photosCache_->setObject_forKeyedSubscript(image, key);
            if (handler) handler(code, image);
          });
        });
  });
}

// Stops at the first photo that fails and hands over the URLs stored until then. With three photos
// of which the second is null, the handler gets KRMPhotosStoreFailure and one URL. It is called
// before this method returns.
void KRMPhotosSyncer::addLocalPhotos_completionHandler(
    const std::vector<std::shared_ptr<plat::Image>>& photos,
    plat::Completion<std::vector<std::string>> handler) {
  RELLIX_CHECK_AFFINITY(mediaSyncQueueChecker_);
  std::vector<std::string> fileUrls;
  for (const auto& photo : photos) {
    std::string fileUrl;
    const int32_t code = photo ? photosStore_->insertPhoto_outFileUrl(*photo, &fileUrl) : KRMPhotosStoreFailure;
    if (code != 0) {
      if (handler) handler(code, fileUrls);
      return;
    }
    fileUrls.push_back(fileUrl);
  }
  if (handler) handler(0, fileUrls);
}

// Stops at the first failure; the URLs before it stay marked as removable.
void KRMPhotosSyncer::markRemovableForUrls_completionHandler(const std::vector<std::string>& urls,
                                                             plat::Completion<> handler) {
  RELLIX_CHECK_AFFINITY(mediaSyncQueueChecker_);
  for (const auto& url : urls) {
    const int32_t code = photosStore_->updateNotLocalForUrl(url);
    if (code != 0) {
      if (handler) handler(code);
      return;
    }
  }
  if (handler) handler(0);
}
