// The application settings page on real accounts: its layout by the number
// of accounts (and the account card rebuilt for whoever is first when the
// count comes back to one), what its rows open, the add-account flow and
// its failure alert, and the legal pages.
#include <gtest/gtest.h>

#include "RellixApp/Source/Settings/KRAUserAccountSettingsNavigationPageViewController.h"
#include "tests/RellixApp/Source/Settings/SettingsHarness.h"

namespace {

using namespace rellix::test;
using Table = KRAApplicationSettingsTableViewController;

class ApplicationSettingsTest : public ::testing::Test, public SettingsHarness {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }
  // What each section of the table holds now, by name.
  std::vector<std::string> sectionNames() {
    std::vector<std::string> names;
    for (int s = 0; s < sections(); ++s) {
      auto cell = table()->cellForSection(s);
      if (!cell) {
        names.push_back("none");
      } else if (cell == table()->userAccountsTableCellView()) {
        names.push_back("accounts");
      } else if (cell == table()->attributionsTableCellView()) {
        names.push_back("legal");
      } else if (table()->accountSettingsTable() && cell == table()->accountTableCellView()) {
        names.push_back("card " + table()->accountSettingsTable()->userClient()->selfEmailAddress());
      } else {
        names.push_back(cell->textLabel() ? cell->textLabel()->text() : "?");
      }
    }
    return names;
  }
};

TEST_F(ApplicationSettingsTest, TheLayoutFollowsTheAccountCountAndTheCardIsRebuiltForTheFirstAccount) {
  show();
  using Names = std::vector<std::string>;
  EXPECT_EQ(sectionNames(), (Names{"Send feedback", "legal"})) << "no account";
  EXPECT_TRUE(table()->isZeroAccountsSetup());

  auto first = add("first@example.com", "t1");
  relayout();
  EXPECT_EQ(sectionNames(), (Names{"card first@example.com", "Add account", "Send feedback", "legal", "Sign out"}));
  auto firstCard = table()->accountSettingsTable();

  auto second = add("second@example.com", "t2");
  relayout();
  EXPECT_EQ(sectionNames(), (Names{"accounts", "Add account", "Send feedback", "legal"}));
  EXPECT_FALSE(table()->accountSettingsTable()) << "the card goes with the one-account layout";
  auto list = std::static_pointer_cast<KRAUserAccountsTableViewController>(
      table()->userAccountsTableCellView()->tableViewController());
  ASSERT_EQ(list->tableUserClients().size(), 2u);
  EXPECT_EQ(list->tableUserClients()[0], first);
  EXPECT_EQ(list->tableUserClients()[1], second);

  // Back to one, with the other account first now: a new card for it.
  remove(first);
  EXPECT_EQ(sectionNames(), (Names{"card second@example.com", "Add account", "Send feedback", "legal", "Sign out"}));
  EXPECT_NE(table()->accountSettingsTable(), firstCard);
  EXPECT_EQ(table()->accountSettingsTable()->delegate(), std::static_pointer_cast<KRAUserAccountSettingsTableDelegate>(settings));

  // The rows the layout lacks are not there at all, and the ones it has are
  // as tall as their cells.
  for (int s = 0; s < sections(); ++s)
    EXPECT_GT(table()->tableView_heightForRowAtIndexPath(*tableView(), plat::IndexPath{s, 0}), 0) << "section " << s;
}

TEST_F(ApplicationSettingsTest, TheRowsOpenTheirPagesForTheLayoutsAccounts) {
  show();
  select(Table::kNoAccountFeedbackSection);
  EXPECT_EQ(opener->asked, (std::vector<std::string>{"feedback "})) << "no account: no address";
  EXPECT_EQ(frontTitle(), "feedback");
  navigation->popToRootViewControllerAnimated_completion(false, nullptr);

  auto first = add("first@example.com", "t1");
  relayout();
  opener->asked.clear();
  select(Table::kOneAccountFeedbackSection);
  EXPECT_EQ(opener->asked, (std::vector<std::string>{"feedback first@example.com"}));
  navigation->popToRootViewControllerAnimated_completion(false, nullptr);

  auto second = add("second@example.com", "t2");
  relayout();
  // An account of the list opens its own page, titled with its address.
  auto list = std::static_pointer_cast<KRAUserAccountsTableViewController>(
      table()->userAccountsTableCellView()->tableViewController());
  list->tableView_didSelectRowAtIndexPath(*list->tableView(), plat::IndexPath{0, 1});
  relayout();
  auto page = std::dynamic_pointer_cast<KRAUserAccountSettingsNavigationPageViewController>(front());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->userClient(), second);
  EXPECT_EQ(page->navigationItem()->title(), "second@example.com");
  // Removing that account closes its page.
  remove(second);
  EXPECT_EQ(front(), settings);
  EXPECT_EQ(sectionNames().size(), 5u);
  (void)first;
}

TEST_F(ApplicationSettingsTest, AddingAnAccountShowsTheSignInPageAndAFailureAlertOnlyForAFailure) {
  add("first@example.com", "t1");
  show();
  struct Case {
    int32_t code;
    bool alert;
  };
  for (const Case& c : {Case{0, false}, Case{2, false}, Case{3, true}, Case{7, true}}) {
    SCOPED_TRACE(c.code);
    opener->asked.clear();
    select(Table::kOneAccountAddAccountSection);
    ASSERT_EQ(opener->asked, (std::vector<std::string>{"sign in"}));
    ASSERT_EQ(front(), opener->signIn);
    opener->signInCompletion(opener->signIn, c.code);
    relayout();
    EXPECT_EQ(front(), settings) << "the sign-in page is popped";
    EXPECT_EQ(settings->isShowingAlert(), c.alert);
    if (c.alert) {
      EXPECT_EQ(settings->alertView()->alertView()->title(), KRAStrings::stringForId(KRAStringId::auth_error_title));
      EXPECT_EQ(settings->alertView()->alertView()->message(), KRAStrings::stringForAuthErrorResultCode(c.code));
      settings->dismissAlertView();
    }
  }
  // Asked while a page of the settings is open, it goes back to the
  // settings first.
  navigation->pushViewController_animated(NamedPage::named("other"), false);
  settings->showAddUserAccount();
  relayout();
  EXPECT_EQ(navigation->viewControllers().size(), 2u);
  EXPECT_EQ(front(), opener->signIn);
}

TEST_F(ApplicationSettingsTest, TheLegalRowsOpenTitledWebPagesThatTheirBackButtonCloses) {
  show();
  auto legal = std::static_pointer_cast<KRAAttributionsTableViewController>(
      table()->attributionsTableCellView()->tableViewController());
  legal->tableView_didSelectRowAtIndexPath(*legal->tableView(), plat::IndexPath{0, KRAAttributionsTableViewController::kTermsRow});
  relayout();
  auto web = std::dynamic_pointer_cast<KRARefreshableWebNavigationPageViewController>(front());
  ASSERT_TRUE(web);
  EXPECT_EQ(web->title(), KRAStrings::stringForId(KRAStringId::application_settings_tos_button_title));
  EXPECT_NE(web->webContentViewController()->startURL().absoluteString().find("/policies/terms/?hl="), std::string::npos);
  web->didPressBack();
  relayout();
  EXPECT_EQ(front(), settings);
}

TEST_F(ApplicationSettingsTest, TheVersionStandsBelowTheTableAcrossItsWidth) {
  show();
  auto label = table()->versionLabel();
  ASSERT_TRUE(label);
  EXPECT_EQ(tableView()->tableFooterView(), label);
  EXPECT_EQ(label->frame().size.width, tableView()->bounds().size.width);
  EXPECT_EQ(label->text().rfind("Version ", 0), 0u) << label->text();
}

}  // namespace
