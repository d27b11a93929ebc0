// A page stack with push and pop in the manner of a navigation stack:
// pushing slides both pages left, popping slides them right. The front
// page is the top of the stack; the root page is the one at the bottom.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "Framework/Source/Pages/KRFMultiPageViewController.h"

class KRFNavigationController : public KRFMultiPageViewController {
 public:
  static std::shared_ptr<KRFNavigationController> initWithRootViewController(const Page& root);

  Page rootViewController() const { return viewControllers().empty() ? nullptr : viewControllers().back(); }
  Page topViewController() const { return frontViewController(); }
  Page visibleViewController() const { return frontViewController(); }

  void pushViewController_animated(const Page& page, bool animated) {
    pushViewController_animated_completion(page, animated, nullptr);
  }
  void pushViewController_animated_completion(const Page& page, bool animated, KRFCompletion completion);
  Page popViewControllerAnimated(bool animated) { return popViewControllerAnimated_completion(animated, nullptr); }
  Page popViewControllerAnimated_completion(bool animated, KRFCompletion completion);
  std::vector<Page> popToViewController_animated_completion(const Page& target, bool animated, KRFCompletion completion);
  // The given page and every page above it leave the stack.
  std::vector<Page> popViewController_animated_completion(const Page& page, bool animated, KRFCompletion completion);
  std::vector<Page> popToRootViewControllerAnimated_completion(bool animated, KRFCompletion completion) {
    return popToViewController_animated_completion(rootViewController(), animated, std::move(completion));
  }
  void removeViewController_animated_completion(const std::shared_ptr<plat::ViewController>& page, bool animated,
                                                KRFCompletion completion) override;

 protected:
  KRFNavigationController() = default;
};
