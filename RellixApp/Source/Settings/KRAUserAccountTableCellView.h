// One signed-in account as a row: its avatar, name and e-mail address, and
// as its accessory either the switcher's green check mark or the settings'
// disclosure arrow.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"

class KRMUserClient;

// Obtain it from initWithStyle_reuseIdentifier: a bare object has no labels or avatar, and the
// setters and layout use them unchecked.
class KRAUserAccountTableCellView : public plat::TableViewCell {
 public:
  // Also sets the avatar's size, which is this height less the margins above and below.
  static constexpr float kFixedHeight = 50;
  static constexpr int32_t kCheckMarkIconId = 65;
  static constexpr const char* kReuseIdentifier = "KRAUserAccountTableCellView";
  static std::shared_ptr<KRAUserAccountTableCellView> initWithStyle_reuseIdentifier(plat::TableViewCellStyle style,
                                                                                    const std::string& reuseIdentifier);
  static float fixedHeight() { return kFixedHeight; }

  void setUserClient(const std::shared_ptr<KRMUserClient>& userClient);
  const std::shared_ptr<KRMUserClient>& userClient() const { return userClient_; }
  // Read from the accessory itself and not from a flag, so it follows whatever was set last.
  bool isChecked() const;
  // Use either this or the disclosure arrow on a row, since the later call wins.
  void setIsChecked(bool checked);
  void setHasDisclosureIndicator(bool hasIndicator);
  bool hasDisclosureIndicator() const { return hasDisclosureIndicator_; }

  const std::shared_ptr<KRFAvatarView>& avatarView() const { return avatarView_; }
  const std::shared_ptr<plat::Label>& nameLabel() const { return nameLabel_; }
  const std::shared_ptr<plat::Label>& emailLabel() const { return emailLabel_; }
  void layoutSubviews() override;

 protected:
  KRAUserAccountTableCellView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRFAvatarView> avatarView_;
  std::shared_ptr<plat::Label> nameLabel_, emailLabel_;
  // One view kept for the cell's lifetime; isChecked depends on its identity, so it must not be
  // recreated when the row is checked.
  std::shared_ptr<plat::ImageView> selectedCheckMark_;
  std::shared_ptr<KRMUserClient> userClient_;
  // Cleared by setIsChecked as well, whichever value that is given.
  bool hasDisclosureIndicator_ = false;
};
