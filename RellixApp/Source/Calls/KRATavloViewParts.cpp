/*
 * Builds two subview trees and places them by hand: a picture stretched over the whole view with
 * an image centred on it, and a text label with an optional spinner over a rounded dark plate. The
 * factories make the subviews once; after that only text, spinner state and frames change. The
 * status setters mark the view for layout, and layoutSubviews works out the frames from the
 * current bounds. Whether a spinner is shown is read from the indicator itself, so there is no
 * second flag to keep in step.
 */
#include "RellixApp/Source/Calls/KRATavloViewParts.h"

#include <algorithm>

#include "Framework/Source/Resources/KRAResources.h"

namespace {
constexpr int32_t kBackgroundTextureImage = 81;
constexpr int32_t kBackgroundLogoImage = 82;
constexpr float kStatusBandLines = 3;
const plat::Color kClear{0, 0, 0, 0};
const plat::Color kBacking{0, 0, 0, 0.6f};
constexpr float kBackingCornerRadius = 6;
}  // namespace

std::shared_ptr<KRATavloBackgroundView> KRATavloBackgroundView::initWithFrame(plat::Rect frame) {
  auto view = plat::View::make<KRATavloBackgroundView>(frame);
  view->backgroundTexture_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(kBackgroundTextureImage));
  view->backgroundTexture_->setContentMode(plat::ContentMode::ScaleToFill);
  view->backgroundLogo_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(kBackgroundLogoImage));
  // The size is fixed here because layoutSubviews moves only the logo's centre; the texture needs
  // no such step, as its frame is set to the bounds.
  view->backgroundLogo_->sizeToFit();
  view->addSubview(view->backgroundTexture_);
  view->addSubview(view->backgroundLogo_);
  return view;
}

void KRATavloBackgroundView::layoutSubviews() {
  const plat::Rect b = bounds();
  backgroundTexture_->setFrame(b);
  backgroundLogo_->setCenter(plat::Point{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
}

std::shared_ptr<KRATavloStatusMessageView> KRATavloStatusMessageView::initWithFrame(plat::Rect frame) {
  auto view = plat::View::make<KRATavloStatusMessageView>(frame);
  view->statusLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  view->statusLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraTavloStatusMessage));
  // Zero means no limit on lines, so long text wraps; layoutSubviews then caps the height at the
  // view's own.
  view->statusLabel_->setNumberOfLines(0);
  view->statusLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraTavloStatusMessageText));
  view->statusLabel_->setBackgroundColor(kClear);
  view->activityIndicator_ =
      plat::ActivityIndicatorView::activityIndicatorViewWithStyle(plat::ActivityIndicatorViewStyle::White);
  view->activityIndicator_->sizeToFit();
  view->backingView_ = plat::View::viewWithFrame(plat::Rect{});
  view->backingView_->setBackgroundColor(kBacking);
  view->backingView_->layer()->setCornerRadius(kBackingCornerRadius);
  view->backingView_->setUserInteractionEnabled(false);
  // Added first so that it lies under the text and the spinner.
  view->addSubview(view->backingView_);
  view->addSubview(view->statusLabel_);
  view->addSubview(view->activityIndicator_);
  return view;
}

const std::string& KRATavloStatusMessageView::statusText() const { return statusLabel_->text(); }

void KRATavloStatusMessageView::setStatusText(const std::string& text) {
  if (text == statusLabel_->text()) return;
  statusLabel_->setText(text);
  setNeedsLayout();
}

bool KRATavloStatusMessageView::hasSpinner() const { return activityIndicator_->isAnimating(); }

void KRATavloStatusMessageView::setHasSpinner(bool spinner) {
  // Asking for the present state neither restarts the animation nor causes a layout.
  if (spinner == hasSpinner()) return;
  if (spinner)
    activityIndicator_->startAnimating();
  else
    activityIndicator_->stopAnimating();
  // The spinner takes width from the label, so the text may have to wrap and centre afresh.
  setNeedsLayout();
}

float KRATavloStatusMessageView::bandHeight() {
  return kStatusBandLines * KRAFonts::fontForRole(KRAFontRole::kraTavloStatusMessage)->lineHeight();
}

void KRATavloStatusMessageView::layoutSubviews() {
  const plat::Rect b = bounds();
  const bool spinner = hasSpinner();
  const plat::Size indicator = activityIndicator_->bounds().size;
  // Text and spinner are centred as one group. With a width of 320, a spinner of 20 and a label of
  // 100, available is 294 and labelX 97; the spinner runs from 203 to 223, which leaves 97 free on
  // both sides.
  const float available = b.size.width - (spinner ? indicator.width + kSpinnerGap : 0);
  plat::Size label = statusLabel_->sizeThatFits(plat::Size{available, b.size.height});
  label.width = std::min(label.width, available);
  label.height = std::min(label.height, b.size.height);
  const float labelX = b.origin.x + (available - label.width) / 2;
  // Text and spinner sit on the band's bottom edge, on one centre line.
  const float common = spinner ? std::max(label.height, indicator.height) : label.height;
  if (spinner) {
    const float indicatorY =
        b.origin.y + std::max(0.0f, b.size.height - common / 2 - indicator.height / 2);
    activityIndicator_->setFrame(plat::Rect{{labelX + label.width + kSpinnerGap, indicatorY}, indicator});
  }
  // In a height of 60, a label of 18 beside a spinner of 20 gives common 20: the label's top is
  // 41, the spinner's 40, and both centre on 50. The clamp to zero keeps content taller than the
  // view from starting above it.
  const float labelY = b.origin.y + std::max(0.0f, b.size.height - common / 2 - label.height / 2);
  statusLabel_->setFrame(plat::Rect{{labelX, labelY}, label});
  const float contentWidth = label.width + (spinner ? kSpinnerGap + indicator.width : 0);
  const float contentTop = b.origin.y + std::max(0.0f, b.size.height - common);
  backingView_->setHidden(statusLabel_->text().empty());
  // The plate reaches a full inset past the content at the sides but half an inset above and
  // below, so it extends 4 beyond the view's bottom edge.
  backingView_->setFrame(plat::Rect{{labelX - kBackingInset, contentTop - kBackingInset / 2},
                                    {contentWidth + 2 * kBackingInset, common + kBackingInset}});
}
