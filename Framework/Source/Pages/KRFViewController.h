// Common base class for pages. It tracks appearance in four states, shows
// and dismisses child pages via the framework's own stack (never the native
// presentation), forwards actions to successive parents until one handles
// them, closes any open alert when the page goes away, moves content clear
// of the keyboard, and drops the view when memory runs low. The free
// functions further down let a plain platform view controller share the
// same dismissal and action forwarding.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/ViewController.h"

class KRFActionSheet;
class KRFAlertView;
class KRFMultiPageViewController;
class KRFNavigationController;
class KRARootViewController;

// Appearance states.
enum : int32_t {
  KRFAppearStateDisappeared = 0,
  KRFAppearStateWillAppear = 1,
  KRFAppearStateAppeared = 2,
  KRFAppearStateWillDisappear = 3,
};

using KRFCompletion = std::function<void()>;
// An action travelling up the chain: its selector and an object.
using KRFActionObject = std::shared_ptr<void>;

class KRFViewController : public plat::ViewController {
 public:
  ~KRFViewController() override;

  // The window's root controller when it is the application's root page.
  std::shared_ptr<KRARootViewController> appRootViewController() const;
  int32_t appearState() const { return appearState_; }

  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // Answers an action sent up the chain; true when this page took it.
  virtual bool performAction_withObject(const std::string& selector, const KRFActionObject& object) {
    (void)selector;
    (void)object;
    return false;
  }

  // Presenting travels up to the page stack; without a parent it is the
  // platform's modal presentation.
  virtual void presentViewController_animated_completion(const std::shared_ptr<plat::ViewController>& controller,
                                                         bool animated, KRFCompletion completion);
  void presentNativeViewController_animated_completion(const std::shared_ptr<plat::ViewController>& controller,
                                                       bool animated, KRFCompletion completion);
  virtual std::shared_ptr<plat::ViewController> presentedViewController() const;
  virtual std::shared_ptr<plat::ViewController> presentingViewController() const;
  std::shared_ptr<KRFNavigationController> navigationController() const;

  // The container operation: the base asks its own parent to remove it.
  virtual void removeViewController_animated_completion(const std::shared_ptr<plat::ViewController>& controller,
                                                        bool animated, KRFCompletion completion);
  void removeViewControllerAnimated_completion(bool animated, KRFCompletion completion);

  void showAlert(const std::shared_ptr<KRFAlertView>& alert);
  // Only with the view loaded; false when it was not shown.
  bool showActionSheet(const std::shared_ptr<KRFActionSheet>& sheet);
  void dismissActionSheet();
  bool isShowingAlert() const { return !alertView_.expired(); }
  std::shared_ptr<KRFAlertView> alertView() const { return alertView_.lock(); }
  void dismissAlertView();

  bool hasKeyboardAdjustedView() const { return hasKeyboardAdjustedView_; }
  void setHasKeyboardAdjustedView(bool on);
  void updateFrameForKeyboardNotification(const plat::Dictionary& userInfo);

  // Told of every touch in the window outside the page while the page has
  // appeared; the touch still reaches its own view.
  using TapOutsideHandler = std::function<void(const plat::Touch& touch)>;
  void setTapOutsideHandler(TapOutsideHandler handler);
  void updateTapOutsideGestureRecognizer();

  unsigned supportedInterfaceOrientations() const override;
  void didReceiveMemoryWarning() override;
  // Subclasses drop what loadView built, then call the base.
  virtual void didUnloadView() {}

 protected:
  KRFViewController() = default;

 private:
  int32_t appearState_ = KRFAppearStateDisappeared;
  bool hasKeyboardAdjustedView_ = false;
  std::weak_ptr<KRFAlertView> alertView_;
  std::weak_ptr<KRFActionSheet> actionSheet_;
  std::weak_ptr<plat::ViewController> nativePresentedViewController_;
  struct TapOutside;
  TapOutsideHandler tapOutsideHandler_;
  std::shared_ptr<TapOutside> tapOutside_;
  plat::NotificationCenter::Token keyboardShowToken_ = 0;
  plat::NotificationCenter::Token keyboardHideToken_ = 0;
};

// For every view controller, framework or not.
std::shared_ptr<plat::ViewController> KRFWindowRootViewController(const std::shared_ptr<plat::ViewController>& controller);
// The nearest ancestor (the controller itself excluded) that is a page stack.
std::shared_ptr<KRFMultiPageViewController> KRFMultiPageViewControllerOf(
    const std::shared_ptr<plat::ViewController>& controller);
// Sends the action to the first controller of the parent chain, the
// controller itself first, that answers it; nothing when none does.
void KRFHandleAction_withObject(const std::shared_ptr<plat::ViewController>& controller, const std::string& selector,
                                const KRFActionObject& object);
// Takes the controller away from wherever it is shown.
void KRFRemoveViewControllerAnimated_completion(const std::shared_ptr<plat::ViewController>& controller, bool animated,
                                                KRFCompletion completion);
