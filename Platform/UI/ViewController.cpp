/*
 * Creates a controller's view on demand, links the two both ways, keeps the child list and passes
 * appearance changes down it. setView is where view and controller are tied, so the default
 * loadView and the fallback in view both go through it. beginAppearanceTransition records a state
 * that endAppearanceTransition reads and clears, so the two are called as a pair.
 */
#include "Platform/UI/ViewController.h"

#include <algorithm>

#include "Platform/UI/Screen.h"

namespace plat {

std::shared_ptr<ViewController> ViewController::viewController() {
  return std::shared_ptr<ViewController>(new ViewController());
}

std::shared_ptr<View> ViewController::view() {
  if (!view_) {
    loadView();
    if (!view_) setView(View::viewWithFrame(Screen::mainScreen()->bounds()));
    // view_ is set by now, so a viewDidLoad that calls view gets the loaded view instead of
    // loading again.
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(const std::shared_ptr<View>& view) {
  if (view_) view_->setViewController({});
  view_ = view;
  if (view_) view_->setViewController(self<ViewController>());
}

void ViewController::loadView() { setView(View::viewWithFrame(Screen::mainScreen()->bounds())); }

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
  if (!child || child.get() == this) return;
  auto self = this->self<ViewController>();
  if (child->parentViewController() == self) return;
  child->removeFromParentViewController();
  child->willMoveToParentViewController(self);
  children_.push_back(child);
  child->parent_ = self;
}

void ViewController::removeFromParentViewController() {
  auto parent = parentViewController();
  if (!parent) return;
  // This strong reference keeps the controller alive after the parent's list, perhaps its last
  // owner, lets go of it.
  auto self = this->self<ViewController>();
  auto& c = parent->children_;
  c.erase(std::remove(c.begin(), c.end(), self), c.end());
  parent_.reset();
  didMoveToParentViewController(nullptr);
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  appearance_ = appearing ? 1 : -1;
  animated_ = animated;
  if (appearing) {
    view();
    viewWillAppear(animated);
  } else {
    viewWillDisappear(animated);
  }
  for (auto& c : children_)
    if (c->isViewLoaded() && c->view()->superview()) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
  // Taken and cleared before the hooks run, so a second end without a new begin calls neither hook
  // here.
  const int state = appearance_;
  appearance_ = 0;
  if (state == 1) viewDidAppear(animated_);
  if (state == -1) viewDidDisappear(animated_);
  for (auto& c : children_)
    if (c->appearance_ != 0) c->endAppearanceTransition();
}

std::shared_ptr<Responder> ViewController::nextResponder() const {
  if (view_) {
    if (auto s = view_->superview()) return s;
  }
  return parentViewController();
}

}  // namespace plat
