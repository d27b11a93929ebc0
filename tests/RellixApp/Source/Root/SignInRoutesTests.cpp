// The sign-in page's routes on a model root over fake parts: each answer of
// the account addition shows its page and ends with its completion code;
// upgrade and disclosure lead to a new attempt once each; the web sign-in's
// own codes; a page released while the root still checks hears nothing.
#include <gtest/gtest.h>

#include "Framework/Source/Pages/KRFMultiPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Net/HTTPCookieStorage.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupNavigationController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountUpgradePageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAPostixArchiveDisclosurePageViewController.h"
#include "RellixApp/Source/Root/KRASignInPage.h"
#include "tests/Model/Source/Implementation/RootTestSupport.h"

namespace {

using namespace root_test;
using Page = KRAAddUserClientNavigationPageViewController;

// SetUp prepares the fake parts under this address and signIn authenticates with it, so the two
// must match for the added account to get its prepared answer.
constexpr const char* kEmail = "new@example.com";

// The self-info answers the root checks an account with.
std::shared_ptr<CPBClientGetSelfInfoResponse> member() { return selfInfo("7", 1, true, true, true); }
// Differs from member() in the second and third arguments. The page answers it with the upgrade
// page, or with code 14 once that page has been used.
std::shared_ptr<CPBClientGetSelfInfoResponse> notOnTheNetwork() { return selfInfo("7", 0, false, true, true); }
// Only the last flag differs from member(). It leads to the disclosure, or to code 15 when that is
// declined or already accepted.
std::shared_ptr<CPBClientGetSelfInfoResponse> archiveOff() { return selfInfo("7", 1, true, true, false); }
// The third flag is false here as in notOnTheNetwork(), but the second argument is 2, and that
// ends the sign-in with 16 instead of offering the upgrade.
std::shared_ptr<CPBClientGetSelfInfoResponse> aPage() { return selfInfo("7", 2, false, true, true); }
std::shared_ptr<CPBClientGetSelfInfoResponse> domainRefused() { return selfInfo("7", 1, true, false, true); }

// Drives a sign-in page that sits in a navigation stack presented by a multi-page controller.
// signIn hands it a finished authentication, the root checks the account against
// factory->checkChat, and the test then waits for one of three results: a page presented over the
// sign-in, the account set-up pushed onto nav, or a completion code. The helpers stop waiting as
// soon as codes is not empty, so a test that signs in again after a code must clear codes first.
class SignInRoutesTest : public KRMRootTest {
 protected:
  void SetUp() override {
    KRMRootTest::SetUp();
    makeRoot();
    KRAAccountUpgradeSettings settings;
    settings.host = "m.vexo.test";
    settings.continueURL = plat::URL::URLWithString("https://home.example.com/");
    settings.sourceTagName = "src";
    settings.sourceTagValue = "app";
    KRAAccountUpgradeSettings::setCurrent(settings);
    // This is the added account's own chat part. It is separate from checkChat, which answers the
    // check made before the account is added.
    factory->partsFor(kEmail).chat->selfInfoResponse = member();
    page = Page::initWithModelRoot_userEmailAddress_completionHandler(
        root, kEmail, true, [this](const std::shared_ptr<plat::ViewController>&, int32_t code, bool added) {
          codes.push_back(code);
          addedFlags.push_back(added);
        });
    nav = KRFNavigationController::initWithRootViewController(page);
    stack->presentViewController_animated_completion(nav, false, nullptr);
    stack->view()->setFrame(window->bounds());
    window->setRootViewController(stack);
    plat::pumpMainQueueUntilIdle();
  }
  void TearDown() override {
    // The window and pages go first, and the queue is then drained so that blocks they left behind
    // run while the root still exists.
    window.reset();
    stack.reset();
    nav.reset();
    page.reset();
    plat::pumpMainQueueUntilIdle();
    KRMRootTest::TearDown();
  }
  void signIn(std::shared_ptr<CPBClientGetSelfInfoResponse> answer) {
    // The answer stays in place for later additions too. A test that expects the next one to go
    // differently must replace it before that addition starts.
    factory->checkChat->selfInfoResponse = std::move(answer);
    page->authenticationDidFinishWithCode_authentication(0, makeAuthentication(kEmail, "rt"));
  }
  // The page presented over the sign-in (in its own stack), once the root
  // has answered.
  template <typename T>
  std::shared_ptr<T> presented() {
    std::shared_ptr<T> found;
    // The wait ends when the front page of the presented stack is a T, or when the sign-in has
    // finished with a code. In the second case the result is normally null, which lets the caller
    // fail at once instead of waiting on.
    pumpMainQueueUntil([&] {
      auto top = std::dynamic_pointer_cast<KRFNavigationController>(nav->presentedViewController());
      if (top && !top->viewControllers().empty())
        found = std::dynamic_pointer_cast<T>(top->viewControllers().front());
      return found != nullptr || !codes.empty();
    });
    return found;
  }
  bool setupPushed() {
    // A completion code also ends the wait, but then the result is false: the set-up counts only
    // if the sign-in has not reported anything.
    return pumpMainQueueUntil([&] {
      return std::dynamic_pointer_cast<KRAAccountSetupNavigationController>(nav->topViewController()) != nullptr ||
             !codes.empty();
    }) && codes.empty();
  }
  bool finished() {
    // The code alone is not enough. The upgrade or disclosure page must also be gone from nav, or
    // the next sign-in in the same test would find the old page still presented.
    return pumpMainQueueUntil([&] { return !codes.empty() && nav->presentedViewControllers().empty(); });
  }
  void finishUpgrade() {
    auto upgrade = presented<KRAAccountUpgradeNavigationPageViewController>();
    // A failed ASSERT in a helper leaves only the helper, so the calling test runs on and its own
    // checks must hold for the outcome.
    ASSERT_TRUE(upgrade) << "no upgrade page";
    // The address is the continueURL from SetUp with a query added. Reaching it counts as the end
    // of the upgrade, and the page then starts a new addition.
    EXPECT_TRUE(upgrade->upgradeViewController()->detechFlowFinishByProcessingUrl(
        plat::URL::URLWithString("https://home.example.com/?done=1")));
  }
  void acceptDisclosure() {
    auto disclosure = presented<KRAPostixArchiveDisclosurePageViewController>();
    ASSERT_TRUE(disclosure) << "no disclosure";
    // Accepting goes straight to the page's delegate method, with the page's own controller as the
    // sender, so no button has to be laid out or tapped.
    disclosure->postixArchiveDisclosureViewControllerDidPressAccept(*disclosure->disclosureViewController());
  }

  std::shared_ptr<plat::Window> window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
  std::shared_ptr<KRFMultiPageViewController> stack = KRFMultiPageViewController::init();
  std::shared_ptr<Page> page;
  std::shared_ptr<KRFNavigationController> nav;
  std::vector<int32_t> codes;
  std::vector<bool> addedFlags;
};

TEST_F(SignInRoutesTest, EveryRefusalLeavesWithItsCodeAndNoAccount) {
  struct Case {
    const char* name;
    std::shared_ptr<CPBClientGetSelfInfoResponse> answer;
    // A value other than 0 makes the request itself fail, whatever the answer holds: the last case
    // pairs 5 with member() and still ends with 6.
    int32_t selfInfoCode;
    int32_t code;
  } cases[] = {
      {"domain not allowed", domainRefused(), 0, 11},
      {"a page", aPage(), 0, 16},
      {"no self information", member(), 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lists start empty for each case, as the old code would make finished() return before
    // this sign-in is answered.
    codes.clear();
    addedFlags.clear();
    factory->checkChat->selfInfoCode = c.selfInfoCode;
    signIn(c.answer);
    ASSERT_TRUE(finished());
    EXPECT_EQ(codes, std::vector<int32_t>{c.code});
    EXPECT_EQ(addedFlags, std::vector<bool>{false});
    EXPECT_TRUE(root->userClients().empty());
  }
}

TEST_F(SignInRoutesTest, ANewAccountWalksItsSetUpAndASecondSignInOfItIsRefused) {
  signIn(member());
  ASSERT_TRUE(setupPushed());
  EXPECT_EQ(root->userClients().size(), 1u);
  // The same address and the same answer as before. The account now exists, so the page reports 13
  // and the root keeps its single client.
  signIn(member());
  ASSERT_TRUE(pumpMainQueueUntil([&] { return !codes.empty(); }));
  EXPECT_EQ(codes, std::vector<int32_t>{13}) << "already signed in";
  EXPECT_EQ(root->userClients().size(), 1u);
}

TEST_F(SignInRoutesTest, DecliningTheUpgradeOrTheDisclosureReportsItsCode) {
  signIn(notOnTheNetwork());
  auto upgrade = presented<KRAAccountUpgradeNavigationPageViewController>();
  ASSERT_TRUE(upgrade);
  EXPECT_TRUE(upgrade->performAction_withObject("didSelectCancel", {}));
  ASSERT_TRUE(finished());
  EXPECT_EQ(codes, std::vector<int32_t>{14});

  // Without this the 14 from the declined upgrade would end the wait in presented() before the
  // disclosure could appear.
  codes.clear();
  signIn(archiveOff());
  auto disclosure = presented<KRAPostixArchiveDisclosurePageViewController>();
  ASSERT_TRUE(disclosure);
  EXPECT_TRUE(disclosure->performAction_withObject("didSelectCancel", {}));
  ASSERT_TRUE(finished());
  EXPECT_EQ(codes, std::vector<int32_t>{15});
  EXPECT_FALSE(factory->checkChat->lastBit) << "declining switches nothing on";
  EXPECT_TRUE(root->userClients().empty());
}

TEST_F(SignInRoutesTest, UpgradeThenDisclosureThenTheThirdAdditionSetsUp) {
  signIn(notOnTheNetwork());
  ASSERT_TRUE(presented<KRAAccountUpgradeNavigationPageViewController>());
  // Changed before the upgrade is finished, because finishing it starts the second addition, which
  // asks for the self information again.
  factory->checkChat->selfInfoResponse = archiveOff();
  finishUpgrade();
  ASSERT_TRUE(presented<KRAPostixArchiveDisclosurePageViewController>()) << "the second addition's answer";
  factory->checkChat->selfInfoResponse = member();
  acceptDisclosure();
  ASSERT_TRUE(setupPushed());
  ASSERT_TRUE(factory->checkChat->lastBit);
  EXPECT_EQ(factory->checkChat->lastBit->configurationBitType(), CPBClientConfigurationBitTypePostixChatArchiveEnabled);
  EXPECT_EQ(root->userClients().size(), 1u);
  // One request for the first sign-in, one after the upgrade and one after the disclosure.
  EXPECT_EQ(factory->checkChat->selfInfoRequests, 3);
}

TEST_F(SignInRoutesTest, EachPageIsShownOnceThenTheSameRefusalLeaves) {
  signIn(notOnTheNetwork());
  // checkChat still answers that the account is not on the network. The second addition therefore
  // meets the same refusal, and the page leaves with 14 rather than show the upgrade again.
  finishUpgrade();
  ASSERT_TRUE(finished());
  EXPECT_EQ(codes, std::vector<int32_t>{14}) << "a finished upgrade the server still refuses";

  codes.clear();
  // A fresh sign-in on the same page object can show the disclosure, and after it is accepted the
  // unchanged answer ends with 15.
  signIn(archiveOff());
  acceptDisclosure();
  ASSERT_TRUE(finished());
  EXPECT_EQ(codes, std::vector<int32_t>{15});
}

TEST_F(SignInRoutesTest, AFailureToSwitchTheArchiveOnLeavesWithItsCode) {
  auto response = CPBClientSetConfigurationBitResponse::message();
  // The response arrives, but one entry in its error array is enough to make the switch count as
  // failed. The page then reports 6 and does not try the account again.
  response->configurationBitErrorArray()->addObject(CPBClientConfigurationBitError::message());
  factory->checkChat->configurationBitResponse = response;
  signIn(archiveOff());
  acceptDisclosure();
  ASSERT_TRUE(finished());
  EXPECT_EQ(codes, std::vector<int32_t>{6});
  EXPECT_EQ(factory->checkChat->selfInfoRequests, 1) << "no new addition";
}

TEST_F(SignInRoutesTest, TheWebSignInsCodes) {
  struct Case {
    const char* name;
    int32_t code;
    bool withAuthentication;
    int32_t reported;  // -1: the addition goes on to the set-up
  } cases[] = {
      {"answered offline counts as success", 1, true, -1},
      {"counts as success", 2, true, -1},
      {"success without an authentication", 0, false, 8},
      {"a failure", 9, true, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    codes.clear();
    factory->checkChat->selfInfoResponse = member();
    const std::string email = std::string("w") + std::to_string(c.code) + "@example.com";
    factory->partsFor(email).chat->selfInfoResponse = member();
    // Codes 1 and 2 go on like 0 as long as an authentication comes with them. Code 0 without one
    // turns into 8, while 9 is passed on unchanged even though an authentication is present.
    page->authenticationDidFinishWithCode_authentication(c.code,
                                                         c.withAuthentication ? makeAuthentication(email, "rt") : nullptr);
    if (c.reported < 0) {
      ASSERT_TRUE(setupPushed());
      // Back to the sign-in page, so that the next case does not take this set-up page for its
      // own.
      nav->popToRootViewControllerAnimated_completion(false, nullptr);
      plat::pumpMainQueueUntilIdle();
    } else {
      ASSERT_TRUE(pumpMainQueueUntil([&] { return !codes.empty(); }));
      EXPECT_EQ(codes, std::vector<int32_t>{c.reported});
    }
  }
}

// A new sign-in page starts from no web session: the provider's cookies of
// an earlier sign-in (and any other) are gone before its page loads.
TEST_F(SignInRoutesTest, ANewSignInPageStartsWithoutCookies) {
  auto storage = plat::HTTPCookieStorage::sharedHTTPCookieStorage();
  storage->setCookie(plat::HTTPCookie("SID", "earlier-session", "accounts.example.com", "/"));
  storage->setCookie(plat::HTTPCookie("oauth_code", "4/abc", "127.0.0.1", "/"));
  ASSERT_EQ(storage->cookies().size(), 2u);
  // Making the page is enough to empty the storage; it is never shown here. Cookies of both hosts
  // go, not just the provider's.
  auto another = Page::initWithModelRoot_userEmailAddress_completionHandler(root, "", true, nullptr);
  EXPECT_TRUE(storage->cookies().empty());
}

TEST_F(SignInRoutesTest, APageReleasedWhileTheRootChecksHearsNothing) {
  factory->checkChat->selfInfoResponse = member();
  // Starts the addition directly and leaves the queue unpumped, so the root's answer is still
  // outstanding when the page is released.
  page->addUserClientWithAuthentication(makeAuthentication(kEmail, "rt"));
  std::weak_ptr<Page> weak = page;
  // The stack, nav and the fixture each hold a link in the chain that keeps the page alive. All
  // three have to let go before the weak pointer can expire, which also proves that the pending
  // check does not own the page.
  stack->removePresentedViewControllersAnimated_completion(false, nullptr);
  nav.reset();
  page.reset();
  ASSERT_TRUE(weak.expired());
  // The addition itself is not cancelled: the root still gains its account. Only the page's part,
  // the code and the set-up, is dropped.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return !root->userClients().empty(); }));
  plat::pumpMainQueueUntilIdle();
  EXPECT_TRUE(codes.empty());
  EXPECT_TRUE(stack->presentedViewControllers().empty()) << "no set-up shown";
}

}  // namespace
