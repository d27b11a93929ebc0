// A person's (or an avatar object's) image of one size type: the cached
// image at once, else the type's class-wide default while the model fetches
// it, then the fetched image with a cross-fade. Sharp, rounded or circular
// corners; an optional tint; dimmed while the person is away when presence
// is shown.
//
// Main thread only; the model answers fetches on the main queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Model/Source/Implementation/Avatars/KRMAvatar.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/UI/Label.h"

class KRCAsyncRequest;

enum : int32_t { KRFAvatarStyleSharp = 0, KRFAvatarStyleRounded = 1, KRFAvatarStyleCircle = 2 };

class KRFAvatarView : public plat::ImageView, public KRMPersonObserver {
 public:
  static constexpr float kRoundedCornerRadius = 2;
  static constexpr double kCrossFadeSeconds = 0.3;

  static std::shared_ptr<KRFAvatarView> avatarViewWithFrame(plat::Rect frame);
  static void setDefaultImage_forAvatarType(std::shared_ptr<plat::Image> image, int32_t avatarType);
  static std::shared_ptr<plat::Image> defaultImageForAvatarType(int32_t avatarType);
  ~KRFAvatarView() override;

  void setPerson_withAvatarType(const std::shared_ptr<KRMPerson>& person, int32_t avatarType);
  void setAvatar_withAvatarType(const std::shared_ptr<KRMAvatar>& avatar, int32_t avatarType);
  const std::shared_ptr<KRMPerson>& person() const { return person_; }
  const std::shared_ptr<KRMAvatar>& avatar() const { return avatar_; }
  int32_t avatarType() const { return avatarType_; }
  int32_t avatarStyle() const { return avatarStyle_; }
  void setAvatarStyle(int32_t style);
  float cornerRadius() const;
  std::optional<plat::Color> tintColor() const { return tintColor_; }
  void setTintColor(std::optional<plat::Color> color);
  bool shouldShowPresence() const { return shouldShowPresence_; }
  void setShouldShowPresence(bool show);
  const std::shared_ptr<plat::Image>& originalImage() const { return originalImage_; }
  bool isFetching() const { return avatarQueryRequest_ != nullptr; }

  void requestAvatar();
  void clearQueryRequest();
  void personDidChangePresence(const std::shared_ptr<KRMPerson>& person) override;
  void layoutSubviews() override;

 protected:
  KRFAvatarView() = default;
  friend class plat::View;

 private:
  void showImage(std::shared_ptr<plat::Image> image);
  void updatePresence();
  void observePerson(bool observe);

  std::shared_ptr<KRMPerson> person_;
  std::shared_ptr<KRMAvatar> avatar_;
  int32_t avatarType_ = KRMAvatarTypeNormal;
  int32_t avatarStyle_ = KRFAvatarStyleSharp;
  std::optional<plat::Color> tintColor_;
  bool shouldShowPresence_ = false;
  bool hasAvatarSet_ = false;
  std::shared_ptr<plat::Image> originalImage_;
  std::shared_ptr<KRCAsyncRequest> avatarQueryRequest_;
  float radiusSide_ = -1;  // the shorter side the circle's radius was set for
};
