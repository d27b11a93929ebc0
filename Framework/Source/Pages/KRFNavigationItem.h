// The navigation item of a framework page: the platform item the bar shows
// (item()), whose bar buttons send their actions up the page's chain of
// parents (or to a target); the page that receives them is kept weakly.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Source/Controls/KRFBarButtonItem.h"
#include "Framework/Source/Controls/KRFBarButtonItems.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/NavigationBar.h"

class KRFViewController;

class KRFNavigationItem : public std::enable_shared_from_this<KRFNavigationItem> {
 public:
  // This object as the class it is (a subclass of this one), for handing
  // itself out; the weak form for closures that must not keep it.
  template <class T>
  std::shared_ptr<T> self() {
    return std::static_pointer_cast<T>(shared_from_this());
  }
  template <class T>
  std::shared_ptr<const T> self() const {
    return std::static_pointer_cast<const T>(shared_from_this());
  }
  template <class T>
  std::weak_ptr<T> weakSelf() {
    return std::static_pointer_cast<T>(weak_from_this().lock());
  }

  static std::shared_ptr<KRFNavigationItem> initWithTitle_forViewController(
      const std::string& title, const std::weak_ptr<KRFViewController>& viewController);
  std::shared_ptr<KRFViewController> viewController() const { return viewController_.lock(); }
  const std::shared_ptr<plat::NavigationItem>& item() const { return item_; }

  // A custom-view button item: a tap sends `selector` up the page's chain
  // with this item as the object.
  std::shared_ptr<KRFBarButtonItem> barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
      const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted, float widthInset,
      const std::string& selector);
  // A tap performs `action` on `target` through its action handlers.
  std::shared_ptr<KRFBarButtonItem> barButtonWithImage_highlightedImage_widthInset_target_action(
      const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted, float widthInset,
      const std::weak_ptr<plat::Responder>& target, const std::string& action);
  // A tap runs `action`.
  std::shared_ptr<KRFBarButtonItem> barButtonWithImage_highlightedImage_widthInset_action(
      const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted, float widthInset,
      std::function<void()> action);
  // The shorter forms: no highlighted image, width inset 0.
  std::shared_ptr<KRFBarButtonItem> barButtonWithImage_viewControllerAction(const std::shared_ptr<plat::Image>& image,
                                                                               const std::string& selector) {
    return barButtonWithImage_highlightedImage_widthInset_viewControllerAction(image, nullptr, 0, selector);
  }
  std::shared_ptr<KRFBarButtonItem> barButtonWithImage_highlightedImage_viewControllerAction(
      const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted,
      const std::string& selector) {
    return barButtonWithImage_highlightedImage_widthInset_viewControllerAction(image, highlighted, 0, selector);
  }
  std::shared_ptr<KRFBarButtonItem> barButtonWithImage_target_action(const std::shared_ptr<plat::Image>& image,
                                                                        const std::weak_ptr<plat::Responder>& target,
                                                                        const std::string& action) {
    return barButtonWithImage_highlightedImage_widthInset_target_action(image, nullptr, 0, target, action);
  }
  std::shared_ptr<KRFBarButtonItem> barButtonWithImage_widthInset_target_action(
      const std::shared_ptr<plat::Image>& image, float widthInset, const std::weak_ptr<plat::Responder>& target,
      const std::string& action) {
    return barButtonWithImage_highlightedImage_widthInset_target_action(image, nullptr, widthInset, target, action);
  }
  std::shared_ptr<KRFBarButtonItem> barButtonWithImage_highlightedImage_target_action(
      const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted,
      const std::weak_ptr<plat::Responder>& target, const std::string& action) {
    return barButtonWithImage_highlightedImage_widthInset_target_action(image, highlighted, 0, target, action);
  }
  // A running grey spinner as a bar item, at its fitting size or the given one.
  static std::shared_ptr<plat::BarButtonItem> barButtonActivityIndicator();
  static std::shared_ptr<plat::BarButtonItem> barButtonActivityIndicatorWithSize(plat::Size size);
  // A view-controller-action button set directly as the left item (no group).
  void addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(const std::shared_ptr<plat::Image>& image,
                                                                          const std::shared_ptr<plat::Image>& highlighted,
                                                                          const std::string& selector);

  // Several buttons on one side, as one bar item (KRFBarButtonItems): the
  // left ones from the left edge rightwards, the right ones from the right
  // edge leftwards. The arrays last given; empty before any.
  void setLeftBarButtonItems(const std::vector<std::shared_ptr<plat::BarButtonItem>>& items) {
    setLeftBarButtonItems_animated(items, false);
  }
  void setLeftBarButtonItems_animated(const std::vector<std::shared_ptr<plat::BarButtonItem>>& items, bool animated);
  void setRightBarButtonItems(const std::vector<std::shared_ptr<plat::BarButtonItem>>& items) {
    setRightBarButtonItems_animated(items, false);
  }
  void setRightBarButtonItems_animated(const std::vector<std::shared_ptr<plat::BarButtonItem>>& items, bool animated);
  std::vector<std::shared_ptr<plat::BarButtonItem>> leftBarButtonItems() const;
  std::vector<std::shared_ptr<plat::BarButtonItem>> rightBarButtonItems() const;
  const std::shared_ptr<KRFBarButtonItems>& leftBarButtonGroup() const { return leftBarButtonItems_; }
  const std::shared_ptr<KRFBarButtonItems>& rightBarButtonGroup() const { return rightBarButtonItems_; }

  // What a tap on a view-controller-action button does.
  void handleViewControllerAction(const std::string& selector);

 protected:
  KRFNavigationItem() = default;
  void configure(const std::string& title, const std::weak_ptr<KRFViewController>& viewController);

 private:
  std::weak_ptr<KRFViewController> viewController_;
  std::shared_ptr<plat::NavigationItem> item_;
  std::shared_ptr<KRFBarButtonItems> leftBarButtonItems_, rightBarButtonItems_;
};
