// A navigation controller: a stack of view controllers under a navigation
// bar, the top one's view showing below the bar. Pushing slides the new
// view in from the right and popping slides it back out; the bar follows
// with the controllers' navigation items, and its back button pops.
// Appearance calls go to the controllers that come and go.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "Platform/UI/NavigationBar.h"
#include "Platform/UI/ViewController.h"

namespace plat {

class NavigationController;

class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;
  virtual void navigationController_willShowViewController_animated(NavigationController&, ViewController&, bool) {}
  virtual void navigationController_didShowViewController_animated(NavigationController&, ViewController&, bool) {}
};

class NavigationController : public ViewController {
 public:
  static std::shared_ptr<NavigationController> navigationControllerWithRootViewController(
      const std::shared_ptr<ViewController>& root);

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  void setViewControllers_animated(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
  std::shared_ptr<ViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
  // The top controller, or what it presents.
  std::shared_ptr<ViewController> visibleViewController() const;
  void pushViewController_animated(const std::shared_ptr<ViewController>& controller, bool animated);
  std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
  std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
  std::vector<std::shared_ptr<ViewController>> popToViewController_animated(const std::shared_ptr<ViewController>& to,
                                                                           bool animated);

  std::shared_ptr<NavigationBar> navigationBar();
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden_animated(bool hidden, bool animated);
  std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<NavigationControllerDelegate>& delegate) { delegate_ = delegate; }
  // Whether a push or pop is under way (a second one waits for it).
  bool isTransitioning() const { return transitioning_; }

  void loadView() override;
  void viewDidLoad() override;
  unsigned supportedInterfaceOrientations() const override;

  // The status bar above the bar, and the bar's height.
  static constexpr float kStatusBarHeight = 20;
  static constexpr float kBarHeight = 44;

 protected:
  NavigationController() = default;

 private:
  Rect contentFrame() const;
  // Shows `to` in place of `from`, sliding in from the right (forward) or
  // left; `from` leaves the stack's views when done.
  void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                  bool forward, bool animated, std::vector<std::shared_ptr<ViewController>> removed);
  void syncBar();

  std::vector<std::shared_ptr<ViewController>> stack_;
  std::shared_ptr<NavigationBar> bar_;
  std::weak_ptr<NavigationControllerDelegate> delegate_;
  bool barHidden_ = false;
  bool transitioning_ = false;
};

}  // namespace plat
