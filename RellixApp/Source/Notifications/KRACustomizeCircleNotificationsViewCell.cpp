#include "RellixApp/Source/Notifications/KRACustomizeCircleNotificationsViewCell.h"

#include <algorithm>
#include <cmath>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"

std::shared_ptr<KRACustomizeCircleNotificationsViewCell> KRACustomizeCircleNotificationsViewCell::initWithReuseIdentifier(
    const std::string& reuseIdentifier) {
  auto cell = make<KRACustomizeCircleNotificationsViewCell>(plat::RectMake(0, 0, 320, 45));
  cell->configure(plat::TableViewCellStyle::Default, reuseIdentifier);
  cell->circleNameLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  cell->circleNameLabel_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  cell->circleNameLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraNotificationSettingsCircleName));
  cell->subtextLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  cell->subtextLabel_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  cell->subtextLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraNotificationSettingsSubtext));
  cell->subtextLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraNotificationSettingsSubtext));
  cell->subtextLabel_->setText(KRAStrings::stringForId(KRAStringId::circle_notifications_acl_accept_all_title));
  cell->disclosureImageView_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(kDisclosureImageId));
  for (const auto& view : std::initializer_list<std::shared_ptr<plat::View>>{
           cell->circleNameLabel_, cell->subtextLabel_, cell->disclosureImageView_})
    cell->contentView()->addSubview(view);
  return cell;
}

void KRACustomizeCircleNotificationsViewCell::updateCircleName_indexPath_doesRequireInvite(const std::string& name,
                                                                                          plat::IndexPath indexPath,
                                                                                          bool doesRequireInvite) {
  circleNameLabel_->setText(name);
  setDoesRequireInvite(doesRequireInvite);
  indexPath_ = indexPath;
  setNeedsLayout();
}

void KRACustomizeCircleNotificationsViewCell::setDoesRequireInvite(bool doesRequireInvite) {
  if (doesRequireInvite == doesRequireInvite_) return;
  doesRequireInvite_ = doesRequireInvite;
  subtextLabel_->setText(KRAStrings::stringForId(doesRequireInvite ? KRAStringId::circle_notifications_acl_invite_only_title
                                                                   : KRAStringId::circle_notifications_acl_accept_all_title));
  setNeedsLayout();
}

void KRACustomizeCircleNotificationsViewCell::layoutSubviews() {
  plat::TableViewCell::layoutSubviews();
  const plat::Rect b = contentView()->bounds();
  const auto centredY = [&](float height) { return std::round((b.size.height - height) / 2); };
  // Right to left: the arrow at its natural size, the subtext at its
  // natural width, the name in what is left.
  const plat::Size arrow = disclosureImageView_->sizeThatFits(b.size);
  const float arrowX = b.size.width - kArrowRightMargin - arrow.width;
  disclosureImageView_->setFrame(plat::RectMake(arrowX, centredY(arrow.height), arrow.width, arrow.height));
  const plat::Size subtext = subtextLabel_->sizeThatFits(b.size);
  const float subtextWidth = std::ceil(subtext.width);
  const float subtextX = arrowX - kSubtextToArrowGap - subtextWidth;
  subtextLabel_->setFrame(plat::RectMake(subtextX, centredY(std::ceil(subtext.height)), subtextWidth, std::ceil(subtext.height)));
  const plat::Size name = circleNameLabel_->sizeThatFits(b.size);
  const float nameWidth = std::max(0.0f, std::min(std::ceil(name.width), subtextX - kNameToSubtextMinimumGap - kNameLeftMargin));
  circleNameLabel_->setFrame(plat::RectMake(kNameLeftMargin, centredY(std::ceil(name.height)), nameWidth, std::ceil(name.height)));
}
