#include "Platform/UI/Window.h"

#include "Platform/Clock/Clock.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"

namespace plat {

std::shared_ptr<Window> Window::windowWithFrame(Rect frame) {
  auto w = make<Window>(frame);
  w->window_ = w;
  w->setBackgroundColor(std::nullopt);
  return w;
}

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
  addSubview(v);
  if (visible_) root_->endAppearanceTransition();
}

void Window::makeKeyAndVisible() {
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  Application::sharedApplication()->setKeyWindow(self);
  if (visible_) return;
  visible_ = true;
  setHidden(false);
  if (root_) {
    root_->beginAppearanceTransition(true, false);
    root_->endAppearanceTransition();
  }
}

bool Window::isKeyWindow() const { return Application::sharedApplication()->keyWindow().get() == this; }

void Window::deliver(const std::shared_ptr<Touch>& touch, const std::shared_ptr<View>& view, TouchPhase phase) {
  touch->setPhase(phase);
  Event event;
  event.timestampNanos = touch->timestampNanos();
  event.touches = {touch};
  std::shared_ptr<Responder> target = view;
  if (!target) target = std::static_pointer_cast<Responder>(shared_from_this());
  switch (phase) {
    case TouchPhase::Began: target->touchesBegan_withEvent(event.touches, event); break;
    case TouchPhase::Moved:
    case TouchPhase::Stationary: target->touchesMoved_withEvent(event.touches, event); break;
    case TouchPhase::Ended: target->touchesEnded_withEvent(event.touches, event); break;
    case TouchPhase::Cancelled: target->touchesCancelled_withEvent(event.touches, event); break;
  }
}

void Window::touchBegan(int id, Point location, int tapCount) {
  if (touches_.count(id)) touchCancelled(id);
  layoutIfNeeded();
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  auto touch = std::make_shared<Touch>(self, location, Clock::monotonicNanos());
  touch->setTapCount(tapCount);
  auto view = hitTest_withEvent(location, nullptr);
  touch->setView(view);
  touches_[id] = Active{touch, view};
  deliver(touch, view, TouchPhase::Began);
}

void Window::touchMoved(int id, Point location) {
  auto it = touches_.find(id);
  if (it == touches_.end()) return;
  auto active = it->second;
  active.touch->moveTo(location, Clock::monotonicNanos());
  deliver(active.touch, active.view, TouchPhase::Moved);
}

void Window::touchEnded(int id, Point location) {
  auto it = touches_.find(id);
  if (it == touches_.end()) return;
  auto active = it->second;
  touches_.erase(it);
  active.touch->moveTo(location, Clock::monotonicNanos());
  deliver(active.touch, active.view, TouchPhase::Ended);
}

void Window::touchCancelled(int id) {
  auto it = touches_.find(id);
  if (it == touches_.end()) return;
  auto active = it->second;
  touches_.erase(it);
  deliver(active.touch, active.view, TouchPhase::Cancelled);
}

std::unique_ptr<GraphicsContext> Window::render(float scale) {
  layoutIfNeeded();
  if (scale <= 0) scale = Screen::mainScreen()->scale();
  auto ctx = GraphicsContext::imageContextWithSize_scale(bounds().size, scale);
  if (!ctx) return nullptr;
  // The screen behind every window is black.
  ctx->setFillColor(Color{0, 0, 0, 1});
  ctx->fillRect(bounds());
  ctx->translate(-bounds().minX(), -bounds().minY());
  layer()->renderContentsInContext(*ctx);
  return ctx;
}

bool Window::renderToPng(const std::string& path, float scale) {
  auto ctx = render(scale);
  return ctx && ctx->writePng(path);
}

std::shared_ptr<Responder> Window::nextResponder() const { return Application::sharedApplication(); }

}  // namespace plat
