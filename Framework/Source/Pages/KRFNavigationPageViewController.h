// A page with its own navigation bar over a content view, and an optional
// overlay over the content (the account switcher, for instance). The bar's
// colour and title font come from class-wide settings copied when the page
// is made, so that start-up sets the look once.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "Framework/Source/Pages/KRFViewController.h"
#include "Platform/Graphics/Color.h"
#include "Platform/Text/Font.h"
#include "Platform/UI/NavigationBar.h"

// An overlay over a page's content.
class KRFHostedOverlay {
 public:
  virtual ~KRFHostedOverlay() = default;
  virtual plat::Rect frameWithinHostFrame(plat::Rect hostFrame) = 0;
  virtual void show_animated_completion(bool shown, bool animated, KRFCompletion completion) = 0;
  virtual bool isShown() const = 0;
};

class KRFNavigationPageView : public plat::View {
 public:
  static std::shared_ptr<KRFNavigationPageView> viewForPage(const std::weak_ptr<class KRFNavigationPageViewController>& page);
  void layoutSubviews() override;

 protected:
  KRFNavigationPageView() = default;
  friend class plat::View;

 private:
  std::weak_ptr<KRFNavigationPageViewController> viewController_;
};

class KRFNavigationPageViewController : public KRFViewController {
 public:
  // The process-wide look, copied into each page when it is made.
  static void setNavigationBarColor(std::optional<plat::Color> color);
  static void setNavigationBarTitleFont(std::shared_ptr<plat::Font> font);
  static void setNavigationBarTitleLandscapeFont(std::shared_ptr<plat::Font> font);
  static void setNavigationBarTitleColor(plat::Color color);
  static void setNavigationBarTitleShadowColor(plat::Color color);
  static void setNavigationBarTitleShadowOffset(plat::Size offset);
  static void setNavigationBarTitleVerticalOffset(float offset);

  // The page's own copy of the title's look: its colour and shadow, and the
  // font, which follows the orientation.
  struct TitleTextAttributes {
    std::optional<plat::Color> textColor;
    std::optional<plat::Color> shadowColor;
    std::optional<plat::Size> shadowOffset;
    std::shared_ptr<plat::Font> font;
  };
  const TitleTextAttributes& titleTextAttributes() const { return titleTextAttributes_; }
  std::shared_ptr<plat::Font> titleTextFont() const { return titleTextFont_; }
  std::shared_ptr<plat::Font> titleTextLandscapeFont() const { return titleTextLandscapeFont_; }
  // The portrait font for the two portrait orientations, the landscape one
  // (none: the bar's own) otherwise; applied to the bar, which lays out anew.
  void updateNavigationBarTitleTextAttributesForInterfaceOrientation(plat::InterfaceOrientation orientation);
  void willAnimateRotationToInterfaceOrientation_duration(plat::InterfaceOrientation orientation,
                                                          double duration) override;

  std::shared_ptr<plat::NavigationBar> navigationBar() const { return navigationBar_; }
  std::shared_ptr<plat::View> contentView() const { return contentView_; }
  void setContentView(const std::shared_ptr<plat::View>& view);
  // Subclasses make their content here and hand it to setContentView.
  virtual void loadContentView() {}
  // The item the bar shows; a subclass may answer its own.
  virtual std::shared_ptr<plat::NavigationItem> navigationItem() { return plat::ViewController::navigationItem(); }

  std::shared_ptr<KRFViewController> overlayViewController() const { return overlayViewController_; }
  // The overlay must also be a KRFHostedOverlay.
  void showOverlayViewController_animated(const std::shared_ptr<KRFViewController>& overlay, bool animated);
  void dismissOverlayViewControllerAnimated(bool animated);
  void layoutOverlayViewWithinFrame(plat::Rect frame);

  void loadView() override;
  void didUnloadView() override;

 protected:
  KRFNavigationPageViewController();

 private:
  KRFHostedOverlay* hosted() const { return dynamic_cast<KRFHostedOverlay*>(overlayViewController_.get()); }

  std::shared_ptr<plat::NavigationBar> navigationBar_;
  std::optional<plat::Color> navigationBarColor_;
  TitleTextAttributes titleTextAttributes_;
  std::shared_ptr<plat::Font> titleTextFont_, titleTextLandscapeFont_;
  std::shared_ptr<plat::View> contentView_;
  std::shared_ptr<KRFViewController> overlayViewController_;
};
