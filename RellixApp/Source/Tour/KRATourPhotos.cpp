/*
 * Answers photo and avatar questions from a folder of PNG files. Both kinds of question go through
 * pictureForUrl, which gets its path from fileForUrl, so a rejected name, an unreadable file and
 * undecodable data all end as a null image and a failure code. Each question also raises an atomic
 * flag, which settle() reads and clears once the media sync queue has caught up.
 */
#include "RellixApp/Source/Tour/KRATourPhotos.h"

#include <cctype>
#include <cstdlib>
#include <future>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRMResultCodes.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Graphics/Image.h"

namespace {
// A tour picture is small; anything larger is not one of ours.
constexpr size_t kMaximumPhotoBytes = 8u << 20;
}  // namespace

std::shared_ptr<KRATourPhotos> KRATourPhotos::shared() {
  static const auto photos = std::make_shared<KRATourPhotos>();
  return photos;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold. Only spaces become dashes; other characters are merely lowercased.
std::string KRATourPhotos::avatarSuffixFor(const std::string& name) {
  std::string slug;
  for (const char c : name) slug += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "/tour-avatar-" + slug;
}

std::string KRATourPhotos::photoFolder() {
  // A variable that is set but empty counts as unset. With neither it nor the build's macro, the
  // folder is relative to the working directory.
  if (const char* env = std::getenv("RELLIX_RESOURCES"); env && *env) return std::string(env) + "/tour-photos";
#ifdef RELLIX_TOUR_PHOTO_FOLDER
  return RELLIX_TOUR_PHOTO_FOLDER;
#else
  return "tour-photos";
#endif
}

std::string KRATourPhotos::fileForUrl(const std::string& url) {
  // A URL ending in "/p400x300" gives "p400x300.png", and "/tour-avatar-sam-park" gives
  // "tour-avatar-sam-park.png". Without a slash the whole text is the name; with a trailing one
  // the name is empty and so is the result.
  const size_t slash = url.find_last_of('/');
  const std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
  // Only a plain name: a URL never reaches outside the folder.
  if (name.empty() || name.find("..") != std::string::npos) return "";
  return plat::files::appendingPathComponent(photoFolder(), name + ".png");
}

std::shared_ptr<plat::Image> KRATourPhotos::pictureForUrl(const std::string& url) {
  const std::string path = fileForUrl(url);
  auto data = path.empty() ? std::nullopt : plat::files::readFile(path, kMaximumPhotoBytes);
  return data ? plat::Image::imageWithData(*data) : nullptr;
}

void KRATourPhotos::photoForUrl_widthType_completionHandler(const std::string& url, int32_t, PhotoHandler handler) {
  // Raised before the lookup, so a question that ends in failure counts for settle() too. The
  // width type is ignored: one picture serves every size.
  asked_ = true;
  auto image = pictureForUrl(url);
  handler(image ? KRMResultCodeSuccess : KRMResultCodeGenericFailure, image);
}

void KRATourPhotos::addLocalPhotos_completionHandler(const std::vector<std::shared_ptr<plat::Image>>&,
                                                     plat::Completion<std::vector<std::string>> handler) {
  handler(KRMResultCodeGenericFailure, std::vector<std::string>{});
}

void KRATourPhotos::markRemovableForUrls_completionHandler(const std::vector<std::string>&, plat::Completion<> handler) {
  handler(KRMResultCodeSuccess);
}

void KRATourPhotos::avatarForUrlSuffix_width_height_scale_networkApiDelegate_completionHandler(
    const std::string& avatarUrlSuffix, uint32_t, uint32_t, float, const std::shared_ptr<KRMUserAccount>&,
    ImageHandler handler) {
  asked_ = true;
  auto image = pictureForUrl(avatarUrlSuffix);
  handler(image ? KRMResultCodeSuccess : KRMResultCodeGenericFailure, image);
}

bool KRATourPhotos::settle() {
  auto done = std::make_shared<std::promise<void>>();
  auto ran = done->get_future();
  KRCSharedAsyncQueues()->dispatchOnSyncMediaQueue([done] { done->set_value(); });
  // Blocks until the queue reaches the marker block, so this must not run on that queue itself.
  // The promise is shared because the block and this function both need it.
  ran.wait();
  // Reads and clears in one step, so a question asked from another thread meanwhile is either
  // reported now or left for the next call.
  return asked_.exchange(false);
}
