// The page stack, navigation stack, page removal, action routing and
// toasts, on the virtual clock in a headless window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Framework/Source/Pages/KRFMultiPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Controls/KRFToastViewController.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"

namespace {

class Page : public KRFViewController {
 public:
  static std::shared_ptr<Page> named(const std::string& name) {
    std::shared_ptr<Page> p(new Page());
    p->setTitle(name);
    return p;
  }
  bool performAction_withObject(const std::string& selector, const KRFActionObject&) override {
    if (selector != answers) return false;
    received.push_back(selector);
    return true;
  }
  void didUnloadView() override {
    ++unloads;
    KRFViewController::didUnloadView();
  }
  std::string answers;
  std::vector<std::string> received;
  int unloads = 0;
};

class PageStackTest : public testing::Test {
 protected:
  void SetUp() override {
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    window_ = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 480));
    stack_ = KRFMultiPageViewController::initWithViewController(a_);
    window_->setRootViewController(stack_);
    window_->makeKeyAndVisible();
    window_->layoutIfNeeded();
  }
  void TearDown() override {
    plat::pumpMainQueueUntilIdle();
    plat::ScreenApplication::sharedApplication()->resetForTesting();
  }
  void advance(double seconds) { plat::InputScript(window_).advance(seconds); }
  static plat::Point shown(const std::shared_ptr<plat::ViewController>& page) {
    return page->view()->layer()->presentation().position;
  }

  plat::ScopedVirtualClock clock_;
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<Page> a_ = Page::named("A");
  std::shared_ptr<KRFMultiPageViewController> stack_;
};

TEST_F(PageStackTest, PresentedPageSlidesUpOverTheFrontPageAndLeavesSlidingDown) {
  auto p = Page::named("P");
  int presented = 0;
  stack_->presentViewController_animated_completion(p, true, [&] { ++presented; });
  EXPECT_EQ(stack_->viewControllers(), (std::vector<KRFMultiPageViewController::Page>{p, a_}));
  EXPECT_EQ(stack_->presentedViewController(), p);
  EXPECT_EQ(p->parentViewController(), stack_);
  // It starts one view height below the front page's centre; A stays put.
  EXPECT_EQ(p->view()->center().y, 240 + 480);
  advance(0.2);
  EXPECT_GT(shown(p).y, 240 + 20);
  EXPECT_LT(shown(p).y, 240 + 460);
  EXPECT_EQ(shown(a_).y, 240);
  EXPECT_EQ(presented, 0);
  EXPECT_TRUE(a_->view()->superview());
  advance(0.3);
  EXPECT_EQ(presented, 1);
  EXPECT_EQ(shown(p).y, 240);
  EXPECT_FALSE(a_->view()->superview());  // under the presented page, off the screen
  EXPECT_EQ(p->presentingViewController(), stack_);

  // Taken away animated through the removal of any page: it slides down,
  // though the container's own default is a cross-dissolve.
  int removed = 0;
  p->removeViewControllerAnimated_completion(true, [&] { ++removed; });
  EXPECT_EQ(stack_->frontViewController(), a_);
  EXPECT_FALSE(stack_->isPresentingViewController(p));
  advance(0.2);
  EXPECT_GT(shown(p).y, 240 + 20);
  EXPECT_EQ(shown(a_).y, 240);
  EXPECT_EQ(removed, 0);
  advance(0.3);
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(p->view()->superview());
  EXPECT_FALSE(p->parentViewController());
}

TEST_F(PageStackTest, PushAndPopSlideBothPagesSideways) {
  auto b = Page::named("B");
  auto nav = KRFNavigationController::initWithRootViewController(b);
  stack_->setFrontViewController(nav);
  window_->layoutIfNeeded();  // a frame passes: the pages get the stack's size
  auto c = Page::named("C");
  nav->pushViewController_animated(c, true);
  EXPECT_EQ(c->view()->center().x, 160 + 320);  // in from the right
  advance(0.2);
  const float cx = shown(c).x, bx = shown(b).x;
  EXPECT_GT(cx, 160);
  EXPECT_LT(cx, 480);
  EXPECT_LT(bx, 160);  // the old page moves left with it
  EXPECT_NEAR(cx - bx, 320, 1);
  advance(0.3);
  EXPECT_EQ(shown(c).x, 160);
  EXPECT_FALSE(b->view()->superview());
  // Popping: the page leaves the stack at once, its parent when the slide ends.
  auto popped = nav->popViewControllerAnimated(true);
  EXPECT_EQ(popped, c);
  EXPECT_EQ(nav->topViewController(), b);
  EXPECT_EQ(c->parentViewController(), nav);
  advance(0.2);
  EXPECT_GT(shown(c).x, 160);
  EXPECT_LT(shown(b).x, 160);
  advance(0.3);
  EXPECT_FALSE(c->parentViewController());
  EXPECT_FALSE(c->view()->superview());
}

TEST_F(PageStackTest, StackOperationsKeepOrderAndRunEachCompletionOnce) {
  auto b = Page::named("B"), c = Page::named("C"), d = Page::named("D");
  stack_->setFrontViewController(b);
  stack_->setFrontViewController(c);
  stack_->setFrontViewController(d);
  // The third page comes to the front; the others keep their order.
  stack_->setFrontViewController(b);
  EXPECT_EQ(stack_->viewControllers(), (std::vector<KRFMultiPageViewController::Page>{b, d, c, a_}));
  stack_->setFrontViewController(d);
  stack_->setFrontViewController(c);
  // [C, D, B, A]: down to B removes C plainly and D with the slide.
  stack_->setFrontViewController(b);
  stack_->setFrontViewController(d);
  stack_->setFrontViewController(c);
  ASSERT_EQ(stack_->viewControllers(), (std::vector<KRFMultiPageViewController::Page>{c, d, b, a_}));
  int done = 0;
  auto removed = stack_->removeToViewController_withTransitionOption_completion(b, KRFTransitionOptionPushRight,
                                                                                [&] { ++done; });
  EXPECT_EQ(removed, (std::vector<KRFMultiPageViewController::Page>{c, d}));
  EXPECT_EQ(stack_->frontViewController(), b);
  advance(0.5);
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(c->parentViewController());
  EXPECT_FALSE(d->parentViewController());
  // Already in front: the completion at once, nothing removed.
  EXPECT_TRUE(stack_->removeToViewController_withTransitionOption_completion(b, 1, [&] { ++done; }).empty());
  EXPECT_EQ(done, 2);
  // A page that is not on the stack only runs the completion.
  stack_->removeViewController_withTransitionOption_completion(d, 0, [&] { ++done; });
  EXPECT_EQ(done, 3);
}

TEST_F(PageStackTest, OverlayStaysOnTopAndOnlyTheCurrentOneIsDismissed) {
  auto first = Page::named("toast 1"), second = Page::named("toast 2");
  stack_->displayOverlay(first);
  auto b = Page::named("B");
  stack_->setFrontViewController(b);
  ASSERT_EQ(stack_->view()->subviews().back(), first->view());
  EXPECT_EQ(b->view()->superview(), stack_->view());
  stack_->displayOverlay(second);
  EXPECT_FALSE(first->view()->superview());
  EXPECT_FALSE(first->parentViewController());
  stack_->dismissOverlay(first);  // no longer in the slot: nothing
  EXPECT_TRUE(stack_->isOverlayDisplayed(second));
  // Removing the overlay goes at once and never runs the completion.
  bool ran = false;
  second->removeViewControllerAnimated_completion(true, [&] { ran = true; });
  EXPECT_FALSE(stack_->overlayViewController());
  advance(0.5);
  EXPECT_FALSE(ran);
}

TEST_F(PageStackTest, TheOnlyPageTakesItsWholeStackAway) {
  auto inner = KRFMultiPageViewController::initWithViewController(Page::named("inner"));
  stack_->setFrontViewController(inner);
  auto only = std::static_pointer_cast<KRFViewController>(inner->frontViewController());
  only->removeViewControllerAnimated_completion(false, nullptr);
  EXPECT_EQ(stack_->frontViewController(), a_);
  EXPECT_FALSE(inner->parentViewController());
  EXPECT_EQ(inner->viewControllers().size(), 1u);  // the inner stack itself was left whole
}

TEST_F(PageStackTest, ActionsReachTheNearestControllerThatAnswers) {
  auto nav = KRFNavigationController::initWithRootViewController(Page::named("root"));
  auto page = Page::named("leaf");
  nav->pushViewController_animated(page, false);
  auto outer = Page::named("outer");
  outer->answers = "didSelectCancel";
  // outer → nav → page; the stack's other pages are not on the way.
  outer->addChildViewController(nav);
  a_->answers = "didSelectCancel";
  KRFHandleAction_withObject(page, "didSelectCancel", nullptr);
  EXPECT_EQ(outer->received, std::vector<std::string>{"didSelectCancel"});
  EXPECT_TRUE(a_->received.empty());
  KRFHandleAction_withObject(page, "nobodyAnswers", nullptr);  // nothing, no crash
  EXPECT_EQ(outer->received.size(), 1u);
}

TEST_F(PageStackTest, AppearanceRunsItsFourStatesAndAMemoryWarningUnloadsOnlyHiddenPages) {
  auto b = Page::named("B");
  std::vector<int32_t> states;
  stack_->setFrontViewController_withTransitionOption_completion(b, KRFTransitionOptionPushLeft, nullptr);
  states.push_back(b->appearState());
  advance(0.5);
  states.push_back(b->appearState());
  stack_->removeViewController_withTransitionOption_completion(b, KRFTransitionOptionPushRight, nullptr);
  states.push_back(b->appearState());
  advance(0.5);
  states.push_back(b->appearState());
  EXPECT_EQ(states, (std::vector<int32_t>{1, 2, 3, 0}));
  // In front: the view stays. Off the screen: it goes, and the hook runs.
  a_->didReceiveMemoryWarning();
  EXPECT_TRUE(a_->isViewLoaded());
  b->didReceiveMemoryWarning();
  EXPECT_FALSE(b->isViewLoaded());
  EXPECT_EQ(b->unloads, 1);
}

TEST_F(PageStackTest, OperationsBeforeTheViewLoadsChangeTheStackAtOnce) {
  auto fresh = KRFMultiPageViewController::init();
  auto b = Page::named("B"), c = Page::named("C");
  int done = 0;
  fresh->setFrontViewController_withTransitionOption_completion(b, KRFTransitionOptionPushLeft, [&] { ++done; });
  fresh->presentViewController_animated_completion(c, true, [&] { ++done; });
  EXPECT_EQ(done, 2);
  EXPECT_FALSE(b->isViewLoaded());
  EXPECT_EQ(fresh->frontViewController(), c);
  fresh->view()->setFrame(plat::RectMake(0, 0, 100, 200));
  fresh->view()->layoutIfNeeded();
  EXPECT_EQ(c->view()->superview(), fresh->view());
  EXPECT_EQ(c->view()->frame(), plat::RectMake(0, 0, 100, 200));
}

class ToastTest : public PageStackTest {
 protected:
  std::shared_ptr<KRFToastViewController> makeToast() {
    auto toast = KRFToastViewController::initWithAction([this](KRFToastViewController&, int32_t reason) {
      reasons_.push_back(reason);
    });
    auto face = plat::View::viewWithFrame(plat::RectMake(0, 0, 10, 60));
    toast->setToastView(face);
    return toast;
  }
  std::vector<int32_t> reasons_;
};

TEST_F(ToastTest, ATappedToastStaysAndOneLeftAloneGoesAfterThreeSeconds) {
  auto toast = makeToast();
  stack_->displayOverlay(toast);
  // It slides in from above the top edge to the top, across the width.
  EXPECT_EQ(toast->toastView()->frame(), plat::RectMake(0, 0, 320, 60));
  EXPECT_LT(toast->toastView()->layer()->presentation().position.y, 30);
  plat::InputScript(window_).tap(plat::Point{160, 30});
  EXPECT_EQ(reasons_, std::vector<int32_t>{KRFToastActionTap});
  EXPECT_TRUE(stack_->isOverlayDisplayed(toast));
  // A touch below the toast falls through its container.
  EXPECT_NE(window_->hitTest_withEvent(plat::Point{160, 300}, nullptr), toast->view());
  advance(2.5);
  EXPECT_TRUE(stack_->isOverlayDisplayed(toast));
  advance(0.6);
  EXPECT_EQ(reasons_, (std::vector<int32_t>{KRFToastActionTap, KRFToastActionTimeout}));
  EXPECT_FALSE(stack_->isOverlayDisplayed(toast));
}

TEST_F(ToastTest, ADismissedToastIsRemovedFirstAndItsTimeoutNeverFires) {
  auto toast = makeToast();
  stack_->displayOverlay(toast);
  std::weak_ptr<KRFToastViewController> weak = toast;
  toast->dismiss();
  EXPECT_EQ(reasons_, std::vector<int32_t>{KRFToastActionDismiss});
  EXPECT_FALSE(stack_->overlayViewController());
  toast.reset();
  EXPECT_TRUE(weak.expired());  // the scheduled timeout does not keep it
  advance(3.5);
  EXPECT_EQ(reasons_.size(), 1u);
}

}  // namespace

namespace {

// A slide cut short (the window and its pages going before it ends)
// leaves nothing alive behind: the slide's completion does not hold the pages.
TEST(PageStackSlide, PagesGoWithTheirStackEvenMidSlide) {
  plat::ScopedVirtualClock clock;
  plat::ScreenApplication::sharedApplication()->resetForTesting();
  std::weak_ptr<plat::ViewController> weakPage, weakStack;
  {
    auto window = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 480));
    auto stack = KRFMultiPageViewController::initWithViewController(Page::named("A"));
    window->setRootViewController(stack);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    auto page = Page::named("B");
    stack->presentViewController_animated_completion(page, true, nullptr);
    plat::InputScript(window).advance(0.1);  // under way
    weakPage = page;
    weakStack = stack;
    window->setRootViewController(nullptr);
  }
  EXPECT_TRUE(weakStack.expired());
  EXPECT_TRUE(weakPage.expired());
  plat::pumpMainQueueUntilIdle();
  plat::ScreenApplication::sharedApplication()->resetForTesting();
}

}  // namespace

namespace {

TEST(TapOutside, TouchesOutsideTheAppearedPageAreToldAndStillReachTheirViews) {
  plat::ScopedVirtualClock clock;
  plat::ScreenApplication::sharedApplication()->resetForTesting();
  auto window = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 480));
  auto stack = KRFMultiPageViewController::initWithViewController(Page::named("back"));
  window->setRootViewController(stack);
  window->makeKeyAndVisible();
  window->layoutIfNeeded();
  // A small page on top, and a button beside it.
  auto page = Page::named("popup");
  page->view()->setFrame(plat::RectMake(0, 0, 100, 100));
  auto button = plat::Button::buttonWithFrame(plat::RectMake(200, 200, 80, 40));
  int buttonTaps = 0;
  button->setActionHandler("tap", [&](const std::shared_ptr<plat::Responder>&) { ++buttonTaps; });
  button->addTarget_action_forControlEvents(button, "tap", plat::kControlEventTouchUpInside);
  window->addSubview(button);
  window->addSubview(page->view());
  page->beginAppearanceTransition(true, false);
  page->endAppearanceTransition();
  int outside = 0;
  page->setTapOutsideHandler([&](const plat::Touch&) { ++outside; });
  plat::InputScript(window).tap(plat::Point{50, 50});
  EXPECT_EQ(outside, 0);
  plat::InputScript(window).tap(plat::Point{240, 220});
  EXPECT_GE(outside, 1);
  EXPECT_EQ(buttonTaps, 1) << "the touch still reached the button";
  // Gone from the screen: nothing more.
  page->beginAppearanceTransition(false, false);
  page->endAppearanceTransition();
  const int before = outside;
  plat::InputScript(window).tap(plat::Point{240, 220});
  EXPECT_EQ(outside, before);
  window->setRootViewController(nullptr);
  plat::pumpMainQueueUntilIdle();
  plat::ScreenApplication::sharedApplication()->resetForTesting();
}

}  // namespace
