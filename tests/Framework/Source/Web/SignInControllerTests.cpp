// The sign-in controller: its end (the owner hears once, and only the
// first end decides what the keychain keeps); the full initializer; an
// initial page before the provider's, with the spinner as asked; and the
// history buttons following the web view, against a page server on
// loopback.
#include <gtest/gtest.h>

#include "Framework/Source/Web/KTMOAuth2ViewControllerTouchPage.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/NavigationBar.h"
#include "RellixBuildSettings.h"
#include "Toolbox/KTMOAuth2ViewControllerTouch.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/TestServers.h"

namespace {

// The ends are delivered by calling signIn_finishedWithAuth_error directly, so no web page is
// loaded and the order of failure and success is fixed by the test.
TEST(SignInController, OnlyTheFirstEndCountsForTheOwnerAndTheKeychain) {
  rellix::test::TemporaryHome home("sign-in-controller");
  int heard = 0;
  std::optional<plat::Error> firstError;
  auto page = KTMOAuth2ViewControllerTouchPage::initWithScope_clientID_clientSecret_keychainItemName_completionHandler(
      "scope", "client", "secret", "account-1",
      [&](KTMOAuth2ViewControllerTouchPage&, const std::shared_ptr<KTMOAuth2Authentication>&,
          const std::optional<plat::Error>& error) {
        // The handler overwrites firstError at each call, so it holds the first error only while
        // heard stays at 1. A second call, carrying no error, would clear it and fail the check on
        // firstError as well.
        ++heard;
        firstError = error;
      });
  auto auth = page->authentication();
  ASSERT_TRUE(auth);
  // The tokens go in before either end, so that there is something the page could save. With an
  // authentication that cannot authorize, the keychain check at the end would pass whatever the
  // page did.
  auth->setRefreshToken(std::string("refresh"));
  auth->setAccessToken(std::string("access"));
  ASSERT_TRUE(auth->canAuthorize());
  // The window closed first; a late success afterwards must not sign in.
  page->signIn_finishedWithAuth_error(auth, plat::Error("com.kavora.KTMOAuth2", -1000));
  // The same authentication without an error is what a success looks like. It must neither reach
  // the handler nor save the tokens.
  page->signIn_finishedWithAuth_error(auth, std::nullopt);
  EXPECT_EQ(heard, 1);
  ASSERT_TRUE(firstError);
  // Looks up the same item name, client id and secret the page was made with, since another name
  // would find nothing and prove nothing. The result is a separate object, so the tokens set on
  // auth above do not count here.
  auto probe = KTMOAuth2ViewControllerTouch::authForKavoraFromKeychainForName_clientID_clientSecret("account-1", "client",
                                                                                                    "secret");
  EXPECT_FALSE(probe->canAuthorize()) << "nothing was saved";
  // Runs what is still queued while the locals that the handler refers to are alive.
  plat::pumpMainQueueUntilIdle();
}

// Builds a page through the full initializer, without a completion handler, so its callers judge
// it by its state. The authentication comes from a keychain lookup, so a caller sets up its
// TemporaryHome first.
std::shared_ptr<KTMOAuth2ViewControllerTouchPage> pageFor(const std::string& url) {
  auto auth = KTMOAuth2ViewControllerTouch::authForKavoraFromKeychainForName_clientID_clientSecret("", "client", "secret");
  return KTMOAuth2ViewControllerTouchPage::initWithAuthentication_authorizationURL_keychainItemName_completionHandler(
      auth, plat::URL::URLWithString(url), "", nullptr);
}

// The page offers a cookie URL only when the host of the authorization URL lies under
// kRellixWebDomain. That URL keeps scheme and host and cuts the path to the root: "/o/oauth2/auth"
// becomes "/".
TEST(SignInController, TheFullInitializerTakesItsAuthorizerAndPageAndClearsTheMakersCookiesOnly) {
  rellix::test::TemporaryHome home("sign-in-controller");
  const std::string makers = std::string("https://accounts.") + kRellixWebDomain + "/o/oauth2/auth";
  auto onTheMakersDomain = pageFor(makers);
  ASSERT_TRUE(onTheMakersDomain->authentication());
  EXPECT_EQ(onTheMakersDomain->signIn()->authorizationURL().absoluteString(), makers);
  ASSERT_TRUE(onTheMakersDomain->browserCookiesURL());
  EXPECT_EQ(onTheMakersDomain->browserCookiesURL()->absoluteString(),
            std::string("https://accounts.") + kRellixWebDomain + "/");
  EXPECT_FALSE(pageFor("https://accounts.example.org/auth")->browserCookiesURL());
  // This host ends in the very letters of the domain but has no dot before them. A plain
  // comparison of endings would take it for the maker's and give a cookie URL.
  EXPECT_FALSE(pageFor(std::string("https://not") + kRellixWebDomain + "/auth")->browserCookiesURL())
      << "the domain must follow a dot";
  plat::pumpMainQueueUntilIdle();
}

// The spinner while the first page loads: on unless turned off when the
// provider's page comes first, off unless turned on after an initial page.
TEST(SignInController, TheSpinnerShowsAsAskedAndAnInitialPageComesBeforeTheProviders) {
  rellix::test::TemporaryHome home("sign-in-controller");
  rellix::test::ScriptServer server;
  server.script("/auth", "[{\"status\": 200, \"body\": \"<html><title>Provider</title></html>\"}]");
  // Where asked is empty the setter is not called, and the page's default is tested. The two
  // results are kept apart because they can differ: in the second row the property still answers
  // true, although the spinner was turned off and stays hidden.
  const struct {
    const char* what;
    const char* initialHTML;
    std::optional<bool> asked;
    bool answers;  // the property: on when turned on or without an initial page
    bool shown;
  } cases[] = {
      {"no initial page", "", {}, true, true},
      {"no initial page, turned off", "", false, true, false},
      {"an initial page", "<html>one moment</html>", {}, false, false},
      {"an initial page, turned on", "<html>one moment</html>", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto page = pageFor(server.url("/auth"));
    auto spinner = plat::ActivityIndicatorView::activityIndicatorViewWithStyle(plat::ActivityIndicatorViewStyle::Gray);
    // Starts hidden, so a visible spinner later can only be the page's doing.
    spinner->setHidden(true);
    page->setInitialActivityIndicator(spinner);
    page->setInitialHTMLString(c.initialHTML);
    if (c.asked) page->setShowsInitialActivityIndicator(*c.asked);
    EXPECT_EQ(page->showsInitialActivityIndicator(), c.answers);
    // The view is asked for after the spinner and the initial page are set, and before the web
    // view is read.
    page->view();
    auto web = page->webView()->page();
    page->signIn_displayRequest(plat::URLRequest::requestWithURL(plat::URL::URLWithString(server.url("/auth"))));
    // Checked before the main queue is pumped, as the spinner is expected to be hidden again once
    // the loads are through.
    EXPECT_EQ(!spinner->isHidden(), c.shown);
    // With an initial page the web view goes through two loads, that page and then the provider's.
    // Waiting for one would stop at the initial page, whose title is not "Provider". Failed loads
    // count too, so that a failure ends the wait and is reported by the next check.
    const int loads = *c.initialHTML ? 2 : 1;
    ASSERT_TRUE(rellix::test::pumpMainQueueUntil([&] { return web->finishedLoads() + web->failedLoads() >= loads; }));
    EXPECT_EQ(web->failedLoads(), 0);
    EXPECT_EQ(web->title(), "Provider") << "the provider's page is the last shown";
    // Says something only for the rows with an initial page: there the string must be empty after
    // use. The other rows pass by the second operand.
    EXPECT_TRUE(page->initialHTMLString().empty() || !*c.initialHTML);
    EXPECT_TRUE(spinner->isHidden()) << "gone once the provider's page is in";
  }
}

TEST(SignInController, TheHistoryButtonsFollowTheWebViewAndMoveThroughIt) {
  rellix::test::TemporaryHome home("sign-in-controller");
  rellix::test::ScriptServer server;
  // Each path has two answers because each page is loaded twice: "/one" at first and on going
  // back, "/two" by the link and on going forward. The title is the path without its slash, so
  // "/one" gives "one".
  for (const char* path : {"/one", "/two"})
    server.script(path, std::string("[{\"status\": 200, \"body\": \"<html><title>") + (path + 1) +
                            "</title></html>\"}, {\"status\": 200, \"body\": \"<html><title>" + (path + 1) +
                            "</title></html>\"}]");
  auto page = pageFor(server.url("/one"));
  auto back = plat::Button::buttonWithType(plat::ButtonType::Custom);
  auto forward = plat::Button::buttonWithType(plat::ButtonType::Custom);
  auto buttons = plat::View::viewWithFrame(plat::RectMake(0, 0, 60, 30));
  // The buttons and their view are handed over before the view is asked for; the navigation item
  // is checked for them right after it.
  page->setBackButton(back);
  page->setForwardButton(forward);
  page->setNavButtonsView(buttons);
  page->view();
  ASSERT_TRUE(page->navigationItem()->rightBarButtonItem());
  EXPECT_EQ(page->navigationItem()->rightBarButtonItem()->customView(), buttons);
  auto web = page->webView()->page();
  int loads = 0;
  // finishedLoads counts from the start, so the expected total rises by one at each call: 1 for
  // the first page, 2 after the link, 3 after going back, 4 after going forward. Call it exactly
  // once after each navigation, or later waits are out of step.
  auto loaded = [&] {
    ++loads;
    return rellix::test::pumpMainQueueUntil([&] { return web->finishedLoads() >= loads; });
  };
  page->signIn_displayRequest(plat::URLRequest::requestWithURL(plat::URL::URLWithString(server.url("/one"))));
  ASSERT_TRUE(loaded());
  EXPECT_FALSE(back->isEnabled());
  EXPECT_FALSE(forward->isEnabled());
  web->followLink(server.url("/two"));
  ASSERT_TRUE(loaded());
  EXPECT_EQ(web->title(), "two");
  EXPECT_TRUE(back->isEnabled());
  EXPECT_FALSE(forward->isEnabled());
  // The press goes through the button's own event and not the web view, so the button's connection
  // to the history is tested too.
  back->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  ASSERT_TRUE(loaded());
  EXPECT_EQ(web->title(), "one");
  // Now at the first of two entries: nothing lies behind, and "/two" lies ahead.
  EXPECT_FALSE(back->isEnabled());
  EXPECT_TRUE(forward->isEnabled());
  forward->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  ASSERT_TRUE(loaded());
  EXPECT_EQ(web->title(), "two");
  EXPECT_TRUE(back->isEnabled());
  EXPECT_FALSE(forward->isEnabled());
  plat::pumpMainQueueUntilIdle();
}

}  // namespace
