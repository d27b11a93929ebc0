// View controllers: own a view made on first use (loadView, then
// viewDidLoad), hear its appearance and layout, hold child controllers,
// and take part in the responder chain between their view and its
// superview.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/Responder.h"
#include "Platform/UI/View.h"

namespace plat {

enum class InterfaceOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 4, LandscapeRight = 3 };
enum InterfaceOrientationMask : unsigned {
  kOrientationMaskPortrait = 1 << 1,
  kOrientationMaskPortraitUpsideDown = 1 << 2,
  kOrientationMaskLandscapeLeft = 1 << 4,
  kOrientationMaskLandscapeRight = 1 << 3,
  kOrientationMaskLandscape = (1 << 4) | (1 << 3),
  kOrientationMaskAll = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4),
  kOrientationMaskAllButUpsideDown = (1 << 1) | (1 << 3) | (1 << 4),
};

class NavigationItem;
class NavigationController;

class ViewController : public Responder {
 public:
  static std::shared_ptr<ViewController> viewController();
  ~ViewController() override = default;

  // The view, loaded on first use.
  std::shared_ptr<View> view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(const std::shared_ptr<View>& view);
  // Makes the view; the default is a plain view of the screen's size.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}
  virtual void didReceiveMemoryWarning() {}
  virtual unsigned supportedInterfaceOrientations() const { return kOrientationMaskPortrait; }
  // Rotation, told to every controller of the window's tree (children and
  // presented ones too): before, once the window has its new bounds (its
  // views are laid out right after), and after.
  virtual void willRotateToInterfaceOrientation_duration(InterfaceOrientation, double) {}
  virtual void willAnimateRotationToInterfaceOrientation_duration(InterfaceOrientation, double) {}
  virtual void didRotateFromInterfaceOrientation(InterfaceOrientation) {}

  const std::string& title() const { return title_; }
  void setTitle(std::string title);

  // Containment.
  std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
  void addChildViewController(const std::shared_ptr<ViewController>& child);
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(const std::shared_ptr<ViewController>&) {}
  virtual void didMoveToParentViewController(const std::shared_ptr<ViewController>&) {}

  // Appearance, sent by the window or a container (to the children too).
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();

  // The item a navigation bar shows for this controller (its title is the
  // controller's while it has none of its own), and the navigation
  // controller this one is in.
  std::shared_ptr<NavigationItem> navigationItem();
  std::shared_ptr<NavigationController> navigationController() const;

  // Presenting: the controller's view covers the window, sliding up from
  // the bottom when animated; the presenter disappears under it and comes
  // back when it is dismissed. Dismissing a presenter dismisses what it
  // presented; a presented controller dismisses itself through its
  // presenter. Completions run once the move is over.
  void presentViewController_animated_completion(const std::shared_ptr<ViewController>& controller, bool animated,
                                                 std::function<void()> completion);
  void dismissViewControllerAnimated_completion(bool animated, std::function<void()> completion);
  std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
  std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }

  std::shared_ptr<Responder> nextResponder() const override;

 protected:
  ViewController() = default;

 private:
  std::shared_ptr<NavigationItem> navigationItem_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  std::shared_ptr<View> view_;
  std::weak_ptr<ViewController> parent_;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::string title_;
  int appearance_ = 0;  // 1 appearing, -1 disappearing, 0 settled
  bool animated_ = false;
};

}  // namespace plat
