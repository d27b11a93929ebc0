/*
 * Wraps a custom button as a bar item and sends both the button's tap and the item's own action
 * through one method. A tap runs the added targets first, then the page's action, then the tap
 * block. The navigation item is held weakly and looked up at each tap.
 */
#include "Framework/Source/Controls/KRFBarButtonItem.h"

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFViewController.h"
#include "Platform/UI/Control.h"

std::shared_ptr<KRFBarButtonItem> KRFBarButtonItem::initWithImage_highlightedImage_widthInset_forNavigationItem(
    const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted, float widthInset,
    const std::weak_ptr<KRFNavigationItem>& item) {
  auto button = plat::Button::buttonWithType(plat::ButtonType::Custom);
  if (image) button->setImage_forState(image, plat::kControlStateNormal);
  if (highlighted) button->setImage_forState(highlighted, plat::kControlStateHighlighted);
  // Set before sizeToFit so that the fitted width takes in the inset on both sides.
  button->setContentEdgeInsets(plat::EdgeInsets{0, widthInset, 0, widthInset});
  button->sizeToFit();
  std::shared_ptr<KRFBarButtonItem> barItem(new KRFBarButtonItem(button));
  barItem->navigationItem_ = item;
  // The button and a scripted tap on the item do the same. Both hold the
  // item weakly: the button is the item's own.
  std::weak_ptr<KRFBarButtonItem> weak = barItem;
  barItem->setAction([weak](plat::BarButtonItem&) {
    if (auto self = weak.lock()) self->tapped();
  });
  button->setActionHandler("barButtonTapped", [weak](const std::shared_ptr<plat::Responder>&) {
    if (auto self = weak.lock()) self->tapped();
  });
  // The button is its own target, under the name its handler was registered with.
  button->addTarget_action_forControlEvents(button, "barButtonTapped", plat::kControlEventTouchUpInside);
  return barItem;
}

void KRFBarButtonItem::addTarget_action(const std::weak_ptr<plat::Responder>& target, const std::string& action) {
  // Duplicates are not filtered: a pair added twice is sent twice per tap.
  targets_.emplace_back(target, action);
}

void KRFBarButtonItem::setViewControllerAction(const std::string& selector) { viewControllerAction_ = selector; }

void KRFBarButtonItem::tapped() {
  auto keep = std::static_pointer_cast<KRFBarButtonItem>(shared_from_this());  // an action may drop the bar
  // Walks a copy, since an action may add targets and so invalidate iterators into targets_.
  // Targets already freed are passed over.
  for (const auto& [target, action] : std::vector(targets_))
    if (auto t = target.lock()) t->sendActionUpChain(action, nullptr);
  if (!viewControllerAction_.empty()) handleViewControllerAction();
  if (tapBlock_) tapBlock_();
}

void KRFBarButtonItem::handleViewControllerAction() {
  // Does nothing once the navigation item is gone or while it has no page. The item itself goes
  // along as the action's object.
  auto item = navigationItem();
  auto page = item ? item->viewController() : nullptr;
  if (page) KRFHandleAction_withObject(page, viewControllerAction_, std::static_pointer_cast<void>(item));
}
