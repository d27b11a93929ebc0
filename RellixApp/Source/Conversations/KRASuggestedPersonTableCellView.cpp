/*
 * Builds a reusable row from an avatar and a name label, then fills and places them in separate
 * steps. Creation leaves both frames empty, setPerson puts in the content, and layoutSubviews cuts
 * the frames from the content view's current bounds. Both later steps rely on the subviews made at
 * creation.
 */
#include "RellixApp/Source/Conversations/KRASuggestedPersonTableCellView.h"

#include "Common/Source/PlatformKit/KIPRectSplitter.h"
#include "Framework/Source/Resources/KRAResources.h"

namespace {
constexpr float kPadding = 10;
}  // namespace

std::shared_ptr<KRASuggestedPersonTableCellView> KRASuggestedPersonTableCellView::initWithStyle_reuseIdentifier(
    plat::TableViewCellStyle style, const std::string& reuseIdentifier) {
  auto cell = make<KRASuggestedPersonTableCellView>(plat::RectMake(0, 0, 320, fixedHeight()));
  cell->configure(style, reuseIdentifier);
  cell->avatarView_ = KRFAvatarView::avatarViewWithFrame(plat::Rect{});
  cell->avatarView_->setAvatarStyle(1);
  cell->nameLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  cell->nameLabel_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  cell->nameLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraConversationNameForUnread));
  cell->nameLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraConversationNameForUnread));
  cell->contentView()->addSubview(cell->avatarView_);
  cell->contentView()->addSubview(cell->nameLabel_);
  return cell;
}

void KRASuggestedPersonTableCellView::setPerson(const std::shared_ptr<KRMPerson>& person) {
  // Compared by pointer, so setting the same person again does not read the name anew. Null after
  // a person empties the label.
  if (person == person_) return;
  person_ = person;
  avatarView_->setPerson_withAvatarType(person, 0);
  nameLabel_->setText(person ? person->displayName() : std::string());
}

void KRASuggestedPersonTableCellView::layoutSubviews() {
  KRFTableCellView::layoutSubviews();
  const plat::Rect content = contentView()->bounds();
  // The avatar's piece must be taken first, because the label gets whatever remains. With content
  // 76 points high the avatar's side is 76 - 2 * 10 = 56.
  auto splitter = KIPRectSplitter::splitterWithRect_splitDirection(content, kKIPSplitDirectionHorizontal);
  // A square avatar as high as the row less the padding.
  avatarView_->setFrame(splitter->frameForLength_padding_align(
      content.size.height - 2 * kPadding, KIPPadding{kPadding, kPadding, kPadding, kPadding}, KIPAlignCenterLeft));
  nameLabel_->setFrame(splitter->frameForRemainderWithPadding(KIPPadding{0, kPadding, kPadding, kPadding}));
}
