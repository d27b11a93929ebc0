/*
 * Gives framework pages their shared behaviour: presentation and removal through the parent chain,
 * touches outside the page, alerts and sheets, keyboard resizing and the release of hidden views.
 * Most requests climb from a page to its parents until a container handles them or the chain ends,
 * and the free functions at the end do the same for controllers that aren't framework pages. The
 * appearance callbacks keep a state that decides when the outside-tap recognizer is attached and
 * when a memory warning may drop the view. Alerts, sheets and natively presented controllers are
 * held weakly.
 */
#include "Framework/Source/Pages/KRFViewController.h"

#include "Common/Source/KRCDeviceUtilities.h"
#include "Framework/Source/Pages/KRARootViewController.h"
#include "Framework/Source/Controls/KRFActionSheet.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFMultiPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"

namespace {

std::shared_ptr<KRFViewController> asFramework(const std::shared_ptr<plat::ViewController>& c) {
  return std::dynamic_pointer_cast<KRFViewController>(c);
}

}  // namespace

KRFViewController::~KRFViewController() {
  auto& center = *plat::NotificationCenter::defaultCenter();
  // A token of 0 means that no observer is registered.
  if (keyboardShowToken_) center.removeObserver(keyboardShowToken_);
  if (keyboardHideToken_) center.removeObserver(keyboardHideToken_);
  dismissAlertView();
  dismissActionSheet();
  // With no handler the update below can only detach, so the recognizer doesn't stay behind on a
  // window that outlives the page.
  tapOutsideHandler_ = nullptr;
  updateTapOutsideGestureRecognizer();
  // The controller is going: only a native presentation can still be taken down.
  if (auto native = nativePresentedViewController_.lock()) native->dismissViewControllerAnimated_completion(false, nullptr);
}

// Null when the controller at the top isn't a KRARootViewController, for instance while the page
// is in no window and has no parent.
std::shared_ptr<KRARootViewController> KRFViewController::appRootViewController() const {
  auto self = std::const_pointer_cast<KRFViewController>(
      this->self<const KRFViewController>());
  return std::dynamic_pointer_cast<KRARootViewController>(KRFWindowRootViewController(self));
}

void KRFViewController::viewWillAppear(bool) {
  appearState_ = KRFAppearStateWillAppear;
  updateTapOutsideGestureRecognizer();
}
void KRFViewController::viewDidAppear(bool) {
  appearState_ = KRFAppearStateAppeared;
  updateTapOutsideGestureRecognizer();
}
void KRFViewController::viewWillDisappear(bool) {
  appearState_ = KRFAppearStateWillDisappear;
  updateTapOutsideGestureRecognizer();
}
void KRFViewController::viewDidDisappear(bool) {
  appearState_ = KRFAppearStateDisappeared;
  updateTapOutsideGestureRecognizer();
}

// A recognizer on the window that never fires itself: it only looks at
// each touch, tells the page of those outside it, and lets them go on.
struct KRFViewController::TapOutside : plat::GestureRecognizerDelegate {
  std::weak_ptr<KRFViewController> page;
  std::shared_ptr<plat::GestureRecognizer> recognizer;
  // The window the recognizer was added to, remembered so that it's removed from that one even if
  // the view has since moved.
  std::weak_ptr<plat::Window> window;
  bool gestureRecognizer_shouldReceiveTouch(plat::GestureRecognizer&, const plat::Touch& touch) override {
    auto p = page.lock();
    if (!p || !p->isViewLoaded() || !p->tapOutsideHandler_) return false;
    // Taken in the page's own coordinates, hence the test against its bounds and not its frame.
    const plat::Point at = touch.locationInView(p->view());
    const plat::Rect b = p->view()->bounds();
    // The right and bottom edges count as outside: in a view 100 wide with origin 0, x = 99.5 is
    // inside and x = 100 is outside.
    const bool inside = at.x >= b.origin.x && at.y >= b.origin.y && at.x < b.origin.x + b.size.width &&
                        at.y < b.origin.y + b.size.height;
    if (!inside) p->tapOutsideHandler_(touch);
    // Refusing the touch keeps the recognizer from ever recognizing a tap, so it can't hold the
    // touch back from the views below.
    return false;
  }
};

void KRFViewController::setTapOutsideHandler(TapOutsideHandler handler) {
  tapOutsideHandler_ = std::move(handler);
  updateTapOutsideGestureRecognizer();
}

// Brings the recognizer in line with the current state; calling it again without a change does
// nothing. It's attached only while there is a handler and the page has fully appeared in a
// window, so it goes as soon as the page starts to disappear. Replacing one handler with another
// keeps the same recognizer, because the delegate reads the handler at each touch.
void KRFViewController::updateTapOutsideGestureRecognizer() {
  const bool wanted = tapOutsideHandler_ && appearState_ == KRFAppearStateAppeared && isViewLoaded() && view()->window();
  if (wanted && !tapOutside_) {
    tapOutside_ = std::make_shared<TapOutside>();
    tapOutside_->page = self<KRFViewController>();
    tapOutside_->recognizer = plat::TapGestureRecognizer::tapGestureRecognizer();
    tapOutside_->recognizer->setDelegate(tapOutside_);
    tapOutside_->window = view()->window();
    view()->window()->addGestureRecognizer(tapOutside_->recognizer);
  } else if (!wanted && tapOutside_) {
    if (auto w = tapOutside_->window.lock()) w->removeGestureRecognizer(tapOutside_->recognizer);
    tapOutside_.reset();
  }
}

// Passes the request up parent by parent, so a nested page presents from its container; only a
// page without a parent falls through to the platform's presentation.
void KRFViewController::presentViewController_animated_completion(const std::shared_ptr<plat::ViewController>& controller,
                                                                  bool animated, KRFCompletion completion) {
  if (auto parent = parentViewController()) {
    if (auto framework = asFramework(parent)) {
      framework->presentViewController_animated_completion(controller, animated, std::move(completion));
      return;
    }
    parent->presentViewController_animated_completion(controller, animated, std::move(completion));
    return;
  }
  plat::ViewController::presentViewController_animated_completion(controller, animated, std::move(completion));
}

void KRFViewController::presentNativeViewController_animated_completion(
    const std::shared_ptr<plat::ViewController>& controller, bool animated, KRFCompletion completion) {
  // Remembered so that the destructor can take it down; a second native presentation replaces the
  // first here.
  nativePresentedViewController_ = controller;
  plat::ViewController::presentViewController_animated_completion(controller, animated, std::move(completion));
}

// Has no answer of its own: it asks upwards, and a page without a framework parent gives null. A
// controller presented natively isn't reported here.
std::shared_ptr<plat::ViewController> KRFViewController::presentedViewController() const {
  auto parent = asFramework(parentViewController());
  return parent ? parent->presentedViewController() : nullptr;
}

// Checks whether the nearest multi-page ancestor presents this very page, then lets the parent
// make the same check for itself. A page nested inside a presented one therefore gets the
// presenter of its container.
std::shared_ptr<plat::ViewController> KRFViewController::presentingViewController() const {
  auto self = std::const_pointer_cast<plat::ViewController>(
      this->self<const plat::ViewController>());
  auto multi = KRFMultiPageViewControllerOf(self);
  if (multi && multi->isPresentingViewController(self)) return multi;
  auto parent = asFramework(parentViewController());
  return parent ? parent->presentingViewController() : nullptr;
}

std::shared_ptr<KRFNavigationController> KRFViewController::navigationController() const {
  for (auto c = parentViewController(); c; c = c->parentViewController())
    if (auto nav = std::dynamic_pointer_cast<KRFNavigationController>(c)) return nav;
  return nullptr;
}

// The controller passed in is ignored: this page can't take out a single child, so it asks its
// parent to remove the page itself. With no framework parent nothing is removed, but the
// completion still runs.
void KRFViewController::removeViewController_animated_completion(const std::shared_ptr<plat::ViewController>&,
                                                                 bool animated, KRFCompletion completion) {
  auto parent = asFramework(parentViewController());
  if (!parent) {
    if (completion) completion();
    return;
  }
  parent->removeViewController_animated_completion(self<plat::ViewController>(),
                                                   animated, std::move(completion));
}

void KRFViewController::removeViewControllerAnimated_completion(bool animated, KRFCompletion completion) {
  KRFRemoveViewControllerAnimated_completion(self<plat::ViewController>(),
                                             animated, std::move(completion));
}

void KRFViewController::showAlert(const std::shared_ptr<KRFAlertView>& alert) {
  if (!alert) return;
  alertView_ = alert;
  alert->show();
}

void KRFViewController::dismissAlertView() {
  auto alert = alertView_.lock();
  // Cleared before the dismissal, so a cancel handler that calls back in here finds no alert to
  // dismiss twice.
  alertView_.reset();
  if (alert) alert->dismissWithCancel();
}

bool KRFViewController::showActionSheet(const std::shared_ptr<KRFActionSheet>& sheet) {
  // The sheet needs a view to show in, so the caller learns from false that nothing was shown.
  if (!sheet || !isViewLoaded()) return false;
  actionSheet_ = sheet;
  sheet->showInView(view());
  return true;
}

void KRFViewController::dismissActionSheet() {
  auto sheet = actionSheet_.lock();
  actionSheet_.reset();
  if (sheet) sheet->dismissWithCancel();
}

void KRFViewController::setHasKeyboardAdjustedView(bool on) {
  // Ignoring a repeated value keeps registration and removal paired; a second `true` would
  // otherwise overwrite the tokens and leave the first observers registered.
  if (on == hasKeyboardAdjustedView_) return;
  hasKeyboardAdjustedView_ = on;
  auto& center = *plat::NotificationCenter::defaultCenter();
  if (on) {
    // The notification centre keeps the handler, so a strong capture would keep the page alive for
    // as long as it observes.
    std::weak_ptr<KRFViewController> weak = weakSelf<KRFViewController>();
    auto handler = [weak](const plat::Notification& n) {
      if (auto self = weak.lock()) self->updateFrameForKeyboardNotification(n.userInfo());
    };
    keyboardShowToken_ = center.addObserverForName_usingBlock(plat::kKeyboardWillShowNotification, handler);
    keyboardHideToken_ = center.addObserverForName_usingBlock(plat::kKeyboardWillHideNotification, handler);
  } else {
    center.removeObserver(keyboardShowToken_);
    center.removeObserver(keyboardHideToken_);
    keyboardShowToken_ = keyboardHideToken_ = 0;
  }
}

// The top edge stays; the bottom edge moves to the keyboard's top.
void KRFViewController::updateFrameForKeyboardNotification(const plat::Dictionary& userInfo) {
  if (!isViewLoaded()) return;
  auto v = view();
  auto frameIt = userInfo.find(plat::kKeyboardFrameEndUserInfoKey);
  if (frameIt == userInfo.end()) return;
  // Converted into the view's own coordinates so that the keyboard's top can be compared with the
  // bounds.
  const plat::Rect keyboard = v->convertRect_fromView(plat::rectFromValue(frameIt->second), nullptr);
  const float top = keyboard.origin.y;
  auto durationIt = userInfo.find(plat::kKeyboardAnimationDurationUserInfoKey);
  const double duration = durationIt == userInfo.end() ? 0 : durationIt->second.doubleValue();
  const plat::Rect b = v->bounds();
  const plat::Point c = v->center();
  const float n = top - b.origin.y;
  // The centre moves by half the change in height, which holds the top edge still. With a height
  // of 480, a centre at y 240 and a keyboard top at 264, the height becomes 264 and the centre 240
  // - 108 = 132. On hiding, a top back at 480 gives 132 + 108 = 240 again, so one handler serves
  // both notifications.
  const plat::Point center{c.x, c.y + (n - b.size.height) * 0.5f};
  const plat::Rect bounds = plat::Rect::make(b.origin.x, b.origin.y, b.size.width, n);
  std::weak_ptr<plat::View> weak = v;
  plat::View::animateWithDuration_delay_options_animations_completion(
      duration, 0,
      plat::kViewAnimationOptionLayoutSubviews | plat::kViewAnimationOptionBeginFromCurrentState,
      [weak, center, bounds] {
        if (auto view = weak.lock()) {
          view->setBounds(bounds);
          view->setCenter(center);
        }
      },
      nullptr);
}

unsigned KRFViewController::supportedInterfaceOrientations() const {
  return KRCDeviceUtilities::isPad() ? plat::kOrientationMaskAll : plat::kOrientationMaskAllButUpsideDown;
}

void KRFViewController::didReceiveMemoryWarning() {
  // A page that is visible, or on its way in or out, keeps its view.
  if (!isViewLoaded() || appearState_ != KRFAppearStateDisappeared) return;
  // The view goes first; didUnloadView then lets subclasses drop what they built for it, and a
  // later load builds it anew.
  setView(nullptr);
  didUnloadView();
}

// Tries the window's root first, then climbs to the parent, then to the presenter, and starts over
// from there. A controller with none of these is its own root, so only a null argument gives null.
std::shared_ptr<plat::ViewController> KRFWindowRootViewController(const std::shared_ptr<plat::ViewController>& controller) {
  if (!controller) return nullptr;
  if (controller->isViewLoaded()) {
    if (auto window = controller->view()->window())
      if (auto root = window->rootViewController()) return root;
  }
  if (auto parent = controller->parentViewController()) return KRFWindowRootViewController(parent);
  if (auto framework = asFramework(controller)) {
    if (auto presenting = framework->presentingViewController()) return KRFWindowRootViewController(presenting);
  } else if (auto presenting = controller->presentingViewController()) {
    return KRFWindowRootViewController(presenting);
  }
  return controller;
}

std::shared_ptr<KRFMultiPageViewController> KRFMultiPageViewControllerOf(
    const std::shared_ptr<plat::ViewController>& controller) {
  if (!controller) return nullptr;
  for (auto c = controller->parentViewController(); c; c = c->parentViewController())
    if (auto multi = std::dynamic_pointer_cast<KRFMultiPageViewController>(c)) return multi;
  return nullptr;
}

// Starts with the controller itself and stops at the first framework page that reports the action
// as handled. Controllers of other kinds are passed over, and an action nobody handles is dropped.
void KRFHandleAction_withObject(const std::shared_ptr<plat::ViewController>& controller, const std::string& selector,
                                const KRFActionObject& object) {
  for (auto c = controller; c; c = c->parentViewController())
    if (auto framework = asFramework(c))
      if (framework->performAction_withObject(selector, object)) return;
}

// Removes the page together with whatever container was presented for it. Under a multi-page
// controller it looks for the nearest presented page or overlay, from the controller upwards;
// failing that, it asks the nearest framework ancestor, and without one it dismisses the topmost
// controller.
void KRFRemoveViewControllerAnimated_completion(const std::shared_ptr<plat::ViewController>& controller, bool animated,
                                                KRFCompletion completion) {
  if (!controller) return;
  if (auto multi = KRFMultiPageViewControllerOf(controller)) {
    // If the controller sits in a navigation page that `multi` presents, the first step finds
    // nothing and the second removes the whole navigation page.
    for (auto c = controller; c && c != multi; c = c->parentViewController()) {
      if (multi->isPresentingViewController(c)) {
        multi->removeViewController_withTransitionOption_completion(
            c, animated ? KRFTransitionOptionCoverDown : KRFTransitionOptionNone, std::move(completion));
        return;
      }
      if (multi->isOverlayDisplayed(c)) {
        multi->dismissOverlay(c);  // an overlay goes at once; nobody waits on it
        return;
      }
    }
  }
  // `below` trails one step behind `c`, so the ancestor is given its direct child on this path.
  // For a controller inside a plain container inside a framework page, that is the plain
  // container.
  auto below = controller;
  for (auto c = controller->parentViewController(); c; below = c, c = c->parentViewController()) {
    if (auto framework = asFramework(c)) {
      framework->removeViewController_animated_completion(below, animated, std::move(completion));
      return;
    }
  }
  below->dismissViewControllerAnimated_completion(animated, std::move(completion));
}
