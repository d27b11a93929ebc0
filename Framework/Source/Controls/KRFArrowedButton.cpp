/*
 * Assembles the button's content once, in the factory: labels and arrow go into a directional
 * layout in display order, and the layout becomes the button's view. The arrow image is shared by
 * the class and read at creation, so it has to be set before the buttons are made.
 */
#include "Framework/Source/Controls/KRFArrowedButton.h"

namespace {
std::shared_ptr<plat::Image>& downArrow() {
  static std::shared_ptr<plat::Image> image;
  return image;
}

// The label starts with an empty frame and gets its size from the layout's fit mode.
std::shared_ptr<plat::Label> clearLabel(const std::string& text) {
  auto label = plat::Label::labelWithFrame(plat::Rect{});
  label->setBackgroundColor(plat::Color{0, 0, 0, 0});
  label->setText(text);
  return label;
}
}  // namespace

void KRFArrowedButton::setDownArrowImage(std::shared_ptr<plat::Image> image) { downArrow() = std::move(image); }

std::shared_ptr<KRFArrowedButton> KRFArrowedButton::initWithTitle_subTitle_arrowDirection(const std::string& title,
                                                                                         const std::string& subTitle,
                                                                                         KRFLayoutDirection direction) {
  auto b = plat::View::make<KRFArrowedButton>(plat::Rect{});
  b->configureViewButton();
  b->arrowDirection_ = direction;
  auto layout = KRFDirectionalLayout::layoutWithFrame(plat::Rect{});
  layout->setLayoutDirection(direction);
  layout->setSubViewSizingMode(KRFSubviewSizingModeFit);
  layout->setSubViewAlignment(KRFLayoutDirection{KRFLayoutAlignmentCenter, KRFLayoutAlignmentCenter});
  layout->setGap(KRFLayoutGap{0, 0});
  b->labelView_ = clearLabel(title);
  layout->addSubview(b->labelView_);
  // With no subtitle subLabelView_ stays null, so callers of subLabelView() must check it.
  if (!subTitle.empty()) {
    b->subLabelView_ = clearLabel(subTitle);
    layout->addSubview(b->subLabelView_);
  }
  b->arrowView_ = plat::ImageView::imageViewWithImage(downArrow());
  layout->addSubview(b->arrowView_);
  // Sized once all its subviews are in, and before the button takes it and fits itself in turn.
  layout->sizeToFit();
  b->setButtonView(layout);
  b->sizeToFit();
  return b;
}
