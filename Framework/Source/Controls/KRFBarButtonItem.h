// An image bar button of a navigation item: a custom-type platform button
// (its normal and highlighted images, the width inset on both sides) as
// the item's face. A tap calls the targets added to it, or sends the item's
// view-controller action up the chain of the navigation item's page, with
// the navigation item as the object.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/UI/Button.h"
#include "Platform/UI/NavigationBar.h"

class KRFNavigationItem;

class KRFBarButtonItem : public plat::BarButtonItem {
 public:
  static std::shared_ptr<KRFBarButtonItem> initWithImage_widthInset_forNavigationItem(
      const std::shared_ptr<plat::Image>& image, float widthInset, const std::weak_ptr<KRFNavigationItem>& item) {
    return initWithImage_highlightedImage_widthInset_forNavigationItem(image, nullptr, widthInset, item);
  }
  static std::shared_ptr<KRFBarButtonItem> initWithImage_highlightedImage_widthInset_forNavigationItem(
      const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted, float widthInset,
      const std::weak_ptr<KRFNavigationItem>& item);

  std::shared_ptr<plat::Button> button() const { return std::static_pointer_cast<plat::Button>(customView()); }
  std::shared_ptr<KRFNavigationItem> navigationItem() const { return navigationItem_.lock(); }
  // `action` is performed on `target` (up its responder chain) on a tap.
  void addTarget_action(const std::weak_ptr<plat::Responder>& target, const std::string& action);
  const std::string& viewControllerAction() const { return viewControllerAction_; }
  void setViewControllerAction(const std::string& selector);
  void handleViewControllerAction();
  // A closure run on a tap as well (after the targets and the action).
  void setTapBlock(std::function<void()> block) { tapBlock_ = std::move(block); }

 private:
  explicit KRFBarButtonItem(std::shared_ptr<plat::Button> button) : plat::BarButtonItem(std::move(button)) {}
  void tapped();

  std::weak_ptr<KRFNavigationItem> navigationItem_;
  std::string viewControllerAction_;
  std::vector<std::pair<std::weak_ptr<plat::Responder>, std::string>> targets_;
  std::function<void()> tapBlock_;
};
