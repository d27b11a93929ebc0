/*
 * Wraps a display link that calls a stored action until it is invalidated or the timer is
 * destroyed.
 */
#include "Framework/Source/Media/KRFDisplayTimer.h"

#include "Platform/UI/DisplayLink.h"

std::shared_ptr<KRFDisplayTimer> KRFDisplayTimer::initWithAction(std::function<void(KRFDisplayTimer&)> action) {
  std::shared_ptr<KRFDisplayTimer> timer(new KRFDisplayTimer());
  timer->action_ = std::move(action);
  return timer;
}

KRFDisplayTimer::~KRFDisplayTimer() { invalidate(); }

void KRFDisplayTimer::scheduleWithFrameInterval(int32_t frameInterval) {
  // Scheduling again replaces the old link, which would otherwise go on firing beside the new one.
  invalidate();
  // The link holds the timer weakly, so the timer's owner decides its life.
  std::weak_ptr<KRFDisplayTimer> weak = weak_from_this();
  displayLink_ = plat::DisplayLink::displayLinkWithHandler([weak](plat::DisplayLink&) {
    if (auto timer = weak.lock()) timer->onTimerFired();
  });
  // A pause set while no link existed is remembered in isPaused_ and takes effect here, before the
  // link joins the run loop.
  displayLink_->setPaused(isPaused_);
  displayLink_->setFrameInterval(frameInterval);
  displayLink_->addToMainRunLoop();
}

void KRFDisplayTimer::invalidate() {
  if (!displayLink_) return;
  displayLink_->invalidate();
  displayLink_.reset();
}

void KRFDisplayTimer::setIsPaused(bool paused) {
  if (paused == isPaused_) return;
  isPaused_ = paused;
  if (displayLink_) displayLink_->setPaused(paused);
}

void KRFDisplayTimer::onTimerFired() {
  if (action_) action_(*this);
}
