// The sign-in controller's end: the owner hears once, and only the first
// end decides what the keychain keeps.
#include <gtest/gtest.h>

#include "Framework/Source/KTMOAuth2ViewControllerTouchPage.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Toolbox/KTMOAuth2ViewControllerTouch.h"
#include "tests/Support/TemporaryHome.h"

namespace {

TEST(SignInController, OnlyTheFirstEndCountsForTheOwnerAndTheKeychain) {
  rellix::test::TemporaryHome home("sign-in-controller");
  int heard = 0;
  std::optional<plat::Error> firstError;
  auto page = KTMOAuth2ViewControllerTouchPage::initWithScope_clientID_clientSecret_keychainItemName_completionHandler(
      "scope", "client", "secret", "account-1",
      [&](KTMOAuth2ViewControllerTouchPage&, const std::shared_ptr<KTMOAuth2Authentication>&,
          const std::optional<plat::Error>& error) {
        ++heard;
        firstError = error;
      });
  auto auth = page->authentication();
  ASSERT_TRUE(auth);
  auth->setRefreshToken(std::string("refresh"));
  auth->setAccessToken(std::string("access"));
  ASSERT_TRUE(auth->canAuthorize());
  // The window closed first; a late success afterwards must not sign in.
  page->signIn_finishedWithAuth_error(auth, plat::Error("com.kavora.KTMOAuth2", -1000));
  page->signIn_finishedWithAuth_error(auth, std::nullopt);
  EXPECT_EQ(heard, 1);
  ASSERT_TRUE(firstError);
  auto probe = KTMOAuth2ViewControllerTouch::authForKavoraFromKeychainForName_clientID_clientSecret("account-1", "client",
                                                                                                    "secret");
  EXPECT_FALSE(probe->canAuthorize()) << "nothing was saved";
  plat::pumpMainQueueUntilIdle();
}

}  // namespace
