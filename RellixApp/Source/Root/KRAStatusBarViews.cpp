/*
 * Builds the two status bars and keeps their contents in place. Both factories make the view, set
 * up the button and call configure(), which creates the icon and label that layoutSubviews() later
 * positions. The call bar also runs a chain of one-second delayed calls on the main queue: each
 * tick asks the start-time callback afresh, rewrites the label and requests a layout pass, until
 * the callback gives no start or the updating flag is cleared.
 */
#include "RellixApp/Source/Root/KRAStatusBarViews.h"

#include <cinttypes>
#include <cstdio>

#include "Common/Source/KRCAsyncQueues.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/Foundation/Date.h"

namespace {
constexpr float kIconGap = 5;
constexpr float kMargin = 8;
}  // namespace

void KRAStatusBarView::configure(int32_t normalImage, int32_t highlightedImage, int32_t iconImage, plat::Color textColor) {
  setBackgroundImage_forState(KRAImages::imageForId(normalImage), plat::kControlStateNormal);
  setBackgroundImage_forState(KRAImages::imageForId(highlightedImage), plat::kControlStateHighlighted);
  // The bar images are stretchable: only their middle grows with the bar.
  const KRACapInsets caps = KRAImages::capInsetsForId(normalImage);
  // The caps are read from the normal image alone, so the highlighted image has to stretch by the
  // same caps.
  if (caps.isStretchable())
    backgroundImageView()->layer()->setContentsCaps(
        plat::ImageCaps{static_cast<float>(caps.leftCapWidth), static_cast<float>(caps.topCapHeight)});
  auto content = plat::View::viewWithFrame(plat::Rect{});
  content->setBackgroundColor(plat::Color{0, 0, 0, 0});
  content->setOpaque(false);
  icon_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(iconImage));
  label_ = plat::Label::labelWithFrame(plat::Rect{});
  label_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  label_->setFont(KRAFonts::boldFontOfSize(12));
  label_->setTextColor(textColor);
  content->addSubview(icon_);
  content->addSubview(label_);
  setButtonView(content);
}

// The icon and the label side by side with the gap between them, centred
// on their vertical middles, the pair centred in the bar.
void KRAStatusBarView::layoutSubviews() {
  KRFViewButton::layoutSubviews();
  auto content = buttonView();
  // configure() creates the icon and label before it sets the button view, so past this check both
  // pointers are set.
  if (!content) return;
  const plat::Rect b = content->bounds();
  label_->sizeToFit();
  const plat::Size iconSize = icon_->sizeThatFits(b.size);
  float labelWidth = label_->bounds().size.width;
  // Widest label that still leaves both margins. With a bar 320 wide and an icon 16 wide, room is
  // 320 - 16 - 16 - 5 = 283; a label of 300 is cut to 283, total becomes 304 and x is 8, exactly
  // the margin.
  const float room = b.size.width - 2 * kMargin - iconSize.width - kIconGap;
  if (labelWidth > room) labelWidth = room > 0 ? room : 0;
  const float total = iconSize.width + kIconGap + labelWidth;
  const float x = b.origin.x + (b.size.width - total) / 2;
  const float midY = b.origin.y + b.size.height / 2;
  const float iconHeight = b.size.height;  // as high as the bar
  icon_->setFrame(plat::Rect::make(x, b.origin.y, iconSize.width, iconHeight));
  icon_->setContentMode(plat::ContentMode::Center);
  const float labelHeight = label_->bounds().size.height;
  label_->setFrame(plat::Rect::make(x + iconSize.width + kIconGap, midY - labelHeight / 2, labelWidth, labelHeight));
}

std::shared_ptr<KRANetworkDisconnectedErrorBarView> KRANetworkDisconnectedErrorBarView::initWithFrame(plat::Rect frame) {
  auto bar = plat::View::make<KRANetworkDisconnectedErrorBarView>(frame);
  bar->configureViewButton();
  bar->configure(8, 9, 25, KRAColors::kraNetworkDisconnectedErrorBarText());
  bar->messageLabel()->setText(KRAStrings::stringForId(KRAStringId::connection_error_offline));
  return bar;
}

std::string KRAOngoingTavloElapsedText(int64_t seconds) {
  // A start time ahead of the clock gives a negative difference, shown as 00:00. 3725 seconds give
  // 62:05.
  if (seconds < 0) seconds = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64, seconds / 60, seconds % 60);
  return text;
}

std::shared_ptr<KRAOngoingTavloBarView> KRAOngoingTavloBarView::initWithFrame_startTime(plat::Rect frame,
                                                                                     TavloStartTime startTime) {
  auto bar = plat::View::make<KRAOngoingTavloBarView>(frame);
  bar->configureViewButton();
  bar->configure(6, 7, 132, KRAColors::kraOngoingTavloBarText());
  bar->startTime_ = std::move(startTime);
  return bar;
}

void KRAOngoingTavloBarView::startRegularUpdate() {
  // A second start while updating must not begin another chain of ticks. The flag is set before
  // the first update because that update returns at once when it is false.
  if (areMessagesUpdating_) return;
  areMessagesUpdating_ = true;
  regularlyUpdateTavloStatusMessage();
}

void KRAOngoingTavloBarView::regularlyUpdateTavloStatusMessage() {
  // An empty callback counts as no call. A tick still queued when stopRegularUpdate() runs finds
  // the flag false here and ends the chain.
  const std::optional<double> start = startTime_ ? startTime_() : std::nullopt;
  // No call: no further update (the flag stays until stopRegularUpdate).
  if (!start || !areMessagesUpdating_) return;
  updateTavloStatusMessageForStartTime(*start);
  // The queued tick holds the bar weakly, so a pending update does not keep a discarded bar alive.
  std::weak_ptr<KRAOngoingTavloBarView> weak = weakSelf<KRAOngoingTavloBarView>();
  KRCSharedAsyncQueues()->dispatchAfterDelay_onMainQueue(kUpdatePeriodNanos, [weak] {
    if (auto self = weak.lock()) self->regularlyUpdateTavloStatusMessage();
  });
}

void KRAOngoingTavloBarView::updateTavloStatusMessageForStartTime(double startTime) {
  const double now = plat::Date::dateWithTimeIntervalSinceNow(0).timeIntervalSince1970();
  const int64_t elapsed = static_cast<int64_t>(now - startTime);
  messageLabel()->setText(
      KRAFormat(KRAStrings::stringForId(KRAStringId::ta_ongoing), {KRAOngoingTavloElapsedText(elapsed)}));
  // The new text can have another width, and the icon and label are centred as a pair, so both
  // must be placed again.
  setNeedsLayout();
}
