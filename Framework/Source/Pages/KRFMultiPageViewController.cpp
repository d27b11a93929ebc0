#include "Framework/Source/Pages/KRFMultiPageViewController.h"

#include <algorithm>

#include "Common/Source/KRCAsyncQueues.h"
#include "Platform/UI/Animation.h"

namespace {

using Page = KRFMultiPageViewController::Page;

bool isSlide(int32_t option) { return option >= KRFTransitionOptionPushRight && option <= KRFTransitionOptionCoverUp; }

void endEditingWithoutAnimation(const Page& page) {
  if (!page || !page->isViewLoaded()) return;
  auto pageView = page->view();
  plat::View::performWithoutAnimation([&] {
    auto first = std::dynamic_pointer_cast<plat::View>(plat::Responder::currentFirstResponder());
    if (first && (first == pageView || first->isDescendantOfView(pageView))) first->resignFirstResponder();
  });
}

// Appearance reaches the pages only while the stack itself is on screen.
void beginAppearance(const Page& page, bool appearing, bool animated, bool onScreen) {
  if (page && onScreen) page->beginAppearanceTransition(appearing, animated);
}
void endAppearance(const Page& page, bool onScreen) {
  if (page && onScreen) page->endAppearanceTransition();
}

}  // namespace

std::shared_ptr<KRFMultiPageViewController> KRFMultiPageViewController::initWithViewController(const Page& page) {
  std::shared_ptr<KRFMultiPageViewController> c(new KRFMultiPageViewController());
  if (page) c->setFrontViewController(page);
  return c;
}

void KRFMultiPageViewController::slideViews(const std::shared_ptr<plat::View>& incoming,
                                            const std::shared_ptr<plat::View>& outgoing, const Slide& slide,
                                            plat::Point centre, uint32_t options,
                                            std::function<void(bool)> finish) {
  KRCSharedAsyncQueues()->dispatchOnMainQueue([newView = incoming, oldView = outgoing, slide, centre, options,
                                               finish = std::move(finish)] {
    plat::View::animateWithDuration_delay_options_animations_completion(
        kTransitionDuration, 0, options,
        [newView, oldView, slide, centre] {
          newView->setCenter(centre);
          oldView->setCenter(slide.outgoingEnd);
        },
        finish);
  });
}

void KRFMultiPageViewController::crossTransition(const std::shared_ptr<plat::View>& container,
                                                 const std::shared_ptr<plat::View>& incoming,
                                                 const std::shared_ptr<plat::View>& outgoing, int32_t option,
                                                 std::function<void(bool)> finish) {
  plat::View::transitionWithView_duration_options_animations_completion(
      container, kTransitionDuration, static_cast<uint32_t>(option),
      [container, newView = incoming, oldView = outgoing] {
        container->insertSubview_aboveSubview(newView, oldView);
        oldView->removeFromSuperview();
      },
      std::move(finish));
}

Page KRFMultiPageViewController::viewControllerBelowViewController(const Page& page) const {
  auto it = std::find(viewControllers_.begin(), viewControllers_.end(), page);
  if (it == viewControllers_.end() || it + 1 == viewControllers_.end()) return nullptr;
  return *(it + 1);
}

void KRFMultiPageViewController::setFrontViewController(const Page& page) {
  setFrontViewController_withTransitionOption_completion(page, KRFTransitionOptionNone, nullptr);
}

KRFMultiPageViewController::Slide KRFMultiPageViewController::slideFor(int32_t option, bool putting,
                                                                     const plat::View& reference) {
  const plat::Point c = reference.center();
  const float w = reference.bounds().size.width, h = reference.bounds().size.height;
  plat::Point d{0, 0};
  switch ((option - 1) % 4) {
    case 0: d.x = -w; break;
    case 1: d.x = w; break;
    case 2: d.y = -h; break;
    default: d.y = h; break;
  }
  const plat::Point plus{c.x + d.x, c.y + d.y}, minus{c.x - d.x, c.y - d.y};
  if (option <= KRFTransitionOptionPushUp) return {plus, minus};
  // A cover moves only the upper page: the incoming one, or the removed one.
  return putting ? Slide{plus, c} : Slide{c, minus};
}

void KRFMultiPageViewController::detach(const Page& page) {
  if (page && page->parentViewController().get() == this) page->removeFromParentViewController();
}

void KRFMultiPageViewController::setFrontViewController_withTransitionOption_completion(const Page& page,
                                                                                     int32_t option,
                                                                                     KRFCompletion completion) {
  if (!page) {
    if (completion) completion();
    return;
  }
  const Page old = frontViewController();
  if (page == old) {
    if (completion) completion();
    return;
  }
  auto self = this->self<KRFMultiPageViewController>();
  if (page->parentViewController() && page->parentViewController() != self) page->removeFromParentViewController();
  viewControllers_.erase(std::remove(viewControllers_.begin(), viewControllers_.end(), page), viewControllers_.end());
  viewControllers_.insert(viewControllers_.begin(), page);
  addChildViewController(page);
  if (!isViewLoaded()) {
    if (completion) completion();
    return;
  }
  endEditingWithoutAnimation(old);
  const bool onScreen = appeared();
  const bool animated = option != KRFTransitionOptionNone && old;
  if (!animated) {
    beginAppearance(page, true, false, onScreen);
    beginAppearance(old, false, false, onScreen);
    showFrontViewControllerView();
    if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
    endAppearance(old, onScreen);
    endAppearance(page, onScreen);
    if (completion) completion();
    return;
  }
  beginAppearance(page, true, true, onScreen);
  beginAppearance(old, false, true, onScreen);
  std::weak_ptr<KRFMultiPageViewController> weak = self;
  // The slide's completion lives in the views' animations: it holds the
  // pages weakly, so that a slide cut short (the process ending) leaves no
  // cycle of page, view and animation behind.
  std::weak_ptr<plat::ViewController> weakPage = page, weakOld = old;
  auto finish = [weak, weakPage, weakOld, onScreen, completion](bool) {
    auto self = weak.lock();
    auto page = weakPage.lock();
    auto old = weakOld.lock();
    if (self && old && self->frontViewController() != old && old->isViewLoaded()) old->view()->removeFromSuperview();
    endAppearance(old, onScreen);
    endAppearance(page, onScreen);
    if (completion) completion();
  };
  auto oldView = old->view();
  if (isSlide(option)) {
    const Slide slide = slideFor(option, true, *oldView);
    const plat::Point centre = oldView->center();
    showFrontViewControllerView();
    auto newView = page->view();
    newView->setCenter(slide.incomingStart);
    slideViews(newView, oldView, slide, centre, plat::kViewAnimationOptionAllowAnimatedContent, finish);
    return;
  }
  auto newView = page->view();
  newView->setFrame(oldView->frame());
  crossTransition(oldView->superview() ? oldView->superview() : view(), newView, oldView, option, finish);
}

Page KRFMultiPageViewController::removeViewController(const Page& page) {
  return removeViewController_withTransitionOption_completion(page, KRFTransitionOptionNone, nullptr);
}

Page KRFMultiPageViewController::removeViewController_withTransitionOption_completion(const Page& page, int32_t option,
                                                                                    KRFCompletion completion) {
  auto it = std::find(viewControllers_.begin(), viewControllers_.end(), page);
  if (!page || it == viewControllers_.end()) {
    if (completion) completion();
    return page;
  }
  auto presented = std::find(presentedViewControllers_.begin(), presentedViewControllers_.end(), page);
  if (presented != presentedViewControllers_.end()) {
    presentedViewControllers_.erase(presented);
    if (option != KRFTransitionOptionNone) option = KRFTransitionOptionCoverDown;  // presented pages slide down
  }
  if (it != viewControllers_.begin()) {
    viewControllers_.erase(it);
    detach(page);
    if (completion) completion();
    return page;
  }
  viewControllers_.erase(viewControllers_.begin());
  if (!isViewLoaded()) {
    detach(page);
    if (completion) completion();
    return page;
  }
  endEditingWithoutAnimation(page);
  const Page next = frontViewController();
  const bool onScreen = appeared();
  if (option == KRFTransitionOptionNone || !next) {
    beginAppearance(next, true, false, onScreen);
    beginAppearance(page, false, false, onScreen);
    showFrontViewControllerView();
    if (page->isViewLoaded()) page->view()->removeFromSuperview();
    endAppearance(page, onScreen);
    endAppearance(next, onScreen);
    detach(page);
    if (completion) completion();
    return page;
  }
  beginAppearance(next, true, true, onScreen);
  beginAppearance(page, false, true, onScreen);
  std::weak_ptr<KRFMultiPageViewController> weak =
      weakSelf<KRFMultiPageViewController>();
  auto oldView = page->view();
  std::weak_ptr<plat::ViewController> weakPage = page, weakNext = next;
  std::weak_ptr<plat::View> weakOldView = oldView;
  auto finish = [weak, weakPage, weakNext, weakOldView, onScreen, completion](bool) {
    auto self = weak.lock();
    auto page = weakPage.lock();
    auto next = weakNext.lock();
    // Unless it came back to the front meanwhile.
    if (!self || self->frontViewController() != page)
      if (auto oldView = weakOldView.lock()) oldView->removeFromSuperview();
    endAppearance(page, onScreen);
    endAppearance(next, onScreen);
    if (self && page && self->frontViewController() != page) self->detach(page);
    if (completion) completion();
  };
  if (isSlide(option)) {
    const Slide slide = slideFor(option, false, *oldView);
    const plat::Point centre = oldView->center();
    const bool wasShown = next->isViewLoaded() && next->view()->superview() == view();
    showFrontViewControllerView();
    auto newView = next->view();
    view()->insertSubview_aboveSubview(oldView, newView);
    newView->setCenter(slide.incomingStart);
    const uint32_t options = plat::kViewAnimationOptionAllowAnimatedContent |
                             (wasShown ? plat::kViewAnimationOptionBeginFromCurrentState : 0u);
    slideViews(newView, oldView, slide, centre, options, finish);
    return page;
  }
  auto newView = next->view();
  newView->setFrame(oldView->frame());
  crossTransition(oldView->superview() ? oldView->superview() : view(), newView, oldView, option, finish);
  return page;
}

std::vector<Page> KRFMultiPageViewController::removeToViewController_withTransitionOption_completion(
    const Page& target, int32_t option, KRFCompletion completion) {
  std::vector<Page> removed;
  if (std::find(viewControllers_.begin(), viewControllers_.end(), target) == viewControllers_.end()) {
    if (completion) completion();
    return removed;
  }
  while (frontViewController() != target) {
    const Page top = frontViewController();
    removed.push_back(top);
    if (viewControllerBelowViewController(top) == target)
      removeViewController_withTransitionOption_completion(top, option, std::move(completion));
    else
      removeViewController(top);
  }
  if (removed.empty() && completion) completion();
  return removed;
}

void KRFMultiPageViewController::presentViewController_animated_completion(const std::shared_ptr<plat::ViewController>& page,
                                                                           bool animated, KRFCompletion completion) {
  if (isPresentingViewController(page)) {
    if (completion) completion();
    return;
  }
  presentedViewControllers_.push_back(page);
  setFrontViewController_withTransitionOption_completion(
      page, animated ? KRFTransitionOptionCoverUp : KRFTransitionOptionNone, std::move(completion));
}

std::shared_ptr<plat::ViewController> KRFMultiPageViewController::presentedViewController() const {
  return presentedViewControllers_.empty() ? nullptr : presentedViewControllers_.back();
}

bool KRFMultiPageViewController::isPresentingViewController(const Page& page) const {
  return page && std::find(presentedViewControllers_.begin(), presentedViewControllers_.end(), page) !=
                     presentedViewControllers_.end();
}

std::vector<Page> KRFMultiPageViewController::removePresentedViewControllersAnimated_completion(bool animated,
                                                                                              KRFCompletion completion) {
  std::vector<Page> removed;
  if (presentedViewControllers_.empty()) {
    if (completion) completion();
    return removed;
  }
  while (!presentedViewControllers_.empty()) {
    const Page page = presentedViewControllers_.back();
    removed.push_back(page);
    const bool last = presentedViewControllers_.size() == 1;
    const size_t before = presentedViewControllers_.size();
    KRFRemoveViewControllerAnimated_completion(page, last && animated, last ? std::move(completion) : nullptr);
    // A page that does not leave through the chain leaves here, so the loop ends.
    if (presentedViewControllers_.size() == before)
      removeViewController_withTransitionOption_completion(page, KRFTransitionOptionNone, nullptr);
  }
  return removed;
}

void KRFMultiPageViewController::removeViewController_animated_completion(const std::shared_ptr<plat::ViewController>& page,
                                                                          bool animated, KRFCompletion completion) {
  if (viewControllers_.size() == 1 && viewControllers_.front() == page) {
    removeViewControllerAnimated_completion(animated, std::move(completion));
    return;
  }
  removeViewController_withTransitionOption_completion(
      page, animated ? static_cast<int32_t>(plat::kViewAnimationOptionTransitionCrossDissolve) : KRFTransitionOptionNone,
      std::move(completion));
}

void KRFMultiPageViewController::displayOverlay(const Page& overlay) {
  dismissToast();
  if (!overlay) return;
  toastViewController_ = overlay;
  addChildViewController(overlay);
  if (isViewLoaded()) setupToastController();
}

void KRFMultiPageViewController::dismissOverlay(const Page& overlay) {
  if (isOverlayDisplayed(overlay)) dismissToast();
}

void KRFMultiPageViewController::dismissToast() {
  if (!toastViewController_) return;
  const Page toast = toastViewController_;
  toastViewController_.reset();
  const bool onScreen = appeared() && toast->isViewLoaded() && toast->view()->superview();
  if (onScreen) toast->beginAppearanceTransition(false, false);
  if (isViewLoaded() && toast->isViewLoaded()) toast->view()->removeFromSuperview();
  if (onScreen) toast->endAppearanceTransition();
  detach(toast);
}

unsigned KRFMultiPageViewController::supportedInterfaceOrientations() const {
  if (auto front = frontViewController()) return front->supportedInterfaceOrientations();
  return KRFViewController::supportedInterfaceOrientations();
}

void KRFMultiPageViewController::loadView() {
  laidOutViewSize_ = plat::Size{0, 0};
  auto v = plat::View::viewWithFrame(plat::Rect{});
  v->setAutoresizesSubviews(false);
  setView(v);
  setupToastController();
  showFrontViewControllerView();
}

void KRFMultiPageViewController::viewDidLayoutSubviews() {
  auto v = view();
  const plat::Size size = v->bounds().size;
  if (size.width == laidOutViewSize_.width && size.height == laidOutViewSize_.height) return;
  laidOutViewSize_ = size;
  for (const auto& sub : v->subviews()) sub->setFrame(v->bounds());
}

void KRFMultiPageViewController::showFrontViewControllerView() {
  if (!isViewLoaded()) return;
  const Page front = frontViewController();
  if (!front) return;
  auto v = view();
  auto pageView = front->view();
  pageView->setFrame(v->bounds());
  if (toastViewController_ && toastViewController_->isViewLoaded() && toastViewController_->view()->superview() == v)
    v->insertSubview_belowSubview(pageView, toastViewController_->view());
  else
    v->addSubview(pageView);
}

void KRFMultiPageViewController::setupToastController() {
  if (!toastViewController_) return;
  auto v = view();
  auto toastView = toastViewController_->view();
  const bool onScreen = appeared();
  if (onScreen) toastViewController_->beginAppearanceTransition(true, false);
  v->addSubview(toastView);
  toastView->setFrame(v->bounds());
  toastView->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
  if (onScreen) toastViewController_->endAppearanceTransition();
}
