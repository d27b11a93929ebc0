// The upgrade flow's start address (every value encoded), the end of the
// flow (the continue address itself, never a look-alike host, and never
// loaded), cancelling either page, and accepting the disclosure once per tap.
#include <gtest/gtest.h>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/WebPageView.h"
#include "RellixApp/Source/AccountSetup/KRAAccountUpgradePageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupChatACLPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAPostixArchiveDisclosurePageViewController.h"
#include "tests/RellixApp/Source/AccountSetup/AccountSetupFakes.h"

namespace {

using setuptest::Screen;

// Gives the upgrade tests a flow on one host, with a port of its own, and a continue address on
// another host, so the two cannot be mixed up. The tag's value has a space to make its encoding
// visible. It is returned by value, so a test can alter its copy, as the first one does with the
// continue address.
KRAAccountUpgradeSettings testSettings() {
  KRAAccountUpgradeSettings s;
  s.host = "m.vexo.test:8443";
  s.continueURL = plat::URL::URLWithString("https://home.example.com/welcome");
  s.sourceTagName = "src";
  s.sourceTagValue = "rellix app";
  return s;
}

TEST(AccountUpgradeFlowTest, TheStartAddressCarriesItsValuesEncodedAndInOrder) {
  auto settings = testSettings();
  settings.continueURL = plat::URL::URLWithString("https://home.example.com/welcome?a=1&b=2#top");
  // The language value carries "&x=1" on purpose: put in unencoded, it would add a parameter of
  // its own to the address.
  const auto url = KRAAccountUpgradeFlowURL(settings, "zh-HK&x=1");
  ASSERT_TRUE(url.isValid());
  // Inside the values ":" becomes %3A, "/" %2F, "?" %3F, "&" %26 and "#" %23, and the space
  // becomes %20, not a plus. The only bare "&" signs are the two that separate continue, hl and
  // src.
  EXPECT_EQ(url.absoluteString(),
            "https://m.vexo.test:8443/app/vexo/oob?continue=https%3A%2F%2Fhome.example.com%2Fwelcome%3Fa%3D1%26b%3D2%23top"
            "&hl=zh-HK%26x%3D1&src=rellix%20app");
  // A bare "#" would end the query there, and hl and src behind it would never reach the server.
  EXPECT_FALSE(url.hasFragment()) << "the continue address's fragment stays inside its value";
}

TEST(AccountUpgradeFlowTest, OnlyTheContinueAddressItselfEndsTheFlow) {
  const auto continueURL = testSettings().continueURL;
  // The expected answers spell out the rule. Scheme, host and port must match, with letter case
  // ignored in scheme and host. The path must be the continue path itself or go on at a slash, so
  // /welcome/done finishes and /welcomeback does not. A query may follow. The address appearing
  // inside another address's query does not count.
  struct Case {
    const char* url;
    bool finished;
  } cases[] = {
      {"https://home.example.com/welcome", true},
      {"HTTPS://Home.Example.com/welcome", true},
      {"https://home.example.com/welcome?from=oob", true},
      {"https://home.example.com/welcome/done", true},
      {"https://home.example.com/welcomeback", false},
      {"https://home.example.com.evil.test/welcome", false},
      {"https://home.example.community/welcome", false},
      {"http://home.example.com/welcome", false},
      {"https://home.example.com:444/welcome", false},
      {"https://m.vexo.test/app/vexo/oob?continue=https://home.example.com/welcome", false},
      {"https://evil.test/?next=https://home.example.com/welcome", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(KRAIsAccountUpgradeContinueURL(plat::URL::URLWithString(c.url), continueURL), c.finished);
  }
}

TEST(AccountUpgradePageTest, TheContinueAddressIsNeverLoadedAndFinishesThePage) {
  std::vector<bool> reports;
  auto page = KRAAccountUpgradeNavigationPageViewController::initWithCompletionHandler(
      [&](const std::shared_ptr<KRAAccountUpgradeNavigationPageViewController>&, bool finished) {
        reports.push_back(finished);
      },
      testSettings());
  auto web = page->upgradeViewController();
  Screen screen;
  screen.show(web);
  // The web view is looked up only after the page is on screen, and everything below dereferences
  // it.
  ASSERT_TRUE(web->webView());
  auto& view = *web->webView();
  const auto inside = plat::URLRequest(plat::URL::URLWithString("https://m.vexo.test:8443/app/vexo/oob/step2"));
  // True lets the web view load the address; an ordinary step of the flow passes through and
  // reports nothing.
  EXPECT_TRUE(web->webView_shouldStartLoadWithRequest_navigationType(view, inside, plat::WebViewNavigationType::Other));
  const auto lookalike = plat::URLRequest(plat::URL::URLWithString("https://home.example.com.evil.test/welcome"));
  // The look-alike host is treated as any other page: it may load, but it must not finish the
  // flow.
  EXPECT_TRUE(web->webView_shouldStartLoadWithRequest_navigationType(view, lookalike, plat::WebViewNavigationType::Other));
  EXPECT_TRUE(reports.empty());
  const auto done = plat::URLRequest(plat::URL::URLWithString("https://home.example.com/welcome?ok=1"));
  // False stops the load, and the same call reports the finish. The added "?ok=1" shows that the
  // page applies the same rule as the address check, not plain equality.
  EXPECT_FALSE(web->webView_shouldStartLoadWithRequest_navigationType(view, done, plat::WebViewNavigationType::Other));
  EXPECT_EQ(reports, std::vector<bool>{true});
}

// Every page of the flow loses its own toolbar once drawn; the rest of the
// page stays.
TEST(AccountUpgradePageTest, TheFlowsToolbarIsHiddenOnEachPage) {
  std::vector<bool> reports;
  auto page = KRAAccountUpgradeNavigationPageViewController::initWithCompletionHandler(
      [&](const std::shared_ptr<KRAAccountUpgradeNavigationPageViewController>&, bool finished) {
        reports.push_back(finished);
      },
      testSettings());
  auto web = page->upgradeViewController();
  Screen screen;
  screen.show(web);
  ASSERT_TRUE(web->webView());
  auto view = web->webView();
  // Ends any load begun by showing the page, so that it cannot replace the HTML given below.
  view->stopLoading();
  // Two pages in a row, because hiding the toolbar on the first page only would leave it on the
  // second.
  for (const char* step : {"Join the network", "Choose a name"}) {
    SCOPED_TRACE(step);
    view->loadHTMLString_baseURL(std::string("<body><div id='oob-toolbar'><p>Go to the site</p></div><h1>") + step +
                                     "</h1><form><input name='n'><button name='go'>Next</button></form></body>",
                                 plat::URL::URLWithString("https://m.vexo.test:8443/app/vexo/oob"));
    plat::pumpMainQueueUntilIdle();
    // Compared for equality: "Go to the site" from the toolbar must be gone while the heading
    // stays.
    EXPECT_EQ(view->shownText(), step);
    // Hiding must not take the form with it; the field n of the first form is still found.
    EXPECT_TRUE(view->fieldNamed(0, "n"));
  }
  EXPECT_TRUE(reports.empty());
}

TEST(AccountUpgradePageTest, CancellingReportsNotFinished) {
  std::vector<bool> reports;
  auto page = KRAAccountUpgradeNavigationPageViewController::initWithCompletionHandler(
      [&](const std::shared_ptr<KRAAccountUpgradeNavigationPageViewController>&, bool finished) {
        reports.push_back(finished);
      },
      testSettings());
  // The action is called by its name, as a string, so renaming the method breaks this at run time
  // and not at compile time. The true result shows that the name was found.
  EXPECT_TRUE(page->performAction_withObject("didSelectCancel", {}));
  EXPECT_EQ(reports, std::vector<bool>{false});
}

TEST(PostixArchiveDisclosureTest, AcceptReportsOncePerTapAndCancelReportsNo) {
  std::vector<bool> reports;
  auto page = KRAPostixArchiveDisclosurePageViewController::initWithCompletionHandler(
      [&](const std::shared_ptr<KRAPostixArchiveDisclosurePageViewController>&, bool accepted) {
        reports.push_back(accepted);
      });
  auto content = page->disclosureViewController();
  Screen screen;
  screen.show(content);
  auto view = content->disclosureView();
  ASSERT_TRUE(view);
  auto button = view->contentView()->acceptButton();
  button->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  EXPECT_EQ(reports, std::vector<bool>{true});
  button->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  // A second tap reports again: the page does not remember that it has already been accepted, so
  // whoever handles the report must cope with a repeat.
  EXPECT_EQ(reports, (std::vector<bool>{true, true}));
  EXPECT_TRUE(page->performAction_withObject("didSelectCancel", {}));
  EXPECT_EQ(reports, (std::vector<bool>{true, true, false}));
}

TEST(PostixArchiveDisclosureTest, TheCardKeepsItsButtonAtTheBottomAndItsTextsInside) {
  // No handler is needed, since nothing is tapped here.
  auto page = KRAPostixArchiveDisclosurePageViewController::initWithCompletionHandler(nullptr);
  auto content = page->disclosureViewController();
  Screen screen;
  screen.show(content);
  auto view = content->disclosureView();
  ASSERT_TRUE(view);
  const auto card = view->contentView()->frame();
  EXPECT_FLOAT_EQ(card.origin.x, KRAPostixArchiveDisclosureView::kCardInset);
  EXPECT_FLOAT_EQ(card.size.width, view->bounds().size.width - 2 * KRAPostixArchiveDisclosureView::kCardInset);
  // The card keeps the same inset at the bottom as at the left and right; its top is not pinned.
  EXPECT_FLOAT_EQ(card.origin.y + card.size.height, view->bounds().size.height - KRAPostixArchiveDisclosureView::kCardInset);
  const auto button = view->contentView()->acceptButton()->frame();
  EXPECT_FLOAT_EQ(button.size.height, KRAPostixArchiveDisclosureContentView::kButtonHeight);
  // The button's frame is in the card's coordinates, so it is measured against the card's height
  // and not the view's.
  EXPECT_FLOAT_EQ(button.origin.y + button.size.height,
                  card.size.height - KRAPostixArchiveDisclosureContentView::kButtonInset);
  const auto description = view->contentView()->descriptionSubtitleLabel()->frame();
  EXPECT_FLOAT_EQ(description.origin.x, KRAPostixArchiveDisclosureContentView::kTextSideInset);
  EXPECT_GT(description.size.height, 0);
  // The description may reach down to the button's top edge but not under it.
  EXPECT_LE(description.origin.y + description.size.height, button.origin.y);
}

// The two set-up cards share their build and layout: the archive card's
// title stays on one line, the circles card's title wraps as it needs, and
// each card's button taps its own action.
TEST(PostixArchiveDisclosureTest, TheArchiveAndCirclesCardsKeepTheirOwnTitleLinesAndTaps) {
  int archiveTaps = 0, circlesTaps = 0;
  // Held by the shared base type, so what follows uses only what both cards have in common.
  const std::shared_ptr<KRAAccountSetupCardContentView> archive =
      KRAPostixArchiveDisclosureContentView::initWithDelegate({}, [&] { ++archiveTaps; });
  const std::shared_ptr<KRAAccountSetupCardContentView> circles =
      KRAAccountSetupChatACLContentView::initWithDelegate({}, [&] { ++circlesTaps; });
  EXPECT_EQ(archive->descriptionTitleLabel()->numberOfLines(), 1);
  // Zero lines means no limit, so the title wraps as far as it must.
  EXPECT_EQ(circles->descriptionTitleLabel()->numberOfLines(), 0);
  // The circles text is set as an attributed string, the archive text as plain text, so each is
  // checked where it is kept.
  EXPECT_TRUE(circles->descriptionSubtitleLabel()->attributedString().has_value());
  EXPECT_FALSE(archive->descriptionSubtitleLabel()->text().empty());
  archive->acceptButton()->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  EXPECT_EQ(archiveTaps, 1);
  // Checked before the other button is tapped; a shared action would already have raised this
  // count.
  EXPECT_EQ(circlesTaps, 0);
  circles->acceptButton()->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  EXPECT_EQ(circlesTaps, 1);
}

}  // namespace
