// What chat photos and their sending need of the process's photos client.
// Media sync queue: called there; handlers run there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Dispatch/Completion.h"

namespace plat {
class Image;
}

class KRMPhotosClient {
 public:
  using PhotoHandler = plat::Completion<std::shared_ptr<plat::Image>>;
  virtual ~KRMPhotosClient() = default;
  // Width type 0 as stored, 1 the screen's short side, 2 its long side.
  virtual void photoForUrl_widthType_completionHandler(const std::string& url, int32_t widthType,
                                                       PhotoHandler handler) = 0;
  // Synchronous: (code, one file URL per image stored, in order).
  virtual void addLocalPhotos_completionHandler(
      const std::vector<std::shared_ptr<plat::Image>>& photos,
      plat::Completion<std::vector<std::string>> handler) = 0;
  // Synchronous.
  virtual void markRemovableForUrls_completionHandler(const std::vector<std::string>& urls,
                                                      plat::Completion<> handler) = 0;
};
