// Someone's picture: where it lives (a URL suffix) and what has been
// decoded of it so far, one image per size the screens draw (0: 96 × 96,
// 1: the 48 × 96 half tile, 2: 120 × 120). Loaded on demand through the
// avatars client; a new suffix forgets them.
//
// Main queue throughout (answers come on the callback queue, and outside
// tests that is the main queue too).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "Platform/Dispatch/Completion.h"

class KRCAsyncRequest;
class KRMAvatarsClient;
class KRMUserClient;
namespace plat {
class Image;
}

enum : int32_t { KRMAvatarTypeNormal = 0, KRMAvatarTypeHalfWidth = 1, KRMAvatarTypeLarge = 2 };

class KRMAvatar : public std::enable_shared_from_this<KRMAvatar> {
 public:
  using ImageHandler = plat::Completion<std::shared_ptr<plat::Image>>;

  static std::shared_ptr<KRMAvatar> initWithAvatarsClient_userClient_avatarUrlSuffix(
      std::shared_ptr<KRMAvatarsClient> avatarsClient, std::weak_ptr<KRMUserClient> userClient,
      const std::string& avatarUrlSuffix);

  // Points of each type; an unknown type has none.
  static void sizeForAvatarType(int32_t type, uint32_t* outWidth, uint32_t* outHeight);
  // The main screen's scale; the shell sets it once at start-up (2 until then).
  static void setMainScreenScale(float scale);
  static float mainScreenScale();

  bool hasAvatar() const { return !avatarUrlSuffix_.empty(); }
  const std::string& avatarUrlSuffix() const { return avatarUrlSuffix_; }
  std::shared_ptr<plat::Image> cachedAvatarForType(int32_t type) const;
  // Offline supported; the handler gets (public code, image or none) on the
  // callback queue.
  std::shared_ptr<KRCAsyncRequest> avatarForType_completionHandler(int32_t type, ImageHandler handler);
  // A different suffix (an absent one always counts as different) drops
  // the held images.
  void updateAvatarUrlSuffix(const std::optional<std::string>& avatarUrlSuffix);

  std::string description() const;
  std::string debugDescription() const { return description(); }

 private:
  KRMAvatar() = default;

  std::shared_ptr<KRMAvatarsClient> avatarsClient_;
  std::weak_ptr<KRMUserClient> userClient_;
  std::string avatarUrlSuffix_;
  std::array<std::shared_ptr<plat::Image>, 3> avatarImages_;
};
