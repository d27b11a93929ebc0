#include "Framework/Source/Pages/KRFNavigationController.h"

#include <algorithm>

std::shared_ptr<KRFNavigationController> KRFNavigationController::initWithRootViewController(const Page& root) {
  std::shared_ptr<KRFNavigationController> c(new KRFNavigationController());
  if (root) c->setFrontViewController(root);
  return c;
}

void KRFNavigationController::pushViewController_animated_completion(const Page& page, bool animated,
                                                                     KRFCompletion completion) {
  setFrontViewController_withTransitionOption_completion(
      page, animated ? KRFTransitionOptionPushLeft : KRFTransitionOptionNone, std::move(completion));
}

KRFMultiPageViewController::Page KRFNavigationController::popViewControllerAnimated_completion(bool animated,
                                                                                             KRFCompletion completion) {
  return removeViewController_withTransitionOption_completion(
      topViewController(), animated ? KRFTransitionOptionPushRight : KRFTransitionOptionNone, std::move(completion));
}

std::vector<KRFMultiPageViewController::Page> KRFNavigationController::popToViewController_animated_completion(
    const Page& target, bool animated, KRFCompletion completion) {
  return removeToViewController_withTransitionOption_completion(
      target, animated ? KRFTransitionOptionPushRight : KRFTransitionOptionNone, std::move(completion));
}

std::vector<KRFMultiPageViewController::Page> KRFNavigationController::popViewController_animated_completion(
    const Page& page, bool animated, KRFCompletion completion) {
  const Page below = viewControllerBelowViewController(page);
  if (!below) {
    if (completion) completion();
    return {};
  }
  return popToViewController_animated_completion(below, animated, std::move(completion));
}

void KRFNavigationController::removeViewController_animated_completion(const std::shared_ptr<plat::ViewController>& page,
                                                                       bool animated, KRFCompletion completion) {
  const auto& stack = viewControllers();
  if (std::find(stack.begin(), stack.end(), page) == stack.end()) {
    if (completion) completion();
    return;
  }
  if (page == rootViewController()) {
    removeViewControllerAnimated_completion(animated, std::move(completion));
    return;
  }
  if (page == topViewController()) {
    popViewControllerAnimated_completion(animated, std::move(completion));
    return;
  }
  popViewController_animated_completion(page, animated, std::move(completion));
}
