/*
 * Drives a handler from a repeating 1/60-second timer on the main run loop; tick() drops paused
 * and skipped frames.
 */
#include "Platform/UI/DisplayLink.h"

#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"

namespace plat {

std::shared_ptr<DisplayLink> DisplayLink::displayLinkWithHandler(Handler handler) {
  return std::shared_ptr<DisplayLink>(new DisplayLink(std::move(handler)));
}

DisplayLink::~DisplayLink() {
  if (timer_) timer_->invalidate();
}

void DisplayLink::addToMainRunLoop() {
  if (timer_ || !handler_) return;
  // A strong capture would form a cycle from link to timer to block, and the destructor would not
  // run.
  std::weak_ptr<DisplayLink> weak = weak_from_this();
  timer_ = Timer::timerWithTimeInterval_repeats_block(1.0 / 60, true, [weak](const std::shared_ptr<Timer>&) {
    if (auto self = weak.lock()) self->tick();
  });
  RunLoop::mainRunLoop()->addTimer_forMode(timer_, RunLoop::kCommonModes);
}

void DisplayLink::invalidate() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  handler_ = nullptr;
}

void DisplayLink::tick() {
  if (paused_ || !handler_) return;
  // With an interval of 2, frames 2, 4 and 6 call the handler; paused ticks are not counted.
  if (++frames_ % frameInterval_ != 0) return;
  timestamp_ = Clock::monotonicNanos() / 1e9;
  auto keep = shared_from_this();  // the handler may drop the last reference
  // The copy keeps the function alive if it calls invalidate(), which clears handler_.
  auto handler = handler_;
  handler(*this);
}

}  // namespace plat
