/*
 * Builds a table row with a picture, a name and a member count, and fills it from a circle. Both
 * setters end in showCircle, which writes the three subviews and asks for a new layout. circle_ is
 * set only for a KRMKVexoCircle, while shownCircle_ holds whatever the row displays; together they
 * decide whether a call can be skipped.
 */
#include "RellixApp/Source/People/KRACircleTableCellView.h"

#include <algorithm>

#include "Common/Source/PlatformKit/KIPRectSplitter.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"

namespace {
constexpr float kPadding = 8;
// The row height of 50 less a padding of 8 above and below leaves 34.
constexpr float kIconSide = 34;
constexpr int32_t kExtendedCircleImageId = 88;
constexpr int32_t kPublicCircleImageId = 89;
constexpr int32_t kCirclesIconId = 60;
}  // namespace

// The type is compared as a whole value, not as bits: 16 gives image 88, 2 gives image 89, and 1,
// 0 or an unknown type gives icon 60.
KRACircleTableCellView::CircleIcon KRACircleTableCellView::iconForCircleType(uint32_t circleType) {
  if (circleType == KRACircleTypeExtended) return {false, kExtendedCircleImageId};
  if (circleType == KRACircleTypePublic) return {false, kPublicCircleImageId};
  return {true, kCirclesIconId};
}

std::shared_ptr<KRACircleTableCellView> KRACircleTableCellView::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  // The width of 320 is only a start, and the subviews begin with empty frames; layoutSubviews
  // places them from the real content bounds.
  auto cell = make<KRACircleTableCellView>(plat::RectMake(0, 0, 320, fixedHeight()));
  cell->configureEntityCell(reuseIdentifier);
  cell->imageView_ = plat::ImageView::imageViewWithFrame(plat::Rect{});
  cell->circleNameLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  cell->memberCountLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  for (const auto& label : {cell->circleNameLabel_, cell->memberCountLabel_}) label->setBackgroundColor(plat::Color{0, 0, 0, 0});
  cell->circleNameLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraEntityCellName));
  cell->circleNameLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraEntityCellName));
  cell->memberCountLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraEntityCellSubtitle));
  cell->memberCountLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraEntityCellSubtitle));
  cell->contentView()->addSubview(cell->imageView_);
  cell->contentView()->addSubview(cell->circleNameLabel_);
  cell->contentView()->addSubview(cell->memberCountLabel_);
  return cell;
}

void KRACircleTableCellView::setCircle(const std::shared_ptr<KRMKVexoCircle>& circle) {
  // Both pointers must match. After a circle of the other kind circle_ is null, so a null circle
  // would look unchanged by circle_ alone and the old name would stay. The test is by pointer: the
  // same object with a new name is not read again.
  if (circle == circle_ && circle == shownCircle_) return;
  circle_ = circle;
  shownCircle_ = circle;
  showCircle(circle ? circle->displayName() : std::string(), circle ? circle->memberCount() : 0,
             circle ? circle->circleType() : 0);
  configureAccessory();
}

void KRACircleTableCellView::setConversationsCircle(const std::shared_ptr<KRMConversationsCircle>& circle) {
  // A null circle fails this cast too and goes on below, where it shows an empty name.
  if (auto vexo = std::dynamic_pointer_cast<KRMKVexoCircle>(circle)) return setCircle(vexo);
  if (circle == shownCircle_ && !circle_) return;
  circle_ = nullptr;
  shownCircle_ = circle;
  showCircle(circle ? circle->displayName() : std::string(), 0, 0);
  // showCircle has just written a text for a count of 0, so the label is emptied after it, not
  // before.
  memberCountLabel_->setText({});
  configureAccessory();
}

void KRACircleTableCellView::showCircle(const std::string& name, uint32_t count, uint32_t circleType) {
  const CircleIcon icon = iconForCircleType(circleType);
  imageView_->setImage(icon.isIconId ? KRAImages::imageForIconId(icon.id) : KRAImages::imageForId(icon.id));
  circleNameLabel_->setText(name);
  // The count is used twice: to choose the wording for that quantity and to fill in the number.
  memberCountLabel_->setText(KRAFormat(
      KRAStrings::stringForId_withQuantity(KRAStringId::compose_conversation_circle_member_count, count),
      {std::to_string(count)}));
  setNeedsLayout();
}

void KRACircleTableCellView::layoutSubviews() {
  KRAEntityTableCellView::layoutSubviews();
  const plat::Rect content = contentView()->bounds();
  // The order matters: the icon takes its length first, and the text gets what remains.
  auto splitter = KIPRectSplitter::splitterWithRect_splitDirection(content, kKIPSplitDirectionHorizontal);
  imageView_->setFrame(
      splitter->frameForLength_padding_align(kIconSide, KIPPadding{kPadding, kPadding, kPadding, kPadding}, KIPAlignCenterLeft));
  const plat::Rect text = splitter->frameForRemainderWithPadding(KIPPadding{kPadding, 0, kPadding, kPadding});
  // The name over its subtitle, each at its own height, centred as a pair.
  const float nameHeight = circleNameLabel_->sizeThatFits(plat::Size{text.size.width, 0}).height;
  const float subHeight = memberCountLabel_->sizeThatFits(plat::Size{text.size.width, 0}).height;
  // With a text height of 34, a name of 18 and a subtitle of 14, the pair starts (34 - 18 - 14) /
  // 2 = 1 below the top. A pair too tall starts at the top and runs over the bottom.
  const float top = text.origin.y + std::max(0.0f, (text.size.height - nameHeight - subHeight) / 2);
  circleNameLabel_->setFrame(plat::RectMake(text.origin.x, top, text.size.width, nameHeight));
  memberCountLabel_->setFrame(plat::RectMake(text.origin.x, top + nameHeight, text.size.width, subHeight));
}
