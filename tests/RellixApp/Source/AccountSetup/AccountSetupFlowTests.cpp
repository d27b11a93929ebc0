// The set-up's order of steps (accepted chat with circles × a device that
// places calls), that no step runs twice, and the chat-with-circles page:
// one request for two taps, a refusal told before it moves on.
#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Platform/UI/AlertView.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupAvatarSelectionPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupChatACLPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupNavigationController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupPhoneVerificationPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRARefreshableWebNavigationPageViewController.h"
#include "tests/RellixApp/Source/AccountSetup/AccountSetupFakes.h"

namespace {

using setuptest::FakeSetupModel;
using setuptest::Screen;
using Step = KRAAccountSetupNavigationController::Step;

// Drives the whole set-up through its navigation controller, and the chat-with-circles page alone,
// against a scripted model. In the flow tests `start` puts a fresh stack on screen and `walk`
// presses each step's way forward until the completion handler raises `finished`. The page tests
// open one page, tap its button and read the `reports` its handler gathers. Replies and page
// changes may pass through the main queue, so the tests pump it before looking at the result,
// except where a held reply is released directly.
class SetupFlowTest : public ::testing::Test {
 protected:
  void start() {
    nav = KRAAccountSetupNavigationController::initWithModel_completionHandler(
        model, [this](const std::shared_ptr<KRAAccountSetupNavigationController>&) { ++finished; });
    screen.show(nav);
  }
  // Gives null when the top page is of another type, which is how `walk` tells the steps apart.
  template <class Page>
  std::shared_ptr<Page> top() {
    return std::dynamic_pointer_cast<Page>(nav->topViewController());
  }
  // The name of each step the stack showed, in order, until the set-up ended.
  std::vector<std::string> walk() {
    std::vector<std::string> shown;
    // The set-up has three kinds of step, so five rounds are enough; the bound turns a stuck flow
    // into a failed comparison instead of an endless loop.
    for (int guard = 0; guard < 5 && !finished; ++guard) {
      plat::pumpMainQueueUntilIdle();
      // Page type and step must agree. Once the step is Finished, the last page may still be on
      // top, yet no branch matches and it is not recorded twice.
      if (auto avatar = top<KRAAccountSetupAvatarSelectionPageViewController>(); avatar && nav->step() == Step::Avatar) {
        shown.push_back("avatar");
        avatar->didPressNext();
      } else if (auto acl = top<KRAAccountSetupChatACLPageViewController>(); acl && nav->step() == Step::ChatACL) {
        shown.push_back("chat ACL");
        acl->didSelectNext();
      } else if (auto phone = top<KRAAccountSetupPhoneVerificationPageViewController>();
                 phone && nav->step() == Step::PhoneVerification) {
        shown.push_back("phone");
        // Skipping leaves the phone step without entering a number, so no verify answer has to be
        // scripted.
        phone->phoneVerificationViewControllerDidSelectSkip(*phone->phoneVerificationViewController());
      }
    }
    return shown;
  }

  std::shared_ptr<FakeSetupModel> model = std::make_shared<FakeSetupModel>();
  std::shared_ptr<KRAAccountSetupNavigationController> nav;
  int finished = 0;
  // Declared last and so destroyed first: its destructor pumps the queue while `finished`, which
  // the completion handler writes to, still exists.
  Screen screen;
};

TEST_F(SetupFlowTest, TheStepsFollowWhatTheAccountAcceptedAndWhatTheDeviceCanDo) {
  struct Case {
    bool accepted, phone;
    std::vector<std::string> steps;
  };
  // Just one of the four combinations drops the phone step: accepted already, on a device without
  // calls. With neither accepted nor phone, all three steps are expected.
  const std::vector<Case> cases{
      {true, false, {"avatar"}},
      {false, false, {"avatar", "chat ACL", "phone"}},
      {true, true, {"avatar", "phone"}},
      {false, true, {"avatar", "chat ACL", "phone"}},
  };
  for (const auto& c : cases) {
    // One model serves all the cases, so both answers are set before `start` builds the next
    // controller.
    model->accepted = c.accepted;
    model->phone = c.phone;
    // Left at 1 from the case before, this would end `walk` before its first round and give an
    // empty list.
    finished = 0;
    start();
    EXPECT_EQ(walk(), c.steps) << "accepted " << c.accepted << ", phone " << c.phone;
    EXPECT_EQ(finished, 1) << "the completion runs once";
    EXPECT_EQ(nav->step(), Step::Finished);
  }
}

TEST_F(SetupFlowTest, StepsHaveNoBackButtonsAndAStepReportingTwiceChangesNothing) {
  // With `accepted` left false this gives the full path of three steps.
  model->phone = true;
  start();
  // The shared pointer keeps the page usable after the stack has moved on, so it can report late.
  auto avatar = top<KRAAccountSetupAvatarSelectionPageViewController>();
  ASSERT_TRUE(avatar);
  EXPECT_TRUE(avatar->navigationItem()->leftBarButtonItems().empty());
  EXPECT_TRUE(avatar->navigationItem()->rightBarButtonItem()) << "next";
  avatar->didPressNext();
  plat::pumpMainQueueUntilIdle();
  auto acl = top<KRAAccountSetupChatACLPageViewController>();
  ASSERT_TRUE(acl);
  EXPECT_TRUE(acl->navigationItem()->leftBarButtonItems().empty());
  avatar->didPressNext();  // a late second report of the first step
  plat::pumpMainQueueUntilIdle();
  // Compares the page object itself: a second chat page pushed on top would have the right type
  // but fail here.
  EXPECT_EQ(top<KRAAccountSetupChatACLPageViewController>(), acl);
  acl->didSelectNext();
  plat::pumpMainQueueUntilIdle();
  auto phone = top<KRAAccountSetupPhoneVerificationPageViewController>();
  ASSERT_TRUE(phone);
  EXPECT_TRUE(phone->navigationItem()->leftBarButtonItems().empty());
  acl->didSelectNext();
  plat::pumpMainQueueUntilIdle();
  // Avatar, chat ACL and phone make three. The count is needed because a duplicate phone page on
  // top would look the same to `top`.
  EXPECT_EQ(nav->viewControllers().size(), 3u) << "no second phone step";
}

// Opens the chat page by itself. Each completion adds one entry to `reports`, true for back and
// false for onward, so its length also shows how often the page reported.
class ChatACLPageTest : public ::testing::Test {
 protected:
  void open(bool back, bool next) {
    page = KRAAccountSetupChatACLPageViewController::initWithModel_showBackButton_showNextButton_completionHandler(
        model, back, next, [this](const std::shared_ptr<KRAAccountSetupChatACLPageViewController>&, bool wentBack) {
          reports.push_back(wentBack);
        });
    screen.show(page);
  }
  // Sends the control event straight to the button, with no touch or hit test. A failed ASSERT
  // here leaves only this helper; the calling test goes on.
  void tapAccept() {
    auto view = page->chatACLViewController()->chatACLView();
    ASSERT_TRUE(view);
    view->contentView()->acceptButton()->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  }
  std::shared_ptr<FakeSetupModel> model = std::make_shared<FakeSetupModel>();
  std::shared_ptr<KRAAccountSetupChatACLPageViewController> page;
  std::vector<bool> reports;
  Screen screen;
};

TEST_F(ChatACLPageTest, TwoQuickTapsSendOneRequestAndTheAnswerMovesOn) {
  open(false, true);
  // Holding the answer keeps the first request open while the second tap comes.
  model->holdAnswers = true;
  tapAccept();
  tapAccept();
  EXPECT_EQ(model->calls, std::vector<std::string>{"enable"});
  EXPECT_TRUE(page->isEnablingChatCircles());
  EXPECT_TRUE(reports.empty());
  // The held reply runs inside this call, so the flag and the report can be checked at once.
  model->releaseOne();
  EXPECT_FALSE(page->isEnablingChatCircles());
  EXPECT_EQ(reports, std::vector<bool>{false});
  EXPECT_FALSE(page->isShowingAlert());
}

TEST_F(ChatACLPageTest, ARefusedEnableIsShownAndTheSetUpMovesOnAfterOk) {
  open(false, true);
  // Any code other than 0 would serve as the refusal; it must be set before the tap, when the fake
  // copies it.
  model->enableCode = 5;
  tapAccept();
  plat::pumpMainQueueUntilIdle();
  ASSERT_TRUE(page->isShowingAlert());
  // The outer `alertView` is the framework's wrapper, the inner one the platform alert that holds
  // the title.
  EXPECT_EQ(page->alertView()->alertView()->title(),
            KRAStrings::stringForId(KRAStringId::circle_notifications_error_title));
  EXPECT_TRUE(reports.empty()) << "not before the user has read it";
  // Answers the alert through its button callback; the onward report is expected only after this.
  page->alertView()->clickedButtonAtIndex(0);
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(reports, std::vector<bool>{false});
}

TEST_F(ChatACLPageTest, BackAndNextButtonsFollowTheOpenerAndReportWhichWay) {
  open(true, false);
  EXPECT_FALSE(page->navigationItem()->leftBarButtonItems().empty());
  EXPECT_FALSE(page->navigationItem()->rightBarButtonItem());
  // Called directly, and the single true entry tells the opener that the user went back.
  page->didSelectBack();
  EXPECT_EQ(reports, std::vector<bool>{true});
}

TEST_F(ChatACLPageTest, TheLearnMoreLinkOpensTheTitledWebPageWhoseBackPopsIt) {
  // A null completion handler will do here, as the test follows only the link and the web page's
  // back button, neither of which ends the step.
  auto root = KRAAccountSetupChatACLPageViewController::initWithModel_showBackButton_showNextButton_completionHandler(
      model, false, true, nullptr);
  auto nav = KRFNavigationController::initWithRootViewController(root);
  screen.show(nav);
  auto link = root->chatACLViewController()->chatACLView()->contentView()->descriptionSubtitleLabel();
  ASSERT_TRUE(link->attributedString());
  // Hands the link to the label's delegate method directly, so the test does not depend on where
  // the text is laid out.
  root->chatACLViewController()->styledLabel_didSelectLinkWithURL(link, KRAChatWithCirclesLearnMoreURLString());
  plat::pumpMainQueueUntilIdle();
  auto web = std::dynamic_pointer_cast<KRARefreshableWebNavigationPageViewController>(nav->topViewController());
  ASSERT_TRUE(web);
  EXPECT_EQ(web->navigationItem()->title(), KRAStrings::stringForId(KRAStringId::add_user_learn_more_title));
  EXPECT_EQ(web->webContentViewController()->startURL().absoluteString(), KRAChatWithCirclesLearnMoreURLString());
  web->didPressBack();
  plat::pumpMainQueueUntilIdle();
  // The same root object must be on top again, not a new page like it.
  EXPECT_EQ(nav->topViewController(), root);
}

}  // namespace
