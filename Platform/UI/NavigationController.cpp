/*
 * Moves between view controllers in two ways: presenting one over the whole window, and pushing or
 * popping on a navigation stack. The stack operations first edit stack_, then hand the old top,
 * the new top and the controllers that left to transition(), which refreshes the bar and swaps the
 * views. Both ways pair beginAppearanceTransition with an endAppearanceTransition made in a `done`
 * closure, which runs at once without animation and otherwise as the animation's completion. Until
 * the navigation view is loaded a stack change moves no views; viewDidLoad then builds the bar and
 * installs whatever controller is on top.
 */
#include "Platform/UI/NavigationController.h"

#include <algorithm>

#include "Platform/UI/Animation.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

namespace plat {

namespace {
constexpr double kSlideSeconds = 0.35;
constexpr double kPresentSeconds = 0.4;
}  // namespace

// Navigation items and presenting, which every controller has.

void ViewController::setTitle(std::string title) {
  title_ = std::move(title);
  if (navigationItem_ && navigationItem_->title().empty()) navigationItem_->setTitle(title_);
}

std::shared_ptr<NavigationItem> ViewController::navigationItem() {
  // Made on first request and then kept, so that the bar and the controller's own code change the
  // same item.
  if (!navigationItem_) navigationItem_ = NavigationItem::navigationItemWithTitle(title_);
  if (navigationItem_->title().empty() && !title_.empty()) navigationItem_->setTitle(title_);
  return navigationItem_;
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
  // Starts at the parent, so a navigation controller never finds itself, and the nearest enclosing
  // one wins.
  for (auto p = parentViewController(); p; p = p->parentViewController())
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
  return nullptr;
}

void ViewController::presentViewController_animated_completion(const std::shared_ptr<ViewController>& controller,
                                                               bool animated, std::function<void()> completion) {
  // Only one at a time: a presenter that already presents passes it on.
  if (presented_) {
    // If A presents B and is then asked to present C, B presents C; the call walks on until it
    // reaches a controller that presents nothing.
    presented_->presentViewController_animated_completion(controller, animated, std::move(completion));
    return;
  }
  // Checks isViewLoaded first because view() would load the view just to ask for its window.
  auto window = isViewLoaded() ? view()->window() : nullptr;
  // Nothing is presented without a controller or a window, or when a living presenter already
  // shows this controller. The completion still runs, so a caller waiting on it carries on.
  if (!controller || !window || controller->presenting_.lock()) {
    if (completion) completion();
    return;
  }
  auto self = this->self<ViewController>();
  // The presenter owns what it presents, while the link back is weak, so the two don't keep each
  // other alive.
  presented_ = controller;
  controller->presenting_ = self;
  auto v = controller->view();
  const Rect full = window->bounds();
  v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  // An animated presentation starts just under the window: in one 480 high the view begins at y =
  // 480 and slides up to 0. The start position is set without animation so that an enclosing
  // animation block doesn't animate it too.
  View::performWithoutAnimation([&] { v->setFrame(animated ? Rect::make(0, full.maxY(), full.size.width, full.size.height) : full); });
  controller->beginAppearanceTransition(true, animated);
  beginAppearanceTransition(false, animated);
  window->addSubview(v);
  // Holds both controllers by shared pointer, so they outlive the slide even if everyone else lets
  // go of them.
  auto done = [self, controller, completion](bool) {
    self->endAppearanceTransition();
    controller->endAppearanceTransition();
    if (completion) completion();
  };
  if (!animated) {
    done(true);
    return;
  }
  View::animateWithDuration_delay_options_animations_completion(
      kPresentSeconds, 0, kViewAnimationOptionCurveEaseOut, [&] { v->setFrame(full); }, done);
}

// Can be called on either side. A controller that presents something dismisses that; one that
// presents nothing but is itself presented forwards to its presenter; with neither, only the
// completion runs.
void ViewController::dismissViewControllerAnimated_completion(bool animated, std::function<void()> completion) {
  if (!presented_) {
    // A presented controller asks its presenter.
    if (auto presenter = presenting_.lock()) {
      presenter->dismissViewControllerAnimated_completion(animated, std::move(completion));
    } else if (completion) {
      completion();
    }
    return;
  }
  auto self = this->self<ViewController>();
  auto gone = presented_;
  // Whatever the presented one presents goes with it.
  if (gone->presented_) gone->dismissViewControllerAnimated_completion(false, nullptr);
  auto v = gone->view();
  gone->beginAppearanceTransition(false, animated);
  beginAppearanceTransition(true, animated);
  // The links between the two are cut only here, after the slide. The comparison with `gone`
  // leaves presented_ alone if it has come to hold another controller by then.
  auto done = [self, gone, v, completion](bool) {
    v->removeFromSuperview();
    gone->presenting_.reset();
    if (self->presented_ == gone) self->presented_ = nullptr;
    gone->endAppearanceTransition();
    self->endAppearanceTransition();
    if (completion) completion();
  };
  // A view that is in no superview has nothing to slide, so the clean-up runs immediately.
  if (!animated || !v->superview()) {
    done(true);
    return;
  }
  // Slides down by the view's own height: from y = 0 and 480 high, it ends at y = 480.
  const Rect f = v->frame();
  View::animateWithDuration_delay_options_animations_completion(
      kPresentSeconds, 0, kViewAnimationOptionCurveEaseIn,
      [&] { v->setFrame(Rect::make(f.minX(), f.minY() + f.size.height, f.size.width, f.size.height)); }, done);
}

// The navigation controller.

std::shared_ptr<NavigationController> NavigationController::navigationControllerWithRootViewController(
    const std::shared_ptr<ViewController>& root) {
  // Uses new because the constructor is protected and std::make_shared couldn't reach it.
  std::shared_ptr<NavigationController> nav(new NavigationController());
  if (root) {
    nav->addChildViewController(root);
    nav->stack_.push_back(root);
    root->didMoveToParentViewController(nav);
  }
  return nav;
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
  // The bar is created in viewDidLoad, so the view has to be loaded before bar_ can be returned.
  view();
  return bar_;
}

void NavigationController::loadView() {
  auto v = View::viewWithFrame(Screen::mainScreen()->bounds());
  v->setBackgroundColor(colorFromRGB(0xffffff));
  setView(v);
}

void NavigationController::viewDidLoad() {
  const Rect b = view()->bounds();
  bar_ = NavigationBar::navigationBarWithFrame(Rect::make(0, kStatusBarHeight, b.size.width, kBarHeight));
  bar_->setAutoresizingMask(kAutoresizingFlexibleWidth);
  // The controller owns the bar and the bar keeps this handler, so a strong capture would form a
  // cycle and neither would be freed.
  std::weak_ptr<ViewController> weak = weakSelf<ViewController>();
  bar_->setBackHandler([weak] {
    if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) self->popViewControllerAnimated(true);
  });
  // The status bar strip takes the bar's colour.
  auto strip = View::viewWithFrame(Rect::make(0, 0, b.size.width, kStatusBarHeight));
  strip->setBackgroundColor(colorFromRGB(0xf7f7f7));
  strip->setAutoresizingMask(kAutoresizingFlexibleWidth);
  // syncBar, transition and setNavigationBarHidden_animated find the strip by this tag; change it
  // in all of them together.
  strip->setTag(-20);
  view()->addSubview(strip);
  view()->addSubview(bar_);
  // Shows a controller that was put on the stack before loading. Its view goes under the strip,
  // and the bar was added above that, so both stay on top of the content.
  if (auto top = topViewController()) {
    auto tv = top->view();
    tv->setFrame(contentFrame());
    tv->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    view()->insertSubview_belowSubview(tv, strip);
  }
  syncBar();
}

// In a 320 by 480 view the content starts at 20 + 44 = 64 and is 416 high. With the bar hidden it
// takes all 480, the status strip included.
Rect NavigationController::contentFrame() const {
  const Rect b = const_cast<NavigationController*>(this)->view()->bounds();
  const float top = barHidden_ ? 0 : kStatusBarHeight + kBarHeight;
  return Rect::make(0, top, b.size.width, b.size.height - top);
}

// Hands over the items of the whole stack, not just the top one, since the bar names its back
// button after the item below. Before loading there is no bar, and viewDidLoad calls this again
// once there is.
void NavigationController::syncBar() {
  if (!bar_) return;
  std::vector<std::shared_ptr<NavigationItem>> items;
  for (auto& c : stack_) items.push_back(c->navigationItem());
  bar_->setItems_animated(items, false);
  if (auto strip = view()->viewWithTag(-20)) strip->setBackgroundColor(bar_->barTintColor().value_or(colorFromRGB(0xf7f7f7)));
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
  auto top = topViewController();
  if (top && top->presentedViewController()) return top->presentedViewController();
  return top;
}

// Expects stack_ to be in its final state already, because syncBar reads it. `from` is null when
// the stack was empty, `to` when it has become empty, and the two are equal when the top didn't
// change.
void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool forward, bool animated,
                                      std::vector<std::shared_ptr<ViewController>> removed) {
  auto self = this->self<NavigationController>();
  const bool onScreen = isViewLoaded() && view()->window();
  // Off screen, or with animations switched off, the change completes within this call; the
  // delegate and the appearance calls get this reduced value.
  animated = animated && onScreen && View::areAnimationsEnabled();
  if (auto d = delegate(); d && to) d->navigationController_willShowViewController_animated(*this, *to, animated);
  syncBar();
  // With no view there is nothing to swap, so only the parent links of the removed controllers are
  // undone.
  if (!isViewLoaded()) {
    for (auto& r : removed) r->removeFromParentViewController();
    return;
  }
  const Rect frame = contentFrame();
  std::shared_ptr<View> toView = to ? to->view() : nullptr;
  // Asks for the old view only if it exists, to avoid loading one just to take it away.
  std::shared_ptr<View> fromView = from && from->isViewLoaded() ? from->view() : nullptr;
  if (onScreen && to) to->beginAppearanceTransition(true, animated);
  // setViewControllers_animated can keep the same top; that controller must not be told it
  // disappears, nor lose its view in `done`.
  if (onScreen && from && from != to) from->beginAppearanceTransition(false, animated);
  if (toView) {
    toView->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    // With a width of 320, a pushed view starts at x = 320 while the old one drifts to about -107.
    // A pop is the reverse: the new view starts at about -107 and the old one leaves to 320.
    View::performWithoutAnimation([&] {
      toView->setFrame(animated ? Rect::make(forward ? frame.size.width : -frame.size.width / 3, frame.minY(),
                                             frame.size.width, frame.size.height)
                                : frame);
    });
    if (auto strip = view()->viewWithTag(-20)) view()->insertSubview_belowSubview(toView, strip);
    // On a pop the returning view lies under the leaving one, which uncovers it as it slides away.
    // On a push it stays directly under the strip, over the old view.
    if (!forward && fromView) view()->insertSubview_belowSubview(toView, fromView);
  }
  // Removed controllers stay children until the slide has ended and their appearance calls are
  // complete; only then are they detached. The captured pointers keep them alive that long.
  auto done = [self, from, to, fromView, toView, removed, animated, onScreen](bool) {
    if (fromView && from != to) fromView->removeFromSuperview();
    if (onScreen && from && from != to) from->endAppearanceTransition();
    if (onScreen && to) to->endAppearanceTransition();
    for (auto& r : removed) {
      r->willMoveToParentViewController(nullptr);
      r->removeFromParentViewController();
    }
    self->transitioning_ = false;
    if (auto d = self->delegate(); d && to) d->navigationController_didShowViewController_animated(*self, *to, animated);
  };
  if (!animated) {
    done(true);
    return;
  }
  // Set only for an animated change; `done` clears it.
  transitioning_ = true;
  View::animateWithDuration_delay_options_animations_completion(
      kSlideSeconds, 0, kViewAnimationOptionCurveEaseInOut,
      [&] {
        if (toView) toView->setFrame(frame);
        if (fromView && from != to)
          fromView->setFrame(Rect::make(forward ? -frame.size.width / 3 : frame.size.width, frame.minY(),
                                        frame.size.width, frame.size.height));
      },
      done);
}

void NavigationController::pushViewController_animated(const std::shared_ptr<ViewController>& controller,
                                                       bool animated) {
  // A controller can be on the stack only once, so pushing it again does nothing, and neither does
  // pushing null.
  if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) return;
  // Read before the push, which changes what topViewController returns.
  auto from = topViewController();
  addChildViewController(controller);
  stack_.push_back(controller);
  controller->didMoveToParentViewController(self<ViewController>());
  transition(from, controller, true, animated, {});
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
  // The root stays.
  if (stack_.size() < 2) return nullptr;
  // Keeps the controller alive past pop_back, for the slide and for the caller.
  auto from = stack_.back();
  stack_.pop_back();
  transition(from, stack_.back(), false, animated, {from});
  return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController_animated(
    const std::shared_ptr<ViewController>& to, bool animated) {
  auto it = std::find(stack_.begin(), stack_.end(), to);
  // Gives an empty result when `to` isn't on the stack or is already on top.
  if (it == stack_.end() || it + 1 == stack_.end()) return {};
  // Copied before the erase, which invalidates these iterators. Popping A, B, C, D to B gives C
  // and D: D slides out, and C is merely detached.
  std::vector<std::shared_ptr<ViewController>> removed(it + 1, stack_.end());
  auto from = stack_.back();
  stack_.erase(it + 1, stack_.end());
  transition(from, to, false, animated, removed);
  return removed;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
  if (stack_.empty()) return {};
  return popToViewController_animated(stack_.front(), animated);
}

void NavigationController::setViewControllers_animated(std::vector<std::shared_ptr<ViewController>> controllers,
                                                       bool animated) {
  auto self = this->self<ViewController>();
  auto from = topViewController();
  std::vector<std::shared_ptr<ViewController>> removed;
  for (auto& c : stack_)
    if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) removed.push_back(c);
  // Controllers kept from the old stack already have this parent and aren't added a second time.
  for (auto& c : controllers)
    if (c->parentViewController() != self) {
      addChildViewController(c);
      c->didMoveToParentViewController(self);
    }
  stack_ = std::move(controllers);
  auto to = topViewController();
  // Slides backward only if the old top is leaving: going from A, B to A, B, C moves forward, from
  // A, B to A moves back.
  const bool forward = std::find(removed.begin(), removed.end(), from) == removed.end() || !from;
  transition(from, to, forward, animated, removed);
}

void NavigationController::setNavigationBarHidden_animated(bool hidden, bool) {
  barHidden_ = hidden;
  if (!isViewLoaded()) return;
  bar_->setHidden(hidden);
  if (auto strip = view()->viewWithTag(-20)) strip->setHidden(hidden);
  // The top view grows or shrinks to match, for example from 416 to 480 high when the bar goes
  // away.
  if (auto top = topViewController()) top->view()->setFrame(contentFrame());
}

unsigned NavigationController::supportedInterfaceOrientations() const {
  // The top controller decides for the whole stack; an empty stack falls back to the base class.
  auto top = topViewController();
  return top ? top->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

}  // namespace plat
