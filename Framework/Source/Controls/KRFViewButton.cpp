/*
 * Stacks a background image, an arbitrary content view and a spinner, in that order from back to
 * front. The enabled, selected, highlighted and in-progress setters all end in
 * didUpdateControlState, which brings the image, the content's visibility and the spinner up to
 * date together. Touches take a separate path, from the control event through a named handler to
 * the action closure.
 */
#include "Framework/Source/Controls/KRFViewButton.h"

#include "Common/Source/KRCImageUtilities.h"

std::shared_ptr<KRFViewButton> KRFViewButton::initWithFrame(plat::Rect frame) {
  auto b = plat::View::make<KRFViewButton>(frame);
  b->configureViewButton();
  return b;
}

// State bits can be combined, so the order decides: disabled with highlighted gives 2, and
// selected with highlighted gives 3.
int KRFViewButton::imageIndexForState(uint32_t state) {
  if (state & plat::kControlStateDisabled) return 2;
  if (state & plat::kControlStateSelected) return 3;
  if (state & plat::kControlStateHighlighted) return 1;
  return 0;
}

void KRFViewButton::configureViewButton() {
  contentEdgeInsets_ = {};
  backgroundImages_ = {};
  // Slot 0 starts as a transparent image because it is also the fallback for the slots that have
  // none.
  backgroundImages_[0] = KRCImageUtilities::imageWithColor(plat::Color{0, 0, 0, 0});
  backgroundImageView_ = plat::ImageView::imageViewWithImage(backgroundImages_[0]);
  addSubview(backgroundImageView_);
  // The name here has to match the one given to addTarget below, or the touch would not find the
  // handler.
  setActionHandler("didTouchUpInside", [this](const std::shared_ptr<plat::Responder>&) { didTouchUpInside(); });
  addTarget_action_forControlEvents(self<plat::Responder>(), "didTouchUpInside",
                                    plat::kControlEventTouchUpInside);
  activityIndicator_ = plat::ActivityIndicatorView::activityIndicatorViewWithStyle(plat::ActivityIndicatorViewStyle::Gray);
  activityIndicator_->sizeToFit();
  addSubview(activityIndicator_);
}

void KRFViewButton::setButtonView(const std::shared_ptr<plat::View>& view) {
  if (view == buttonView_) return;
  if (buttonView_) buttonView_->removeFromSuperview();
  buttonView_ = view;
  // Null leaves the button without content; the old view is already gone by now.
  if (!view) return;
  // Otherwise the content could take the touches meant for the button.
  view->setUserInteractionEnabled(false);
  // Just above the background, which keeps it below the spinner.
  insertSubview_aboveSubview(view, backgroundImageView_);
  setNeedsLayout();
}

std::shared_ptr<plat::Image> KRFViewButton::backgroundImageForState(uint32_t state) const {
  const auto& image = backgroundImages_[imageIndexForState(state)];
  return image ? image : backgroundImages_[0];
}

void KRFViewButton::setBackgroundImage_forState(const std::shared_ptr<plat::Image>& image, uint32_t state) {
  backgroundImages_[imageIndexForState(state)] = image;
  if (state == this->state()) backgroundImageView_->setImage(backgroundImageForState(state));
}

void KRFViewButton::didTouchUpInside() {
  if (actionBlock_) actionBlock_(*this);
}

void KRFViewButton::setEnabled(bool enabled) {
  // The base setter goes first, since the refresh reads the new state back through state().
  plat::Control::setEnabled(enabled);
  didUpdateControlState();
}
void KRFViewButton::setSelected(bool selected) {
  plat::Control::setSelected(selected);
  didUpdateControlState();
}
void KRFViewButton::setHighlighted(bool highlighted) {
  plat::Control::setHighlighted(highlighted);
  didUpdateControlState();
}

void KRFViewButton::setIsActionInProgress(bool inProgress) {
  if (inProgress == isActionInProgress_) return;
  isActionInProgress_ = inProgress;
  didUpdateControlState();
}

void KRFViewButton::didUpdateControlState() {
  if (!backgroundImageView_) return;  // still being made
  backgroundImageView_->setImage(backgroundImageForState(state()));
  if (buttonView_) buttonView_->setHidden(isActionInProgress_);
  if (isActionInProgress_)
    activityIndicator_->startAnimating();
  else
    activityIndicator_->stopAnimating();
}

void KRFViewButton::setContentEdgeInsets(plat::EdgeInsets insets) {
  contentEdgeInsets_ = insets;
  setNeedsLayout();
}

plat::Size KRFViewButton::sizeThatFits(plat::Size size) const {
  // Without content the background image gives the size, and the insets are not added.
  if (!buttonView_) return backgroundImageView_ ? backgroundImageView_->sizeThatFits(size) : plat::Size{};
  // Content of 80 by 20 with insets of 10 left and right and 5 top and bottom gives 100 by 30.
  const plat::Size s = buttonView_->sizeThatFits(size);
  return plat::Size{s.width + contentEdgeInsets_.left + contentEdgeInsets_.right,
                    s.height + contentEdgeInsets_.top + contentEdgeInsets_.bottom};
}

void KRFViewButton::layoutSubviews() {
  const plat::Rect b = bounds();
  backgroundImageView_->setFrame(b);
  if (buttonView_) buttonView_->setFrame(plat::insetRect(b, contentEdgeInsets_));
  // Centred in the full bounds, not in the inset area, so uneven insets do not shift the spinner.
  activityIndicator_->setCenter(plat::Point{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
  plat::Control::layoutSubviews();
}
