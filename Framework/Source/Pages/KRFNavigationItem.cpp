#include "Framework/Source/Pages/KRFNavigationItem.h"

#include "Framework/Source/Pages/KRFViewController.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Control.h"

std::shared_ptr<KRFNavigationItem> KRFNavigationItem::initWithTitle_forViewController(
    const std::string& title, const std::weak_ptr<KRFViewController>& viewController) {
  std::shared_ptr<KRFNavigationItem> item(new KRFNavigationItem());
  item->configure(title, viewController);
  return item;
}

void KRFNavigationItem::configure(const std::string& title, const std::weak_ptr<KRFViewController>& viewController) {
  item_ = plat::NavigationItem::navigationItemWithTitle(title);
  viewController_ = viewController;
}

std::shared_ptr<KRFBarButtonItem> KRFNavigationItem::barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
    const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted, float widthInset,
    const std::string& selector) {
  auto item = KRFBarButtonItem::initWithImage_highlightedImage_widthInset_forNavigationItem(image, highlighted, widthInset,
                                                                                            weak_from_this());
  item->setViewControllerAction(selector);
  return item;
}

std::shared_ptr<KRFBarButtonItem> KRFNavigationItem::barButtonWithImage_highlightedImage_widthInset_target_action(
    const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted, float widthInset,
    const std::weak_ptr<plat::Responder>& target, const std::string& action) {
  auto item = KRFBarButtonItem::initWithImage_highlightedImage_widthInset_forNavigationItem(image, highlighted, widthInset,
                                                                                            weak_from_this());
  item->addTarget_action(target, action);
  return item;
}

std::shared_ptr<KRFBarButtonItem> KRFNavigationItem::barButtonWithImage_highlightedImage_widthInset_action(
    const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted, float widthInset,
    std::function<void()> action) {
  auto item = KRFBarButtonItem::initWithImage_highlightedImage_widthInset_forNavigationItem(image, highlighted, widthInset,
                                                                                            weak_from_this());
  item->setTapBlock(std::move(action));
  return item;
}

void KRFNavigationItem::handleViewControllerAction(const std::string& selector) {
  if (auto page = viewController())
    KRFHandleAction_withObject(page, selector, std::static_pointer_cast<void>(shared_from_this()));
}

std::shared_ptr<plat::BarButtonItem> KRFNavigationItem::barButtonActivityIndicator() {
  auto spinner = plat::ActivityIndicatorView::activityIndicatorViewWithStyle(plat::ActivityIndicatorViewStyle::Gray);
  spinner->sizeToFit();
  spinner->startAnimating();
  return plat::BarButtonItem::itemWithCustomView(spinner);
}

std::shared_ptr<plat::BarButtonItem> KRFNavigationItem::barButtonActivityIndicatorWithSize(plat::Size size) {
  auto item = barButtonActivityIndicator();
  item->customView()->setBounds(plat::RectMake(0, 0, size.width, size.height));
  return item;
}

void KRFNavigationItem::addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(
    const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted,
    const std::string& selector) {
  item_->setLeftBarButtonItem(barButtonWithImage_highlightedImage_viewControllerAction(image, highlighted, selector));
}

void KRFNavigationItem::setLeftBarButtonItems_animated(const std::vector<std::shared_ptr<plat::BarButtonItem>>& items,
                                                       bool) {
  leftBarButtonItems_ = KRFBarButtonItems::initWithBarButtonItems_layoutDirection(items, KRFLayoutDirectionForward);
  item_->setLeftBarButtonItem(leftBarButtonItems_->barButtonItem());
}

void KRFNavigationItem::setRightBarButtonItems_animated(const std::vector<std::shared_ptr<plat::BarButtonItem>>& items,
                                                        bool) {
  rightBarButtonItems_ = KRFBarButtonItems::initWithBarButtonItems_layoutDirection(items, KRFLayoutDirectionBackward);
  item_->setRightBarButtonItem(rightBarButtonItems_->barButtonItem());
}

std::vector<std::shared_ptr<plat::BarButtonItem>> KRFNavigationItem::leftBarButtonItems() const {
  return leftBarButtonItems_ ? leftBarButtonItems_->barButtonItems() : std::vector<std::shared_ptr<plat::BarButtonItem>>{};
}

std::vector<std::shared_ptr<plat::BarButtonItem>> KRFNavigationItem::rightBarButtonItems() const {
  return rightBarButtonItems_ ? rightBarButtonItems_->barButtonItems()
                              : std::vector<std::shared_ptr<plat::BarButtonItem>>{};
}
