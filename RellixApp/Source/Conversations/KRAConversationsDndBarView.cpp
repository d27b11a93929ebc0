/*
 * Builds and runs a bar that has two looks sharing the same subviews. The factory creates the
 * icon, two labels and the button once, then hands the expiration to
 * setDndLocalExpirationTimestamp, which decides between the paused look and the animated change to
 * the resumed notice. Later calls to that method switch the same bar back and forth, mostly
 * through alpha, so both labels stay in place. layoutSubviews positions everything from the icon's
 * and button's own sizes. A press on the button travels through a weak reference to the target,
 * and the bar does not change its own state for it.
 */
#include "RellixApp/Source/Conversations/KRAConversationsDndBarView.h"

#include <algorithm>

#include "Common/Source/KRCDateUtilities.h"
#include "Common/Source/KRCImageUtilities.h"
#include "Framework/Source/Resources/KRADateUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"

namespace {
constexpr float kPadding = 5;
constexpr double kResumeAnimationSeconds = 0.3;
// The paused bar shows the white notifications-paused image as drawn (there
// is no icon id for it); the resuming bar the dark notifications icon.
constexpr int32_t kPausedImageId = 118;
constexpr int32_t kResumingIconId = 73;
}  // namespace

// Compares calendar days, not elapsed hours: an end at 01:00 seen at 23:00 the evening before is
// only two hours off but falls on a later Julian day, so the weekday is added. An end at 14:30
// seen at 09:00 the same day gets the short form. In Unicode date templates `j` asks for the hour
// style the locale prefers.
std::string KRAConversationsDndPausedText(const plat::Date& until, const plat::Date& now) {
  const bool laterDay = KRCDateUtilities::julianDay(until) > KRCDateUtilities::julianDay(now);
  const std::string time = KRADateUtilities::stringWithDateFormatTemplate(until, laterDay ? "EEEjmma" : "jmma");
  return KRAFormat(KRAStrings::stringForId(KRAStringId::snooze_notifications_bar_message), {time});
}

std::shared_ptr<KRAConversationsDndBarView> KRAConversationsDndBarView::initWithTarget_expiration(
    std::weak_ptr<KRFViewController> target, const std::optional<plat::Date>& expiration) {
  auto bar = plat::View::make<KRAConversationsDndBarView>(plat::Rect{});
  bar->target_ = std::move(target);
  bar->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationDndNotificationBarBackground));
  bar->iconView_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(kPausedImageId));
  bar->addSubview(bar->iconView_);

  const auto font = KRAFonts::fontForRole(KRAFontRole::kraConversationDndBar);
  bar->messageView_ = plat::Label::labelWithFrame(plat::Rect{});
  bar->messageView_->setAdjustsFontSizeToFitWidth(false);
  bar->messageView_->setNumberOfLines(2);
  bar->messageView_->setLineBreakMode(plat::LineBreakMode::WordWrap);
  bar->messageView_->setTextColor(plat::Color::rgba(1, 1, 1));
  bar->messageView_->setFont(font);
  bar->messageView_->setBackgroundColor(plat::Color::rgba(0, 0, 0, 0));
  bar->addSubview(bar->messageView_);

  bar->resumeMessageView_ = plat::Label::labelWithFrame(plat::Rect{});
  bar->resumeMessageView_->setText(KRAStrings::stringForId(KRAStringId::snooze_notifications_resume_bar_message));
  bar->resumeMessageView_->setTextColor(plat::Color::rgba(0, 0, 0));
  bar->resumeMessageView_->setFont(font);
  bar->resumeMessageView_->setBackgroundColor(plat::Color::rgba(0, 0, 0, 0));
  // Hidden by alpha and not by removal, so the change to the resumed notice can fade it in.
  bar->resumeMessageView_->setAlpha(0);
  bar->addSubview(bar->resumeMessageView_);

  bar->resumeButton_ = plat::Button::buttonWithType(plat::ButtonType::System);
  bar->resumeButton_->setTitleColor_forState(plat::Color::rgba(1, 1, 1), plat::kControlStateNormal);
  bar->resumeButton_->setBackgroundImage_forState(
      KRCImageUtilities::imageWithColor(KRAColorForRole(KRAColorRole::kraConversationDndNotificationBarCancelButtonBackground)),
      plat::kControlStateNormal);
  bar->resumeButton_->setTitle_forState(KRAStrings::stringForId(KRAStringId::snooze_notifications_bar_resume_button_title),
                                        plat::kControlStateNormal);
  // Has to follow the title: layoutSubviews keeps whatever size the button's frame has and only
  // moves it.
  bar->resumeButton_->sizeToFit();
  bar->resumeButton_->addTarget_action_forControlEvents(nullptr, "didSelectCancelDnd", plat::kControlEventTouchDown);
  // The bar owns the button and the button keeps the handler, so a strong capture would be a cycle
  // that keeps the bar alive. The name given to the handler must match the action registered for
  // touch-down.
  std::weak_ptr<KRAConversationsDndBarView> weak = bar;
  bar->resumeButton_->setActionHandler("didSelectCancelDnd", [weak](const std::shared_ptr<plat::Responder>&) {
    auto self = weak.lock();
    // The target is looked up at each press; once it is gone, the press does nothing.
    if (auto target = self ? self->target_.lock() : nullptr) target->performAction_withObject("didSelectCancelDnd", nullptr);
  });
  bar->addSubview(bar->resumeButton_);
  // Comes last because it writes to the icon, both labels and the button, which must all exist by
  // now. With no expiration, or a past one, a new bar goes straight to the resumed notice.
  bar->setDndLocalExpirationTimestamp(expiration);
  return bar;
}

void KRAConversationsDndBarView::setDndLocalExpirationTimestamp(const std::optional<plat::Date>& expiration) {
  // An interval of exactly 0 counts as passed.
  if (expiration && expiration->timeIntervalSinceNow() > 0) {
    paused_ = true;
    iconView_->setImage(KRAImages::imageForId(kPausedImageId));
    // The resumed look tints the icon grey; without clearing that, a bar paused again would draw
    // its image tinted.
    iconView_->setImageTint(std::nullopt);
    setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationDndNotificationBarBackground));
    messageView_->setText(KRAConversationsDndPausedText(*expiration, plat::Date::now()));
    messageView_->setAlpha(1);
    resumeButton_->setAlpha(1);
    resumeMessageView_->setAlpha(0);
    // The new image may differ in size, and the text's frame depends on the icon's width.
    setNeedsLayout();
    return;
  }
  // Changes before the animation starts, so isShowingPausedState() already answers false while the
  // paused text is still fading.
  paused_ = false;
  // The animation block must not prolong the bar's life; if the bar is gone when it runs, it
  // returns early.
  std::weak_ptr<KRAConversationsDndBarView> weak =
      weakSelf<KRAConversationsDndBarView>();
  plat::View::animateWithDuration_animations(kResumeAnimationSeconds, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->iconView_->setImage(KRAImages::imageForIconId(kResumingIconId));
    self->iconView_->setImageTint(plat::Color::rgba(1.0 / 3, 1.0 / 3, 1.0 / 3, 0.7));
    self->setBackgroundColor(plat::Color::rgba(1, 1, 1));
    self->messageView_->setAlpha(0);
    self->resumeButton_->setAlpha(0);
    self->resumeMessageView_->setAlpha(1);
    self->layoutIfNeeded();
  });
}

void KRAConversationsDndBarView::layoutSubviews() {
  plat::View::layoutSubviews();
  // For a bar 320 wide with a 20 point icon and a 60 point button: the icon starts at 5, the
  // button at 320 - 5 - 60 = 255, the text at 5 + 20 + 5 = 30, with a width of 255 - 5 - 30 = 220.
  // In a bar too narrow for all three the text width would turn negative, so it stops at 0.
  const plat::Rect b = bounds();
  // Left to right: the icon at its own size, the text, the button at the
  // right end; each centred vertically.
  const plat::Size icon = iconView_->sizeThatFits(b.size);
  iconView_->setFrame(plat::RectMake(b.origin.x + kPadding, b.origin.y + (b.size.height - icon.height) / 2, icon.width,
                                     icon.height));
  const plat::Size button = resumeButton_->frame().size;
  const float buttonX = b.origin.x + b.size.width - kPadding - button.width;
  resumeButton_->setFrame(plat::RectMake(buttonX, b.origin.y + (b.size.height - button.height) / 2, button.width,
                                         button.height));
  const float textX = b.origin.x + kPadding + icon.width + kPadding;
  const plat::Rect text = plat::RectMake(textX, b.origin.y, std::max(0.f, buttonX - kPadding - textX), b.size.height);
  // Both labels take the same frame, so one fades into the other on the spot.
  messageView_->setFrame(text);
  resumeMessageView_->setFrame(text);
}
