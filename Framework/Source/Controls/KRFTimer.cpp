/*
 * Wraps a one-shot platform timer whose block holds this object, while the object holds the timer;
 * firing or invalidating breaks that cycle. A set timer_ means still pending, and both ways out
 * clear it first, so the action runs at most once.
 */
#include "Framework/Source/Controls/KRFTimer.h"

#include "Platform/Foundation/RunLoop.h"

std::shared_ptr<KRFTimer> KRFTimer::initWithTimeInterval_action(double seconds, std::function<void()> action) {
  std::shared_ptr<KRFTimer> t(new KRFTimer());
  t->action_ = std::move(action);
  // The platform timer holds the object until it fires or is invalidated.
  std::shared_ptr<KRFTimer> held = t;
  t->timer_ = plat::Timer::timerWithTimeInterval_repeats_block(seconds, false, [held](const std::shared_ptr<plat::Timer>&) {
    held->fire();
  });
  plat::RunLoop::mainRunLoop()->addTimer_forMode(t->timer_, plat::RunLoop::kCommonModes);
  return t;
}

void KRFTimer::fire() {
  if (!timer_) return;
  // Invalidating may release the block that holds the last reference to this object.
  auto keep = shared_from_this();
  auto timer = std::move(timer_);
  timer_.reset();
  timer->invalidate();  // drops its hold on this object
  auto action = std::move(action_);
  action_ = nullptr;
  if (action) action();
}

void KRFTimer::invalidate() {
  if (!timer_) return;
  auto keep = shared_from_this();
  auto timer = std::move(timer_);
  timer_.reset();
  action_ = nullptr;
  timer->invalidate();
}
