/*
 * Moves a view's visible window over its content by changing the origin of its bounds, and tells
 * observers, subclasses and the delegate of each change. Drags, wheel steps, flicks and animated
 * moves all end in setContentOffset, which does not limit the offset, so the callers clamp where
 * they need to. A released drag or wheel pull first settles on a target that the subclass and then
 * the delegate may change, then coasts or animates there. Coasting and animation share one timer,
 * motion_, so starting either stops the other. The tracking, dragging and decelerating flags are
 * set before the matching delegate call, so the delegate reads the new state.
 */
#include "Platform/UI/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"

namespace plat {

namespace {
// A flick loses this share of its speed each millisecond, and stops below
// the least speed; a page change needs a flick of at least the page speed.
constexpr double kDecelerationPerMs = 0.998;
// In points per second. A release counts as a flick only above ten times this, 50 points per
// second.
constexpr float kLeastSpeed = 5;
constexpr float kPageFlickSpeed = 300;
// Length of each animateTo move, whatever its distance.
constexpr double kMoveSeconds = 0.3;
constexpr double kFrame = 1.0 / 60;
// A wheel pull ends when no wheel step came for this long.
constexpr double kWheelPullRestSeconds = 0.25;
}  // namespace

std::shared_ptr<ScrollView> ScrollView::scrollViewWithFrame(Rect frame) {
  // pan_ is null until configureScrollView has run, and setScrollEnabled uses it unchecked, so a
  // view made in another way must be configured first too.
  auto v = make<ScrollView>(frame);
  v->configureScrollView();
  return v;
}

ScrollView::~ScrollView() {
  // Both timers were also handed to the main run loop, so they are stopped here and not merely
  // released.
  if (motion_) motion_->invalidate();
  if (wheelPull_) wheelPull_->invalidate();
}

void ScrollView::configureScrollView() {
  setClipsToBounds(true);
  pan_ = PanGestureRecognizer::panGestureRecognizer();
  // The view owns the recogniser and the recogniser keeps this action; a strong reference here
  // would form a cycle and the view would never be destroyed.
  std::weak_ptr<View> weak = weakSelf<View>();
  pan_->addTarget_action([weak](GestureRecognizer& g) {
    if (auto self = std::static_pointer_cast<ScrollView>(weak.lock())) self->handlePan(static_cast<PanGestureRecognizer&>(g));
  });
  addGestureRecognizer(pan_);
}

void ScrollView::setContentSize(Size size) {
  // Observers hear only of real changes. The offset is left alone, even if the new size puts it
  // outside the resting range.
  if (size == contentSize_) return;
  const Size old = contentSize_;
  contentSize_ = size;
  notifyObservers("contentSize", old, size);
  setNeedsLayout();
}

void ScrollView::setContentOffset(Point offset) {
  const Point old = contentOffset();
  // Besides sparing needless notices, this ends the recursion when an observer or the delegate
  // sets the same offset again from within its call.
  if (offset == old) return;
  Rect b = bounds();
  b.origin = offset;
  setBounds(b);
  notifyObservers("contentOffset", old, offset);
  setNeedsLayout();
  // The subclass hook runs before the delegate, so the delegate sees whatever the subclass has
  // already adjusted.
  contentOffsetDidChange();
  if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentInset(EdgeInsets inset) {
  // The content does not move here, even when the new insets leave it out of range; a bounce under
  // way picks up the new edge on its next frame.
  contentInset_ = inset;
  setNeedsLayout();
}

void ScrollView::setScrollEnabled(bool enabled) {
  scrollEnabled_ = enabled;
  // Stops drags, and pullByWheel checks the flag as well; offsets set by code still take effect.
  pan_->setEnabled(enabled);
}

Point ScrollView::minimumContentOffset() const { return Point{-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maximumContentOffset() const {
  const Point lo = minimumContentOffset();
  const Size b = bounds().size;
  // Never below the minimum, which std::clamp needs in clamped(). With height 480 and insets 64
  // top and 49 bottom, content of 1000 gives 1000 + 49 - 480 = 569; content of 300 gives -131,
  // raised to -64, so it rests at the top.
  return Point{std::max(lo.x, contentSize_.width + contentInset_.right - b.width),
               std::max(lo.y, contentSize_.height + contentInset_.bottom - b.height)};
}

Point ScrollView::clamped(Point p) const {
  const Point lo = minimumContentOffset(), hi = maximumContentOffset();
  return Point{std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

bool ScrollView::canScrollHorizontally() const {
  return alwaysBounceHorizontal_ || maximumContentOffset().x > minimumContentOffset().x;
}

bool ScrollView::canScrollVertically() const {
  return alwaysBounceVertical_ || maximumContentOffset().y > minimumContentOffset().y;
}

// Drops the timer only. The decelerating flag and the delegate's end call are left to the caller.
void ScrollView::stopMotion() {
  if (motion_) motion_->invalidate();
  motion_ = nullptr;
}

void ScrollView::handlePan(PanGestureRecognizer& pan) {
  auto self = this->self<ScrollView>();
  switch (pan.state()) {
    case GestureRecognizerState::Began: {
      // A finger takes over from a wheel pull.
      if (wheelPull_) wheelPull_->invalidate();
      wheelPull_ = nullptr;
      const bool wasDecelerating = decelerating_;
      stopMotion();
      // Catching moving content ends its deceleration, and the delegate hears that end before the
      // new drag's start.
      decelerating_ = false;
      if (wasDecelerating)
        if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
      dragStart_ = contentOffset();
      tracking_ = dragging_ = true;
      if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
      // The movement that made the recogniser begin is applied at once, by the same code as later
      // ones.
      [[fallthrough]];
    }
    case GestureRecognizerState::Changed: {
      const Point t = pan.translationInView(nullptr);
      // Measured from the drag's start and not from the last offset, so halved movement past an
      // edge does not add up. The offset runs against the finger: from 0 at the top, a finger 100
      // points down wants -100 and gets -50.
      Point want{canScrollHorizontally() ? dragStart_.x - t.x : dragStart_.x,
                 canScrollVertically() ? dragStart_.y - t.y : dragStart_.y};
      const Point inside = clamped(want);
      // Past an edge the content follows the finger at half the speed.
      if (bounces_) {
        want = Point{inside.x + (want.x - inside.x) / 2, inside.y + (want.y - inside.y) / 2};
      } else {
        want = inside;
      }
      setContentOffset(want);
      break;
    }
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled: {
      tracking_ = false;
      Point v = pan.velocityInView(nullptr);
      v = Point{canScrollHorizontally() ? -v.x : 0, canScrollVertically() ? -v.y : 0};
      // A cancelled drag keeps no speed, so it never coasts, but it still settles on a page or
      // returns inside.
      if (pan.state() == GestureRecognizerState::Cancelled) v = Point{0, 0};
      const Point offset = contentOffset();
      Point target;
      if (paging_) {
        const Size page = bounds().size;
        auto settle = [](float at, float size, float speed, float lo, float hi) {
          if (size <= 0) return at;
          const float p = at / size;
          // A fast flick goes to the next page boundary in its direction, a slower one to the
          // nearest. With pages of 320 and offset 400 (1.25 pages), speed 350 gives page 2 at 640,
          // while speed 100 gives page 1 at 320.
          const float n = speed > kPageFlickSpeed ? std::ceil(p) : speed < -kPageFlickSpeed ? std::floor(p) : std::round(p);
          return std::clamp(n * size, lo, hi);
        };
        target = Point{settle(offset.x, page.width, v.x, minimumContentOffset().x, maximumContentOffset().x),
                       settle(offset.y, page.height, v.y, minimumContentOffset().y, maximumContentOffset().y)};
      } else {
        // Where the flick would come to rest.
        const double reach = 1.0 / (1 - kDecelerationPerMs) / 1000;
        target = clamped(Point{static_cast<float>(offset.x + v.x * reach), static_cast<float>(offset.y + v.y * reach)});
      }
      const Point natural = target;
      const bool steered = adjustTargetContentOffset(v, &target);
      if (auto d = delegate()) d->scrollViewWillEndDragging_withVelocity_targetContentOffset(*this, v, &target);
      // A target picked by paging, the subclass or the delegate must be met exactly, so it is
      // animated to. Only an unchanged flick coasts. A target equal to the present offset means no
      // motion follows.
      const bool moved = paging_ || steered || !(target == natural);
      const bool outside = !(clamped(offset) == offset);
      const bool flick = std::hypot(v.x, v.y) > kLeastSpeed * 10;
      const bool willDecelerate = moved ? !(target == offset) : (flick || outside);
      dragging_ = false;
      if (auto d = delegate()) d->scrollViewDidEndDragging_willDecelerate(*this, willDecelerate);
      if (!willDecelerate) break;
      decelerating_ = true;
      if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
      if (moved || !flick) {
        // Clamped again because the delegate may have written a place out of range.
        animateTo(clamped(target), true);
      } else {
        startDeceleration(v);
      }
      break;
    }
    default: break;
  }
}

void ScrollView::scrollByWheelTo(Point offset) {
  wheelScrolling_ = true;
  setContentOffset(offset);
  wheelScrolling_ = false;
}

bool ScrollView::pullByWheel(float deltaY) {
  // The delegate sees the pull's start and moves as the wheel's.
  struct Wheeling {
    bool& flag;
    bool was;
    explicit Wheeling(bool& f) : flag(f), was(f) { flag = true; }
    // Restores the earlier value on every way out, the early refusals included.
    ~Wheeling() { flag = was; }
  } wheeling(wheelScrolling_);
  // A drag without a pull timer is a finger's, and the wheel may not interfere with it.
  if (!takesWheelPulls_ || !scrollEnabled_ || !bounces_ || !canScrollVertically() || (dragging_ && !wheelPull_))
    return false;
  const Point offset = contentOffset();
  const float low = minimumContentOffset().y, high = std::max(low, maximumContentOffset().y);
  // The nearest resting offset; inside the range it equals the offset itself, which makes `out`
  // zero below.
  const float edge = std::clamp(offset.y, low, high);
  if (!wheelPull_) {
    // Only from the edge the wheel pushes against.
    if (!((deltaY < 0 && offset.y <= low) || (deltaY > 0 && offset.y >= high))) return false;
    const bool wasDecelerating = decelerating_;
    stopMotion();
    decelerating_ = false;
    if (wasDecelerating)
      if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
    dragStart_ = offset;
    tracking_ = dragging_ = true;
    if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
  }
  // Outwards at half the wheel's movement (as a finger past an edge),
  // inwards at the full: a wheel turned back first undoes the pull.
  const float out = offset.y - edge;
  const bool outwards = (deltaY < 0 && out <= 0) || (deltaY > 0 && out >= 0);
  // With the top edge at 0 and the content at -20, a step of -10 gives -25, while +30 would give
  // 10 and is held at 0, which ends the pull.
  float y = offset.y + (outwards ? deltaY / 2 : deltaY);
  if ((out < 0 && y > edge) || (out > 0 && y < edge)) y = edge;
  setContentOffset(Point{offset.x, y});
  // Each step replaces the rest timer, so the pause counts from the latest step.
  if (wheelPull_) wheelPull_->invalidate();
  if (y == edge && !outwards) {
    // Cleared first so that isWheelPulling is already false when the delegate hears the end.
    wheelPull_ = nullptr;
    endWheelPull();
    return true;
  }
  std::weak_ptr<View> weak = weakSelf<View>();
  wheelPull_ = Timer::timerWithTimeInterval_repeats_block(kWheelPullRestSeconds, false,
                                                         [weak](const std::shared_ptr<Timer>&) {
                                                           auto self = std::static_pointer_cast<ScrollView>(weak.lock());
                                                           if (!self) return;
                                                           self->wheelPull_ = nullptr;
                                                           self->endWheelPull();
                                                         });
  RunLoop::mainRunLoop()->addTimer_forMode(wheelPull_, RunLoop::kCommonModes);
  return true;
}

// As a drag released without speed: the content comes back inside, to
// where the view or its delegate sets it.
void ScrollView::endWheelPull() {
  tracking_ = false;
  const Point offset = contentOffset();
  Point target = clamped(offset);
  const Point natural = target;
  const bool steered = adjustTargetContentOffset(Point{0, 0}, &target);
  if (auto d = delegate()) d->scrollViewWillEndDragging_withVelocity_targetContentOffset(*this, Point{0, 0}, &target);
  const bool moved = steered || !(target == natural);
  // Content at -25 with its edge at 0 springs back, unless the subclass or delegate sets the
  // target to -25, which leaves it there.
  const bool willDecelerate = moved ? !(target == offset) : !(natural == offset);
  dragging_ = false;
  if (auto d = delegate()) d->scrollViewDidEndDragging_willDecelerate(*this, willDecelerate);
  if (!willDecelerate) return;
  decelerating_ = true;
  if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
  animateTo(clamped(target), true);
}

void ScrollView::startDeceleration(Point velocity) {
  stopMotion();
  velocity_ = velocity;
  std::weak_ptr<View> weak = weakSelf<View>();
  motion_ = Timer::timerWithTimeInterval_repeats_block(kFrame, true, [weak](const std::shared_ptr<Timer>&) {
    if (auto self = std::static_pointer_cast<ScrollView>(weak.lock())) self->decelerationStep();
  });
  RunLoop::mainRunLoop()->addTimer_forMode(motion_, RunLoop::kCommonModes);
}

void ScrollView::decelerationStep() {
  // About 0.967 per frame: 600 points per second drops to about 580 and moves the content some 9.7
  // points. Steps count timer ticks, not elapsed time, so late ticks lengthen the coasting.
  const double keep = std::pow(kDecelerationPerMs, kFrame * 1000);
  velocity_ = Point{static_cast<float>(velocity_.x * keep), static_cast<float>(velocity_.y * keep)};
  const Point next{static_cast<float>(contentOffset().x + velocity_.x * kFrame),
                   static_cast<float>(contentOffset().y + velocity_.y * kFrame)};
  const Point inside = clamped(next);
  // Leaving the range on either axis ends the coasting on both. The view still counts as
  // decelerating until the animation to the edge finishes.
  if (!(inside == next)) {
    // Hit an edge: come back to it, where it is after the move (the move
    // may start a pull view's refresh, which shows the view and so moves
    // the edge).
    setContentOffset(bounces_ ? next : inside);
    animateTo(clamped(contentOffset()), true);
    return;
  }
  setContentOffset(next);
  if (std::hypot(velocity_.x, velocity_.y) < kLeastSpeed) {
    // Stopped before the delegate is told, so a new motion it starts in that call survives.
    stopMotion();
    decelerating_ = false;
    if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
  }
}

void ScrollView::animateTo(Point target, bool decelerationEnds) {
  stopMotion();
  from_ = contentOffset();
  to_ = target;
  motionStart_ = Clock::monotonicNanos();
  motionEndsDeceleration_ = decelerationEnds;
  bounceEdge_ = 0;
  // Starting beyond the edge marks a bounce. A paged move to the top from inside the content keeps
  // its fixed target.
  if (decelerationEnds && from_.y < to_.y && to_.y == minimumContentOffset().y) bounceEdge_ = -1;
  if (decelerationEnds && from_.y > to_.y && to_.y == maximumContentOffset().y) bounceEdge_ = 1;
  std::weak_ptr<View> weak = weakSelf<View>();
  motion_ = Timer::timerWithTimeInterval_repeats_block(kFrame, true, [weak](const std::shared_ptr<Timer>&) {
    auto self = std::static_pointer_cast<ScrollView>(weak.lock());
    if (!self) return;
    // Taken from the clock, so late frames skip ahead and the move still ends on time.
    const double t = std::min(1.0, (Clock::monotonicNanos() - self->motionStart_) / (kMoveSeconds * 1e9));
    // Fast at first, then slowing: halfway through the time, 0.75 of the way is done.
    const double e = 1 - (1 - t) * (1 - t);  // easing out
    // Coming back to an edge after a drag or a wheel pull, the content goes
    // where the edge is now: the insets may change on the way (a pull view
    // that starts refreshing shows itself).
    Point to = self->to_;
    if (self->bounceEdge_ < 0) to.y = self->minimumContentOffset().y;
    if (self->bounceEdge_ > 0) to.y = self->maximumContentOffset().y;
    // Never past the target, and the last frame on it exactly: the eased
    // sum can miss it by a rounding, and a view that rests or passes a hair
    // beyond its top is not at its top for the delegate.
    auto between = [e](float from, float target) {
      const float at = static_cast<float>(from + (target - from) * e);
      return from <= target ? std::min(at, target) : std::max(at, target);
    };
    self->setContentOffset(t < 1 ? Point{between(self->from_.x, to.x), between(self->from_.y, to.y)} : to);
    if (t < 1) return;
    self->stopMotion();
    if (self->motionEndsDeceleration_) {
      self->decelerating_ = false;
      if (auto d = self->delegate()) d->scrollViewDidEndDecelerating(*self);
    } else if (auto d = self->delegate()) {
      d->scrollViewDidEndScrollingAnimation(*self);
    }
  });
  RunLoop::mainRunLoop()->addTimer_forMode(motion_, RunLoop::kCommonModes);
}

void ScrollView::setContentOffset_animated(Point offset, bool animated) {
  if (!animated) {
    // Otherwise a running animation would overwrite the new offset on its next frame.
    stopMotion();
    setContentOffset(offset);
    return;
  }
  // The offset is not clamped, and a move to the present place still runs its time and then tells
  // the delegate.
  animateTo(offset, false);
}

void ScrollView::scrollRectToVisible_animated(Rect rect, bool animated) {
  const Rect b = bounds();
  Point o = b.origin;
  if (rect.maxX() > o.x + b.size.width) o.x = rect.maxX() - b.size.width;
  // Checked after the far edge so that the near edge wins for a rect larger than the view: with
  // height 400 at offset 0, a rect from 500 to 1100 first gives 700, then 500.
  if (rect.minX() < o.x) o.x = rect.minX();
  if (rect.maxY() > o.y + b.size.height) o.y = rect.maxY() - b.size.height;
  if (rect.minY() < o.y) o.y = rect.minY();
  setContentOffset_animated(clamped(o), animated);
}

void ScrollView::scrollToTop() {
  if (!scrollsToTop_) return;
  if (auto d = delegate(); d && !d->scrollViewShouldScrollToTop(*this)) return;
  // A jump without animation that keeps the horizontal offset; with a top inset of 64 it goes to
  // -64.
  setContentOffset(Point{contentOffset().x, minimumContentOffset().y});
  if (auto d = delegate()) d->scrollViewDidScrollToTop(*this);
}

void ScrollView::setZoomScale(float scale) {
  scale = std::clamp(scale, minZoom_, maxZoom_);
  auto d = delegate();
  auto view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
  // Kept even when the delegate names no view to zoom.
  zoomScale_ = scale;
  if (!view) return;
  // The zoomed view keeps its top-left at the content's origin.
  const Size s = view->bounds().size;
  view->setTransform(AffineTransform::scaling(scale, scale));
  view->setCenter(Point{s.width * scale / 2, s.height * scale / 2});
  setContentSize(Size{s.width * scale, s.height * scale});
  if (d) d->scrollViewDidZoom(*this);
}

}  // namespace plat
