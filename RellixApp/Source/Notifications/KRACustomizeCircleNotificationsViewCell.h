// A row of the circle notifications card: the circle's name on the left,
// how its invitations are treated ("Let them message me" or "Ask me
// first") and the disclosure arrow on the right.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"

class KRACustomizeCircleNotificationsViewCell : public plat::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "CustomizeCircleNotificationsViewCell";
  static constexpr float kNameLeftMargin = 14;
  static constexpr float kNameToSubtextMinimumGap = 6;
  static constexpr float kSubtextToArrowGap = 9;
  static constexpr float kArrowRightMargin = 9;
  static constexpr int32_t kDisclosureImageId = 85;

  static std::shared_ptr<KRACustomizeCircleNotificationsViewCell> initWithReuseIdentifier(const std::string& reuseIdentifier);

  void updateCircleName_indexPath_doesRequireInvite(const std::string& name, plat::IndexPath indexPath,
                                                    bool doesRequireInvite);
  bool doesRequireInvite() const { return doesRequireInvite_; }
  void setDoesRequireInvite(bool doesRequireInvite);
  plat::IndexPath indexPath() const { return indexPath_; }
  const std::shared_ptr<plat::Label>& circleNameLabel() const { return circleNameLabel_; }
  const std::shared_ptr<plat::Label>& subtextLabel() const { return subtextLabel_; }
  const std::shared_ptr<plat::ImageView>& disclosureImageView() const { return disclosureImageView_; }
  void layoutSubviews() override;

 protected:
  KRACustomizeCircleNotificationsViewCell() = default;
  friend class plat::View;

 private:
  bool doesRequireInvite_ = false;
  std::shared_ptr<plat::Label> circleNameLabel_, subtextLabel_;
  std::shared_ptr<plat::ImageView> disclosureImageView_;
  plat::IndexPath indexPath_;
};
