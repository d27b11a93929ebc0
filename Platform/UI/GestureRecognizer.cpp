/*
 * Turns the touches of one gesture into state changes and runs the actions for them. handleTouch()
 * keeps the list of fingers down and passes each touch to the touches... hooks, where the tap,
 * long press and pan subclasses decide and call setState(). That call applies the delegate's veto
 * and holds a recognition back while a required recogniser may still succeed. apply() then commits
 * the state, settles the recognisers waiting on this one, tells the window and runs the actions. A
 * finished recogniser stays in its final state until its last finger is up, and only then reset()
 * makes it Possible again.
 */
#include "Platform/UI/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

namespace plat {

namespace {

float distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool isTerminal(GestureRecognizerState s) {
  return s == GestureRecognizerState::Ended || s == GestureRecognizerState::Cancelled ||
         s == GestureRecognizerState::Failed;
}

}  // namespace

// The timer's block holds only a weak reference, so the timer may outlast the recogniser on the
// run loop unless it is invalidated here.
GestureRecognizer::~GestureRecognizer() {
  if (timer_) timer_->invalidate();
}

void GestureRecognizer::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!enabled) {
    // Cancelled is reported while touches_ is still filled, so an action can ask for the location.
    // Clearing the list afterwards makes later phases of those fingers go unnoticed even if the
    // recogniser is enabled again meanwhile.
    if (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed) {
      apply(GestureRecognizerState::Cancelled);
    }
    touches_.clear();
    reset();
  }
}

// Both directions are linked weakly, so neither recogniser keeps the other alive. Null and the
// recogniser itself are ignored; waiting for itself could never end.
void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
  if (!other || other.get() == this) return;
  mustFail_.push_back(other);
  other->dependents_.push_back(weak_from_this());
}

bool GestureRecognizer::requiresFailureOf(const GestureRecognizer& other) const {
  for (const auto& w : mustFail_)
    if (w.lock().get() == &other) return true;
  return false;
}

// One consent is enough: each side's delegate is asked with its own recogniser first. With no
// delegates the answer is no.
bool GestureRecognizer::canRecognizeWith(GestureRecognizer& other) {
  if (auto d = delegate(); d && d->gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(*this, other))
    return true;
  if (auto d = other.delegate(); d && d->gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(other, *this))
    return true;
  return false;
}

// The average over the fingers down: (10, 20) and (30, 40) give (20, 30). Without touches it is a
// default Point, which also avoids dividing by zero.
Point GestureRecognizer::locationInView(const std::shared_ptr<View>& view) const {
  if (touches_.empty()) return Point{};
  Point sum{0, 0};
  for (const auto& t : touches_) {
    const Point p = t->locationInView(view);
    sum.x += p.x;
    sum.y += p.y;
  }
  return Point{sum.x / touches_.size(), sum.y / touches_.size()};
}

void GestureRecognizer::handleTouch(const std::shared_ptr<Touch>& touch, TouchPhase phase, const Event& event) {
  if (!enabled_) return;
  auto self = shared_from_this();  // an action may drop the last other owner
  const std::vector<std::shared_ptr<Touch>> one{touch};
  switch (phase) {
    case TouchPhase::Began:
      // A touch refused here never enters touches_, so its later phases find nothing and are
      // dropped.
      if (auto d = delegate(); d && !d->gestureRecognizer_shouldReceiveTouch(*this, *touch)) return;
      touches_.push_back(touch);
      // Once finished or held, the recogniser still tracks fingers but no longer judges them; the
      // list is what delays the reset until all are up.
      if (!isTerminal(state_) && !pending_) touchesBegan_withEvent(one, event);
      break;
    case TouchPhase::Moved:
    case TouchPhase::Stationary:
      if (std::find(touches_.begin(), touches_.end(), touch) == touches_.end()) return;
      if (!isTerminal(state_) && !pending_) touchesMoved_withEvent(one, event);
      break;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled: {
      auto it = std::find(touches_.begin(), touches_.end(), touch);
      if (it == touches_.end()) return;
      if (!isTerminal(state_) && !pending_) {
        if (phase == TouchPhase::Ended) {
          touchesEnded_withEvent(one, event);
        } else {
          touchesCancelled_withEvent(one, event);
        }
      }
      // Removed only after the hook, so that an action running on Ended still finds the finger in
      // locationInView(). For the same reason apply() could not reset during the hook, and
      // resetIfDone() is called again below.
      touches_.erase(std::find(touches_.begin(), touches_.end(), touch));
      resetIfDone();
      break;
    }
  }
}

void GestureRecognizer::touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>&, const Event&) {}
void GestureRecognizer::touchesMoved_withEvent(const std::vector<std::shared_ptr<Touch>>&, const Event&) {}
void GestureRecognizer::touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>&, const Event&) {}
void GestureRecognizer::touchesCancelled_withEvent(const std::vector<std::shared_ptr<Touch>>&, const Event&) {
  setState(state_ == GestureRecognizerState::Possible ? GestureRecognizerState::Failed
                                                      : GestureRecognizerState::Cancelled);
}

// Writes state_ directly, so going back to Possible runs no action.
void GestureRecognizer::reset() {
  stopTimer();
  state_ = GestureRecognizerState::Possible;
  pending_ = false;
}

// A held tap already reads Ended with no finger down; the pending_ test keeps it from being
// forgotten before its requirements are settled.
void GestureRecognizer::resetIfDone() {
  if (isTerminal(state_) && !pending_ && touches_.empty()) reset();
}

// A requirement that is gone or disabled holds nothing back. One that is still Possible does, as
// it may yet recognise.
bool GestureRecognizer::waitingForRequirement() const {
  for (const auto& w : mustFail_) {
    auto other = w.lock();
    if (other && other->enabled_ && other->state_ != GestureRecognizerState::Failed) return true;
  }
  return false;
}

void GestureRecognizer::setState(GestureRecognizerState state) {
  // Repeating a state does nothing, except for Changed, which has to be reported for each
  // movement.
  if (state == state_) {
    if (state == GestureRecognizerState::Changed) apply(state);
    return;
  }
  // Only leaving Possible for Began or Ended counts as recognising. The end of a press or pan
  // already under way is not put to the delegate or the requirements again.
  const bool recognising = state_ == GestureRecognizerState::Possible &&
                           (state == GestureRecognizerState::Began || state == GestureRecognizerState::Ended);
  if (recognising) {
    if (auto d = delegate(); d && !d->gestureRecognizerShouldBegin(*this)) {
      apply(GestureRecognizerState::Failed);
      return;
    }
    if (waitingForRequirement()) {
      // Held: recognised only once every requirement has failed.
      pending_ = true;
      // The state is recorded without running actions; requirementFailed() later applies this same
      // value.
      state_ = state;
      return;
    }
  }
  apply(state);
}

void GestureRecognizer::apply(GestureRecognizerState state) {
  auto self = shared_from_this();
  // Read before state_ and pending_ are overwritten: a held recogniser already shows Began or
  // Ended, yet is only now being recognised.
  const bool recognised = state_ == GestureRecognizerState::Possible || pending_;
  state_ = state;
  pending_ = false;
  if (state == GestureRecognizerState::Failed) {
    stopTimer();
    // The dependents are told before any reset, because waitingForRequirement() must still see
    // Failed here. Back at Possible, this recogniser would hold them again. Failure itself runs no
    // actions.
    for (const auto& w : dependents_)
      if (auto d = w.lock()) d->requirementFailed();
    resetIfDone();
    return;
  }
  if (recognised && (state == GestureRecognizerState::Began || state == GestureRecognizerState::Ended)) {
    // Rivals are settled before the actions run: first those waiting for this one, then whatever
    // the window does about the recognition.
    for (const auto& w : dependents_)
      if (auto d = w.lock()) d->requirementRecognized();
    if (auto v = view())
      if (auto w = v->window()) w->gestureRecognizerDidRecognize(*this);
  }
  // A copy, since an action may add another and so reallocate the vector being walked.
  const auto actions = actions_;
  for (const auto& a : actions) a(*this);
  // Tests state_ afresh, as an action may have changed it. The reset takes effect here for a tap
  // released from its hold after the finger went up.
  if (isTerminal(state_)) resetIfDone();
}

// Each failing requirement calls this, and the last one lets the gesture through. With a single
// tap waiting for a double tap, the single is held when the finger lifts; 0.35 s later the double
// tap's timer fails it, and the single tap's Ended is applied.
void GestureRecognizer::requirementFailed() {
  if (!pending_ || waitingForRequirement()) return;
  apply(state_);
}

// Fails a recogniser that is undecided or held. One that has already reported Began carries on.
void GestureRecognizer::requirementRecognized() {
  if (state_ == GestureRecognizerState::Possible || pending_) {
    pending_ = false;
    state_ = GestureRecognizerState::Possible;
    apply(GestureRecognizerState::Failed);
  }
}

// One that waits for the winner is left to requirementRecognized(), and a held one to its
// requirements.
void GestureRecognizer::preventByRecognizer(GestureRecognizer& winner) {
  if (state_ != GestureRecognizerState::Possible || pending_ || requiresFailureOf(winner)) return;
  if (canRecognizeWith(winner)) return;
  apply(GestureRecognizerState::Failed);
}

void GestureRecognizer::startTimer(double seconds, std::function<void(GestureRecognizer&)> fn) {
  stopTimer();
  std::weak_ptr<GestureRecognizer> weak = weak_from_this();
  timer_ = Timer::timerWithTimeInterval_repeats_block(seconds, false, [weak, fn](const std::shared_ptr<Timer>&) {
    if (auto self = weak.lock()) {
      // Dropped before fn runs, so that fn can start a new timer without this one being taken for
      // the current timer.
      self->timer_ = nullptr;
      fn(*self);
    }
  });
  RunLoop::mainRunLoop()->addTimer_forMode(timer_, RunLoop::kCommonModes);
}

void GestureRecognizer::stopTimer() {
  if (timer_) timer_->invalidate();
  timer_ = nullptr;
}

// Taps.

std::shared_ptr<TapGestureRecognizer> TapGestureRecognizer::tapGestureRecognizer() {
  return std::shared_ptr<TapGestureRecognizer>(new TapGestureRecognizer());
}

void TapGestureRecognizer::touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event&) {
  // A finger arriving in time ends the wait for the next tap.
  stopTimer();
  const Point p = touches.front()->locationInView(nullptr);
  if (taps_ == 0 && fingersDown_ == 0) {
    firstTap_ = p;
  } else if (taps_ > 0 && distance(p, firstTap_) > kMaximumTapDistance) {
    setState(GestureRecognizerState::Failed);
    return;
  }
  if (fingersDown_ == 0) {
    pressStart_ = p;
    mostFingers_ = 0;
  }
  // mostFingers_ keeps the peak of this press, since fingersDown_ is back at zero when the tap is
  // judged. One finger too many fails at once.
  ++fingersDown_;
  mostFingers_ = std::max(mostFingers_, fingersDown_);
  if (mostFingers_ > static_cast<size_t>(touchesRequired_)) setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesMoved_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event&) {
  if (distance(touches.front()->locationInView(nullptr), pressStart_) > kAllowableMovement)
    setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>&, const Event&) {
  if (fingersDown_ > 0) --fingersDown_;
  if (fingersDown_ > 0) return;
  // Judged only when the last finger lifts. Too few fingers show up here, such as a peak of 1
  // where 2 are required.
  if (mostFingers_ != static_cast<size_t>(touchesRequired_)) {
    setState(GestureRecognizerState::Failed);
    return;
  }
  if (++taps_ >= tapsRequired_) {
    setState(GestureRecognizerState::Ended);
    return;
  }
  // Wait for the next tap; none in time is a failure.
  startTimer(kMaximumTapInterval, [](GestureRecognizer& g) {
    // The cast is needed because setState() is protected and can't be called through a base
    // reference here. It holds because only this class starts this timer.
    if (g.state() == GestureRecognizerState::Possible) static_cast<TapGestureRecognizer&>(g).setState(GestureRecognizerState::Failed);
  });
}

void TapGestureRecognizer::touchesCancelled_withEvent(const std::vector<std::shared_ptr<Touch>>&, const Event&) {
  setState(GestureRecognizerState::Failed);
}

// Runs after the whole gesture, not between taps: the state stays Possible while waiting, so taps_
// survives from one tap to the next.
void TapGestureRecognizer::reset() {
  GestureRecognizer::reset();
  taps_ = 0;
  fingersDown_ = 0;
  mostFingers_ = 0;
}

// Long presses.

std::shared_ptr<LongPressGestureRecognizer> LongPressGestureRecognizer::longPressGestureRecognizer() {
  return std::shared_ptr<LongPressGestureRecognizer>(new LongPressGestureRecognizer());
}

void LongPressGestureRecognizer::touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>& touches,
                                                        const Event&) {
  if (state() != GestureRecognizerState::Possible) return;
  // handleTouch() has already added the new finger, so a size of 1 is the first. A second finger
  // spoils a press still being timed, but is ignored once the press has begun.
  if (this->touches().size() > 1) {
    setState(GestureRecognizerState::Failed);
    return;
  }
  start_ = touches.front()->locationInView(nullptr);
  // Began comes from this timer, not from a touch. Lifting at 0.3 s of the default 0.5 s fails the
  // press, and apply() stops the timer on failure.
  startTimer(minimumPressDuration_, [](GestureRecognizer& g) {
    auto& self = static_cast<LongPressGestureRecognizer&>(g);
    if (self.state() == GestureRecognizerState::Possible && self.numberOfTouches() > 0)
      self.setState(GestureRecognizerState::Began);
  });
}

void LongPressGestureRecognizer::touchesMoved_withEvent(const std::vector<std::shared_ptr<Touch>>& touches,
                                                        const Event&) {
  // The movement limit applies only before the press begins; afterwards each move is reported as
  // Changed, however far it goes.
  if (state() == GestureRecognizerState::Possible) {
    if (distance(touches.front()->locationInView(nullptr), start_) > allowableMovement_)
      setState(GestureRecognizerState::Failed);
    return;
  }
  setState(GestureRecognizerState::Changed);
}

void LongPressGestureRecognizer::touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>&, const Event&) {
  setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Failed
                                                        : GestureRecognizerState::Ended);
}

void LongPressGestureRecognizer::touchesCancelled_withEvent(const std::vector<std::shared_ptr<Touch>>&,
                                                            const Event&) {
  setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Failed
                                                        : GestureRecognizerState::Cancelled);
}

// Pans.

std::shared_ptr<PanGestureRecognizer> PanGestureRecognizer::panGestureRecognizer() {
  return std::shared_ptr<PanGestureRecognizer>(new PanGestureRecognizer());
}

void PanGestureRecognizer::touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event&) {
  if (state() != GestureRecognizerState::Possible) return;
  origin_ = touches.front()->locationInView(nullptr);
  last_ = origin_;
  lastNanos_ = touches.front()->timestampNanos();
  velocity_ = Point{0, 0};
}

void PanGestureRecognizer::touchesMoved_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event&) {
  const auto& touch = touches.front();
  const Point p = touch->locationInView(nullptr);
  const int64_t dt = touch->timestampNanos() - lastNanos_;
  // Speed over the last step alone: 5 points in 10 ms give 500 points per second. Two samples with
  // the same time keep the previous speed rather than divide by zero.
  if (dt > 0) velocity_ = Point{(p.x - last_.x) * 1e9f / dt, (p.y - last_.y) * 1e9f / dt};
  last_ = p;
  lastNanos_ = touch->timestampNanos();
  if (state() == GestureRecognizerState::Possible) {
    // origin_ stays where the finger went down, so the first report already includes the starting
    // movement: from (0, 0) to (6, 8) is 10 points, and the pan begins with a translation of (6,
    // 8).
    if (distance(p, origin_) >= kHysteresis) setState(GestureRecognizerState::Began);
    return;
  }
  setState(GestureRecognizerState::Changed);
}

void PanGestureRecognizer::touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event&) {
  // velocity_ is left alone, so an action on Ended reads the speed of the last move.
  last_ = touches.front()->locationInView(nullptr);
  setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Failed
                                                        : GestureRecognizerState::Ended);
}

void PanGestureRecognizer::touchesCancelled_withEvent(const std::vector<std::shared_ptr<Touch>>&, const Event&) {
  setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Failed
                                                        : GestureRecognizerState::Cancelled);
}

namespace {
// A window-coordinate vector in `view`'s coordinates (its transforms, not
// its position).
Point vectorInView(Point v, const std::shared_ptr<View>& view) {
  if (!view) return v;
  // Converting both ends and subtracting cancels the view's position and leaves its scale and
  // rotation.
  const Point a = view->convertPoint_fromView(Point{0, 0}, nullptr);
  const Point b = view->convertPoint_fromView(v, nullptr);
  return Point{b.x - a.x, b.y - a.y};
}
}  // namespace

Point PanGestureRecognizer::translationInView(const std::shared_ptr<View>& view) const {
  return vectorInView(Point{last_.x - origin_.x, last_.y - origin_.y}, view);
}

void PanGestureRecognizer::setTranslation_inView(Point translation, const std::shared_ptr<View>& view) {
  // Back to window coordinates through the inverse of the view's vectors.
  const Point unitX = vectorInView(Point{1, 0}, view), unitY = vectorInView(Point{0, 1}, view);
  // unitX and unitY are the columns of the window-to-view matrix, inverted here by its
  // determinant. In a view scaled by 2 they are (0.5, 0) and (0, 0.5), det is 0.25, and a
  // translation of (10, 0) becomes 20 window points. When det is almost zero there is no usable
  // inverse and the translation is taken as window points.
  const float det = unitX.x * unitY.y - unitY.x * unitX.y;
  Point w = translation;
  if (std::fabs(det) > 1e-6f)
    w = Point{(translation.x * unitY.y - unitY.x * translation.y) / det,
              (unitX.x * translation.y - translation.x * unitX.y) / det};
  // Moves the origin rather than storing an offset, so later moves add to the given translation.
  // Setting zero puts the origin at the finger's last place.
  origin_ = Point{last_.x - w.x, last_.y - w.y};
}

Point PanGestureRecognizer::velocityInView(const std::shared_ptr<View>& view) const {
  return vectorInView(velocity_, view);
}

}  // namespace plat
