/*
 * Builds a strip of entries, each a mark and a name, that measures itself and places the entries
 * in a row. Measuring and layout both take the widths from the entries' sizeThatFits and add the
 * same gap, so a change to one must be made in the other.
 */
#include "RellixApp/Source/People/KRACirclesListView.h"

#include <algorithm>

#include "Framework/Source/Resources/KRAResources.h"

namespace {
constexpr float kImageToNameGap = 2;
constexpr float kEntryGap = 5;
}  // namespace

std::shared_ptr<KRACirclesListEntryView> KRACirclesListEntryView::entryWithCircle(
    const std::shared_ptr<KRMKVexoCircle>& circle) {
  auto entry = make<KRACirclesListEntryView>(plat::Rect{});
  entry->setBackgroundColor(plat::Color{0, 0, 0, 0});
  entry->circleImageView_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(kCircleImageId));
  entry->circleImageView_->setContentMode(plat::ContentMode::ScaleAspectFit);
  entry->circleNameLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  entry->circleNameLabel_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  entry->circleNameLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraEntityCellSubtitle));
  entry->circleNameLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraEntityCellSubtitle));
  entry->addSubview(entry->circleImageView_);
  entry->addSubview(entry->circleNameLabel_);
  // Comes last because setCircle writes into the label made above.
  entry->setCircle(circle);
  return entry;
}

void KRACirclesListEntryView::setCircle(const std::shared_ptr<KRMKVexoCircle>& circle) {
  circle_ = circle;
  circleNameLabel_->setText(circle ? circle->displayName() : std::string());
  setNeedsLayout();
}

// A name 40 wide and 14 high gives 14 + 2 + 40 = 56 by 14.
plat::Size KRACirclesListEntryView::sizeThatFits(plat::Size size) const {
  const plat::Size name = circleNameLabel_->sizeThatFits(size);
  // The mark is as high as the name, square.
  return {name.height + kImageToNameGap + name.width, name.height};
}

void KRACirclesListEntryView::layoutSubviews() {
  const plat::Rect b = bounds();
  const float side = b.size.height;
  circleImageView_->setFrame(plat::RectMake(0, 0, side, side));
  // At 56 by 14 the name starts at 16 and gets its 40. The max keeps the width from going negative
  // in an empty frame, where it would be -2.
  circleNameLabel_->setFrame(plat::RectMake(side + kImageToNameGap, 0, std::max(0.f, b.size.width - side - kImageToNameGap), side));
}

std::shared_ptr<KRACirclesListView> KRACirclesListView::listView() {
  auto list = make<KRACirclesListView>(plat::Rect{});
  list->setBackgroundColor(plat::Color{0, 0, 0, 0});
  // layoutSubviews does not stop at the right edge, so clipping does the cutting.
  list->setClipsToBounds(true);
  // Shown only: a tap on it is a tap on its row.
  list->setUserInteractionEnabled(false);
  return list;
}

void KRACirclesListView::setCircles(const std::vector<std::shared_ptr<KRMKVexoCircle>>& circles) {
  // Compares pointers in order, so the same circles in another order rebuild the entries.
  if (circles == circles_) return;
  // Clearing the vector alone would leave the old entries in the view tree.
  for (const auto& entry : entryViews_) entry->removeFromSuperview();
  entryViews_.clear();
  circles_ = circles;
  for (const auto& circle : circles_) {
    auto entry = KRACirclesListEntryView::entryWithCircle(circle);
    addSubview(entry);
    entryViews_.push_back(entry);
  }
  ++rebuildCount_;
  setNeedsLayout();
}

// Entries 56 and 40 wide give 56 + 5 + 40 = 101; no entries give 0 by 0. The width is not limited
// to the size passed in.
plat::Size KRACirclesListView::sizeThatFits(plat::Size size) const {
  plat::Size fit{0, 0};
  for (size_t i = 0; i < entryViews_.size(); ++i) {
    const plat::Size entry = entryViews_[i]->sizeThatFits(size);
    fit.width += entry.width + (i ? kEntryGap : 0);
    fit.height = std::max(fit.height, entry.height);
  }
  return fit;
}

void KRACirclesListView::layoutSubviews() {
  const plat::Rect b = bounds();
  float x = 0;
  for (const auto& entry : entryViews_) {
    const plat::Size fit = entry->sizeThatFits(b.size);
    entry->setFrame(plat::RectMake(x, 0, fit.width, b.size.height));
    // For those two entries x is 0, then 61.
    x += fit.width + kEntryGap;
  }
}
