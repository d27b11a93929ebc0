// The navigation page's bar: several buttons on one side grouped into one
// row in the side's order, their actions up the page chain, and the title's
// look following the orientation (portrait and landscape fonts, shadow,
// vertical offset), in a headless window on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"

namespace {

class BarPage : public KRFNavigationPageViewController {
 public:
  static std::shared_ptr<BarPage> named(const std::string& title) {
    std::shared_ptr<BarPage> p(new BarPage());
    p->item_ = KRFNavigationItem::initWithTitle_forViewController(title, p);
    return p;
  }
  std::shared_ptr<plat::NavigationItem> navigationItem() override { return item_->item(); }
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override {
    if (selector.rfind("tap", 0) != 0) return false;
    received.push_back(selector);
    objects.push_back(object);
    return true;
  }
  const std::shared_ptr<KRFNavigationItem>& item() const { return item_; }
  std::vector<std::string> received;
  std::vector<KRFActionObject> objects;

 private:
  BarPage() = default;
  std::shared_ptr<KRFNavigationItem> item_;
};

std::shared_ptr<plat::Image> square(int points, uint32_t argb) {
  return plat::Image::imageWithPixels(points * 2, points * 2, std::vector<uint32_t>(size_t(points * points * 4), argb));
}

class NavigationBarTest : public testing::Test {
 protected:
  void SetUp() override {
    app()->resetForTesting();
    window_ = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 480));
  }
  void TearDown() override {
    KRFNavigationPageViewController::setNavigationBarTitleFont(nullptr);
    KRFNavigationPageViewController::setNavigationBarTitleLandscapeFont(nullptr);
    KRFNavigationPageViewController::setNavigationBarTitleVerticalOffset(0);
    if (window_) window_->setRootViewController(nullptr);
    plat::pumpMainQueueUntilIdle();
    app()->resetForTesting();
  }
  static std::shared_ptr<plat::ScreenApplication> app() { return plat::ScreenApplication::sharedApplication(); }
  void show(const std::shared_ptr<BarPage>& page) {
    nav_ = KRFNavigationController::initWithRootViewController(page);
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    window_->layoutIfNeeded();
  }
  plat::Rect inWindow(const std::shared_ptr<plat::View>& view) const {
    return view->convertRect_toView(view->bounds(), window_);
  }

  plat::ScopedVirtualClock clock_;
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<KRFNavigationController> nav_;
};

TEST_F(NavigationBarTest, ButtonsOnASideFormOneRowInTheSidesOrder) {
  auto page = BarPage::named("Chats");
  auto& item = page->item();
  auto a = item->barButtonWithImage_viewControllerAction(square(20, 0xffff0000), "tapA");
  auto b = item->barButtonWithImage_highlightedImage_viewControllerAction(square(24, 0xff00ff00), nullptr, "tapB");
  auto c = item->barButtonWithImage_viewControllerAction(square(20, 0xff0000ff), "tapC");
  auto d = item->barButtonWithImage_highlightedImage_widthInset_viewControllerAction(square(20, 0xff000000), nullptr, 6,
                                                                                      "tapD");
  EXPECT_TRUE(item->rightBarButtonItems().empty()) << "none before any are set";
  item->setRightBarButtonItems({a, b});
  item->setLeftBarButtonItems({c, d});
  show(page);
  EXPECT_EQ(item->rightBarButtonItems(), (std::vector<std::shared_ptr<plat::BarButtonItem>>{a, b}));
  EXPECT_EQ(item->leftBarButtonItems(), (std::vector<std::shared_ptr<plat::BarButtonItem>>{c, d}));
  // One bar item per side, whose row holds the buttons.
  ASSERT_TRUE(item->rightBarButtonGroup()->layout());
  EXPECT_EQ(item->item()->rightBarButtonItem(), item->rightBarButtonGroup()->barButtonItem());
  EXPECT_EQ(item->item()->leftBarButtonItem(), item->leftBarButtonGroup()->barButtonItem());
  EXPECT_EQ(item->rightBarButtonGroup()->layout()->frame().size, (plat::Size{44, 24})) << "no gap, each its own size";

  // A at the right edge, B to its left; C at the left edge, D to its right.
  const plat::Rect ra = inWindow(a->customView()), rb = inWindow(b->customView());
  const plat::Rect rc = inWindow(c->customView()), rd = inWindow(d->customView());
  EXPECT_EQ(ra.minX(), rb.maxX());
  EXPECT_GT(ra.maxX(), 280);
  EXPECT_EQ(rc.maxX(), rd.minX());
  EXPECT_LT(rc.minX(), 40);
  EXPECT_EQ(rd.size.width, 32) << "the width inset on both sides";
  // Centred on the bar's height, whatever each one's size.
  EXPECT_FLOAT_EQ(ra.minY() + ra.size.height / 2, rb.minY() + rb.size.height / 2);

  // A grouped button still sends its action up the chain with the item.
  plat::InputScript input(window_);
  input.tap(plat::Point{rb.minX() + rb.size.width / 2, rb.minY() + rb.size.height / 2});
  input.tap(plat::Point{rc.minX() + 4, rc.minY() + 4});
  EXPECT_EQ(page->received, (std::vector<std::string>{"tapB", "tapC"}));
  ASSERT_EQ(page->objects.size(), 2u);
  EXPECT_EQ(page->objects[0], std::static_pointer_cast<void>(item));

  // One button is used as it is, with no row around it.
  item->setRightBarButtonItems({a});
  EXPECT_EQ(item->item()->rightBarButtonItem(), a);
  EXPECT_FALSE(item->rightBarButtonGroup()->layout());
}

TEST_F(NavigationBarTest, TheTitleTakesTheFontOfTheOrientation) {
  auto portrait = plat::Font::fontWithName_size("Corvina-Bold", 20);
  auto landscape = plat::Font::fontWithName_size("Corvina-Regular", 15);
  KRFNavigationPageViewController::setNavigationBarTitleFont(portrait);
  KRFNavigationPageViewController::setNavigationBarTitleLandscapeFont(landscape);
  KRFNavigationPageViewController::setNavigationBarTitleVerticalOffset(-3);
  auto page = BarPage::named("Chats");
  show(page);
  auto bar = page->navigationBar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->titleFont(), portrait);
  EXPECT_EQ(bar->titleLabel()->frame().minY(), -3) << "the vertical offset";
  plat::InputScript input(window_);
  input.rotate(plat::InterfaceOrientation::LandscapeLeft);
  EXPECT_EQ(bar->titleFont(), landscape);
  EXPECT_EQ(page->titleTextAttributes().font, landscape);
  EXPECT_EQ(bar->titleLabel()->frame().minY(), -3) << "the same offset for the landscape metrics";
  input.rotate(plat::InterfaceOrientation::Portrait);
  EXPECT_EQ(bar->titleFont(), portrait);

  // A page made in landscape starts with the landscape font; without one
  // the title has no font of its own and the bar's shows.
  input.rotate(plat::InterfaceOrientation::LandscapeRight);
  KRFNavigationPageViewController::setNavigationBarTitleLandscapeFont(nullptr);
  auto second = BarPage::named("Second");
  nav_->pushViewController_animated(second, false);
  window_->layoutIfNeeded();
  ASSERT_TRUE(second->navigationBar());
  EXPECT_FALSE(second->titleTextAttributes().font);
  EXPECT_EQ(second->navigationBar()->titleFont()->fontName(), plat::Font::boldSystemFontOfSize(17)->fontName());
  input.rotate(plat::InterfaceOrientation::Portrait);
  EXPECT_EQ(second->navigationBar()->titleFont(), portrait);
  EXPECT_EQ(page->navigationBar()->titleFont(), portrait) << "the page below hears the rotation too";
}

// A bar button's tap: its targets first (held weakly), then its
// view-controller action up the page's chain with the navigation item, then
// its closure; with an empty action and no targets it does nothing.
TEST_F(NavigationBarTest, ABarButtonCallsItsTargetsThenSendsItsActionUpThePage) {
  auto page = BarPage::named("Chats");
  auto& item = page->item();
  std::vector<std::string> calls;
  auto target = plat::View::viewWithFrame(plat::Rect{});
  target->setActionHandler("refresh", [&](const std::shared_ptr<plat::Responder>&) { calls.push_back("target"); });
  auto button = KRFBarButtonItem::initWithImage_highlightedImage_widthInset_forNavigationItem(
      square(20, 0xffff0000), square(20, 0xff00ff00), 3, item);
  EXPECT_EQ(button->navigationItem(), item);
  EXPECT_EQ(button->button()->imageForState(plat::kControlStateHighlighted)->pixelWidth(), 40);
  EXPECT_EQ(button->button()->contentEdgeInsets(), (plat::EdgeInsets{0, 3, 0, 3}));
  button->performAction();
  EXPECT_TRUE(calls.empty() && page->received.empty()) << "nothing to call yet";
  button->addTarget_action(target, "refresh");
  button->setViewControllerAction("tapRefresh");
  button->setTapBlock([&] { calls.push_back("block"); });
  item->item()->setRightBarButtonItem(button);
  show(page);
  const plat::Rect r = inWindow(button->customView());
  plat::InputScript(window_).tap(plat::Point{r.minX() + r.size.width / 2, r.minY() + r.size.height / 2});
  EXPECT_EQ(calls, (std::vector<std::string>{"target", "block"}));
  EXPECT_EQ(page->received, std::vector<std::string>{"tapRefresh"});
  ASSERT_EQ(page->objects.size(), 1u);
  EXPECT_EQ(page->objects[0], std::static_pointer_cast<void>(item));
  target.reset();
  calls.clear();
  button->performAction();
  EXPECT_EQ(calls, std::vector<std::string>{"block"}) << "a target that went away is skipped";
  EXPECT_EQ(page->received.size(), 2u);
}

}  // namespace
