/*
 * Builds bar button items around custom-view buttons and places them on the platform navigation
 * item that it wraps. Creation goes through configure, which sets the wrapped item and the weak
 * link to the page that the later methods rely on. Each image button shares one sizing step, then
 * gets its behaviour twice: as the action of the bar item and as a touch handler on the button
 * itself. Page actions come back through handleViewControllerAction, while lists of items are
 * folded into one bar item per side.
 */
#include "Framework/Source/KRFNavigationItem.h"

#include "Framework/Source/KRFViewController.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Control.h"

// The object is owned by a shared_ptr before configure runs, because shared_from_this, used by the
// page-action buttons, needs an existing owner.
std::shared_ptr<KRFNavigationItem> KRFNavigationItem::initWithTitle_forViewController(
    const std::string& title, const std::weak_ptr<KRFViewController>& viewController) {
  std::shared_ptr<KRFNavigationItem> item(new KRFNavigationItem());
  item->configure(title, viewController);
  return item;
}

// Must run before any setter that places bar items, since those dereference item_ without a check.
// The page is held weakly, so this object does not keep it alive.
void KRFNavigationItem::configure(const std::string& title, const std::weak_ptr<KRFViewController>& viewController) {
  item_ = plat::NavigationItem::navigationItemWithTitle(title);
  viewController_ = viewController;
}

// Null images are skipped. sizeToFit comes last because the size depends on the images and insets
// set before it: an image 20 wide with a widthInset of 8 gives a button 36 wide.
std::shared_ptr<plat::Button> KRFNavigationItem::buttonWithImages(const std::shared_ptr<plat::Image>& image,
                                                                  const std::shared_ptr<plat::Image>& highlighted,
                                                                  float widthInset) {
  auto button = plat::Button::buttonWithType(plat::ButtonType::Custom);
  if (image) button->setImage_forState(image, plat::kControlStateNormal);
  if (highlighted) button->setImage_forState(highlighted, plat::kControlStateHighlighted);
  button->setContentEdgeInsets(plat::EdgeInsets{0, widthInset, 0, widthInset});
  button->sizeToFit();
  return button;
}

std::shared_ptr<plat::BarButtonItem> KRFNavigationItem::barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
    const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted, float widthInset,
    const std::string& selector) {
  auto button = buttonWithImages(image, highlighted, widthInset);
  auto item = plat::BarButtonItem::itemWithCustomView(button);
  // A strong capture would make a cycle once the bar item is placed on item_: this object owns
  // item_, which would lead back here through the closure.
  std::weak_ptr<KRFNavigationItem> weak = std::static_pointer_cast<KRFNavigationItem>(shared_from_this());
  auto tap = [weak, selector](plat::BarButtonItem&) {
    if (auto self = weak.lock()) self->handleViewControllerAction(selector);
  };
  item->setAction(tap);
  // The button is the item's face: its own tap does the same.
  std::weak_ptr<plat::BarButtonItem> weakItem = item;
  // The bar item keeps the button as its custom view, so the button's handler must hold the bar
  // item weakly. Going through performAction leaves the action defined in one place.
  button->setActionHandler("handleViewControllerAction", [weakItem](const std::shared_ptr<plat::Responder>&) {
    if (auto i = weakItem.lock()) i->performAction();
  });
  // The button is its own target; the action name must match the one given to setActionHandler or
  // the touch finds no handler.
  button->addTarget_action_forControlEvents(button, "handleViewControllerAction", plat::kControlEventTouchUpInside);
  return item;
}

std::shared_ptr<plat::BarButtonItem> KRFNavigationItem::barButtonWithImage_highlightedImage_widthInset_target_action(
    const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted, float widthInset,
    const std::weak_ptr<plat::Responder>& target, const std::string& action) {
  auto button = buttonWithImages(image, highlighted, widthInset);
  auto item = plat::BarButtonItem::itemWithCustomView(button);
  // One closure serves both the bar item and the button, so either route does the same. The target
  // is locked at tap time, and a tap after it is gone does nothing.
  auto perform = [target, action] {
    if (auto t = target.lock()) t->sendActionUpChain(action, nullptr);
  };
  item->setAction([perform](plat::BarButtonItem&) { perform(); });
  button->setActionHandler("barButtonTapped", [perform](const std::shared_ptr<plat::Responder>&) { perform(); });
  button->addTarget_action_forControlEvents(button, "barButtonTapped", plat::kControlEventTouchUpInside);
  return item;
}

std::shared_ptr<plat::BarButtonItem> KRFNavigationItem::barButtonWithImage_highlightedImage_widthInset_action(
    const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted, float widthInset,
    std::function<void()> action) {
  auto button = buttonWithImages(image, highlighted, widthInset);
  auto item = plat::BarButtonItem::itemWithCustomView(button);
  // The test matters because calling an empty std::function throws. Both closures hold copies of
  // the action, so whatever it captures strongly lives as long as they do.
  item->setAction([action](plat::BarButtonItem&) {
    if (action) action();
  });
  button->setActionHandler("barButtonTapped", [action](const std::shared_ptr<plat::Responder>&) {
    if (action) action();
  });
  button->addTarget_action_forControlEvents(button, "barButtonTapped", plat::kControlEventTouchUpInside);
  return item;
}

// Does nothing once the page is gone. This item travels as a shared_ptr<void>, so a receiver must
// cast it back to exactly KRFNavigationItem.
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
  // Replaces the size that sizeToFit chose; the spinner is already animating by now.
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
  // The wrapper turns the whole list into a single bar item for the left slot, and is kept so that
  // leftBarButtonItems can return the list later. The right side does the same with the backward
  // direction.
  leftBarButtonItems_ = KRFBarButtonItems::initWithBarButtonItems_layoutDirection(items, KRFLayoutDirectionForward);
  item_->setLeftBarButtonItem(leftBarButtonItems_->barButtonItem());
}

void KRFNavigationItem::setRightBarButtonItems_animated(const std::vector<std::shared_ptr<plat::BarButtonItem>>& items,
                                                        bool) {
  rightBarButtonItems_ = KRFBarButtonItems::initWithBarButtonItems_layoutDirection(items, KRFLayoutDirectionBackward);
  item_->setRightBarButtonItem(rightBarButtonItems_->barButtonItem());
}

std::vector<std::shared_ptr<plat::BarButtonItem>> KRFNavigationItem::leftBarButtonItems() const {
  // Before the first list is set there is no wrapper, and the result is an empty vector.
  return leftBarButtonItems_ ? leftBarButtonItems_->barButtonItems() : std::vector<std::shared_ptr<plat::BarButtonItem>>{};
}

std::vector<std::shared_ptr<plat::BarButtonItem>> KRFNavigationItem::rightBarButtonItems() const {
  return rightBarButtonItems_ ? rightBarButtonItems_->barButtonItems()
                              : std::vector<std::shared_ptr<plat::BarButtonItem>>{};
}
