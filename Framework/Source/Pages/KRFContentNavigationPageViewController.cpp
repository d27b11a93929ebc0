/*
 * Wraps a content view controller in a page with a navigation item, adding an optional cancel
 * button and, in the refreshable variant, a refresh button. The page takes the content as a child
 * controller and uses its view as the content view. Its navigation item is built on first request,
 * so settings made earlier are stored on the page and applied then. Button images are shared by
 * all pages and are read when a button is created, so they should be set before that.
 */
#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"

namespace {

struct ContentImages {
  std::shared_ptr<plat::Image> cancel, cancelHighlighted, refresh;
};
// Built on first use and kept for the life of the process. Until the static setters run, the
// images are null.
ContentImages& images() {
  static ContentImages i;
  return i;
}
constexpr float kRefreshWidthInset = 6;

}  // namespace

std::shared_ptr<KRFHostedViewControllerView> KRFHostedViewControllerView::initWithViewController_contentEdgeInsets(
    const std::shared_ptr<plat::ViewController>& controller, plat::EdgeInsets insets) {
  auto v = plat::View::make<KRFHostedViewControllerView>(plat::Rect{});
  // layoutSubviews sets the hosted view's frame from the insets, so automatic resizing is turned
  // off to keep it from changing the frame as well.
  v->setAutoresizesSubviews(false);
  v->viewController_ = controller;
  v->contentEdgeInsets_ = insets;
  if (controller) v->addSubview(controller->view());
  return v;
}

void KRFHostedViewControllerView::layoutSubviews() {
  plat::View::layoutSubviews();
  // The controller is held weakly; once it is gone, layout leaves the frame alone.
  if (auto c = viewController_.lock()) c->view()->setFrame(plat::insetRect(bounds(), contentEdgeInsets_));
}

std::shared_ptr<KRFContentNavigationPageViewControllerNavigationItem>
KRFContentNavigationPageViewControllerNavigationItem::initWithTitle_forViewController(
    const std::string& title, const std::weak_ptr<KRFViewController>& viewController) {
  std::shared_ptr<KRFContentNavigationPageViewControllerNavigationItem> item(
      new KRFContentNavigationPageViewControllerNavigationItem());
  item->configure(title, viewController);
  return item;
}

void KRFContentNavigationPageViewControllerNavigationItem::setIsCancelable(bool cancelable) {
  // An unchanged value keeps the existing button, so a cancel image set later shows up only after
  // cancelling is turned off and on again.
  if (cancelable == isCancelable_) return;
  isCancelable_ = cancelable;
  if (cancelable)
    item()->setLeftBarButtonItem(barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
        images().cancel, images().cancelHighlighted, 0, "didSelectCancel"));
  else
    item()->setLeftBarButtonItem(nullptr);
}

void KRFContentNavigationPageViewController::setCancelImage_highlightedImage(std::shared_ptr<plat::Image> image,
                                                                             std::shared_ptr<plat::Image> highlighted) {
  images().cancel = std::move(image);
  images().cancelHighlighted = std::move(highlighted);
}

std::shared_ptr<KRFContentNavigationPageViewController> KRFContentNavigationPageViewController::initWithContentViewController(
    const std::shared_ptr<plat::ViewController>& content) {
  std::shared_ptr<KRFContentNavigationPageViewController> p(new KRFContentNavigationPageViewController());
  p->configureWithContent(content);
  return p;
}

// Kept apart from the constructor so that both init functions can share it, each having first
// created its own type.
void KRFContentNavigationPageViewController::configureWithContent(const std::shared_ptr<plat::ViewController>& content) {
  contentViewController_ = content;
  if (content) addChildViewController(content);
}

void KRFContentNavigationPageViewController::setIsCancelable(bool cancelable) {
  isCancelable_ = cancelable;
  // With no item yet, the stored flag is enough: contentNavigationItem applies it on creation.
  if (navigationItem_) navigationItem_->setIsCancelable(cancelable);
}

std::shared_ptr<KRFContentNavigationPageViewControllerNavigationItem>
KRFContentNavigationPageViewController::contentNavigationItem() {
  if (!navigationItem_) {
    // The item receives the page as a weak pointer, so page and item do not keep each other alive.
    // self also needs the page to have an owner, which rules out building the item in the
    // constructor.
    navigationItem_ = KRFContentNavigationPageViewControllerNavigationItem::initWithTitle_forViewController(
        navigationBarTitleText_, self<KRFViewController>());
    navigationItem_->setIsCancelable(isCancelable_);
  }
  return navigationItem_;
}

void KRFContentNavigationPageViewController::loadContentView() {
  if (contentViewController_) setContentView(contentViewController_->view());
}

void KRFRefreshableContentNavigationPageViewController::setRefreshImage(std::shared_ptr<plat::Image> image) {
  images().refresh = std::move(image);
}

std::shared_ptr<KRFRefreshableContentNavigationPageViewController>
KRFRefreshableContentNavigationPageViewController::initWithRefreshableContentViewController(
    const std::shared_ptr<plat::ViewController>& content) {
  std::shared_ptr<KRFRefreshableContentNavigationPageViewController> p(new KRFRefreshableContentNavigationPageViewController());
  p->configureWithContent(content);
  return p;
}

std::shared_ptr<plat::NavigationItem> KRFRefreshableContentNavigationPageViewController::navigationItem() {
  auto item = contentNavigationItem();
  // Each call comes through here, so the button is added only when the right side is empty; one
  // already there is kept.
  if (!item->item()->rightBarButtonItem()) {
    std::weak_ptr<plat::ViewController> content = contentViewController();
    item->item()->setRightBarButtonItem(item->barButtonWithImage_highlightedImage_widthInset_action(
        images().refresh, nullptr, kRefreshWidthInset, [content] {
          // The weak pointer keeps the button from prolonging the content's life. A tap does
          // nothing if the content is gone or does not implement KRFRefreshable.
          if (auto refreshable = std::dynamic_pointer_cast<KRFRefreshable>(content.lock())) refreshable->refresh();
        }));
  }
  return item->item();
}
