// The sign-in page in process against the stand-in provider's page: it
// loads in the page's web view, the e-mail field is filled by its element
// id, and what the user types and submits signs in, or reports the failure.
#include <gtest/gtest.h>

#include "Framework/Source/Web/KRFAuthenticationViewController.h"
#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixBuildSettings.h"
#include "Toolbox/KTMOAuth2SignInInternal.h"
#include "Toolbox/KTMOAuth2ViewControllerTouch.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Toolbox/StandinServers.h"

namespace {

class SignInPageWithStandins : public testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    servers_ = std::make_unique<StandinServers>();
    servers_->addAccount("ann@example.com", "secret");
    // An account spelled with an apostrophe, so that signing in works only if the address arrives
    // unchanged.
    servers_->addAccount("o'brien@example.com", "secret");
    const std::string oauth = servers_->hostPort("oauth");
    KTMOAuth2SignInInternal::setAccountsHost(oauth);
    KTMOAuth2SignInInternal::setAuthorizationHost(oauth);
    KTMOAuth2SignInInternal::setUserInfoHost(oauth);
    KTMOAuth2ViewControllerTouch::setSignInClass(KTMOAuth2SignInInternal::signInClass());
    window_ = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 568));
  }
  void TearDown() override {
    // The window lets go of its view controllers first, as the navigation stack holds the page
    // too. The queue is then drained while the servers and the fixture, which the completion
    // handler writes to, still exist.
    if (window_) window_->setRootViewController(nullptr);
    page_.reset();
    plat::pumpMainQueueUntilIdle();
    KTMOAuth2SignInInternal::setAccountsHost(std::nullopt);
    KTMOAuth2SignInInternal::setAuthorizationHost(std::nullopt);
    KTMOAuth2SignInInternal::setUserInfoHost(std::nullopt);
    KTMOAuth2ViewControllerTouch::setSignInClass(KTMOAuth2SignIn::signInClass());
    plat::ScreenApplication::sharedApplication()->resetForTesting();
  }
  // The sign-in page for `email` in a refreshable page on a navigation
  // stack, shown in the window; true once the provider's form is there.
  bool showSignIn(const std::string& email) {
    page_ = KRFAuthenticationViewController::initWithScope_clientID_clientSecret_userEmailAddress_completionHandler(
        KTMOAuth2SignInInternal::accountLoginScope(), kRellixOAuthClientID, kRellixOAuthClientSecret, email,
        [this](const std::shared_ptr<KRFAuthenticationViewController>&, int32_t code,
               const std::shared_ptr<KTMOAuth2Authentication>& auth) {
          // Counts the calls besides keeping the last result, so a test can tell one end from two.
          ++finished_;
          code_ = code;
          auth_ = auth;
        });
    auto content = KRFRefreshableContentNavigationPageViewController::initWithRefreshableContentViewController(page_);
    window_->setRootViewController(KRFNavigationController::initWithRootViewController(content));
    window_->makeKeyAndVisible();
    window_->layoutIfNeeded();
    // The password field serves as the sign that the form has loaded. A false return means it did
    // not come in time.
    return plat::pumpMainQueueUntil([&] { return field("Passwd") != nullptr; }, 20LL * 1000000000LL);
  }
  // Gives null while there is no page or web view yet, which lets showSignIn poll it during the
  // load. The tests dereference the result only after showSignIn has returned true.
  std::shared_ptr<plat::TextField> field(const std::string& name) const {
    return page_ && page_->webView() ? page_->webView()->fieldNamed(0, name) : nullptr;
  }
  // The form's submit buttons in page order: sign in, then cancel.
  void press(size_t index) {
    // The buttons are looked up at each press, so they belong to the page shown at that moment.
    // The ASSERT needs a function returning void, and on failure it leaves only press.
    auto buttons = page_->webView()->submitButtons(0);
    ASSERT_LT(index, buttons.size());
    buttons[index]->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  }

  std::unique_ptr<StandinServers> servers_;
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<KRFAuthenticationViewController> page_;
  int finished_ = 0;
  // Starts at -1, so a 0 can only have come from the handler.
  int32_t code_ = -1;
  std::shared_ptr<KTMOAuth2Authentication> auth_;
};

TEST_F(SignInPageWithStandins, TheTypedPasswordSignsInTheFilledInAddress) {
  ASSERT_TRUE(showSignIn("ann@example.com"));
  EXPECT_EQ(field("Email")->text(), "ann@example.com");
  field("Passwd")->setText("secret");
  press(0);
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return finished_ > 0; }, 20LL * 1000000000LL));
  EXPECT_EQ(code_, 0);
  ASSERT_TRUE(auth_);
  EXPECT_TRUE(auth_->canAuthorize());
  // Checked apart from the wait, which would also be content with more than one call.
  EXPECT_EQ(finished_, 1);
}

// An apostrophe would close a single-quoted script string, so this address shows whether filling
// the field keeps the text as it is. The sign-in that follows shows that the form sends it
// unchanged as well.
TEST_F(SignInPageWithStandins, AnAddressWithAnApostropheIsFilledInLiterally) {
  ASSERT_TRUE(showSignIn("o'brien@example.com"));
  EXPECT_EQ(field("Email")->text(), "o'brien@example.com");
  field("Passwd")->setText("secret");
  press(0);
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return finished_ > 0; }, 20LL * 1000000000LL));
  EXPECT_EQ(code_, 0);
}

// A refused password is not an end: the handler stays silent and the user may try again. Only
// closing the window ends the sign-in.
TEST_F(SignInPageWithStandins, AWrongPasswordStaysOnThePageAndLeavingFailsOnce) {
  ASSERT_TRUE(showSignIn(""));
  EXPECT_EQ(field("Email")->text(), "");  // no address: nothing filled in
  field("Email")->setText("ann@example.com");
  field("Passwd")->setText("wrong");
  press(0);
  // Waits for the message on the page, since a refused password gives no call to wait for.
  ASSERT_TRUE(plat::pumpMainQueueUntil(
      [&] { return page_->webView()->shownText().find("Wrong e-mail address or password.") != std::string::npos; },
      20LL * 1000000000LL));
  EXPECT_EQ(finished_, 0);
  // Leaving the page ends the sign-in as failed, and only once.
  page_->signIn()->windowWasClosed();
  // The repeated close is the point here: the count must still be 1 after the queue has been
  // drained.
  page_->signIn()->windowWasClosed();
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(finished_, 1);
  // code_ and auth_ already start as -1 and null, so these two checks have weight only together
  // with the count above.
  EXPECT_NE(code_, 0);
  EXPECT_FALSE(auth_);
}

}  // namespace
