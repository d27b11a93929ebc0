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

#include "Platform/Graphics/Image.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/NavigationBar.h"

class KRFViewController;

class KRFNavigationItem : public std::enable_shared_from_this<KRFNavigationItem> {
 public:
  static std::shared_ptr<KRFNavigationItem> initWithTitle_forViewController(
      const std::string& title, const std::weak_ptr<KRFViewController>& viewController);
  std::shared_ptr<KRFViewController> viewController() const { return viewController_.lock(); }
  const std::shared_ptr<plat::NavigationItem>& item() const { return item_; }

  // A custom-view button item: a tap sends `selector` up the page's chain
  // with this item as the object.
  std::shared_ptr<plat::BarButtonItem> barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
      const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted, float widthInset,
      const std::string& selector);
  // A tap performs `action` on `target` through its action handlers.
  std::shared_ptr<plat::BarButtonItem> barButtonWithImage_highlightedImage_widthInset_target_action(
      const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted, float widthInset,
      const std::weak_ptr<plat::Responder>& target, const std::string& action);
  // A tap runs `action`.
  std::shared_ptr<plat::BarButtonItem> barButtonWithImage_highlightedImage_widthInset_action(
      const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted, float widthInset,
      std::function<void()> action);
  // What a tap on a view-controller-action button does.
  void handleViewControllerAction(const std::string& selector);

 protected:
  KRFNavigationItem() = default;
  void configure(const std::string& title, const std::weak_ptr<KRFViewController>& viewController);

 private:
  std::shared_ptr<plat::Button> buttonWithImages(const std::shared_ptr<plat::Image>& image,
                                                 const std::shared_ptr<plat::Image>& highlighted, float widthInset);
  std::weak_ptr<KRFViewController> viewController_;
  std::shared_ptr<plat::NavigationItem> item_;
};
