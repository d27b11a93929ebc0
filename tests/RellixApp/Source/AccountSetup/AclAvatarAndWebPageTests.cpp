// The circle ACL choices (a repeated choice sends nothing, a refused commit
// rolls the settings back and a second tap tries again, the public title),
// the photo step (upload failure alert, the indicator while it runs) and
// the titled web page and legal pages.
#include <gtest/gtest.h>

#include "Common/Source/PlatformKit/KIPLocale.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Model/Source/Implementation/KVexo/KRMChatAclSettings.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoTypes.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/AlertView.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupAvatarSelectionPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupChatACLPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRACircleAclNavigationPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRARefreshableWebNavigationPageViewController.h"
#include "tests/RellixApp/Source/AccountSetup/AccountSetupFakes.h"

namespace {

using setuptest::FakeSetupModel;
using setuptest::Screen;

// Checks the circle ACL list, the photo step and the web pages through their public methods,
// calling row selections and button actions directly. The ACL tests build local settings with no
// syncer and circles from this helper, while the photo test uses the scripted model with its
// answer held to see the state in between. Handlers count or collect into locals of each test. The
// web tests mostly compare titles and URLs, and the last one changes the web host shared by the
// whole process.
std::shared_ptr<KRMKVexoCircle> circleNamed(const std::string& name) {
  return KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies({}, {}, "f1",
                                                                                                    name, 1, 0);
}

// Follows one choice through a refused save twice. Each time the level, the check mark, the rows
// and the alert must come back to a state from which the user can choose again.
TEST(CircleAclTest, ARefusedCommitRollsBackAndASecondTapTriesAgain) {
  // Settings without a syncer: every commit is refused.
  auto settings = KRMChatAclSettings::initWithVexoSyncer_ktlChatAclSettings(nullptr, nullptr);
  auto circle = circleNamed("Friends");
  std::vector<bool> changes;
  auto choices = KRACircleAclChoicesTableViewController::initWithChatAclSettings_circle_aclChangeHandler(
      settings, circle, [&](bool invite) { changes.push_back(invite); });
  // Declared after `changes` and `choices`, so it is torn down first and its final pump cannot
  // reach a destroyed vector.
  Screen screen;
  screen.show(choices);
  auto& table = *choices->tableView();
  using Row = KRACircleAclChoicesTableViewController::Row;
  // The accessory view is the check mark. A circle without an entry in the settings counts as
  // accept all, which is the starting point the rollback must return to.
  EXPECT_TRUE(choices->cellForRow(Row::kAcceptAllRow)->accessoryView()) << "no entry: accept all";
  EXPECT_FALSE(choices->cellForRow(Row::kInviteOnlyRow)->accessoryView());
  // Picks the row that is already checked; it must not begin a save.
  choices->tableView_didSelectRowAtIndexPath(table, plat::IndexPath{0, Row::kAcceptAllRow});
  EXPECT_FALSE(choices->isSaving()) << "the checked row sends nothing";
  // The second round would fail if the first refusal left the page saving, its rows disabled or
  // the new choice in the settings.
  for (int attempt = 0; attempt < 2; ++attempt) {
    choices->tableView_didSelectRowAtIndexPath(table, plat::IndexPath{0, Row::kInviteOnlyRow});
    // The refusal reaches the page through the main queue, so the saving flag and the alert are
    // read only after pumping.
    plat::pumpMainQueueUntilIdle();
    EXPECT_FALSE(choices->isSaving()) << attempt;
    ASSERT_TRUE(choices->isShowingAlert()) << attempt;
    EXPECT_EQ(choices->alertView()->alertView()->title(),
              KRAStrings::stringForId(KRAStringId::circle_notifications_error_title));
    // Reads the settings themselves, as the check mark alone would not show that the stored level
    // went back too.
    EXPECT_EQ(settings->notificationLevelForCircle(*circle), KRMChatAclNotificationLevelRing) << "rolled back";
    EXPECT_TRUE(choices->cellForRow(Row::kAcceptAllRow)->accessoryView()) << "the check mark is back";
    EXPECT_FALSE(choices->cellForRow(Row::kInviteOnlyRow)->accessoryView());
    EXPECT_TRUE(choices->cellForRow(Row::kInviteOnlyRow)->isUserInteractionEnabled());
    // Without this the alert of the first round would still be up, and the check in the second
    // would prove nothing.
    choices->dismissAlertView();
  }
  EXPECT_TRUE(changes.empty()) << "the handler hears only accepted changes";
}

// Two inputs lead to the public title: a circle whose name is empty, and no circle at all.
TEST(CircleAclTest, AnUnnamedCircleAndThePublicEntryShowThePublicTitle) {
  const std::string publicTitle = KRAStrings::stringForId(KRAStringId::circle_notifications_public_circle_item_title);
  auto settings = KRMChatAclSettings::initWithVexoSyncer_ktlChatAclSettings(nullptr, nullptr);
  // The null pointer stands for the public entry, so the page must build its title without reading
  // a circle.
  for (const auto& circle : {circleNamed(""), std::shared_ptr<KRMKVexoCircle>()}) {
    auto page = KRACircleAclNavigationPageViewController::initWithChatAclSettings_circle_aclChangeHandler(settings, circle,
                                                                                                         nullptr);
    EXPECT_EQ(page->navigationItem()->title(), publicTitle);
    EXPECT_FALSE(page->navigationItem()->leftBarButtonItems().empty()) << "a back button";
  }
  // The counter-case: a circle with a name shows that name and not the public title.
  auto named = KRACircleAclNavigationPageViewController::initWithChatAclSettings_circle_aclChangeHandler(
      settings, circleNamed("Work"), nullptr);
  EXPECT_EQ(named->navigationItem()->title(), "Work");
}

// Checks the view before, during and after a failed upload. The button and the indicator must
// trade places and back, and the user must still be the one who moves on.
TEST(AvatarStepTest, AnUploadShowsTheIndicatorAndAFailureTheAlert) {
  auto model = std::make_shared<FakeSetupModel>();
  int next = 0;
  auto page = KRAAccountSetupAvatarSelectionPageViewController::initWithModel_completionHandler(
      model, [&](const std::shared_ptr<KRAAccountSetupAvatarSelectionPageViewController>&) { ++next; });
  Screen screen;
  screen.show(page);
  auto view = page->avatarSelectionView();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->photoButton()->titleLabel()->text(), KRAStrings::stringForId(KRAStringId::avatar_add_photo_button_title));
  EXPECT_EQ(view->messageLabel()->text(), KRAStrings::stringForId(KRAStringId::avatar_selection_message));
  // Held, the upload stays open long enough to see the button hidden and the indicator running.
  model->holdAnswers = true;
  // Must come before `uploadPhoto`, since the fake copies the code when the request is made.
  model->uploadCode = 5;
  // Two by two pixels need exactly the four values given.
  page->uploadPhoto(plat::Image::imageWithPixels(2, 2, std::vector<uint32_t>(4, 0xFF00FF00u)));
  EXPECT_TRUE(view->photoButton()->isHidden());
  EXPECT_TRUE(view->activityIndicatorView()->isAnimating());
  EXPECT_TRUE(page->isUploading());
  // Delivers the failure synchronously, so the checks below need no pump.
  model->releaseOne();
  EXPECT_FALSE(view->photoButton()->isHidden());
  EXPECT_FALSE(view->activityIndicatorView()->isAnimating());
  ASSERT_TRUE(page->isShowingAlert());
  EXPECT_EQ(page->alertView()->alertView()->title(), KRAStrings::stringForId(KRAStringId::avatar_change_photo_failed_title));
  // The alert goes first; the count after it shows that dismissing the failure does not report the
  // step as done.
  page->dismissAlertView();
  EXPECT_EQ(next, 0) << "the step never blocks, nor moves on by itself";
  page->didPressNext();
  EXPECT_EQ(next, 1);
}

TEST(WebPageTest, RefreshLoadsOnlyALoadedViewAndBackHandsThePageToItsOpener) {
  // A URL on the local machine, so the test relies on no outside host.
  const auto url = plat::URL::URLWithString("http://127.0.0.1:9/learn-more");
  int backs = 0;
  auto page = KRARefreshableWebNavigationPageViewController::initWithTitle_learnMoreURL_completionHandler(
      "Learn more", url, [&](const std::shared_ptr<KRARefreshableWebNavigationPageViewController>&) { ++backs; });
  auto content = page->webContentViewController();
  // Comes before anything has asked for the view. A refresh that touched it would load it as a
  // side effect.
  content->refresh();
  EXPECT_FALSE(content->isViewLoaded()) << "a refresh does not load the view";
  EXPECT_EQ(page->navigationItem()->title(), "Learn more");
  EXPECT_TRUE(page->navigationItem()->rightBarButtonItem()) << "the refresh button";
  EXPECT_FALSE(page->navigationItem()->leftBarButtonItems().empty());
  // Asks for the item once more on purpose: if each call added a back button, the size below would
  // be above 1.
  page->navigationItem();
  EXPECT_EQ(page->navigationItem()->leftBarButtonItems().size(), 1u) << "the back button is added once";
  // The page only tells its opener; taking it off the stack is left to the handler, which here
  // just counts.
  page->didPressBack();
  EXPECT_EQ(backs, 1);
}

// The language is worked out from a list passed in, so the result does not depend on the settings
// of the machine running the test.
TEST(WebPageTest, TheLegalPagesCarryTheServiceLanguageAndTheLicencesAreALocalFile) {
  const std::vector<std::string> hongKong{"zh-HK"};
  // Taken from the same locale code the pages should agree with, so the test follows its mapping
  // and does not fix a language code of its own.
  const std::string language = KIPLocale::kavoraLocale()->kavoraLanguageWithAppleLanguages(hongKong);
  const auto privacy = KRAAttributionsTableViewController::pageURLForRow_appleLanguages(
      KRAAttributionsTableViewController::kPrivacyRow, hongKong);
  // Searches for the path and query only, as the host in front of them can be set elsewhere.
  EXPECT_NE(privacy.absoluteString().find("/policies/privacy/?hl=" + language), std::string::npos)
      << privacy.absoluteString();
  const auto terms = KRAAttributionsTableViewController::pageURLForRow_appleLanguages(
      KRAAttributionsTableViewController::kTermsRow, {"en-GB"});
  // Checks that a language parameter is present, not its value.
  EXPECT_NE(terms.absoluteString().find("/policies/terms/?hl="), std::string::npos);
  const auto licences = KRAAttributionsTableViewController::pageURLForRow_appleLanguages(
      KRAAttributionsTableViewController::kLicensesRow, hongKong);
  EXPECT_TRUE(licences.isFileURL());
  EXPECT_NE(licences.absoluteString().find("licenses.html"), std::string::npos);
}

}  // namespace

namespace {

TEST(WebPageTest, TheWebHostSetAtStartUpIsWhereTheLearnMorePagesLive) {
  // The host ends in a slash, and the expected URLs have a single one before the path, so the join
  // must not double it.
  KRASetWebPagesBaseURLString("https://127.0.0.1:4443/");
  EXPECT_EQ(KRAChatWithCirclesLearnMoreURLString(), "https://127.0.0.1:4443/learnmore/chat-with-circles");
  const auto terms = KRAAttributionsTableViewController::pageURLForRow_appleLanguages(
      KRAAttributionsTableViewController::kTermsRow, {"en"});
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix
  // and leaves the language open.
  EXPECT_EQ(terms.absoluteString().rfind("https://127.0.0.1:4443/policies/terms/?hl=", 0), 0u) << terms.absoluteString();
  // The host is global and outlives the test. The checks above are EXPECTs, so this line is
  // reached even when they fail, and later tests do not inherit this host.
  KRASetWebPagesBaseURLString("");
}

}  // namespace
