/*
 * Shows the picture of one person or avatar object and follows changes in the model. Setting a
 * person hands its avatar to the avatar setter, which drops the running request, shows the cached
 * or default image, and starts a fetch when nothing was cached. Pictures pass through showImage,
 * which keeps the untinted original so the tint can change later. Presence runs on its own path:
 * while it is shown, the view observes the person and turns presence into alpha.
 */
#include "Framework/Source/Photos/KRFAvatarView.h"

#include <algorithm>
#include <array>

#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRCImageUtilities.h"
#include "Common/Source/KRMResultCodes.h"
#include "Platform/UI/Animation.h"

namespace {

// One slot for each of the avatar types 0 to 2, shared by all avatar views; a slot is null until
// set.
std::array<std::shared_ptr<plat::Image>, 3>& defaultImages() {
  static std::array<std::shared_ptr<plat::Image>, 3> images;
  return images;
}

}  // namespace

std::shared_ptr<KRFAvatarView> KRFAvatarView::avatarViewWithFrame(plat::Rect frame) {
  auto view = make<KRFAvatarView>(frame);
  view->setUserInteractionEnabled(false);
  view->setOpaque(false);
  return view;
}

void KRFAvatarView::setDefaultImage_forAvatarType(std::shared_ptr<plat::Image> image, int32_t avatarType) {
  if (avatarType < 0 || avatarType > 2) return;
  defaultImages()[static_cast<size_t>(avatarType)] = std::move(image);
}

std::shared_ptr<plat::Image> KRFAvatarView::defaultImageForAvatarType(int32_t avatarType) {
  if (avatarType < 0 || avatarType > 2) return nullptr;
  return defaultImages()[static_cast<size_t>(avatarType)];
}

// Only the request is ended here. observePerson cannot run in a destructor, because
// shared_from_this throws once the last owner is gone.
KRFAvatarView::~KRFAvatarView() { clearQueryRequest(); }

void KRFAvatarView::observePerson(bool observe) {
  if (!person_) return;
  auto self = std::dynamic_pointer_cast<KRMPersonObserver>(shared_from_this());
  if (observe) {
    person_->addObserver(self);
  } else {
    person_->removeObserver(self);
  }
}

void KRFAvatarView::setPerson_withAvatarType(const std::shared_ptr<KRMPerson>& person, int32_t avatarType) {
  // hasAvatarSet_ lets the very first call through even for a null person and the initial type, so
  // that the default image still appears.
  if (person == person_ && avatarType == avatarType_ && hasAvatarSet_) return;
  // observePerson works on the current person_, so the old person must be left before the
  // assignment and the new one joined after it.
  if (shouldShowPresence_) observePerson(false);
  person_ = person;
  if (shouldShowPresence_) observePerson(true);
  updatePresence();
  setAvatar_withAvatarType(person_ ? person_->avatar() : nullptr, avatarType);
}

void KRFAvatarView::setAvatar_withAvatarType(const std::shared_ptr<KRMAvatar>& avatar, int32_t avatarType) {
  if (hasAvatarSet_ && avatar == avatar_ && avatarType == avatarType_) return;
  hasAvatarSet_ = true;
  avatar_ = avatar;
  avatarType_ = avatarType;
  // Cancels the fetch for the previous avatar before the new picture is chosen, including when a
  // cached image means no new fetch starts.
  clearQueryRequest();
  if (auto cached = avatar_ ? avatar_->cachedAvatarForType(avatarType_) : nullptr) {
    showImage(cached);
    return;
  }
  showImage(defaultImageForAvatarType(avatarType_));
  requestAvatar();
}

void KRFAvatarView::requestAvatar() {
  clearQueryRequest();
  if (!avatar_) return;
  // The view owns the request, so a strong pointer in its handler could keep the view alive
  // through its own fetch.
  std::weak_ptr<KRFAvatarView> weak = weakSelf<KRFAvatarView>();
  avatarQueryRequest_ = avatar_->avatarForType_completionHandler(
      avatarType_, [weak](int32_t code, std::shared_ptr<plat::Image> image) {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the result is checked, so isFetching turns false after a failure too.
        self->avatarQueryRequest_.reset();
        // A failed fetch keeps the default image.
        if (!KRMIsSuccessResultCode(code) || !image) return;
        std::weak_ptr<KRFAvatarView> inner = self;
        plat::View::transitionWithView_duration_options_animations_completion(
            self, kCrossFadeSeconds, plat::kViewAnimationOptionTransitionCrossDissolve,
            [inner, image] {
              if (auto view = inner.lock()) view->showImage(image);
            },
            nullptr);
      });
}

void KRFAvatarView::clearQueryRequest() {
  if (avatarQueryRequest_) avatarQueryRequest_->cancel();
  avatarQueryRequest_.reset();
}

// Tinting starts from the original each time, so successive tints do not build up. A null image
// clears the view.
void KRFAvatarView::showImage(std::shared_ptr<plat::Image> image) {
  originalImage_ = std::move(image);
  if (originalImage_ && tintColor_) {
    setImage(KRCImageUtilities::imageTintedWithColor(*originalImage_, *tintColor_));
  } else {
    setImage(originalImage_);
  }
}

void KRFAvatarView::setTintColor(std::optional<plat::Color> color) {
  tintColor_ = color;
  // showImage takes its argument by value, so passing the very member it assigns does not lose the
  // image.
  showImage(originalImage_);
}

float KRFAvatarView::cornerRadius() const {
  switch (avatarStyle_) {
    case KRFAvatarStyleRounded:
      return kRoundedCornerRadius;
    case KRFAvatarStyleCircle: {
      const plat::Size size = bounds().size;
      return std::min(size.width, size.height) / 2;
    }
    default:
      return 0;
  }
}

void KRFAvatarView::setAvatarStyle(int32_t style) {
  if (style == avatarStyle_) return;
  avatarStyle_ = style;
  const float radius = cornerRadius();
  layer()->setCornerRadius(radius);
  layer()->setMasksToBounds(radius > 0);
  // Remembers the side this radius was computed for, so layout can tell when a circle is out of
  // date.
  radiusSide_ = std::min(bounds().size.width, bounds().size.height);
}

void KRFAvatarView::layoutSubviews() {
  plat::ImageView::layoutSubviews();
  // A circle follows the view's size.
  const float side = std::min(bounds().size.width, bounds().size.height);
  // A circle styled at zero size gets radius 0 and no clipping; when layout later finds it 40 by
  // 30, the radius becomes 15 and clipping goes on.
  if (avatarStyle_ == KRFAvatarStyleCircle && side != radiusSide_) {
    radiusSide_ = side;
    layer()->setCornerRadius(cornerRadius());
    layer()->setMasksToBounds(cornerRadius() > 0);
  }
}

void KRFAvatarView::setShouldShowPresence(bool show) {
  if (show == shouldShowPresence_) return;
  // Set before updatePresence, which reads it: turning presence off restores full alpha.
  shouldShowPresence_ = show;
  observePerson(show);
  updatePresence();
}

void KRFAvatarView::personDidChangePresence(const std::shared_ptr<KRMPerson>&) { updatePresence(); }

void KRFAvatarView::updatePresence() {
  if (!shouldShowPresence_ || !person_) {
    setAlpha(1.0f);
    return;
  }
  // Any presence other than these two leaves the alpha as it was.
  if (person_->presence() == KRMPersonPresenceNotReachable) {
    setAlpha(0.5f);
  } else if (person_->presence() == KRMPersonPresenceReachable) {
    setAlpha(1.0f);
  }
}
