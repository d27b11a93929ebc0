/*
 * Turns a text and a notice type into a banner view and swaps it for the one before.
 * showMessage_messageType() builds the new content, records it as the current view and starts a
 * cross-dissolve; layoutSubviews() then gives it its frame. An empty default view stands for "no
 * notice", so the current view is not null after initWithTarget(). Button taps go to the target by
 * action name, and the banner does not dismiss itself.
 */
#include "RellixApp/Source/Calls/KRATavloNotificationView.h"

#include <limits>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosValues.h"
#include "Platform/UI/Animation.h"

namespace {

constexpr float kCornerRadius = 2;
const plat::Size kShadowOffset{0, -2};
constexpr int32_t kCloseIcon = 14, kCloseHighlightedIcon = 15;
constexpr float kButtonRowHorizontalGap = 15;
constexpr float kButtonRowVerticalGap = 5;
// The line limits differ because buttons take part of the banner: three lines for text alone, two
// beside or above buttons.
constexpr int kPassingNoticeLines = 3;
constexpr int kButtonNoticeLines = 2;
const plat::Color kBlack{0, 0, 0, 1};
const plat::Color kClear{0, 0, 0, 0};
// A row from the right edge leftwards, a column from the bottom edge up, or
// neither (the text alone), as the notice's buttons need.
const KRFLayoutDirection kRowFromRight{KRFLayoutDirectionNone, KRFLayoutDirectionBackward};
const KRFLayoutDirection kColumnFromBottom{KRFLayoutDirectionBackward, KRFLayoutDirectionNone};
const KRFLayoutDirection kNoStacking{KRFLayoutDirectionNone, KRFLayoutDirectionNone};
const KRFLayoutDirection kCentred{KRFLayoutAlignmentCenter, KRFLayoutAlignmentCenter};

// Common setup for the notice and for its inner button row; the caller picks the direction and
// sets gaps, insets and background as needed.
std::shared_ptr<KRFDirectionalLayout> noticeLayout(plat::Rect bounds, KRFLayoutDirection direction) {
  auto layout = KRFDirectionalLayout::layoutWithFrame(bounds);
  layout->setLayoutDirection(direction);
  layout->setSubViewAlignment(kCentred);
  layout->setSubViewSizingMode(KRFSubviewSizingModeFit);
  return layout;
}

}  // namespace

std::shared_ptr<KRATavloNotificationView> KRATavloNotificationView::initWithTarget(
    const std::shared_ptr<plat::Responder>& target) {
  auto view = make<KRATavloNotificationView>(plat::Rect{});
  // Held weakly, because the target may itself own this view, as the notification controller does;
  // a strong reference would keep both alive.
  view->target_ = target;
  view->defaultView_ = plat::View::viewWithFrame(view->bounds());
  view->defaultView_->setAutoresizesSubviews(false);
  view->addSubview(view->defaultView_);
  view->currentView_ = view->defaultView_;
  view->setClipsToBounds(true);
  view->layer()->setCornerRadius(kCornerRadius);
  view->layer()->setShadowColor(KRAColorForRole(KRAColorRole::kraTavloNotificationShadow));
  view->layer()->setShadowOffset(kShadowOffset);
  return view;
}

// The target is looked up when the button is made, so it should still be alive at that moment. The
// action name must match one the target has registered.
std::shared_ptr<plat::Button> KRATavloNotificationView::createCancelButton() const {
  auto button = plat::Button::buttonWithType(plat::ButtonType::Custom);
  button->setImage_forState(KRAImages::imageForIconId(kCloseIcon), plat::kControlStateNormal);
  button->setImage_forState(KRAImages::imageForIconId(kCloseHighlightedIcon), plat::kControlStateHighlighted);
  button->addTarget_action_forControlEvents(target_.lock(), "didSelectCancel", plat::kControlEventTouchUpInside);
  button->sizeToFit();
  return button;
}

std::shared_ptr<plat::Button> KRATavloNotificationView::createButtonWithTitle_selectorForAction(
    const std::string& title, const std::string& action) const {
  auto button = plat::Button::buttonWithType(plat::ButtonType::System);
  button->setTitle_forState(title, plat::kControlStateNormal);
  button->setTitleColor_forState(kBlack, plat::kControlStateNormal);
  button->addTarget_action_forControlEvents(target_.lock(), action, plat::kControlEventTouchUpInside);
  button->sizeToFit();
  return button;
}

// Null and empty text both mean "no notice". The type decides what joins the text: a close button,
// the stay and leave buttons, or nothing. For other types the text stands alone, but with the
// two-line limit.
void KRATavloNotificationView::showMessage_messageType(const std::optional<std::string>& text, int32_t type) {
  // Cleared first, so that a notice with stay and leave does not pass its full-size layout on to
  // the next one.
  showLargeView_ = false;
  std::shared_ptr<plat::View> next;
  if (text && !text->empty()) {
    auto layout = noticeLayout(bounds(), kNoStacking);
    layout->setContentEdgeInsets(KRFEdgeInsets{kContentInset, kContentInset, kContentInset, kContentInset});
    // Makes the order of adding important: buttons go in first at their edge, and the label must
    // come last to receive the remaining space.
    layout->setDoesLastSubviewFillRemainingFrame(true);
    layout->setBackgroundColor(KRAColorForRole(KRAColorRole::kraTavloNotificationBackground));
    if (type == KRMTavloNotificationTypeStays) {
      layout->setLayoutDirection(kColumnFromBottom);
      layout->addSubview(createCancelButton());
    } else if (type == KRMTavloNotificationTypeInterrupts) {
      layout->setLayoutDirection(kRowFromRight);
      auto row = noticeLayout(bounds(), kRowFromRight);
      row->setGap(KRFLayoutGap{kButtonRowHorizontalGap, kButtonRowVerticalGap});
      // Leave is the rightmost.
      row->addSubview(createButtonWithTitle_selectorForAction(
          KRAStrings::stringForId(KRAStringId::video_call_notification_button_leave_video_call), "didSelectLeaveTavlo"));
      row->addSubview(createButtonWithTitle_selectorForAction(
          KRAStrings::stringForId(KRAStringId::video_call_notification_button_stay_in_video_call),
          "didSelectStayInTavlo"));
      // The row must have its size before the outer layout places it.
      row->sizeToFit();
      layout->addSubview(row);
      showLargeView_ = true;
    }
    auto label = KRFStyledLabel::labelWithFrame(plat::Rect{});
    label->setBackgroundColor(kClear);
    label->setTextColor(kBlack);
    label->setText(*text);
    label->setTextAlignment(plat::TextAlignment::Center);
    label->setNumberOfLines(type == KRMTavloNotificationTypeInformation ? kPassingNoticeLines : kButtonNoticeLines);
    if (type == KRMTavloNotificationTypeInformation) {
      label->layer()->setShadowColor(KRAColorForRole(KRAColorRole::kraTavloNotificationShadow));
      label->layer()->setShadowOffset(kShadowOffset);
    }
    // Added last, the text fills what the buttons leave.
    layout->addSubview(label);
    layout->sizeToFit();
    messageLabel_ = label;
    next = layout;
  } else {
    // With nothing shown and nothing to show, a transition would fade the empty view into itself.
    if (currentView_ == defaultView_) return;
    next = defaultView_;
    messageLabel_.reset();
  }
  auto previous = currentView_;
  // Set before the transition starts, so a layout pass during the animation already sizes the new
  // view, and a further call takes this one as its previous view.
  currentView_ = next;
  // The animation block keeps none of the views alive; each is looked up when the block runs, and
  // one that has gone is skipped.
  std::weak_ptr<plat::View> weakPrevious = previous, weakNext = next;
  auto self = this->self<plat::View>();
  std::weak_ptr<plat::View> weakSelf = self;
  plat::View::transitionWithView_duration_options_animations_completion(
      self, kTransitionSeconds, plat::kViewAnimationOptionTransitionCrossDissolve,
      [weakSelf, weakPrevious, weakNext] {
        auto banner = weakSelf.lock();
        if (!banner) return;
        if (auto old = weakPrevious.lock()) old->removeFromSuperview();
        if (auto now = weakNext.lock()) banner->addSubview(now);
      },
      nullptr);
  // The new content still has the frame it was built with; the layout pass gives it the 50 or 75
  // point body or the full bounds.
  setNeedsLayout();
}

// Text is measured at the width inside the insets and with unlimited height, so the line count
// depends on wrapping alone. In a banner 300 wide the text gets 292: two lines give a body of 50
// points, three give 75. With stay and leave buttons the measurement is skipped and the content
// fills the banner.
void KRATavloNotificationView::layoutSubviews() {
  const plat::Rect b = bounds();
  defaultView_->setFrame(b);
  if (currentView_ == defaultView_) return;
  if (showLargeView_ || !messageLabel_) {
    currentView_->setFrame(b);
    return;
  }
  uint32_t lines = 0;
  messageLabel_->sizeThatFits_numberOfDisplayedLines(
      plat::Size{b.size.width - 2 * kContentInset, std::numeric_limits<float>::max()}, &lines);
  currentView_->setFrame(
      plat::Rect{b.origin, {b.size.width, lines < kLargeBodyLines ? kSmallBodyHeight : kLargeBodyHeight}});
}
