/*
 * Turns a suffix and a size into a sized suffix, which is both the key in the store and, after
 * "https:", the address to download. A lookup that yields a decodable image ends there; otherwise
 * a fetch starts on the main queue, and its answer is decoded, stored and passed on back on the
 * media sync queue. The settings decide which suffixes stay unsized and which hosts may see the
 * account's authorization.
 */
#include "Model/Source/Implementation/Avatars/KRMAvatarsSyncer.h"

#include <cmath>
#include <cstdio>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Avatars/KRMAvatarsStore.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Graphics/ImageDecoding.h"
#include "Platform/Net/URLRequest.h"
#include "RellixBuildSettings.h"
#include "Toolbox/KTMHTTPFetcher.h"
#include "Toolbox/KTMOAuth2Authentication.h"

namespace {

// The code a handler gets when the download succeeded but its bytes do not decode as an image.
constexpr int32_t kNotAnImage = 5;

// Only A to Z change, whatever the locale, which suits comparing schemes and host names.
std::string lowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool hasPrefix(const std::string& text, const std::string& prefix) {
  return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

KRMAvatarsSettings KRMAvatarsSettings::fromBuild() {
  KRMAvatarsSettings settings;
  settings.vexoWebHost = std::string("vexo.") + kRellixWebDomain;
  settings.mainWebHost = kRellixWebHost;
  settings.authorizedHosts = {kRellixWebHost, kRellixAPIFrontEndHost};
  return settings;
}

std::string KRMSizedAvatarUrlSuffix(const std::string& suffix, uint32_t width, uint32_t height, float scale,
                                    const KRMAvatarsSettings& settings) {
  const size_t slash = suffix.rfind('/');
  // An example at scale 2: "//h/a/b.jpg" at 96 × 96 becomes "//h/a/s192-c/b.jpg", and at 48 × 96
  // it becomes "//h/a/w96-h192-p/b.jpg". The result is also the database key, so any change to
  // this format makes the rows already stored unreachable.
  if (slash == std::string::npos) return suffix;
  if ((!settings.vexoWebHost.empty() && hasPrefix(suffix, "//" + settings.vexoWebHost + "/_/focus/photos")) ||
      (!settings.mainWebHost.empty() && hasPrefix(suffix, "//" + settings.mainWebHost + "/s2"))) {
    return suffix;
  }
  // Single precision, truncated, as the screens compute their pixel sizes.
  const float scaledWidth = static_cast<float>(width) * scale;
  // Truncation shows at uneven scales: 48 points at 1.33 give 63.84, hence 63 pixels.
  const float scaledHeight = static_cast<float>(height) * scale;
  // Converting a negative float to unsigned is undefined in C++, so anything not above zero, NaN
  // included, becomes 0.
  const unsigned pixelWidth = scaledWidth > 0 ? static_cast<unsigned>(scaledWidth) : 0u;
  const unsigned pixelHeight = scaledHeight > 0 ? static_cast<unsigned>(scaledHeight) : 0u;
  char size[48];
  if (pixelWidth == pixelHeight) {
    std::snprintf(size, sizeof size, "s%u-c", pixelWidth);
  } else {
    std::snprintf(size, sizeof size, "w%u-h%u-p", pixelWidth, pixelHeight);
  }
  return suffix.substr(0, slash) + "/" + size + "/" + suffix.substr(slash + 1);
}

std::shared_ptr<KRMAvatarsSyncer> KRMAvatarsSyncer::initWithSqliteDatabase(std::shared_ptr<KRMSqliteDatabase> database,
                                                                           KRMAvatarsSettings settings) {
  auto store = KRMAvatarsStore::initWithSqliteDatabase(std::move(database));
  // Without a database there is no syncer at all, which is why the methods below use avatarsStore_
  // unchecked.
  if (!store) return nullptr;
  std::shared_ptr<KRMAvatarsSyncer> syncer(new KRMAvatarsSyncer());
  syncer->avatarsStore_ = std::move(store);
  syncer->settings_ = std::move(settings);
  return syncer;
}

// Has to succeed before avatars are asked for. Until then the store finds no row and refuses every
// write, so even a good download would end in KRMAvatarsStoreFailure without an image.
bool KRMAvatarsSyncer::initializeSyncerWithDataStoreFromVersion(uint32_t version) {
  RELLIX_CHECK_AFFINITY(mediaSyncQueueChecker_);
  return avatarsStore_->initializeDataStoreFromVersion(version);
}

void KRMAvatarsSyncer::goOfflineWithShutdown(bool shutdown) {
  isOnline_ = false;
  if (!shutdown) return;
  // The block holds the store itself, so the statements can still be closed if the syncer is
  // released before the block runs.
  auto store = avatarsStore_;
  KRCSharedAsyncQueues()->dispatchOnSyncMediaQueue([store] { store->shutdownStore(); });
}

bool KRMAvatarsSyncer::isAuthorizedHostForUrlString(const std::string& urlString) const {
  const plat::URL url = plat::URL::URLWithString(urlString);
  if (lowercase(url.scheme()) != "https") return false;
  const std::string host = lowercase(url.host());
  if (host.empty()) return false;
  const std::string hostPort = url.port() >= 0 ? host + ":" + std::to_string(url.port()) : host;
  for (const auto& allowed : settings_.authorizedHosts) {
    const std::string entry = lowercase(allowed);
    // An entry without a port stands for the standard port only.
    if (entry == hostPort || (url.port() < 0 && entry == host) || (url.port() == 443 && entry == host)) return true;
  }
  return false;
}

void KRMAvatarsSyncer::avatarForUrlSuffix_width_height_scale_networkApiDelegate_completionHandler(
    const std::string& avatarUrlSuffix, uint32_t width, uint32_t height, float scale,
    const std::shared_ptr<KRMUserAccount>& account, ImageHandler completion) {
  RELLIX_CHECK_AFFINITY(mediaSyncQueueChecker_);
  // Made shareable because the nested blocks below each hold a copy.
  KRMSharedCompletion handler(std::move(completion));
  auto queues = KRCSharedAsyncQueues();
  const std::string sizedSuffix = KRMSizedAvatarUrlSuffix(avatarUrlSuffix, width, height, scale, settings_);
  plat::Data blob;
  if (avatarsStore_->queryForAvatarUrlSuffix_avatarBlob(sizedSuffix, &blob)) {
    // Stored bytes that do not decode fall through to the download, whose result then replaces the
    // row.
    if (auto image = plat::imageWithData_pixelBudget(blob)) {
      // Dispatched rather than called directly, so the handler never runs before this method has
      // returned.
      queues->dispatchOnSyncMediaQueue([handler, image] {
        if (handler) handler(0, image);
      });
      return;
    }
  }
  const std::string urlString = "https:" + sizedSuffix;
  auto request = plat::URLRequest::requestWithURL(plat::URL::URLWithString(urlString));
  if (account) request.setValue_forHTTPHeaderField(account->userAgent(), "User-Agent");
  auto fetcher = KTMHTTPFetcher::fetcherWithRequest(request);
  fetcher->setRunLoopModes({plat::RunLoop::kCommonModes});
  fetcher->setDelegateQueue(queues->httpNetworkOperationQueue());
  const uint32_t requestNumber = requestNumber_.fetch_add(1);
  // The suffix comes from server data: the token goes only where the
  // settings say the maker's own servers are.
  std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer;
  if (account && isAuthorizedHostForUrlString(urlString)) authorizer = account->authorization();
  auto store = avatarsStore_;
  queues->dispatchOnMainQueue([=] {
    if (authorizer) fetcher->setAuthorizer(authorizer);
    fetcher->beginFetchWithCompletionHandler(
        [=](const std::optional<plat::Data>& data, const std::optional<plat::Error>& error) {
          // The captures copy `data` and `error`, which are only references here and may be gone
          // once the fetcher's callback returns.
          queues->dispatchOnSyncMediaQueue([=] {
            if (error || !data) {
              // An answer with neither data nor error goes through a default Error, so the handler
              // still gets a code.
              const plat::Error failure = error.value_or(plat::Error());
              KRCLogFailure("AvatarResponse[%u]: %s\nError Code: %d\n", requestNumber, urlString.c_str(),
                            static_cast<int>(failure.code()));
              if (handler) handler(KRMResultCodeForError(failure), nullptr);
              return;
            }
            auto image = plat::imageWithData_pixelBudget(*data);
            if (!image) {
              if (handler) handler(kNotAnImage, nullptr);
              return;
            }
            // The handler hears of success only after the row is written. A failed write is
            // reported as the store's failure, without the image, though it was decoded.
            if (store->insertOrReplaceForAvatarUrlSuffix_avatarBlob(sizedSuffix, *data) != 0) {
              if (handler) handler(KRMAvatarsStoreFailure, nullptr);
              return;
            }
            if (handler) handler(0, image);
          });
        });
  });
}
