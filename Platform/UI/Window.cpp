/*
 * Routes touches through a window, swaps its root controller and draws its view tree. A beginning
 * touch is hit-tested once and kept in touches_ by id with its view and recognisers. Later events
 * reach the recognisers first, then the view unless the touch is taken. A recogniser can call back
 * into gestureRecognizerDidRecognize during that first step, changing touches_, so entries are
 * looked up again afterwards. visible_ decides whether a new root gets its appearance calls at
 * once or in makeKeyAndVisible.
 */
#include "Platform/UI/Window.h"

#include "Platform/Clock/Clock.h"
#include "Platform/Graphics/ScaledImageCache.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Screen.h"

namespace plat {

std::shared_ptr<Window> Window::windowWithFrame(Rect frame) {
  auto w = make<Window>(frame);
  w->setBackgroundColor(std::nullopt);
  return w;
}

// Setting the same controller again does nothing, and null leaves the window without a root. The
// old view is removed only if loaded, since asking for it could load it just to be dropped.
void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
  if (root_ == controller) return;
  if (root_ && root_->isViewLoaded()) {
    if (visible_) root_->beginAppearanceTransition(false, false);
    root_->view()->removeFromSuperview();
    if (visible_) root_->endAppearanceTransition();
  }
  root_ = controller;
  if (!root_) return;
  auto v = root_->view();
  v->setFrame(bounds());
  v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  if (visible_) root_->beginAppearanceTransition(true, false);
  // Bottom-most: an alert shown before the page came stays over it.
  insertSubview_atIndex(v, 0);
  if (visible_) root_->endAppearanceTransition();
}

void Window::makeKeyAndVisible() {
  auto self = this->self<Window>();
  ScreenApplication::sharedApplication()->setKeyWindow(self);
  // A second call makes the window key again but sends no second round of appearance calls.
  if (visible_) return;
  visible_ = true;
  setHidden(false);
  if (root_) {
    root_->beginAppearanceTransition(true, false);
    root_->endAppearanceTransition();
  }
}

bool Window::isKeyWindow() const { return ScreenApplication::sharedApplication()->keyWindow().get() == this; }

void Window::deliver(const std::shared_ptr<Touch>& touch, const std::shared_ptr<View>& view, TouchPhase phase) {
  touch->setPhase(phase);
  Event event;
  event.timestampNanos = touch->timestampNanos();
  event.touches = {touch};
  std::shared_ptr<Responder> target = view;
  // A touch that hit no view goes to the window itself.
  if (!target) target = self<Responder>();
  switch (phase) {
    case TouchPhase::Began: target->touchesBegan_withEvent(event.touches, event); break;
    case TouchPhase::Moved:
    case TouchPhase::Stationary: target->touchesMoved_withEvent(event.touches, event); break;
    case TouchPhase::Ended: target->touchesEnded_withEvent(event.touches, event); break;
    case TouchPhase::Cancelled: target->touchesCancelled_withEvent(event.touches, event); break;
  }
}

void Window::share(Active& active, TouchPhase phase) {
  Event event;
  event.timestampNanos = active.touch->timestampNanos();
  event.touches = {active.touch};
  // A copy: a recogniser's action may change what is watching.
  const auto recognizers = active.recognizers;
  for (const auto& r : recognizers) r->handleTouch(active.touch, phase, event);
}

void Window::touchBegan(int id, Point location, int tapCount) {
  // An id still in use has its old touch cancelled first, so its recognisers and view hear an end
  // before the entry is replaced.
  if (touches_.count(id)) touchCancelled(id);
  // Hit testing reads frames, so pending layout has to be done first.
  layoutIfNeeded();
  auto self = this->self<Window>();
  auto touch = std::make_shared<Touch>(self, location, Clock::monotonicNanos());
  touch->setTapCount(tapCount);
  auto view = hitTest_withEvent(location, nullptr);
  touch->setView(view);
  Active active{touch, view, {}, false};
  // The recognisers of the hit view and of every view above it, the
  // window's own last.
  for (auto v = view; v; v = v->superview())
    for (const auto& r : v->gestureRecognizers())
      if (r->isEnabled()) active.recognizers.push_back(r);
  if (!view)
    for (const auto& r : gestureRecognizers())
      if (r->isEnabled()) active.recognizers.push_back(r);
  touches_[id] = active;
  // Shares the map's entry, not the local copy: a recogniser that recognises now sets taken on the
  // entry, and the check below must see it.
  share(touches_[id], TouchPhase::Began);
  auto it = touches_.find(id);
  if (it != touches_.end() && !it->second.taken) deliver(touch, view, TouchPhase::Began);
}

void Window::touchMoved(int id, Point location) {
  auto it = touches_.find(id);
  if (it == touches_.end()) return;
  it->second.touch->moveTo(location, Clock::monotonicNanos());
  share(it->second, TouchPhase::Moved);
  it = touches_.find(id);
  if (it != touches_.end() && !it->second.taken) deliver(it->second.touch, it->second.view, TouchPhase::Moved);
}

void Window::touchEnded(int id, Point location) {
  auto it = touches_.find(id);
  if (it == touches_.end()) return;
  auto active = it->second;
  active.touch->moveTo(location, Clock::monotonicNanos());
  // The recognisers hear of the end first: a tap recognised now still
  // cancels the touch in its view instead of letting it end there.
  share(it->second, TouchPhase::Ended);
  it = touches_.find(id);
  if (it == touches_.end()) return;
  // Copied again after sharing to pick up taken. If a tap recognised on Ended cancels touches, the
  // view has already received Cancelled and gets no Ended.
  active = it->second;
  // Erased before delivery, so a handler that calls back into the window no longer finds this
  // touch.
  touches_.erase(it);
  if (!active.taken) deliver(active.touch, active.view, TouchPhase::Ended);
}

void Window::touchCancelled(int id) {
  auto it = touches_.find(id);
  if (it == touches_.end()) return;
  share(it->second, TouchPhase::Cancelled);
  it = touches_.find(id);
  if (it == touches_.end()) return;
  auto active = it->second;
  touches_.erase(it);
  // A touch taken earlier was already cancelled in its view, so it isn't told twice.
  if (!active.taken) deliver(active.touch, active.view, TouchPhase::Cancelled);
}

// With recognisers A and B watching one touch, A recognising asks B to give way and, if A cancels
// touches, sends the view Cancelled. Touches A doesn't watch are left alone.
void Window::gestureRecognizerDidRecognize(GestureRecognizer& recognizer) {
  // Gathered first: what the views and recognisers do next may change the
  // touches.
  std::vector<std::shared_ptr<GestureRecognizer>> others;
  std::vector<Active> cancelled;
  for (auto& [id, active] : touches_) {
    bool watching = false;
    for (const auto& r : active.recognizers) watching |= r.get() == &recognizer;
    if (!watching) continue;
    for (const auto& r : active.recognizers)
      if (r.get() != &recognizer) others.push_back(r);
    if (recognizer.cancelsTouchesInView() && !active.taken) {
      // Set before anything is delivered, so a second recogniser recognising the same touch can't
      // cancel it in the view again.
      active.taken = true;
      cancelled.push_back(active);
    }
  }
  for (const auto& r : others) r->preventByRecognizer(recognizer);
  for (const auto& a : cancelled) deliver(a.touch, a.view, TouchPhase::Cancelled);
}

// Returns null when no bitmap context could be made; a scale of zero or less means the main
// screen's.
std::unique_ptr<GraphicsContext> Window::render(float scale) {
  layoutIfNeeded();
  if (scale <= 0) scale = Screen::mainScreen()->scale();
  auto ctx = GraphicsContext::imageContextWithSize_scale(bounds().size, scale);
  if (!ctx) return nullptr;
  // Pictures are drawn from downscaled copies as the display window draws
  // them, so that a render shows what the screen shows.
  ScaledImageCache scaledImages;
  scaledImages.attachToContext(*ctx);
  renderInContext(*ctx);
  // The returned context outlives the local cache, so it must not stay attached to it.
  ScaledImageCache::detachFromContext(*ctx);
  return ctx;
}

void Window::renderInContext(GraphicsContext& ctx) {
  layoutIfNeeded();
  ctx.saveState();
  // The screen behind every window is black.
  ctx.setFillColor(Color{0, 0, 0, 1});
  ctx.fillRect(bounds());
  // Brings the bounds origin to the context's origin: with bounds starting at (0, 20), content
  // moves by (0, -20).
  ctx.translate(-bounds().minX(), -bounds().minY());
  layer()->renderContentsInContext(ctx);
  ctx.restoreState();
}

bool Window::renderToPng(const std::string& path, float scale) {
  auto ctx = render(scale);
  return ctx && ctx->writePng(path);
}

// The responder chain leaves the view tree here and goes on to the application.
std::shared_ptr<Responder> Window::nextResponder() const { return ScreenApplication::sharedApplication(); }

}  // namespace plat
