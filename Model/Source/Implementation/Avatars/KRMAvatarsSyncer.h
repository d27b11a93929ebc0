// The avatars client of the process: turns an avatar URL suffix and a size
// into the URL of that size, serves it from the avatar database or
// downloads it, and keeps what it downloaded.
//
// Queue: the media sync queue (affinity 5), checked in Debug builds at each
// entry point but going online and offline; each download is begun on the
// main queue and its answer comes back to the media sync queue. Handlers
// run on the media sync queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Avatars/KRMAvatarsClient.h"
#include "Platform/Dispatch/Affinity.h"

class KRMAvatarsStore;
class KRMSqliteDatabase;

// Hosts the avatar code knows. Images under the two web hosts are served
// as they are, without a size component; the account's authorization goes
// only to the hosts listed as the maker's own ("host" or "host:port"),
// never to a host that only the server's data names.
struct KRMAvatarsSettings {
  std::string vexoWebHost;
  std::string mainWebHost;
  std::vector<std::string> authorizedHosts;
  static KRMAvatarsSettings fromBuild();
};

// The suffix of one size: "s<w>-c" for a square, else "w<w>-h<h>-p", put as
// a new path component in front of the file name. Suffixes without "/" and
// those under the two web hosts come back unchanged.
std::string KRMSizedAvatarUrlSuffix(const std::string& avatarUrlSuffix, uint32_t width, uint32_t height, float scale,
                                    const KRMAvatarsSettings& settings);

class KRMAvatarsSyncer : public KRMAvatarsClient, public std::enable_shared_from_this<KRMAvatarsSyncer> {
 public:
  static std::shared_ptr<KRMAvatarsSyncer> initWithSqliteDatabase(std::shared_ptr<KRMSqliteDatabase> database,
                                                                  KRMAvatarsSettings settings = KRMAvatarsSettings::fromBuild());

  bool initializeSyncerWithDataStoreFromVersion(uint32_t version);
  void goOnline() { isOnline_ = true; }
  // With shut-down the store's statements are closed on the media sync queue.
  void goOfflineWithShutdown(bool shutdown);

  void avatarForUrlSuffix_width_height_scale_networkApiDelegate_completionHandler(
      const std::string& avatarUrlSuffix, uint32_t width, uint32_t height, float scale,
      const std::shared_ptr<KRMUserAccount>& account, ImageHandler handler) override;

  // Whether a request to `url` may carry the account's authorization.
  bool isAuthorizedHostForUrlString(const std::string& url) const;

  const std::shared_ptr<KRMAvatarsStore>& avatarsStore() const { return avatarsStore_; }
  const KRMAvatarsSettings& settings() const { return settings_; }
  uint32_t requestNumber() const { return requestNumber_.load(); }

 private:
  KRMAvatarsSyncer() = default;

  plat::AffinityChecker mediaSyncQueueChecker_;
  std::atomic<bool> isOnline_{false};
  std::atomic<uint32_t> requestNumber_{0};
  std::shared_ptr<KRMAvatarsStore> avatarsStore_;
  KRMAvatarsSettings settings_;
};
