/*
 * Runs a toast from its entrance to its end. Creation stores the action and a default entrance
 * closure, the first appearance uses that closure up and each appearance starts a timeout, and
 * taps, dismissals and timeouts all report through runAction with their own reason. The toast view
 * has to be set before the first appearance, as the entrance does nothing without it.
 */
#include "Framework/Source/Controls/KRFToastViewController.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Framework/Source/Pages/KRFMultiPageViewController.h"
#include "Platform/UI/GestureRecognizer.h"

std::shared_ptr<KRFToastContainerView> KRFToastContainerView::initWithTarget() {
  auto v = plat::View::make<KRFToastContainerView>(plat::Rect{});
  v->setBackgroundColor(plat::Color{0, 0, 0, 0});
  v->setOpaque(false);
  v->setClipsToBounds(true);
  return v;
}

std::shared_ptr<plat::View> KRFToastContainerView::hitTest_withEvent(plat::Point point, const plat::Event* event) {
  auto hit = plat::View::hitTest_withEvent(point, event);
  // A hit on a subview is returned unchanged; just the bare container counts as no hit.
  return hit.get() == this ? nullptr : hit;
}

std::shared_ptr<KRFToastViewController> KRFToastViewController::initWithAction(OnAction action) {
  // Owned by a shared pointer before it is configured, because configuring takes a weak reference
  // to it.
  std::shared_ptr<KRFToastViewController> t(new KRFToastViewController());
  t->configureWithAction(std::move(action));
  return t;
}

void KRFToastViewController::configureWithAction(OnAction action) {
  onAction_ = std::move(action);
  // The closure is stored in the controller itself, so a strong capture would keep the controller
  // alive through its own member.
  std::weak_ptr<KRFToastViewController> weak = weakSelf<KRFToastViewController>();
  animation_ = [weak] {
    auto self = weak.lock();
    if (!self || !self->toastView_) return;
    auto tap = plat::TapGestureRecognizer::tapGestureRecognizer();
    tap->addTarget_action([weak](plat::GestureRecognizer&) {
      if (auto s = weak.lock()) s->onToastTap();
    });
    self->toastView_->addGestureRecognizer(tap);
    self->view()->addSubview(self->toastView_);
    const plat::Rect current = self->toastView_->frame();
    // A toast 60 high in a container 320 wide ends at y 0 with width 320 and starts at y -60,
    // keeping its own x.
    const plat::Rect final = plat::Rect::make(current.origin.x, 0, self->view()->bounds().size.width, current.size.height);
    plat::Rect start = final;
    start.origin.y -= final.size.height;  // just above the top edge
    self->toastView_->setFrame(start);
    std::weak_ptr<plat::View> toastView = self->toastView_;
    plat::View::animateWithDuration_animations(kEntranceSeconds, [toastView, final] {
      if (auto v = toastView.lock()) v->setFrame(final);
    });
  };
}

void KRFToastViewController::loadView() { setView(KRFToastContainerView::initWithTarget()); }

void KRFToastViewController::viewDidAppear(bool animated) {
  KRFViewController::viewDidAppear(animated);
  if (animation_) {
    // Moved out before it runs, so a later appearance does not repeat the entrance.
    auto entrance = std::move(animation_);
    animation_ = nullptr;
    entrance();
  }
  std::weak_ptr<KRFToastViewController> weak = weakSelf<KRFToastViewController>();
  // The weak capture lets the toast go away before the delay is over; the block then does nothing.
  KRCSharedAsyncQueues()->dispatchAfterDelay_onMainQueue(kTimeoutNanos, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto multi = KRFMultiPageViewControllerOf(self)) multi->dismissOverlay(self);
    self->runAction(KRFToastActionTimeout);
  });
}

void KRFToastViewController::runAction(int32_t reason) {
  auto self = this->self<KRFToastViewController>();  // the action may drop the last owner
  if (onAction_) onAction_(*self, reason);
}

void KRFToastViewController::onToastTap() { runAction(KRFToastActionTap); }

void KRFToastViewController::dismiss() {
  auto self = this->self<KRFToastViewController>();
  // The overlay is taken down before the action hears of it, so the action can put up another.
  if (auto multi = KRFMultiPageViewControllerOf(self)) multi->dismissOverlay(self);
  runAction(KRFToastActionDismiss);
}

void KRFToastViewController::didUnloadView() {
  toastView_.reset();
  KRFViewController::didUnloadView();
}
