/*
 * Does the arithmetic of a carousel counted from its right end, and builds the avatar cell shown
 * in it. Offsets and rows share one scale: the last row rests at contentWidth - boundsWidth, and
 * each row before it one step further left. Snapping, reading the selected row from an offset and
 * turning a row back into an offset all work on that scale, so a change to the step has to hold
 * for all three.
 */
#include "RellixApp/Source/Conversations/KRAConversationInvitationParticipantsListLayout.h"

#include <cmath>

#include "Platform/UI/GestureRecognizer.h"

plat::Size KRAConversationInvitationParticipantsListLayout::itemSizeSelected(bool selected) const {
  const float side = selected ? H_ : kSmallAvatarScale * H_;
  return plat::Size{side, side};
}

plat::Point KRAConversationInvitationParticipantsListLayout::targetContentOffsetForProposedContentOffset(
    plat::Point proposed, float contentWidth, float boundsWidth) const {
  const auto wholeStep = static_cast<int64_t>(step());
  // A carousel not laid out yet has no step to snap to.
  if (wholeStep <= 0) return proposed;
  const int64_t half = wholeStep / 2;
  // Adding half a step before the remainder and taking it off afterwards rounds to the nearest
  // position. With a step of 60, content 1000, bounds 400 and a proposed x of 500, d is 130, the
  // remainder is 10 and the result is 500 - 30 + 10 = 480, two steps left of the end at 600.
  const double d = contentWidth - boundsWidth - proposed.x + static_cast<double>(half);
  const auto distance = d > 0 ? static_cast<uint64_t>(d) : 0u;
  return plat::Point{proposed.x - static_cast<float>(half) + static_cast<float>(distance % static_cast<uint64_t>(wholeStep)),
                     proposed.y};
}

std::optional<size_t> KRAConversationInvitationParticipantsListLayout::selectedIndexForContentOffset(
    float offsetX, float contentWidth, float boundsWidth, size_t count) const {
  const float s = step();
  if (s <= 0 || count == 0) return std::nullopt;
  // The added half step rounds to the nearest avatar: in the same example with five avatars,
  // floor(130 / 60) = 2 steps from the end gives index 4 - 2 = 2. An offset more than half a step
  // past the end gives -1 steps and an index equal to count, which the range check turns into no
  // selection.
  const double fromEnd = std::floor((contentWidth - boundsWidth - offsetX + s / 2) / s);
  const double index = static_cast<double>(count) - 1 - fromEnd;
  if (index < 0 || index >= static_cast<double>(count)) return std::nullopt;
  return static_cast<size_t>(index);
}

float KRAConversationInvitationParticipantsListLayout::contentOffsetXForRow(size_t row, size_t count, float contentWidth,
                                                                           float boundsWidth) const {
  // row must be below count, because the subtraction is unsigned and would wrap to a huge number.
  return contentWidth - boundsWidth - static_cast<float>(count - row - 1) * (S_ + kSmallAvatarScale * H_);
}

std::shared_ptr<plat::CollectionViewCell> KRAConversationInvitationAvatarViewCell::initWithReuseIdentifier(
    const std::string& reuseIdentifier) {
  auto cell = make<KRAConversationInvitationAvatarViewCell>(plat::Rect{});
  cell->configure(reuseIdentifier);
  cell->avatarView_ = KRFAvatarView::avatarViewWithFrame(plat::Rect{});
  cell->avatarView_->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
  cell->contentView()->addSubview(cell->avatarView_);
  auto tap = plat::TapGestureRecognizer::tapGestureRecognizer();
  tap->setCancelsTouchesInView(false);
  // Held weakly so that the tap handler, which hangs on the cell's own avatar view, does not keep
  // the cell alive.
  std::weak_ptr<KRAConversationInvitationAvatarViewCell> weak =
      std::static_pointer_cast<KRAConversationInvitationAvatarViewCell>(cell->shared_from_this());
  tap->addTarget_action([weak](plat::GestureRecognizer&) {
    if (auto self = weak.lock()) self->didTapAvatar();
  });
  cell->avatarView_->addGestureRecognizer(tap);
  return cell;
}

void KRAConversationInvitationAvatarViewCell::didTapAvatar() {
  if (!isSelected()) return;
  auto d = delegate();
  if (d && avatarView_->person()) d->conversationInvitationAvatarViewCell_didSelectViewProfileForPerson(*this, avatarView_->person());
}

void KRAConversationInvitationAvatarViewCell::layoutSubviews() {
  plat::CollectionViewCell::layoutSubviews();
  avatarView_->setFrame(contentView()->bounds());
}
