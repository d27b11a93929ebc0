/*
 * Forwards touches and motions to the next responder, runs named actions and keeps track of the
 * first responder. Touch and motion methods go up the chain one call at a time until an override
 * keeps them, while sendActionUpChain walks the same chain in a loop until a handler runs. The
 * first responder lives in one weak slot shared by all responders, which becomeFirstResponder
 * fills and resignFirstResponder clears.
 */
#include "Platform/UI/Responder.h"

#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

namespace plat {

namespace {
// Weak, so holding the slot does not keep a responder alive: once it is destroyed, lock() gives
// null and there is no first responder.
std::weak_ptr<Responder>& firstResponderSlot() {
  static std::weak_ptr<Responder> slot;
  return slot;
}
}  // namespace

// The previous location starts equal to the current one, so a touch that has not moved shows no
// movement.
Touch::Touch(std::shared_ptr<Window> window, Point windowLocation, int64_t timestampNanos)
    : window_(window), location_(windowLocation), previous_(windowLocation), timestamp_(timestampNanos) {}

Point Touch::locationInView(const std::shared_ptr<View>& view) const {
  auto w = window_.lock();
  if (!view || !w) return location_;
  return view->convertPoint_fromView(location_, w);
}

Point Touch::previousLocationInView(const std::shared_ptr<View>& view) const {
  auto w = window_.lock();
  if (!view || !w) return previous_;
  return view->convertPoint_fromView(previous_, w);
}

// The old location must be saved before it is overwritten: a touch at (10, 10) moved to (14, 10)
// then reports (10, 10) as previous, a step of 4.
void Touch::moveTo(Point windowLocation, int64_t timestampNanos) {
  previous_ = location_;
  location_ = windowLocation;
  timestamp_ = timestampNanos;
}

void Responder::touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesBegan_withEvent(touches, event);
}
void Responder::touchesMoved_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesMoved_withEvent(touches, event);
}
void Responder::touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesEnded_withEvent(touches, event);
}
void Responder::touchesCancelled_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesCancelled_withEvent(touches, event);
}

void Responder::motionEnded_withEvent(EventSubtype subtype, const Event& event) {
  if (auto next = nextResponder()) next->motionEnded_withEvent(subtype, event);
}

bool Responder::becomeFirstResponder() {
  if (!canBecomeFirstResponder()) return false;
  auto current = firstResponderSlot().lock();
  if (current.get() == this) return true;
  // The current holder may refuse by returning false, which leaves the slot as it was.
  if (current && !current->resignFirstResponder()) return false;
  firstResponderSlot() = weak_from_this();
  return true;
}

// Clears the slot only when this responder holds it, so a call on another one does not disturb the
// holder.
bool Responder::resignFirstResponder() {
  if (firstResponderSlot().lock().get() == this) firstResponderSlot().reset();
  return true;
}

bool Responder::isFirstResponder() const { return firstResponderSlot().lock().get() == this; }

std::shared_ptr<Responder> Responder::currentFirstResponder() { return firstResponderSlot().lock(); }

void Responder::setActionHandler(const std::string& action, ActionHandler handler) {
  if (handler) {
    actions_[action] = std::move(handler);
  } else {
    actions_.erase(action);
  }
}

bool Responder::canPerformAction_withSender(const std::string& action, const std::shared_ptr<Responder>&) const {
  return actions_.count(action) > 0;
}

bool Responder::sendActionUpChain(const std::string& action, const std::shared_ptr<Responder>& sender) {
  for (std::shared_ptr<Responder> r = shared_from_this(); r; r = r->nextResponder()) {
    auto it = r->actions_.find(action);
    // Both tests count: an override of canPerformAction_withSender that says no lets the action
    // travel on despite a registered handler.
    if (it != r->actions_.end() && r->canPerformAction_withSender(action, sender)) {
      auto handler = it->second;  // a handler may replace itself
      handler(sender);
      return true;
    }
  }
  return false;
}

}  // namespace plat
