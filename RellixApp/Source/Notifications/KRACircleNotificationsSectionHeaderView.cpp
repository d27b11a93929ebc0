#include "RellixApp/Source/Notifications/KRACircleNotificationsSectionHeaderView.h"

#include <algorithm>
#include <cmath>

#include "Framework/Source/Resources/KRAResources.h"

namespace {
constexpr float kMinimumHeight = 20;
}  // namespace

std::shared_ptr<KRACircleNotificationsSectionHeaderView> KRACircleNotificationsSectionHeaderView::init() {
  auto header = make<KRACircleNotificationsSectionHeaderView>(plat::RectMake(0, 0, 320, kMinimumHeight));
  header->setBackgroundColor(KRAColorForRole(KRAColorRole::kraSectionTitleHeaderBackground));
  header->label_ = plat::Label::labelWithFrame(plat::Rect{});
  header->label_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  header->label_->setTextColor(KRAColorForRole(KRAColorRole::kraSectionTitleHeaderText));
  header->label_->setFont(KRAFonts::fontForRole(KRAFontRole::kraSectionTitleHeaderText));
  header->addSubview(header->label_);
  return header;
}

float KRACircleNotificationsSectionHeaderView::fittedHeight() {
  // Measured once, on a header titled with one blank.
  static const float height = [] {
    auto header = init();
    header->updateTitle(" ");
    return std::max(kMinimumHeight, header->sizeThatFits(plat::Size{320, 1000}).height);
  }();
  return height;
}

void KRACircleNotificationsSectionHeaderView::updateTitle(const std::string& title) {
  label_->setText(title);
  setNeedsLayout();
}

void KRACircleNotificationsSectionHeaderView::setWidthInset(float inset) {
  if (inset == widthInset_) return;
  widthInset_ = inset;
  setNeedsLayout();
}

plat::Size KRACircleNotificationsSectionHeaderView::sizeThatFits(plat::Size size) const {
  const plat::Size fits = label_->sizeThatFits(plat::Size{std::max(0.0f, size.width - widthInset_), size.height});
  return plat::Size{size.width, std::ceil(fits.height)};
}

void KRACircleNotificationsSectionHeaderView::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect b = bounds();
  const float width = std::max(0.0f, b.size.width - widthInset_);
  const float height = std::min(b.size.height, std::ceil(label_->sizeThatFits(plat::Size{width, b.size.height}).height));
  label_->setFrame(plat::RectMake(widthInset_, std::round((b.size.height - height) / 2), width, height));
}
