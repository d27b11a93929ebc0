// What a person's avatar asks of the process's avatars client: the image
// behind an avatar URL suffix at a size in points and a screen scale.
//
// Media sync queue (affinity 5): called there, answers there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Dispatch/Completion.h"

namespace plat {
class Image;
}
class KRMUserAccount;

class KRMAvatarsClient {
 public:
  using ImageHandler = plat::Completion<std::shared_ptr<plat::Image>>;
  virtual ~KRMAvatarsClient() = default;
  // `account` gives the user agent and, for the maker's own hosts only, the
  // authorization of the request; it may be null.
  virtual void avatarForUrlSuffix_width_height_scale_networkApiDelegate_completionHandler(
      const std::string& avatarUrlSuffix, uint32_t width, uint32_t height, float scale,
      const std::shared_ptr<KRMUserAccount>& account, ImageHandler handler) = 0;
};
