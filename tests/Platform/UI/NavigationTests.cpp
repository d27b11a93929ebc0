/*
 * Drives a navigation controller inside a 320 × 480 window and checks pushes, pops, bar items and
 * modal presentation. The pages write their appearance calls into one list owned by the fixture,
 * so a test can compare the exact order in which two pages hear of a transition. Animated steps
 * are played by moving a virtual clock; unanimated ones are checked straight after the call. The
 * list is cleared between steps, because a comparison covers everything logged so far.
 */
#include "Platform/UI/NavigationController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"

namespace plat {
namespace {

// A page that logs its appearance calls into a shared list.
class Page : public ViewController {
 public:
  static std::shared_ptr<Page> pageNamed(const std::string& name, std::vector<std::string>* log) {
    std::shared_ptr<Page> p(new Page());
    p->setTitle(name);
    p->log_ = log;
    return p;
  }
  // The title is read when the call arrives, so an entry carries the name the page has at that
  // moment.
  void viewWillAppear(bool) override { log_->push_back(title() + " will appear"); }
  void viewDidAppear(bool) override { log_->push_back(title() + " did appear"); }
  void viewWillDisappear(bool) override { log_->push_back(title() + " will disappear"); }
  void viewDidDisappear(bool) override { log_->push_back(title() + " did disappear"); }

 private:
  // Not owned: the list has to outlive the last appearance call the page receives.
  std::vector<std::string>* log_ = nullptr;
};

// Puts a root page titled "Chats" on screen under a navigation controller, with the shared
// application reset before and after so that no window or state passes from one test to the next.
class NavigationFixture : public testing::Test {
 protected:
  void SetUp() override {
    ScreenApplication::sharedApplication()->resetForTesting();
    window_ = Window::windowWithFrame(RectMake(0, 0, 320, 480));
    root_ = Page::pageNamed("Chats", &log_);
    nav_ = NavigationController::navigationControllerWithRootViewController(root_);
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    // Showing the window may already have logged the root's first appearance; the tests compare
    // only what follows.
    log_.clear();
  }
  void TearDown() override {
    // Work still queued runs while the window and controllers exist, before the application is
    // reset.
    pumpMainQueueUntilIdle();
    ScreenApplication::sharedApplication()->resetForTesting();
  }
  void advance(double s) { InputScript(window_).advance(s); }
  // Declared first, so virtual time is in force before the window is made and until the other
  // members are gone.
  ScopedVirtualClock clock_;
  std::shared_ptr<Window> window_;
  std::vector<std::string> log_;
  std::shared_ptr<Page> root_;
  std::shared_ptr<NavigationController> nav_;
};

TEST_F(NavigationFixture, PushAndPopSlideAndTellTheControllers) {
  auto detail = Page::pageNamed("Alice", &log_);
  nav_->pushViewController_animated(detail, true);
  // The stack changes at once; only the slide takes time, hence the transition still running
  // below.
  EXPECT_EQ(nav_->topViewController(), detail);
  EXPECT_EQ(detail->navigationController(), nav_);
  EXPECT_TRUE(nav_->isTransitioning());
  advance(0.175);  // half-way: the new page is coming in from the right
  // The presentation layer gives the position in flight. It is the view's centre: 160 at rest, 480
  // when a full width to the right. The bounds 180 and 460 keep 20 points from either end, so the
  // exact easing does not matter.
  const float x = detail->view()->layer()->presentation().position.x;
  EXPECT_GT(x, 160 + 20);
  EXPECT_LT(x, 160 + 300);
  advance(0.3);
  EXPECT_FALSE(nav_->isTransitioning());
  // The page fills what the bar leaves: 480 - 64 = 416 points.
  EXPECT_EQ(detail->view()->frame(), RectMake(0, 64, 320, 416));
  // The covered page stays on the stack but its view leaves the hierarchy.
  EXPECT_FALSE(root_->view()->superview());
  EXPECT_EQ(log_, (std::vector<std::string>{"Alice will appear", "Chats will disappear", "Chats did disappear",
                                            "Alice did appear"}));
  // The bar shows the page's title and a way back named after the one below.
  auto bar = nav_->navigationBar();
  EXPECT_EQ(bar->titleLabel()->text(), "Alice");
  ASSERT_TRUE(bar->backButton());
  EXPECT_EQ(bar->backButton()->currentTitle(), "\xE2\x80\xB9 Chats");
  // Tapping it pops.
  log_.clear();
  // The button's frame must be settled before its centre is turned into a window point to tap.
  window_->layoutIfNeeded();
  const Rect back = bar->backButton()->convertRect_toView(bar->backButton()->bounds(), nullptr);
  InputScript(window_).tap(Point{back.midX(), back.midY()});
  advance(0.5);
  EXPECT_EQ(nav_->topViewController(), root_);
  EXPECT_FALSE(detail->parentViewController());
  EXPECT_EQ(log_, (std::vector<std::string>{"Chats will appear", "Alice will disappear", "Alice did disappear",
                                            "Chats did appear"}));
  EXPECT_FALSE(nav_->navigationBar()->backButton());
  // The root is never popped.
  EXPECT_FALSE(nav_->popViewControllerAnimated(false));
}

TEST_F(NavigationFixture, ItemsButtonsAndPoppingToTheRoot) {
  // Both items below add to this one counter, so a stray call of the replaced item's action would
  // show up in it too.
  int composed = 0;
  root_->navigationItem()->setRightBarButtonItem(
      BarButtonItem::itemWithBarButtonSystemItem_action(BarButtonSystemItem::Compose, [&](BarButtonItem&) { ++composed; }));
  auto done = BarButtonItem::itemWithTitle_style_action("Done", BarButtonItemStyle::Done, [&](BarButtonItem&) { ++composed; });
  root_->navigationItem()->setRightBarButtonItem(done);
  window_->layoutIfNeeded();
  done->performAction();
  EXPECT_EQ(composed, 1);
  // A disabled item ignores performAction, so the count stays at 1.
  done->setEnabled(false);
  done->performAction();
  EXPECT_EQ(composed, 1);
  auto a = Page::pageNamed("A", &log_), b = Page::pageNamed("B", &log_), c = Page::pageNamed("C", &log_);
  // The back button is named by the page below the top one: this item belongs to B and shows once
  // C is pushed. Without it the button would carry B's title.
  b->navigationItem()->setBackBarButtonItem(BarButtonItem::itemWithTitle_style_action("Up", BarButtonItemStyle::Plain, nullptr));
  nav_->pushViewController_animated(a, false);
  nav_->pushViewController_animated(b, false);
  nav_->pushViewController_animated(c, false);
  EXPECT_EQ(nav_->navigationBar()->backButton()->currentTitle(), "\xE2\x80\xB9 Up");
  log_.clear();
  auto popped = nav_->popToRootViewControllerAnimated(false);
  // The popped pages come back from the bottom up, without the root.
  EXPECT_EQ(popped, (std::vector<std::shared_ptr<ViewController>>{a, b, c}));
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
  // Only the controllers on screen hear of it.
  EXPECT_EQ(log_, (std::vector<std::string>{"Chats will appear", "C will disappear", "C did disappear",
                                            "Chats did appear"}));
  // A title set later reaches the bar.
  root_->navigationItem()->setTitle("Conversations");
  // No push or pop happens here: the bar follows the top page's item as it changes.
  EXPECT_EQ(nav_->navigationBar()->titleLabel()->text(), "Conversations");
}

TEST_F(NavigationFixture, PresentAndDismissCoverTheWindow) {
  auto sheet = Page::pageNamed("Compose", &log_);
  int completions = 0;
  root_->presentViewController_animated_completion(sheet, true, [&] { ++completions; });
  // Both links are set as soon as the call is made, before the sheet has finished rising.
  EXPECT_EQ(root_->presentedViewController(), sheet);
  EXPECT_EQ(sheet->presentingViewController(), root_);
  advance(0.2);
  // At rest the centre is at 480 / 2 = 240; a larger y means the sheet is still below its place.
  EXPECT_GT(sheet->view()->layer()->presentation().position.y, 240);  // still rising
  advance(0.3);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(sheet->view()->frame(), window_->bounds());
  // The sheet hangs directly from the window, so it covers the navigation bar as well as the page.
  EXPECT_EQ(sheet->view()->superview(), window_);
  EXPECT_EQ(log_, (std::vector<std::string>{"Compose will appear", "Chats will disappear", "Chats did disappear",
                                            "Compose did appear"}));
  log_.clear();
  // The presented one dismisses itself through its presenter.
  sheet->dismissViewControllerAnimated_completion(false, [&] { ++completions; });
  // Without animation the completion has run by the time the call returns, so the clock is not
  // moved.
  EXPECT_EQ(completions, 2);
  EXPECT_FALSE(root_->presentedViewController());
  EXPECT_FALSE(sheet->view()->superview());
  EXPECT_EQ(log_, (std::vector<std::string>{"Compose will disappear", "Chats will appear", "Compose did disappear",
                                            "Chats did appear"}));
  // Nothing to dismiss still completes.
  root_->dismissViewControllerAnimated_completion(true, [&] { ++completions; });
  EXPECT_EQ(completions, 3);
}

}  // namespace
}  // namespace plat
