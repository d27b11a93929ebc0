/*
 * Shows the first-run page, brings its controls in with one entrance animation and reports which
 * button was tapped. The factory builds the picture, panel and settings button without frames;
 * layoutSubviews places them at their resting positions and, once the bounds are not empty, queues
 * animateIn on the main queue. animateIn moves the controls to their starting places and animates
 * them back to the frames that layout gave them. Two flags keep this to a single run: one marks it
 * as queued, the other as started.
 */
#include "RellixApp/Source/AccountSetup/KRAOOBView.h"

#include <algorithm>

#include "Framework/Source/Resources/KRAResources.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/UI/Animation.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupLook.h"

namespace {

// The launch pictures by their table ids.
constexpr int32_t kLaunchImageTallPhoneId = 78;  // "Default-568h"
constexpr int32_t kLaunchImageTabletId = 79;     // "Default-Portrait"
constexpr int32_t kLaunchImagePhoneId = 80;      // "Default"
// In points, compared with the longer side of the screen.
constexpr float kTallPhoneScreenHeight = 568;
// The settings icon, white and, pressed, #E5E5E5.
constexpr int32_t kSettingsIconId = 0;
constexpr int32_t kSettingsHighlightedIconId = 1;
constexpr float kSettingsImageInset = 5;
constexpr uint32_t kNoAnimationOptions = 0;

}  // namespace

// The longer side is used so that orientation does not matter: 320 by 568 and 568 by 320 both pick
// the tall picture. The match is exact, so a 667-point screen gets the same picture as a 480-point
// one.
int32_t KRAOOBLaunchImageIdForIdiom_screenSize(plat::UserInterfaceIdiom idiom, plat::Size screenSize) {
  if (idiom == plat::UserInterfaceIdiom::Pad) return kLaunchImageTabletId;
  const float longer = std::max(screenSize.width, screenSize.height);
  return longer == kTallPhoneScreenHeight ? kLaunchImageTallPhoneId : kLaunchImagePhoneId;
}

std::shared_ptr<plat::Image> KRAOOBView::backgroundImage() {
  return KRAImages::imageForId(KRAOOBLaunchImageIdForIdiom_screenSize(
      plat::Device::currentDevice()->userInterfaceIdiom(), plat::Screen::mainScreen()->bounds().size));
}

std::shared_ptr<KRAOOBView> KRAOOBView::initWithCompletionHandler(CompletionHandler completion) {
  auto v = make<KRAOOBView>(plat::Rect{});
  v->completionHandler_ = std::move(completion);
  // layoutSubviews sets every subview's frame from the bounds, so automatic resizing would only
  // interfere.
  v->setAutoresizesSubviews(false);

  v->backgroundImageView_ = plat::ImageView::imageViewWithImage(backgroundImage());
  v->backgroundImageView_->setContentMode(plat::ContentMode::Bottom);
  // Anchored to the lower edge, a picture taller than the view would reach
  // over the bars above the page.
  v->backgroundImageView_->setClipsToBounds(true);
  v->addSubview(v->backgroundImageView_);

  // The view owns both buttons, so tap handlers holding it strongly could form a cycle and keep it
  // alive.
  std::weak_ptr<KRAOOBView> weak = v;
  v->getStartedView_ = KRAGetStartedView::getStartedViewWithFrame(plat::Rect{});
  KRAOnTap(v->getStartedView_->getStartedButton(), "didSelectGetStarted", [weak] {
    if (auto self = weak.lock()) self->didSelectGetStarted();
  });
  v->addSubview(v->getStartedView_);

  auto settings = plat::Button::buttonWithType(plat::ButtonType::Custom);
  settings->setImage_forState(KRAImages::imageForIconId(kSettingsIconId), plat::kControlStateNormal);
  settings->setImage_forState(KRAImages::imageForIconId(kSettingsHighlightedIconId), plat::kControlStateHighlighted);
  settings->setImageEdgeInsets(
      {kSettingsImageInset, kSettingsImageInset, kSettingsImageInset, kSettingsImageInset});
  // Fitted to the icon with its insets around it, so that the icon keeps
  // its drawn size and the button a finger's reach.
  settings->sizeToFit();
  plat::Rect frame = settings->frame();
  // The inset is added on both sides, so an icon fitted at 30 by 30 would give a button of 40 by
  // 40.
  frame.size.width += 2 * kSettingsImageInset;
  frame.size.height += 2 * kSettingsImageInset;
  settings->setFrame(frame);
  KRAOnTap(settings, "didSelectSettings", [weak] {
    if (auto self = weak.lock()) self->didSelectSettings();
  });
  v->addSubview(settings);
  v->settingsButton_ = settings;
  return v;
}

// Measured up from the lower edge: with bounds 320 by 480 at the origin, the panel starts at y =
// 480 - 110 = 370.
plat::Rect KRAOOBView::finalGetStartedFrame() const {
  const plat::Rect b = bounds();
  return plat::Rect::make(b.origin.x, b.origin.y + b.size.height - kGetStartedPanelHeight, b.size.width,
                          kGetStartedPanelHeight);
}

// Only the position is computed; the size is the one fixed in the factory and survives each
// layout.
plat::Rect KRAOOBView::finalSettingsButtonFrame() const {
  return plat::Rect{bounds().origin, settingsButton_->frame().size};
}

void KRAOOBView::layoutSubviews() {
  plat::View::layoutSubviews();
  backgroundImageView_->setFrame(bounds());
  getStartedView_->setFrame(finalGetStartedFrame());
  settingsButton_->setFrame(finalSettingsButtonFrame());
  // Empty bounds leave the flags untouched, so a later pass with a real size can still schedule
  // the entrance.
  if (hasAnimatedIn_ || entranceScheduled_ || bounds() == plat::Rect{}) return;
  // After the pass that asked for it, so that the final frames are known.
  entranceScheduled_ = true;
  // If the view is released before the queue gets to the block, the entrance is skipped.
  std::weak_ptr<KRAOOBView> weak = weakSelf<KRAOOBView>();
  plat::dispatchAsync(plat::DispatchQueue::mainQueue(), [weak] {
    if (auto self = weak.lock()) self->animateIn();
  });
}

void KRAOOBView::animateIn() {
  // A direct call may come before the queued one; whichever arrives second ends here.
  if (hasAnimatedIn_) return;
  // Set before layoutIfNeeded, whose layout pass would otherwise queue another entrance.
  hasAnimatedIn_ = true;
  // The frames read next serve as the animation's end points, so any pending layout has to be done
  // first.
  layoutIfNeeded();
  const plat::Rect panelFinal = getStartedView_->frame();
  const plat::Rect settingsFinal = settingsButton_->frame();
  const plat::Rect b = bounds();
  plat::Rect panelStart = panelFinal;
  // The panel's top edge starts on the view's lower edge, so it is just out of sight: in a view
  // 480 points high it travels from y = 480 to 370.
  panelStart.origin.y = b.origin.y + b.size.height;
  plat::Rect settingsStart = settingsFinal;
  // Starts one button width left of the view, so its right edge touches the view's left edge.
  settingsStart.origin.x = b.origin.x - settingsFinal.size.width;
  getStartedView_->setFrame(panelStart);
  settingsButton_->setFrame(settingsStart);
  // The panel itself stays opaque as it slides; only its button and label fade, along with the
  // settings button.
  getStartedView_->getStartedButton()->setAlpha(0);
  getStartedView_->signInLabel()->setAlpha(0);
  settingsButton_->setAlpha(0);

  std::weak_ptr<KRAOOBView> weak = weakSelf<KRAOOBView>();
  // The slide takes 0.6 s. The fade starts at 0.3 s and lasts 0.3 s, so both end together.
  plat::View::animateWithDuration_animations(kSlideDuration, [weak, panelFinal, settingsFinal] {
    auto self = weak.lock();
    if (!self) return;
    self->getStartedView_->setFrame(panelFinal);
    self->settingsButton_->setFrame(settingsFinal);
  });
  plat::View::animateWithDuration_delay_options_animations_completion(
      kFadeDuration, kFadeDelay, kNoAnimationOptions,
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->getStartedView_->getStartedButton()->setAlpha(1);
        self->getStartedView_->signInLabel()->setAlpha(1);
        self->settingsButton_->setAlpha(1);
      },
      nullptr);
}

// The handler is optional; without one a tap does nothing. The view neither closes itself nor
// blocks further taps, so each tap is reported.
void KRAOOBView::didSelectGetStarted() {
  if (completionHandler_) completionHandler_(KRAOOBChoiceGetStarted);
}

void KRAOOBView::didSelectSettings() {
  if (completionHandler_) completionHandler_(KRAOOBChoiceSettings);
}
