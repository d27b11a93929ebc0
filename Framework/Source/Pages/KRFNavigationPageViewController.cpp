/*
 * Runs a page made of a navigation bar above a content view, with an optional overlay placed over
 * the content area. The look settings gather in one static record; the constructor copies the
 * colour, fonts and title attributes, so a later change to those reaches only pages made
 * afterwards. loadView stacks the content, then the bar, then an overlay if one is set, and at
 * layout time the page's view asks the page for these parts and places them. Unloading drops the
 * content and the bar but keeps the overlay, which the next load shows again.
 */
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"

#include "Common/Source/PlatformKit/KIPRectSplitter.h"
#include "Platform/UI/ScreenApplication.h"

namespace {

struct ClassLook {
  std::optional<plat::Color> barColor;
  std::shared_ptr<plat::Font> titleFont, titleLandscapeFont;
  KRFNavigationPageViewController::TitleTextAttributes titleAttributes;
  float titleVerticalOffset = 0;
};
// Built on the first call, so a setter may run during start-up without depending on the order of
// static initialisation.
ClassLook& classLook() {
  static ClassLook look;
  return look;
}

}  // namespace

void KRFNavigationPageViewController::setNavigationBarColor(std::optional<plat::Color> color) {
  classLook().barColor = color;
}
void KRFNavigationPageViewController::setNavigationBarTitleFont(std::shared_ptr<plat::Font> font) {
  classLook().titleFont = std::move(font);
}
void KRFNavigationPageViewController::setNavigationBarTitleLandscapeFont(std::shared_ptr<plat::Font> font) {
  classLook().titleLandscapeFont = std::move(font);
}
void KRFNavigationPageViewController::setNavigationBarTitleColor(plat::Color color) {
  classLook().titleAttributes.textColor = color;
}
void KRFNavigationPageViewController::setNavigationBarTitleShadowColor(plat::Color color) {
  classLook().titleAttributes.shadowColor = color;
}
void KRFNavigationPageViewController::setNavigationBarTitleShadowOffset(plat::Size offset) {
  classLook().titleAttributes.shadowOffset = offset;
}
// Not copied by the constructor: loadView reads it from the shared record, so a page made earlier
// but loaded later still takes the new offset.
void KRFNavigationPageViewController::setNavigationBarTitleVerticalOffset(float offset) {
  classLook().titleVerticalOffset = offset;
}

KRFNavigationPageViewController::KRFNavigationPageViewController()
    : navigationBarColor_(classLook().barColor),
      titleTextAttributes_(classLook().titleAttributes),
      titleTextFont_(classLook().titleFont),
      titleTextLandscapeFont_(classLook().titleLandscapeFont) {}

void KRFNavigationPageViewController::updateNavigationBarTitleTextAttributesForInterfaceOrientation(
    plat::InterfaceOrientation orientation) {
  const bool portrait =
      orientation == plat::InterfaceOrientation::Portrait || orientation == plat::InterfaceOrientation::PortraitUpsideDown;
  // Recorded even when there is no bar yet; loadView calls this method again once the bar exists.
  titleTextAttributes_.font = portrait ? titleTextFont_ : titleTextLandscapeFont_;
  if (!navigationBar_) return;
  navigationBar_->setTitleFont(titleTextAttributes_.font);  // none: the bar's own font
  // An unset text colour or shadow offset leaves the bar's value alone, while the shadow colour is
  // handed over even when unset.
  if (titleTextAttributes_.textColor) navigationBar_->setTitleColor(*titleTextAttributes_.textColor);
  navigationBar_->setTitleShadowColor(titleTextAttributes_.shadowColor);
  if (titleTextAttributes_.shadowOffset) navigationBar_->setTitleShadowOffset(*titleTextAttributes_.shadowOffset);
  navigationBar_->setNeedsLayout();
}

void KRFNavigationPageViewController::willAnimateRotationToInterfaceOrientation_duration(
    plat::InterfaceOrientation orientation, double) {
  updateNavigationBarTitleTextAttributesForInterfaceOrientation(orientation);
}

std::shared_ptr<KRFNavigationPageView> KRFNavigationPageView::viewForPage(
    const std::weak_ptr<KRFNavigationPageViewController>& page) {
  auto v = plat::View::make<KRFNavigationPageView>(plat::Rect{});
  v->setAutoresizesSubviews(false);
  // Held weakly because the page owns this view through setView; a strong pointer would keep both
  // alive.
  v->viewController_ = page;
  return v;
}

// Takes the bar's fitting height off the top and gives the rest to the content and the overlay.
// With bounds of 320 by 480 and a bar that fits 44, the bar gets y 0 to 44 and the content starts
// at 44 with height 436. Without a bar the content fills the bounds.
void KRFNavigationPageView::layoutSubviews() {
  plat::View::layoutSubviews();
  auto page = viewController_.lock();
  if (!page) return;
  plat::Rect rest = bounds();
  if (auto bar = page->navigationBar()) {
    const plat::Size fitted = bar->sizeThatFits(rest.size);
    bar->setFrame(plat::Rect::make(rest.origin.x, rest.origin.y, rest.size.width, fitted.height));
    if (auto item = bar->topItem())
      if (auto title = item->titleView()) {
        title->sizeToFit();
        plat::Rect b = title->bounds();
        if (b.size.height > fitted.height) b.size.height = fitted.height;  // never taller than its bar
        title->setBounds(b);
      }
    rest.origin.y += fitted.height;
    rest.size.height -= fitted.height;
  }
  if (auto content = page->contentView()) {
    content->setFrame(rest);
    content->setNeedsLayout();
  }
  page->layoutOverlayViewWithinFrame(rest);
}

void KRFNavigationPageViewController::setContentView(const std::shared_ptr<plat::View>& view) {
  if (view == contentView_) return;
  if (contentView_) contentView_->removeFromSuperview();
  contentView_ = view;
  // Before the view is loaded the content is only remembered; loadView adds it to the page's view
  // later.
  if (!view || !isViewLoaded()) return;
  auto v = this->view();
  // Content swapped in after loading has to go beneath the bar, since a plain addSubview would put
  // it on top.
  if (navigationBar_ && navigationBar_->superview() == v)
    v->insertSubview_belowSubview(view, navigationBar_);
  else
    v->addSubview(view);
}

void KRFNavigationPageViewController::loadView() {
  auto self = this->self<KRFNavigationPageViewController>();
  setView(KRFNavigationPageView::viewForPage(self));
  loadContentView();
  // Catches content that was set before the view was loaded, or that loadContentView stored
  // without adding it here.
  if (contentView_ && contentView_->superview() != view()) view()->addSubview(contentView_);
  navigationBar_ = plat::NavigationBar::navigationBarWithFrame(plat::Rect{});
  navigationBar_->setBarTintColor(navigationBarColor_);
  updateNavigationBarTitleTextAttributesForInterfaceOrientation(
      plat::ScreenApplication::sharedApplication()->statusBarOrientation());
  for (auto metrics : {plat::BarMetrics::Default, plat::BarMetrics::LandscapePhone})
    navigationBar_->setTitleVerticalPositionAdjustment_forBarMetrics(classLook().titleVerticalOffset, metrics);
  view()->addSubview(navigationBar_);
  navigationBar_->pushNavigationItem_animated(navigationItem(), false);
  // An overlay shown before the view was loaded, or kept through an unload, comes up here without
  // animation.
  if (overlayViewController_ && hosted()) {
    view()->addSubview(overlayViewController_->view());
    hosted()->show_animated_completion(true, false, nullptr);
  }
}

void KRFNavigationPageViewController::didUnloadView() {
  contentView_.reset();
  navigationBar_.reset();
  KRFViewController::didUnloadView();
}

void KRFNavigationPageViewController::showOverlayViewController_animated(const std::shared_ptr<KRFViewController>& overlay,
                                                                         bool animated) {
  if (!overlay || overlay == overlayViewController_ || !dynamic_cast<KRFHostedOverlay*>(overlay.get())) return;
  // Must run before the new overlay is stored, because dismissal works on overlayViewController_.
  // It also ensures that the page holds one overlay at a time.
  dismissOverlayViewControllerAnimated(false);
  overlayViewController_ = overlay;
  hosted()->show_animated_completion(false, false, nullptr);  // it starts hidden
  addChildViewController(overlay);
  if (!isViewLoaded()) return;
  view()->addSubview(overlay->view());
  // Gives the overlay its frame while it is still hidden, so the show animation starts from a
  // settled layout.
  view()->setNeedsLayout();
  view()->layoutIfNeeded();
  hosted()->show_animated_completion(true, animated, nullptr);
}

void KRFNavigationPageViewController::dismissOverlayViewControllerAnimated(bool animated) {
  if (!overlayViewController_) return;
  auto overlay = overlayViewController_;
  // Fetched before the reset below, since hosted() reads overlayViewController_. The pointer stays
  // valid because the local `overlay`, and then the completion's copy, keep the object alive.
  auto* host = hosted();
  if (animated && overlay->isViewLoaded()) {
    // Cleared before the animation ends, so layout stops moving the leaving overlay and another
    // can be shown meanwhile.
    overlayViewController_.reset();
    host->show_animated_completion(false, true, [overlay] {
      overlay->view()->removeFromSuperview();
      overlay->removeFromParentViewController();
    });
    return;
  }
  if (overlay->isViewLoaded()) overlay->view()->removeFromSuperview();
  overlay->removeFromParentViewController();
  overlayViewController_.reset();
}

void KRFNavigationPageViewController::layoutOverlayViewWithinFrame(plat::Rect frame) {
  if (!overlayViewController_ || !overlayViewController_->isViewLoaded() || !hosted()) return;
  overlayViewController_->view()->setFrame(hosted()->frameWithinHostFrame(frame));
}
