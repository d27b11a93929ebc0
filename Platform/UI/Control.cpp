/*
 * Turns touches on a control into highlight changes and event bits, and sends the registered
 * actions whose mask shares a bit with them. The touch handlers update the tracking, inside and
 * highlight flags first and send events afterwards, so actions read the new state. Handlers that
 * need a touch use the first one only, and a disabled control leaves its touches to View.
 */
#include "Platform/UI/Control.h"

#include <algorithm>

namespace plat {

namespace {
constexpr float kTrackingMargin = 70;
}

std::shared_ptr<Control> Control::controlWithFrame(Rect frame) { return make<Control>(frame); }

void Control::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Runs after enabled_ is cleared, so hooks reached from here already see the control as
  // disabled. No touch event caused this, hence the null, which overrides must accept.
  if (!enabled && tracking_) cancelTrackingWithEvent(nullptr);
  stateDidChange();
  setNeedsDisplay();
}

void Control::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  stateDidChange();
  setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  stateDidChange();
  setNeedsDisplay();
}

uint32_t Control::state() const {
  // Normal is zero, so it shows only when no flag is set; highlighted and selected together give 1
  // | 4 = 5.
  uint32_t s = kControlStateNormal;
  if (highlighted_) s |= kControlStateHighlighted;
  if (!enabled_) s |= kControlStateDisabled;
  if (selected_) s |= kControlStateSelected;
  return s;
}

void Control::addTarget_action_forControlEvents(const std::shared_ptr<Responder>& target, const std::string& action,
                                                uint32_t events) {
  if (action.empty() || events == 0) return;
  for (auto& t : targets_) {
    // hasTarget tells an entry registered without a target from one whose target has since died,
    // as both lock to null. A repeated pair only widens its mask: events 1 and then 64 leave one
    // entry with 65.
    if (t.action == action && t.hasTarget == (target != nullptr) && t.target.lock() == target) {
      t.events |= events;
      return;
    }
  }
  targets_.push_back(Target{target, target != nullptr, action, events});
}

void Control::removeTarget_action_forControlEvents(const std::shared_ptr<Responder>& target, const std::string& action,
                                                   uint32_t events) {
  for (auto& t : targets_) {
    if ((target && t.target.lock() != target) || (!action.empty() && t.action != action)) continue;
    t.events &= ~events;
  }
  // Entries left without events go only after the loop, since erasing inside it would invalidate
  // the iteration.
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [](const Target& t) { return t.events == 0; }),
                 targets_.end());
}

uint32_t Control::allControlEvents() const {
  uint32_t all = 0;
  for (const auto& t : targets_) all |= t.events;
  return all;
}

void Control::sendActionsForControlEvents(uint32_t events) {
  // A copy: an action may add or remove targets, or drop the control.
  const auto targets = targets_;
  auto self = this->self<Control>();
  for (const auto& t : targets) {
    // One shared bit is enough, and an entry runs once however many match: a mask of 3 sent 3
    // gives one call.
    if (!(t.events & events)) continue;
    if (!t.hasTarget) {
      sendActionUpChain(t.action, self);
      continue;
    }
    // A target that went away is skipped, as a message to nil would be.
    if (auto target = t.target.lock()) target->sendActionUpChain(t.action, self);
  }
}

bool Control::isInsideForTracking(Point p) const {
  const Rect b = bounds();
  // With bounds from 0 to 100, an x of -70 or 170 is inside and 171 is not; both edges count.
  return p.x >= b.minX() - kTrackingMargin && p.x <= b.maxX() + kTrackingMargin && p.y >= b.minY() - kTrackingMargin &&
         p.y <= b.maxY() + kTrackingMargin;
}

bool Control::beginTrackingWithTouch_withEvent(const Touch&, const Event&) { return true; }
bool Control::continueTrackingWithTouch_withEvent(const Touch&, const Event&) { return true; }
void Control::endTrackingWithTouch_withEvent(const Touch&, const Event&) {}
void Control::cancelTrackingWithEvent(const Event*) {
  tracking_ = false;
  setHighlighted(false);
}

void Control::touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) {
  if (!enabled_ || touches.empty()) {
    View::touchesBegan_withEvent(touches, event);
    return;
  }
  const Touch& touch = *touches.front();
  touchInside_ = true;
  // A false return stops only the tracking hooks; the highlight and the touch-down event still
  // follow.
  tracking_ = beginTrackingWithTouch_withEvent(touch, event);
  setHighlighted(true);
  sendActionsForControlEvents(touch.tapCount() > 1 ? (kControlEventTouchDown | kControlEventTouchDownRepeat)
                                                   : kControlEventTouchDown);
}

void Control::touchesMoved_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) {
  if (!enabled_ || touches.empty()) {
    View::touchesMoved_withEvent(touches, event);
    return;
  }
  auto self = this->self<Control>();
  const Touch& touch = *touches.front();
  const bool inside = isInsideForTracking(touch.locationInView(self));
  const bool was = touchInside_;
  touchInside_ = inside;
  setHighlighted(inside);
  if (tracking_) tracking_ = continueTrackingWithTouch_withEvent(touch, event);
  uint32_t events = inside ? kControlEventTouchDragInside : kControlEventTouchDragOutside;
  // Crossing the edge adds to the plain drag event: going out sends 8 | 32 = 40, later moves
  // outside just 8.
  if (inside && !was) events |= kControlEventTouchDragEnter;
  if (!inside && was) events |= kControlEventTouchDragExit;
  sendActionsForControlEvents(events);
}

void Control::touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) {
  if (!enabled_ || touches.empty()) {
    View::touchesEnded_withEvent(touches, event);
    return;
  }
  auto self = this->self<Control>();
  const Touch& touch = *touches.front();
  touchInside_ = isInsideForTracking(touch.locationInView(self));
  if (tracking_) endTrackingWithTouch_withEvent(touch, event);
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(touchInside_ ? kControlEventTouchUpInside : kControlEventTouchUpOutside);
  // Cleared last, so that the actions above can still ask whether the touch ended inside.
  touchInside_ = false;
}

void Control::touchesCancelled_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) {
  // An empty list is not turned away here, as cancelling reads no touch.
  if (!enabled_) {
    View::touchesCancelled_withEvent(touches, event);
    return;
  }
  cancelTrackingWithEvent(&event);
  touchInside_ = false;
  sendActionsForControlEvents(kControlEventTouchCancel);
}

}  // namespace plat
