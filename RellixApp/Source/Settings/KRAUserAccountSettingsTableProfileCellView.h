// The profile card at the top of an account's settings: the account's
// photo with its edit-photo button and upload spinner, the name, the e-mail
// address and up to two lines from the social-network profile (the current
// job or occupation, then a school).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"

class KRCAsyncRequest;
class KRMPersonProfile;
class KRMUserClient;

class KRAUserAccountSettingsTableProfileCellView : public plat::TableViewCell {
 public:
  static constexpr float kFixedHeight = 110;
  static constexpr float kAvatarSide = 80;
  static constexpr int32_t kMaximumProfileLines = 2;
  static std::shared_ptr<KRAUserAccountSettingsTableProfileCellView> initWithStyle_reuseIdentifier(
      plat::TableViewCellStyle style, const std::string& reuseIdentifier);
  static float fixedHeight() { return kFixedHeight; }
  // At most two lines: occupation, the first current job, then a school.
  static std::vector<std::string> profileLinesForProfile(const KRMPersonProfile& profile);

  void setUserClient(const std::shared_ptr<KRMUserClient>& userClient);
  const std::shared_ptr<KRMUserClient>& userClient() const { return userClient_; }
  // Both lines are emptied first, so that a shorter profile leaves no line
  // of an earlier one behind.
  void setProfile(const std::shared_ptr<KRMPersonProfile>& profile);
  using EditPhotoHandler = std::function<void()>;
  void setEditPhotoHandler(EditPhotoHandler handler) { editPhotoHandler_ = std::move(handler); }
  void showUploadActivityIndicator(bool shown);
  bool isShowingUploadActivityIndicator() const { return isUploading_; }
  void updateAvatar();
  void didSelectEditPhoto();

  const std::shared_ptr<KRFAvatarView>& avatarView() const { return avatarView_; }
  const std::shared_ptr<plat::Button>& editPhotoButton() const { return editPhotoButton_; }
  const std::shared_ptr<plat::Label>& nameLabel() const { return nameLabel_; }
  const std::shared_ptr<plat::Label>& emailLabel() const { return emailLabel_; }
  const std::shared_ptr<plat::Label>& subtextLabel1() const { return subtextLabel1_; }
  const std::shared_ptr<plat::Label>& subtextLabel2() const { return subtextLabel2_; }

  void layoutSubviews() override;

 protected:
  KRAUserAccountSettingsTableProfileCellView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRMUserClient> userClient_;
  std::shared_ptr<KRFAvatarView> avatarView_;
  std::shared_ptr<plat::Button> editPhotoButton_;
  std::shared_ptr<plat::ActivityIndicatorView> activityIndicator_;
  std::shared_ptr<plat::Label> nameLabel_, emailLabel_, subtextLabel1_, subtextLabel2_;
  EditPhotoHandler editPhotoHandler_;
  std::shared_ptr<KRCAsyncRequest> profileRequest_;
  bool isUploading_ = false;
};
