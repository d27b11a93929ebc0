// Pages that wrap other content. KRFHostedViewControllerView places another
// controller's view within content insets.
// KRFContentNavigationPageViewController puts an entire view controller in
// a navigation page, titled and optionally cancelable; the refreshable
// variant adds a refresh button that tells its content to refresh.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"

class KRFRefreshable {
 public:
  virtual ~KRFRefreshable() = default;
  virtual void refresh() = 0;
};

class KRFHostedViewControllerView : public plat::View {
 public:
  static std::shared_ptr<KRFHostedViewControllerView> initWithViewController_contentEdgeInsets(
      const std::shared_ptr<plat::ViewController>& controller, plat::EdgeInsets insets);
  void layoutSubviews() override;

 protected:
  KRFHostedViewControllerView() = default;
  friend class plat::View;

 private:
  std::weak_ptr<plat::ViewController> viewController_;
  plat::EdgeInsets contentEdgeInsets_{};
};

// The item of a content page: its cancel button follows isCancelable.
class KRFContentNavigationPageViewControllerNavigationItem : public KRFNavigationItem {
 public:
  static std::shared_ptr<KRFContentNavigationPageViewControllerNavigationItem> initWithTitle_forViewController(
      const std::string& title, const std::weak_ptr<KRFViewController>& viewController);
  bool isCancelable() const { return isCancelable_; }
  void setIsCancelable(bool cancelable);

 protected:
  KRFContentNavigationPageViewControllerNavigationItem() = default;

 private:
  bool isCancelable_ = false;
};

class KRFContentNavigationPageViewController : public KRFNavigationPageViewController {
 public:
  static void setCancelImage_highlightedImage(std::shared_ptr<plat::Image> image, std::shared_ptr<plat::Image> highlighted);
  static std::shared_ptr<KRFContentNavigationPageViewController> initWithContentViewController(
      const std::shared_ptr<plat::ViewController>& content);

  const std::shared_ptr<plat::ViewController>& contentViewController() const { return contentViewController_; }
  bool isCancelable() const { return isCancelable_; }
  void setIsCancelable(bool cancelable);
  const std::string& navigationBarTitleText() const { return navigationBarTitleText_; }
  void setNavigationBarTitleText(const std::string& text) { navigationBarTitleText_ = text; }
  // Made on first use with the title and the cancel state of that moment.
  std::shared_ptr<KRFContentNavigationPageViewControllerNavigationItem> contentNavigationItem();
  std::shared_ptr<plat::NavigationItem> navigationItem() override { return contentNavigationItem()->item(); }
  void loadContentView() override;

 protected:
  KRFContentNavigationPageViewController() = default;
  void configureWithContent(const std::shared_ptr<plat::ViewController>& content);

 private:
  std::shared_ptr<plat::ViewController> contentViewController_;
  bool isCancelable_ = false;
  std::string navigationBarTitleText_;
  std::shared_ptr<KRFContentNavigationPageViewControllerNavigationItem> navigationItem_;
};

class KRFRefreshableContentNavigationPageViewController : public KRFContentNavigationPageViewController {
 public:
  static void setRefreshImage(std::shared_ptr<plat::Image> image);
  // The content must also be a KRFRefreshable.
  static std::shared_ptr<KRFRefreshableContentNavigationPageViewController> initWithRefreshableContentViewController(
      const std::shared_ptr<plat::ViewController>& content);
  std::shared_ptr<plat::NavigationItem> navigationItem() override;

 protected:
  KRFRefreshableContentNavigationPageViewController() = default;
};
