/*
 * Lays out the page stack's view below at most one status bar and slides that bar in and out.
 * Showing or hiding first records the new type in notificationType_, then either asks for a layout
 * or animates the frames directly. While slides are running, notificationBarViewAnimationCount_
 * keeps layoutSubviews from touching the frames; when the last one ends, a layout pass sets the
 * final frames and hidden flags from notificationType_.
 */
#include "RellixApp/Source/Root/KRAPhoneRootView.h"

#include "Platform/UI/Animation.h"

std::shared_ptr<KRAPhoneRootView> KRAPhoneRootView::initWithRootView_startTime(
    const std::shared_ptr<plat::View>& rootView, KRAOngoingTavloBarView::TavloStartTime startTime) {
  auto v = plat::View::make<KRAPhoneRootView>(plat::Rect{});
  // Frames are set by hand in setSubviewFramesForState, so automatic resizing must not alter them
  // as well.
  v->setAutoresizesSubviews(false);
  v->networkDisconnectedErrorBarView_ = KRANetworkDisconnectedErrorBarView::initWithFrame(plat::Rect{});
  v->ongoingTavloBarView_ = KRAOngoingTavloBarView::initWithFrame_startTime(plat::Rect{}, std::move(startTime));
  v->networkDisconnectedErrorBarView_->setHidden(true);
  v->ongoingTavloBarView_->setHidden(true);
  v->addSubview(v->networkDisconnectedErrorBarView_);
  v->addSubview(v->ongoingTavloBarView_);
  v->rootView_ = rootView;
  if (rootView) v->addSubview(rootView);
  return v;
}

std::shared_ptr<KRAStatusBarView> KRAPhoneRootView::notificationViewForType(int32_t type) const {
  if (type == KRANotificationTypeConnectionError) return networkDisconnectedErrorBarView_;
  if (type == KRANotificationTypeOngoingTavlo) return ongoingTavloBarView_;
  return nullptr;
}

void KRAPhoneRootView::setSubviewFramesForState(int32_t type) {
  const plat::Rect b = bounds();
  const float x = b.origin.x, y = b.origin.y, w = b.size.width, h = b.size.height;
  if (rootView_) {
    if (type == KRANotificationTypeNone) {
      rootView_->setFrame(b);
    } else {
      // During a slide the pages move down whole; the layout after it shortens them.
      const float height = notificationBarViewAnimationCount_ > 0 ? h : h - kBarHeight;
      // With bounds 600 high at y 0, the pages sit at y 30 and keep height 600 during a slide,
      // then get 570 from the layout that follows.
      rootView_->setFrame(plat::Rect::make(x, y + kBarHeight, w, height));
    }
  }
  if (type < KRANotificationTypeNone || type > KRANotificationTypeOngoingTavlo) return;
  // The hidden frame lies just above the top edge, at y -30 for bounds starting at 0, so a bar
  // moves down into place and back up out of sight.
  const plat::Rect shown = plat::Rect::make(x, y, w, kBarHeight), hidden = plat::Rect::make(x, y - kBarHeight, w, kBarHeight);
  networkDisconnectedErrorBarView_->setFrame(type == KRANotificationTypeConnectionError ? shown : hidden);
  ongoingTavloBarView_->setFrame(type == KRANotificationTypeOngoingTavlo ? shown : hidden);
}

void KRAPhoneRootView::showNotificationType_animated_andAddTapTarget_action(int32_t type, bool animated,
                                                                           const std::shared_ptr<plat::Responder>& target,
                                                                           const std::string& action) {
  // The connection-error bar may replace the call bar, but not the other way round: a request made
  // while the error bar is up is dropped, not queued. KRANotificationTypeNone has no bar and ends
  // at the null check below.
  if (type == notificationType_ || notificationType_ == KRANotificationTypeConnectionError) return;
  auto bar = notificationViewForType(type);
  if (!bar) return;
  if (type == KRANotificationTypeOngoingTavlo) ongoingTavloBarView_->startRegularUpdate();
  notificationType_ = type;
  bar->addTarget_action_forControlEvents(target, action, plat::kControlEventTouchUpInside);
  if (!animated) {
    setNeedsLayout();
    return;
  }
  std::weak_ptr<KRAPhoneRootView> weak = weakSelf<KRAPhoneRootView>();
  // A count, not a flag, because slides can overlap. If a hide starts before a show has finished,
  // the count is 2, and the first completion only lowers it to 1, so layout still waits for the
  // second.
  ++notificationBarViewAnimationCount_;
  plat::View::animateWithDuration_delay_options_animations_completion(
      kSlideSeconds, 0, plat::kViewAnimationOptionBeginFromCurrentState,
      [weak, bar, type] {
        if (auto self = weak.lock()) {
          bar->setHidden(false);
          self->setSubviewFramesForState(type);
        }
      },
      [weak](bool) {
        if (auto self = weak.lock()) {
          --self->notificationBarViewAnimationCount_;
          self->setNeedsLayout();
        }
      });
}

void KRAPhoneRootView::hideNotificationType_andRemoveTapTarget_animated_completion(
    int32_t type, const std::shared_ptr<plat::Responder>& target, bool animated, std::function<void()> completion) {
  // If this type is not the one showing there is nothing to slide, but the completion must still
  // run: showTavlo_animated_doneURL opens the call's screen from it.
  if (notificationType_ == KRANotificationTypeNone || notificationType_ != type) {
    if (completion) completion();
    return;
  }
  if (type == KRANotificationTypeOngoingTavlo) ongoingTavloBarView_->stopRegularUpdate();
  notificationType_ = KRANotificationTypeNone;
  if (auto bar = notificationViewForType(type)) bar->removeTarget_action_forControlEvents(target, "", plat::kControlEventTouchUpInside);
  if (!animated) {
    setNeedsLayout();
    if (completion) completion();
    return;
  }
  std::weak_ptr<KRAPhoneRootView> weak = weakSelf<KRAPhoneRootView>();
  ++notificationBarViewAnimationCount_;
  plat::View::animateWithDuration_delay_options_animations_completion(
      kSlideSeconds, 0, plat::kViewAnimationOptionBeginFromCurrentState,
      [weak] {
        if (auto self = weak.lock()) self->setSubviewFramesForState(KRANotificationTypeNone);
      },
      [weak, completion](bool) {
        if (auto self = weak.lock()) {
          --self->notificationBarViewAnimationCount_;
          self->setNeedsLayout();
        }
        // Runs outside the lock check, so the caller is answered even if the view has gone
        // meanwhile.
        if (completion) completion();
      });
}

void KRAPhoneRootView::hideAllNotificationsWithTapTarget(const std::shared_ptr<plat::Responder>& target) {
  if (notificationType_ != KRANotificationTypeNone)
    hideNotificationType_andRemoveTapTarget_animated_completion(notificationType_, target, false, nullptr);
}

void KRAPhoneRootView::layoutSubviews() {
  // Setting frames during a slide would jump to the end position. The slide's completion asks for
  // another layout, so the work skipped here is made up for.
  if (notificationBarViewAnimationCount_ == 0) {
    setSubviewFramesForState(notificationType_);
    networkDisconnectedErrorBarView_->setHidden(notificationType_ != KRANotificationTypeConnectionError);
    ongoingTavloBarView_->setHidden(notificationType_ != KRANotificationTypeOngoingTavlo);
  }
  plat::View::layoutSubviews();
}
