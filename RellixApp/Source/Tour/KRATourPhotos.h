// The screen tour's photos and avatars client: answers a chat photo's URL
// and a person's avatar suffix with the picture made for it at build time
// (the avatars drawn as the stand-ins draw them: a portrait or initials),
// and one it has no picture for with a failure, as a photo host that lost
// the photo would. Nothing is stored.
//
// Asked on the media sync queue, where it answers at once; `settle()` is for
// the main thread, which waits there until every question asked so far has
// been answered.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Avatars/KRMAvatarsClient.h"
#include "Model/Source/Implementation/Photos/KRMPhotosClient.h"

class KRATourPhotos : public KRMPhotosClient, public KRMAvatarsClient {
 public:
  // The one the tour's people and chats ask.
  static std::shared_ptr<KRATourPhotos> shared();
  // The avatar suffix of the tour's person called `name`: "Alex Rivera" is
  // "/tour-avatar-alex-rivera", whose picture the build drew.
  static std::string avatarSuffixFor(const std::string& name);
  // The folder of the tour's pictures (RELLIX_RESOURCES/tour-photos when
  // set, else the build's).
  static std::string photoFolder();
  // The file that stands for `url` (its last path component, ".png").
  static std::string fileForUrl(const std::string& url);
  // The picture made for `url`, or null when there is none.
  static std::shared_ptr<plat::Image> pictureForUrl(const std::string& url);

  void photoForUrl_widthType_completionHandler(const std::string& url, int32_t widthType,
                                               PhotoHandler handler) override;
  void addLocalPhotos_completionHandler(const std::vector<std::shared_ptr<plat::Image>>& photos,
                                        plat::Completion<std::vector<std::string>> handler) override;
  void markRemovableForUrls_completionHandler(const std::vector<std::string>& urls,
                                              plat::Completion<> handler) override;
  void avatarForUrlSuffix_width_height_scale_networkApiDelegate_completionHandler(
      const std::string& avatarUrlSuffix, uint32_t width, uint32_t height, float scale,
      const std::shared_ptr<KRMUserAccount>& account, ImageHandler handler) override;

  // Main thread: waits until the media queue has run what was put on it
  // before, and says whether a photo was asked for since the last call.
  bool settle();

 private:
  std::atomic<bool> asked_{false};
};
