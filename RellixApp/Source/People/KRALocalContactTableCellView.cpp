/*
 * Builds a contact row and lays it out as a square picture with two stacked text lines to its
 * right. The factory creates the subviews once, setLocalContact refills the labels and asks for a
 * layout, and layoutSubviews measures the new texts to place them. Both later steps use the
 * subviews unconditionally, so a cell has to come from the factory.
 */
#include "RellixApp/Source/People/KRALocalContactTableCellView.h"

#include <algorithm>

#include "Framework/Source/Resources/KRAResources.h"

namespace {
constexpr float kInset = 7;
constexpr float kNameGap = 7;
constexpr float kRightInset = 10;
}  // namespace

std::shared_ptr<KRALocalContactTableCellView> KRALocalContactTableCellView::initWithReuseIdentifier(
    const std::string& reuseIdentifier) {
  auto cell = make<KRALocalContactTableCellView>(plat::RectMake(0, 0, 320, fixedHeight()));
  cell->configureEntityCell(reuseIdentifier);
  cell->avatarImageView_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(kAvatarImageId));
  cell->avatarImageView_->layer()->setCornerRadius(2);
  cell->avatarImageView_->setClipsToBounds(true);
  cell->nameLabel_ = rowLabel(KRAColorRole::kraEntityCellName, KRAFontRole::kraEntityCellName);
  cell->typeLabel_ = rowLabel(KRAColorRole::kraEntityCellSubtitle, KRAFontRole::kraEntityCellSubtitle);
  cell->contentView()->addSubview(cell->avatarImageView_);
  cell->contentView()->addSubview(cell->nameLabel_);
  cell->contentView()->addSubview(cell->typeLabel_);
  return cell;
}

void KRALocalContactTableCellView::setLocalContact(const std::shared_ptr<KRMLocalContact>& contact) {
  localContact_ = contact;
  // A null contact blanks both labels, so a reused cell does not keep the previous row's text.
  nameLabel_->setText(contact ? contact->displayName() : std::string());
  typeLabel_->setText(contact ? contact->displayContactInfo() : std::string());
  setNeedsLayout();
}

void KRALocalContactTableCellView::layoutSubviews() {
  KRAEntityTableCellView::layoutSubviews();
  const plat::Rect content = contentView()->bounds();
  // A square picture inset 7 points from the row's left, top and bottom.
  const float side = std::max(0.f, content.size.height - 2 * kInset);
  avatarImageView_->setFrame(plat::RectMake(kInset, kInset, side, side));
  // In a 320 by 50 content view the side is 36, so the text starts at 50 and is 260 wide.
  const float textX = kInset + side + kNameGap;
  const float width = std::max(0.f, content.size.width - textX - kRightInset);
  const float nameHeight = nameLabel_->sizeThatFits(plat::Size{width, 0}).height;
  const float typeHeight = typeLabel_->sizeThatFits(plat::Size{width, 0}).height;
  // Centres the pair: heights 18 and 14 in a 50-point row start at 9. A pair too tall for that
  // starts at 7 and runs over at the bottom instead of the top.
  const float top = std::max(kInset, (content.size.height - nameHeight - typeHeight) / 2);
  nameLabel_->setFrame(plat::RectMake(textX, top, width, nameHeight));
  typeLabel_->setFrame(plat::RectMake(textX, top + nameHeight, width, typeHeight));
}
