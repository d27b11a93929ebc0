/*
 * Keeps one arrow image for the whole class and gives it to each view when the view is created or
 * its direction changes.
 */
#include "Framework/Source/Controls/KRFArrowView.h"

namespace {

std::shared_ptr<plat::Image>& classArrowImage() {
  static std::shared_ptr<plat::Image> image;
  return image;
}

}  // namespace

void KRFArrowView::setImage_forArrowDirection(std::shared_ptr<plat::Image> image, KRFLayoutDirection) {
  classArrowImage() = std::move(image);
}

std::shared_ptr<plat::Image> KRFArrowView::arrowImage() { return classArrowImage(); }

std::shared_ptr<KRFArrowView> KRFArrowView::initWithArrowDirection(KRFLayoutDirection) {
  const auto& image = classArrowImage();
  plat::Rect frame;
  // Half the pixel size, in points: a 44 x 28 pixel image gives a 22 x 14 frame. With no image the
  // frame stays empty.
  if (image) frame.size = plat::Size{image->pixelWidth() / 2.0f, image->pixelHeight() / 2.0f};
  auto view = make<KRFArrowView>(frame);
  view->setUserInteractionEnabled(false);
  view->setOpaque(false);
  view->setImage(image);
  return view;
}

void KRFArrowView::setArrowDirection(KRFLayoutDirection direction) {
  if (direction == arrowDirection_) return;
  arrowDirection_ = direction;
  setImage(classArrowImage());
}
