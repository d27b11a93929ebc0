/*
 * Keeps a horizontally scrolling row of tiles, participants first and invitees after them, and an
 * arrow under the selected tile. Two lists pair each entity with a weak pointer to its view, so
 * they find tiles without keeping them alive. Adding, removing, selecting and a video's new aspect
 * ratio only ask for a layout; layoutSubviews then sizes the row, sets the scroll position and
 * places the arrow, in that order.
 */
#include "RellixApp/Source/Calls/KRATavloParticipantsStripView.h"

#include <algorithm>

#include "Framework/Source/Resources/KRAResources.h"

namespace {

// Returns null for an empty key, for an entity without an entry and for a view that no longer
// exists, so callers need a single null check.
template <class Entries, class Key>
std::shared_ptr<plat::View> findView(const Entries& entries, const Key& key) {
  if (!key) return nullptr;
  for (const auto& [entity, view] : entries)
    if (entity == key) return view.lock();
  return nullptr;
}

}  // namespace

// With interaction off, the avatar takes no touches of its own.
std::shared_ptr<KRATavloAvatarView> KRATavloAvatarView::avatarViewWithFrame(plat::Rect frame) {
  auto view = make<KRATavloAvatarView>(frame);
  view->setUserInteractionEnabled(false);
  view->setOpaque(false);
  return view;
}

std::shared_ptr<KRATavloParticipantsStripView> KRATavloParticipantsStripView::initWithFrame(plat::Rect frame) {
  auto view = make<KRATavloParticipantsStripView>(frame);
  view->configureScrollView();
  // layoutSubviews sets the frames of the row and the arrow itself, so automatic resizing would
  // only interfere.
  view->setAutoresizesSubviews(false);
  view->setScrollsToTop(false);
  view->setShowsHorizontalScrollIndicator(false);
  view->participantViewLayout_ = KRFHorizontalLayout::layoutWithFrame(view->bounds());
  // Tiles in a row from the right edge leftwards, each at its own size.
  view->participantViewLayout_->setLayoutHorizontalDirection(KRFLayoutDirectionBackward);
  view->participantViewLayout_->setSubviewSizingMode(KRFSubviewSizingModeFit);
  view->participantViewLayout_->setHorizontalGap(kTileGap);
  view->addSubview(view->participantViewLayout_);
  view->arrowView_ =
      KRFArrowView::initWithArrowDirection(KRFLayoutDirection{KRFLayoutDirectionBackward, KRFLayoutDirectionNone});
  // Stays hidden until a layout finds a view for the selected entity.
  view->arrowView_->setHidden(true);
  view->addSubview(view->arrowView_);
  return view;
}

std::shared_ptr<plat::View> KRATavloParticipantsStripView::viewForParticipant(
    const std::shared_ptr<KRMTavloParticipant>& participant) const {
  return findView(participantViews_, participant);
}

std::shared_ptr<plat::View> KRATavloParticipantsStripView::viewForInvitedEntity(const KRMEntityRef& entity) const {
  return findView(invitedEntityViews_, entity);
}

void KRATavloParticipantsStripView::addView_forParticipant(const std::shared_ptr<plat::View>& view,
                                                           const std::shared_ptr<KRMTavloParticipant>& participant) {
  if (!view || !participant) return;
  // Participant tiles stay ahead of (to the right of) the invitees' views.
  const size_t index = participantViews_.size();
  // The index was read before this entry is added, so it points just past the existing
  // participants. With two participants and one invitee it is 2, and the new tile goes between
  // them. This holds only while the list has one entry per participant tile in the row.
  participantViews_.emplace_back(participant, view);
  participantViewLayout_->insertSubview_atIndex(view, index);
  // Only video tiles can be highlighted and report their aspect ratio; other views skip this. The
  // highlight is set here as well because the participant may have been pinned before the tile
  // came.
  if (auto video = std::dynamic_pointer_cast<KRFVideoView>(view)) {
    video->addObserver(self<KRATavloParticipantsStripView>());
    video->setHighlightWidth(kHighlightWidth);
    video->setHighlightColor(KRAColorForRole(KRAColorRole::kraTavloLockedParticipantHighlight));
    video->setHasHighlight(participant == lockedParticipant_);
  }
  setNeedsLayout();
}

void KRATavloParticipantsStripView::removeViewForParticipant(const std::shared_ptr<KRMTavloParticipant>& participant) {
  auto it = std::find_if(participantViews_.begin(), participantViews_.end(),
                         [&](const auto& entry) { return entry.first == participant; });
  if (it == participantViews_.end()) return;
  if (auto view = it->second.lock()) {
    if (auto video = std::dynamic_pointer_cast<KRFVideoView>(view))
      video->removeObserver(self<KRATavloParticipantsStripView>());
    view->removeFromSuperview();
  }
  // The entry goes even when its view is already gone, since the list's size serves as the
  // insertion index for the next participant.
  participantViews_.erase(it);
  setNeedsLayout();
}

// Invitees are appended, which puts them at the left end of the row, after all participants.
void KRATavloParticipantsStripView::addView_forInvitedEntity(const std::shared_ptr<plat::View>& view,
                                                             const KRMEntityRef& entity) {
  if (!view || !entity) return;
  invitedEntityViews_.emplace_back(entity, view);
  participantViewLayout_->addSubview(view);
  setNeedsLayout();
}

void KRATavloParticipantsStripView::removeViewForInvitedEntity(const KRMEntityRef& entity) {
  auto it = std::find_if(invitedEntityViews_.begin(), invitedEntityViews_.end(),
                         [&](const auto& entry) { return entry.first == entity; });
  if (it == invitedEntityViews_.end()) return;
  // No observer to take off here: addView_forInvitedEntity registers none.
  if (auto view = it->second.lock()) view->removeFromSuperview();
  invitedEntityViews_.erase(it);
  setNeedsLayout();
}

void KRATavloParticipantsStripView::setSelectedEntity(const KRATavloEntity& entity) {
  if (entity == selectedEntity_) return;
  selectedEntity_ = entity;
  setNeedsLayout();
}

// The old tile is looked up before the field changes, as the lookup needs the old value. Either
// tile may be missing or not a video; then there is nothing to switch.
void KRATavloParticipantsStripView::setLockedParticipant(const std::shared_ptr<KRMTavloParticipant>& participant) {
  if (participant == lockedParticipant_) return;
  if (auto old = std::dynamic_pointer_cast<KRFVideoView>(viewForParticipant(lockedParticipant_)))
    old->setHasHighlight(false);
  lockedParticipant_ = participant;
  if (auto now = std::dynamic_pointer_cast<KRFVideoView>(viewForParticipant(lockedParticipant_)))
    now->setHasHighlight(true);
}

// Tiles have their own sizes, so a changed ratio can alter one tile's width and shift those to its
// left, and the arrow with them.
void KRATavloParticipantsStripView::videoViewDidChangeContentAspectRatio(KRFVideoView&) { setNeedsLayout(); }

void KRATavloParticipantsStripView::layoutSubviews() {
  plat::ScrollView::layoutSubviews();
  const plat::Rect b = bounds();
  const float width = b.size.width;
  // Room stays free under the tiles for the arrow.
  const float tileHeight = std::max(0.0f, b.size.height - kArrowRoom);
  const float fitting = participantViewLayout_->sizeThatFits(plat::Size{width, tileHeight}).width;
  const float content = fitting + kRightMargin;
  // Never narrower than the strip, so a short row can be pushed to the right edge within the
  // content.
  setContentSize(plat::Size{std::max(width, content), tileHeight});
  float x = 0;
  if (width > content) {
    // With a width of 400 and a content of 300 the row starts at 100 and ends kRightMargin short
    // of the right edge.
    x = width - content;
    // A row that fits has nowhere to scroll: an offset left from a
    // narrower frame would hide it.
    if (contentOffset().x != 0) setContentOffset(plat::Point{0, contentOffset().y});
  } else if (isLockedToRight_) {
    // Shows the right end of a row that is too wide: content 500 in a width of 320 gives an offset
    // of 180. When not locked, the user's scroll position is left alone.
    setContentOffset(plat::Point{content - width, contentOffset().y});
  }
  participantViewLayout_->setFrame(plat::Rect{{x, 0}, {fitting, tileHeight}});
  // The row is laid out now, not in a later pass, because the arrow's place below is computed from
  // the final tile positions.
  participantViewLayout_->layoutSubviews();

  // Hidden first, so that the early return for no selection, or one without a view, leaves no
  // arrow behind.
  arrowView_->setHidden(true);
  std::shared_ptr<plat::View> selected = selectedEntity_.participant
                                             ? viewForParticipant(selectedEntity_.participant)
                                             : viewForInvitedEntity(selectedEntity_.invitedEntity);
  if (!selected) return;
  // The tile's bounds are in its own coordinates; the conversion brings the middle of its bottom
  // edge into the strip's, where the arrow lives.
  const plat::Rect frame = selected->bounds();
  const plat::Point bottomMiddle =
      selected->convertPoint_toView(plat::Point{frame.origin.x + frame.size.width / 2, frame.maxY()},
                                    self<plat::View>());
  const plat::Size arrow = arrowView_->sizeThatFits(plat::Size{width, b.size.height});
  // Centred under the tile and flush with the strip's bottom: a middle at 150 and an arrow 20 wide
  // give a left edge of 140.
  arrowView_->setFrame(plat::Rect{{bottomMiddle.x - arrow.width / 2, bounds().maxY() - arrow.height}, arrow});
  arrowView_->setHidden(false);
}
