/*
 * Lays out a row of person avatars and, when the width falls short, swaps those that do not fit
 * for a "+N" count. Setting the persons only stores them and asks for layout; the layout pass
 * works out how many avatars fit, creates views up to that number and hides the surplus. Views are
 * made in person order, so the view at index i shows person i. The last functions serve a separate
 * view that keeps a list of observers and shares no state with the strip.
 */
#include "Framework/Source/Photos/KRFAvatarHorizontalFilmstrip.h"

#include <algorithm>
#include <string>

#include "Platform/Text/TextFrame.h"

namespace {

std::shared_ptr<plat::Image>& classOverflowImage() {
  static std::shared_ptr<plat::Image> image;
  return image;
}

std::string badgeText(uint32_t count) { return "+" + std::to_string(count); }

}  // namespace

// Reaches only strips made afterwards: filmstripWithFrame reads the image once, and a strip made
// while it is null has a count but no image view.
void KRFAvatarHorizontalFilmstrip::setOverflowPersonImage(std::shared_ptr<plat::Image> image) {
  classOverflowImage() = std::move(image);
}

std::shared_ptr<KRFAvatarHorizontalFilmstrip> KRFAvatarHorizontalFilmstrip::filmstripWithFrame(plat::Rect frame) {
  auto strip = make<KRFAvatarHorizontalFilmstrip>(frame);
  strip->configure();
  if (auto image = classOverflowImage()) {
    strip->overflowPersonImageView_ = plat::ImageView::imageViewWithImage(image);
    strip->addSubview(strip->overflowPersonImageView_);
  }
  strip->overflowPersonCountLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  strip->overflowPersonCountLabel_->setBackgroundColor(std::nullopt);
  strip->addSubview(strip->overflowPersonCountLabel_);
  // The subviews were just added in the order the backward direction needs, image below count, so
  // the base setter is enough and nothing has to be reordered.
  strip->KRFHorizontalLayout::setLayoutHorizontalDirection(KRFLayoutDirectionBackward);
  return strip;
}

void KRFAvatarHorizontalFilmstrip::setPersons_withAvatarType(std::vector<std::shared_ptr<KRMPerson>> persons,
                                                              int32_t avatarType) {
  // Must go before the list is replaced: pushAvatarView picks its person by the number of views,
  // so leftover views would keep old persons and shift the start.
  removeAllAvatarViews();
  persons_ = std::move(persons);
  avatarType_ = avatarType;
  setNeedsLayout();
}

void KRFAvatarHorizontalFilmstrip::setAvatarsAlpha(float alpha) {
  if (alpha == avatarsAlpha_) return;
  avatarsAlpha_ = alpha;
  for (const auto& view : avatarViews_) view->setAlpha(alpha);
}

void KRFAvatarHorizontalFilmstrip::setLayoutHorizontalDirection(uint16_t direction) {
  if (direction == layoutHorizontalDirection()) return;
  KRFHorizontalLayout::setLayoutHorizontalDirection(direction);
  if (!overflowPersonImageView_) return;
  // The image stays the badge's outer end.
  if (direction == KRFLayoutDirectionForward) {
    insertSubview_belowSubview(overflowPersonCountLabel_, overflowPersonImageView_);
  } else if (direction == KRFLayoutDirectionBackward) {
    insertSubview_belowSubview(overflowPersonImageView_, overflowPersonCountLabel_);
  }
}

float KRFAvatarHorizontalFilmstrip::avatarSide(float height) const {
  const KRFEdgeInsets e = contentEdgeInsets();
  return std::max(0.0f, height - (e.top + e.bottom));
}

// The width that shows everybody; the width passed in is ignored. With no insets, height 40, gap 4
// and 3 persons it is 3 * 40 + 2 * 4 = 128. Without the test for n, an empty strip would lose one
// gap.
plat::Size KRFAvatarHorizontalFilmstrip::sizeThatFits(plat::Size size) const {
  const KRFEdgeInsets e = contentEdgeInsets();
  const auto n = static_cast<float>(persons_.size());
  float width = e.left + e.right;
  if (n > 0) width += n * avatarSide(size.height) + (n - 1) * horizontalGap();
  return plat::Size{width, size.height};
}

float KRFAvatarHorizontalFilmstrip::badgeLabelWidth(uint32_t hidden) const {
  plat::TextDefaults defaults;
  defaults.font = overflowPersonCountLabel_->font();
  return plat::measureText(plat::AttributedString(badgeText(hidden)), 0, {}, defaults).width;
}

// The least width worth laying out: all avatars, or a badge that counts everybody, whichever is
// narrower.
float KRFAvatarHorizontalFilmstrip::minimumWidthForHeight(float height) const {
  const KRFEdgeInsets e = contentEdgeInsets();
  if (persons_.empty()) return e.left + e.right;
  float badgeOnly = e.left + e.right + badgeLabelWidth(static_cast<uint32_t>(persons_.size()));
  if (overflowPersonImageView_) badgeOnly += horizontalGap() + overflowPersonImageView_->frame().size.width;
  return std::min(sizeThatFits(plat::Size{0, height}).width, badgeOnly);
}

void KRFAvatarHorizontalFilmstrip::pushAvatarView() {
  // Guards the index into the persons below; the call does nothing once each person has a view.
  if (avatarViews_.size() >= persons_.size()) return;
  auto view = KRFAvatarView::avatarViewWithFrame(plat::Rect{});
  view->setAvatarStyle(KRFAvatarStyleRounded);
  view->setPerson_withAvatarType(persons_[avatarViews_.size()], avatarType_);
  // Has to follow the person: setting it runs updatePresence, which puts alpha back to 1 while
  // presence is not shown.
  view->setAlpha(avatarsAlpha_);
  // Pushing forward puts each avatar just below the count, so the order becomes 0, 1, 2, count,
  // image; pushing backward appends, giving image, count, 0, 1, 2.
  if (layoutHorizontalDirection() == KRFLayoutDirectionForward) {
    insertSubview_belowSubview(view, overflowPersonCountLabel_);
  } else {
    addSubview(view);
  }
  avatarViews_.push_back(view);
}

void KRFAvatarHorizontalFilmstrip::removeAllAvatarViews() {
  for (const auto& view : avatarViews_) view->removeFromSuperview();
  avatarViews_.clear();
}

size_t KRFAvatarHorizontalFilmstrip::visibleAvatarCount() const {
  size_t count = 0;
  for (const auto& view : avatarViews_) count += view->isHidden() ? 0 : 1;
  return count;
}

void KRFAvatarHorizontalFilmstrip::layoutSubviews() {
  if (overflowPersonImageView_) overflowPersonImageView_->setHidden(true);
  overflowPersonCountLabel_->setHidden(true);
  if (persons_.empty()) {
    KRFHorizontalLayout::layoutSubviews();
    return;
  }
  const plat::Rect b = bounds();
  // Not even the badge fits. The views are dropped, and a later layout with enough width makes
  // them again.
  if (b.size.width < minimumWidthForHeight(b.size.height)) {
    removeAllAvatarViews();
    return;
  }
  const KRFEdgeInsets e = contentEdgeInsets();
  const float a = std::max(0.0f, b.size.width - (e.left + e.right));
  const float s = avatarSide(b.size.height);
  const float g = horizontalGap();
  const size_t n = persons_.size();
  // The early return for no persons keeps n - 1 from wrapping around.
  float need = s * static_cast<float>(n) + g * static_cast<float>(n - 1);
  size_t k = n;
  if (a < need) {
    if (overflowPersonImageView_) overflowPersonImageView_->setHidden(false);
    overflowPersonCountLabel_->setHidden(false);
    const float o = overflowPersonImageView_ ? g + overflowPersonImageView_->frame().size.width : 0;
    float label = 0;
    // Gives up one avatar per turn until the rest and the badge fit. With 5 persons, side 40, gap
    // 4, no image, 160 available and a label 20 wide, need starts at 216. "+1" leaves 172 and
    // takes 196, too much; "+2" leaves 128 and takes 152, so k ends at 3. The text is set before k
    // drops, hence n - k + 1. At k == 1 the label already counts everybody, and the loop ends with
    // no avatars.
    do {
      overflowPersonCountLabel_->setText(badgeText(static_cast<uint32_t>(n - k + 1)));
      overflowPersonCountLabel_->sizeToFit();
      label = overflowPersonCountLabel_->frame().size.width;
      if (k == 1) {
        k = 0;
        break;
      }
      need -= s + g;
      --k;
    } while (o + need + g + label > a);
  }
  while (avatarViews_.size() < k) pushAvatarView();
  // Surplus views from a wider layout stay hidden for reuse.
  for (size_t i = 0; i < avatarViews_.size(); ++i) {
    avatarViews_[i]->setHidden(i >= k);
    if (i < k) avatarViews_[i]->setBounds(plat::RectMake(0, 0, s, s));
  }
  KRFHorizontalLayout::layoutSubviews();
}

void KRFObservableView::removeObserver(const std::shared_ptr<KRMObserver>& observer) {
  // Removes the first match only, so an observer added twice must be removed twice.
  for (auto it = observerList_.begin(); it != observerList_.end(); ++it) {
    if (it->lock() == observer) {
      observerList_.erase(it);
      return;
    }
  }
}

void KRFObservableView::dispatchToAllObservers(const std::function<void(const std::shared_ptr<KRMObserver>&)>& block) {
  // A copy: an observer may change the list while it is told.
  const auto observers = observerList_;
  // An observer added during the round waits for the next one; one removed during it is still told
  // if alive.
  for (const auto& weak : observers)
    if (auto observer = weak.lock()) block(observer);
}
