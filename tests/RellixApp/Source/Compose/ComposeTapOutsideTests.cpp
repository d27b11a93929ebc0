// The people field on a compose page presented the way the list presents
// it (a navigation stack slid onto the page stack, in a window; the stack
// as the window's root and as the phone root's): a tap anywhere outside the
// field, on a row or on the bar, takes the keyboard away; a tap in the
// field keeps it; once the page is gone, taps reach nobody.
#include <gtest/gtest.h>

#include "Framework/Source/Pages/KRFMultiPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Compose/KRAComposeConversationNavigationPageViewController.h"
#include "RellixApp/Source/Root/KRAPhoneRootViewController.h"
#include "tests/RellixApp/Source/Compose/ComposeFakes.h"
#include "tests/RellixApp/Source/Root/RootFakes.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"

namespace {

class Front : public KRFViewController {
 public:
  static std::shared_ptr<Front> make() { return std::shared_ptr<Front>(new Front()); }
};

// Whether the page stack sits inside the phone's root page.
class ComposeTapOutsideTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    for (const char* name : {"Zoe", "Alex Rivera", "Sam Chen"}) people.push_back(convtest::makePerson(name));
    window = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 480));
    if (GetParam()) {
      root = KRAPhoneRootViewController::initWithModel_pages(std::make_shared<rellix::test::FakeRootModel>(),
                                                             std::make_shared<rellix::test::FakePages>());
      window->setRootViewController(root);
      stack = root->rootMultiPageViewController();
    } else {
      stack = KRFMultiPageViewController::initWithViewController(Front::make());
      window->setRootViewController(stack);
    }
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    page = KRAComposeConversationNavigationPageViewController::
        initWithModel_navigationTitle_selectedEntities_forceCreate_userFlowDoneURL(model, "New conversation", {}, false,
                                                                                 plat::URL());
    page->setDelegate(creation);
    // Slid in, as the list shows it.
    stack->presentViewController_animated_completion(KRFNavigationController::initWithRootViewController(page), true,
                                                     nullptr);
    plat::InputScript(window).advance(0.5);
    window->layoutIfNeeded();
  }
  void TearDown() override {
    if (auto r = plat::Responder::currentFirstResponder()) r->resignFirstResponder();
    window->setRootViewController(nullptr);
    window.reset();
    stack.reset();
    root.reset();
    page.reset();
    plat::pumpMainQueueUntilIdle();
  }
  std::shared_ptr<KRAComposeEntityEntryViewController> entry() {
    return page->composeConversationViewController()->entityEntryViewController();
  }
  plat::Rect inWindow(const std::shared_ptr<plat::View>& view, plat::Rect rect) {
    return view->convertRect_toView(rect, window);
  }
  // Taps the people field and checks that it took the keyboard.
  void tapTheField(plat::InputScript& script) {
    auto field = entry()->entityEntryTextField()->textField();
    const plat::Rect at = inWindow(field, field->bounds());
    script.tap(plat::Point{at.midX(), at.midY()});
    ASSERT_TRUE(entry()->entityEntryTextField()->isFirstResponder());
  }

  plat::ScopedVirtualClock clock;
  std::shared_ptr<composetest::FakeComposeModel> model = std::make_shared<composetest::FakeComposeModel>();
  std::shared_ptr<composetest::Creation> creation = std::make_shared<composetest::Creation>();
  std::vector<std::shared_ptr<KRMPerson>> people;
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<KRAPhoneRootViewController> root;
  std::shared_ptr<KRFMultiPageViewController> stack;
  std::shared_ptr<KRAComposeConversationNavigationPageViewController> page;
};

TEST_P(ComposeTapOutsideTest, ATapOutsideThePeopleFieldTakesTheKeyboardAway) {
  ASSERT_EQ(entry()->appearState(), KRFAppearStateAppeared) << "the field's controller appeared with its page";
  ASSERT_TRUE(model->answer("", people));
  window->layoutIfNeeded();
  plat::InputScript script(window);

  // In the field: it keeps the keyboard.
  tapTheField(script);
  auto field = entry()->entityEntryTextField();
  const plat::Rect fieldRect = inWindow(field, field->bounds());
  script.tap(plat::Point{fieldRect.maxX() - 4, fieldRect.midY()});
  EXPECT_TRUE(field->isFirstResponder()) << "a tap inside the field is not outside it";

  // On a row of the table: chosen, and the keyboard goes.
  script.type("Sam");
  ASSERT_TRUE(model->answer("Sam", {people[2]}));
  window->layoutIfNeeded();
  auto table = page->composeConversationViewController()->tableViewController()->tableView();
  ASSERT_EQ(table->numberOfRowsInSection(0), 1);
  const plat::Rect row = inWindow(table, table->rectForRowAtIndexPath(plat::IndexPath{0, 0}));
  script.tap(plat::Point{row.midX(), row.midY()});
  EXPECT_EQ(page->entities().size(), 1u) << "the tap still reached the row";
  EXPECT_FALSE(field->isFirstResponder()) << "a row tap takes the keyboard away";

  // On the navigation bar, outside the page's content.
  tapTheField(script);
  script.tap(plat::Point{160, 10});
  EXPECT_FALSE(field->isFirstResponder()) << "a tap on the bar takes the keyboard away";
  script.advance(0.5);
}

TEST_P(ComposeTapOutsideTest, OnceThePageIsGoneNoTapReachesTheField) {
  plat::InputScript script(window);
  tapTheField(script);
  std::weak_ptr<KRAComposeEntityEntryViewController> weakEntry = entry();
  const size_t before = window->gestureRecognizers().size();
  ASSERT_GT(before, 0u) << "the field's tap-outside watcher is on the window";
  page->removeViewControllerAnimated_completion(false, nullptr);
  plat::pumpMainQueueUntilIdle();
  EXPECT_LT(window->gestureRecognizers().size(), before) << "taken off the window with the page";
  script.tap(plat::Point{160, 300});
  script.advance(0.5);
}

INSTANTIATE_TEST_SUITE_P(Stacks, ComposeTapOutsideTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "InThePhoneRoot" : "AsTheWindowsRoot";
                         });

}  // namespace
