/*
 * Measures and lays out a header that holds a single label. Measuring and layout both take the
 * inset off the width before asking the label for its height, so the two must change together. A
 * new title or inset only marks the layout as due; the frame is worked out in the layout pass.
 */
#include "RellixApp/Source/Conversations/KRASectionTitleHeaderView.h"

#include <algorithm>
#include <cmath>

#include "Framework/Source/Resources/KRAResources.h"

std::shared_ptr<KRASectionTitleHeaderView> KRASectionTitleHeaderView::initWithReuseIdentifier(
    const std::string& reuseIdentifier) {
  auto header = make<KRASectionTitleHeaderView>(plat::RectMake(0, 0, 320, 20));
  header->reuseIdentifier_ = reuseIdentifier;
  header->setBackgroundColor(KRAColorForRole(KRAColorRole::kraSectionTitleHeaderBackground));
  header->label_ = plat::Label::labelWithFrame(plat::RectMake(0, 0, 0, 0));
  header->label_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  header->label_->setTextColor(KRAColorForRole(KRAColorRole::kraSectionTitleHeaderText));
  header->label_->setFont(KRAFonts::fontForRole(KRAFontRole::kraSectionTitleHeaderText));
  header->addSubview(header->label_);
  return header;
}

float KRASectionTitleHeaderView::fittedHeight() {
  // Measured once, on a header titled with one blank.
  static const float height = [] {
    auto header = initWithReuseIdentifier(kReuseIdentifier);
    header->updateTitle(" ");
    return std::max(20.0f, header->sizeThatFits(plat::Size{320, 1000}).height);
  }();
  return height;
}

void KRASectionTitleHeaderView::updateTitle(const std::string& title) {
  label_->setText(title);
  setNeedsLayout();
}

void KRASectionTitleHeaderView::setWidthInset(float inset) {
  if (inset == widthInset_) return;
  widthInset_ = inset;
  setNeedsLayout();
}

// The given width comes back whole, and only the height is the label's, rounded up to a full
// point. At 320 wide with an inset of 5, the label is measured at 315.
plat::Size KRASectionTitleHeaderView::sizeThatFits(plat::Size size) const {
  const plat::Size fits = label_->sizeThatFits(plat::Size{std::max(0.0f, size.width - widthInset_), size.height});
  return plat::Size{size.width, std::ceil(fits.height)};
}

void KRASectionTitleHeaderView::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect b = bounds();
  const float width = std::max(0.0f, b.size.width - widthInset_);
  // Capped at the header's own height so that the top offset cannot go negative. A 17 point label
  // in a 20 point header leaves 3, and half of that rounds to a top of 2.
  const float height = std::min(b.size.height, std::ceil(label_->sizeThatFits(plat::Size{width, b.size.height}).height));
  // Leading inset, centred vertically.
  label_->setFrame(plat::RectMake(widthInset_, std::round((b.size.height - height) / 2), width, height));
}
