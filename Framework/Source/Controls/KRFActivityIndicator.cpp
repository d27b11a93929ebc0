/*
 * Stacks the circle image and the flipping indicator as two subviews of equal size and leaves the
 * motion to the indicator. The insets count only in the view's size; layout puts both subviews at
 * the middle of the bounds. Leaving the superview asks the indicator to stop.
 */
#include "Framework/Source/Controls/KRFActivityIndicator.h"

namespace {
std::shared_ptr<plat::Image>& circleImage() {
  static std::shared_ptr<plat::Image> image;
  return image;
}
}  // namespace

void KRFActivityIndicator::setGreenCircleImage(std::shared_ptr<plat::Image> image) { circleImage() = std::move(image); }
std::shared_ptr<plat::Image> KRFActivityIndicator::greenCircleImage() { return circleImage(); }

std::shared_ptr<KRFActivityIndicator> KRFActivityIndicator::initWithIndicatorSize_contentEdgeInsets(
    float size, plat::EdgeInsets insets) {
  // A size of 20 with insets of 5 on each side gives a 30 x 30 view.
  auto v = make<KRFActivityIndicator>(
      plat::RectMake(0, 0, size + insets.left + insets.right, size + insets.top + insets.bottom));
  v->contentEdgeInsets_ = insets;
  v->setAutoresizesSubviews(false);
  // The class-wide image is read here once, so setting another later leaves existing indicators as
  // they are.
  v->greenCircleImageView_ = plat::ImageView::imageViewWithImage(circleImage());
  v->greenCircleImageView_->setFrame(plat::RectMake(0, 0, size, size));
  v->addSubview(v->greenCircleImageView_);
  v->loadingIndicator_ = KIPLoadingIndicator::initWithFrame_withDelegate(plat::RectMake(0, 0, size, size), nullptr);
  v->addSubview(v->loadingIndicator_);
  return v;
}

// The offered size is ignored: the answer is the indicator's own size plus the insets.
plat::Size KRFActivityIndicator::sizeThatFits(plat::Size) const {
  const plat::Size s = loadingIndicator_->bounds().size;
  return plat::Size{s.width + contentEdgeInsets_.left + contentEdgeInsets_.right,
                    s.height + contentEdgeInsets_.top + contentEdgeInsets_.bottom};
}

void KRFActivityIndicator::layoutSubviews() {
  const plat::Rect b = bounds();
  const plat::Point middle{b.minX() + b.size.width / 2, b.minY() + b.size.height / 2};
  greenCircleImageView_->setCenter(middle);
  loadingIndicator_->setCenter(middle);
  plat::View::layoutSubviews();
}

void KRFActivityIndicator::willMoveToSuperview(const std::shared_ptr<plat::View>& superview) {
  // A null superview means removal. Moving straight to another parent does not stop the animation.
  if (!superview) stopAnimating();
  plat::View::willMoveToSuperview(superview);
}
