/*
 * A request for a picture is answered from the held images when one is there. Otherwise it hops to
 * the media sync queue, asks the avatars client, and comes back on the callback queue, where a
 * good image is kept before the handler hears of it. The suffix and the held images are not
 * touched on the media sync queue; that leg works on copies. The screen scale is shared by all
 * avatars and is atomic because the media sync queue reads it.
 */
#include "Model/Source/Implementation/Avatars/KRMAvatar.h"

#include <atomic>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/Avatars/KRMAvatarsClient.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Platform/Graphics/Image.h"

namespace {
std::atomic<float> gMainScreenScale{2.0f};
}

std::shared_ptr<KRMAvatar> KRMAvatar::initWithAvatarsClient_userClient_avatarUrlSuffix(
    std::shared_ptr<KRMAvatarsClient> avatarsClient, std::weak_ptr<KRMUserClient> userClient,
    const std::string& avatarUrlSuffix) {
  std::shared_ptr<KRMAvatar> avatar(new KRMAvatar());
  avatar->avatarsClient_ = std::move(avatarsClient);
  avatar->userClient_ = std::move(userClient);
  avatar->avatarUrlSuffix_ = avatarUrlSuffix;
  return avatar;
}

// Either out pointer may be null. The 0 × 0 of an unknown type is what
// avatarForType_completionHandler takes to mean there is nothing to load.
void KRMAvatar::sizeForAvatarType(int32_t type, uint32_t* outWidth, uint32_t* outHeight) {
  uint32_t width = 0, height = 0;
  switch (type) {
    case KRMAvatarTypeNormal: width = height = 96; break;
    case KRMAvatarTypeHalfWidth: width = 48; height = 96; break;
    case KRMAvatarTypeLarge: width = height = 120; break;
    default: break;
  }
  if (outWidth) *outWidth = width;
  if (outHeight) *outHeight = height;
}

void KRMAvatar::setMainScreenScale(float scale) {
  if (scale > 0) gMainScreenScale = scale;
}
float KRMAvatar::mainScreenScale() { return gMainScreenScale.load(); }

std::shared_ptr<plat::Image> KRMAvatar::cachedAvatarForType(int32_t type) const {
  if (type < 0 || type >= static_cast<int32_t>(avatarImages_.size())) return nullptr;
  return avatarImages_[static_cast<size_t>(type)];
}

std::shared_ptr<KRCAsyncRequest> KRMAvatar::avatarForType_completionHandler(int32_t type, ImageHandler handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  auto queues = KRCSharedAsyncQueues();
  if (auto held = cachedAvatarForType(type)) {
    KRMAnswerAsyncRequest(request, 0, std::move(handler), held);
    return request;
  }
  uint32_t width = 0, height = 0;
  sizeForAvatarType(type, &width, &height);
  // Nothing to fetch counts as success without a picture: code 0 and null. The zero width also
  // turns away unknown types, so past this check `type` is 0, 1 or 2 and can index avatarImages_.
  if (avatarUrlSuffix_.empty() || width == 0 || !avatarsClient_) {
    KRMAnswerAsyncRequest(request, 0, std::move(handler), nullptr);
    return request;
  }
  // A copy, because updateAvatarUrlSuffix may change the member while the download runs; the
  // answer is compared with this one.
  const std::string suffix = avatarUrlSuffix_;
  std::shared_ptr<KRMUserAccount> account;
  // With the user client gone the account stays null and the picture is still asked for.
  if (auto userClient = userClient_.lock()) account = userClient->userAccount();
  auto client = avatarsClient_;
  std::weak_ptr<KRMAvatar> weak = weak_from_this();
  KRMSharedCompletion answer(KRMReplyForAsyncRequest(request, std::move(handler)));
  queues->dispatchOnSyncMediaQueue([=] {
    client->avatarForUrlSuffix_width_height_scale_networkApiDelegate_completionHandler(
        suffix, width, height, mainScreenScale(), account,
        [=](int32_t code, std::shared_ptr<plat::Image> image) {
          queues->dispatchOnCallbackQueue([=] {
            // An answer for a suffix replaced in the meantime is passed on
            // but not kept: the next request fetches the new picture.
            auto self = weak.lock();
            if (self && code == 0 && image && self->avatarUrlSuffix_ == suffix) {
              self->avatarImages_[static_cast<size_t>(type)] = image;
            }
            answer(code, image);
          });
        });
  });
  return request;
}

void KRMAvatar::updateAvatarUrlSuffix(const std::optional<std::string>& avatarUrlSuffix) {
  // An equal suffix must leave early, or each repeated update would throw away images that are
  // still right.
  if (avatarUrlSuffix && *avatarUrlSuffix == avatarUrlSuffix_) return;
  avatarUrlSuffix_ = avatarUrlSuffix.value_or("");
  for (auto& image : avatarImages_) image.reset();
}

std::string KRMAvatar::description() const { return "KRMAvatar(avatarUrlSuffix: " + avatarUrlSuffix_ + ")"; }
