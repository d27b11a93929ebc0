// Signing out from the settings: the account, its keychain item and its
// store go and the layout follows; a second sign-out while one runs and a
// sign-out of an account already gone do nothing; a failure says so, keeps
// the account, and a new sign-out may follow; an account's own page closes
// when its account signs out.
#include <gtest/gtest.h>

#include <filesystem>

#include "RellixApp/Source/Settings/KRAUserAccountSettingsNavigationPageViewController.h"
#include "Toolbox/KTMOAuth2ViewControllerTouch.h"
#include "tests/RellixApp/Source/Settings/SettingsHarness.h"

namespace {

using namespace rellix::test;
using Table = KRAApplicationSettingsTableViewController;

// Each test adds accounts through the harness, shows the settings and starts a sign-out, either by
// selecting a sign-out row or by calling the settings page directly. The removal completes on the
// main queue, so a test pumps until its condition holds and then calls relayout() before it reads
// the table.
class SignOutTest : public ::testing::Test, public SettingsHarness {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }
  // Looks the item up under the account's own keychain name, with a blank authentication object to
  // load into; the answer of that call says whether an item was there.
  static bool hasKeychainItem(const std::shared_ptr<KRMUserClient>& client) {
    return KTMOAuth2ViewControllerTouch::authorizeFromKeychainForName_authentication(
        client->userAccount()->oAuth2KeyChainName(), KTMOAuth2Authentication::init());
  }
  // Compares pointers, not addresses: another client object for the same e-mail would not count as
  // signed in.
  bool signedIn(const std::shared_ptr<KRMUserClient>& client) const {
    const auto& clients = root->userClients();
    return std::find(clients.begin(), clients.end(), client) != clients.end();
  }
};

TEST_F(SignOutTest, TheSignOutRowRemovesTheAccountWithItsKeychainItemAndStore) {
  auto account = add("me@example.com", "t1");
  show();
  // The path is taken while the account is still whole; the checks after the sign-out need it to
  // look for a store that is gone by then.
  const std::string store = account->userAccount()->persistentDataStoreDirectory();
  ASSERT_FALSE(store.empty());
  ASSERT_TRUE(std::filesystem::exists(store));
  // The item must be there beforehand, or its absence after the sign-out would prove nothing.
  ASSERT_TRUE(hasKeychainItem(account));
  ASSERT_EQ(table()->cellForSection(Table::kOneAccountSignOutSection)->textLabel()->text(), "Sign out");

  select(Table::kOneAccountSignOutSection);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return !signedIn(account); }));
  relayout();
  EXPECT_EQ(removals->removed, (std::vector<std::string>{"me@example.com"}));
  EXPECT_FALSE(hasKeychainItem(account));
  EXPECT_FALSE(std::filesystem::exists(store));
  EXPECT_FALSE(settings->isPerformingSignOut());
  EXPECT_FALSE(settings->isShowingAlert());
  EXPECT_TRUE(table()->isZeroAccountsSetup());
  EXPECT_EQ(sections(), static_cast<int>(Table::kNoAccountSectionCount));
}

TEST_F(SignOutTest, ASecondSignOutWhileOneRunsAndOneOfAnAccountAlreadyGoneDoNothing) {
  auto account = add("me@example.com", "t1");
  auto other = add("other@example.com", "t2");
  show();
  // The running flag is up as soon as this call returns, before the main queue is pumped, so the
  // two calls below surely arrive during the removal.
  settings->performSignOutForUserAccount(account);
  EXPECT_TRUE(settings->isPerformingSignOut());
  settings->performSignOutForUserAccount(account);
  // A different account is turned away as well and is not queued for later: it is still signed in
  // once the first removal has ended.
  settings->performSignOutForUserAccount(other);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return !settings->isPerformingSignOut(); }));
  relayout();
  EXPECT_EQ(removals->removed, (std::vector<std::string>{"me@example.com"})) << "one removal, told once";
  EXPECT_TRUE(signedIn(other));

  // The stale account: nothing is asked of the root and nothing is shown.
  settings->performSignOutForUserAccount(account);
  // Read without pumping: the call for a stale account returns without having started a sign-out.
  EXPECT_FALSE(settings->isPerformingSignOut());
  relayout();
  EXPECT_EQ(removals->removed.size(), 1u);
  EXPECT_FALSE(settings->isShowingAlert());
}

TEST_F(SignOutTest, AFailedSignOutSaysSoKeepsTheAccountAndMayBeTriedAgain) {
  auto account = add("me@example.com", "t1");
  show();
  // Without the chat client the device cannot be given back: the root
  // answers a failure and keeps the account.
  auto chat = factory->checkChat;
  // The local copy keeps the chat client alive while the factory has none, so the same one can be
  // put back for the second try.
  factory->checkChat = nullptr;
  select(Table::kOneAccountSignOutSection);
  // Waits on the running flag, since the account stays in the root and waiting for it to leave
  // would never succeed.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return !settings->isPerformingSignOut(); }));
  relayout();
  ASSERT_TRUE(settings->isShowingAlert());
  EXPECT_EQ(settings->alertView()->alertView()->title(), "Could not sign out");
  EXPECT_EQ(settings->alertView()->alertView()->message(),
            KRAStrings::stringForId(KRAStringId::application_settings_sign_out_failed_message));
  EXPECT_TRUE(signedIn(account));
  EXPECT_TRUE(hasKeychainItem(account));
  EXPECT_TRUE(removals->removed.empty());
  EXPECT_TRUE(table()->isSingleAccountSetup());
  // The alert is taken down before the retry, so the second sign-out starts from a page with
  // nothing over it.
  settings->dismissAlertView();

  factory->checkChat = chat;
  select(Table::kOneAccountSignOutSection);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return !signedIn(account); }));
  EXPECT_EQ(removals->removed, (std::vector<std::string>{"me@example.com"}));
}

TEST_F(SignOutTest, SigningOutOnAnAccountsOwnPageClosesThePage) {
  auto first = add("first@example.com", "t1");
  auto second = add("second@example.com", "t2");
  show();
  // Opened for the second account, so that the settings below still have the first one to show
  // when this page closes.
  auto page = KRAUserAccountSettingsNavigationPageViewController::initWithUserClient_modelRoot_pageOpener(second, root, opener);
  navigation->pushViewController_animated(page, false);
  relayout();
  ASSERT_EQ(front(), page);
  auto accountTable = page->tableViewController();
  ASSERT_EQ(accountTable->numberOfSectionsInTableView(*accountTable->tableView()), 2);
  EXPECT_EQ(accountTable->accountSettingsTable()->userClient(), second);
  // Selects the row in the pushed page's own table, through the method a tap would call.
  accountTable->tableView_didSelectRowAtIndexPath(*accountTable->tableView(),
                                                  plat::IndexPath{KRAUserAccountTableViewController::kSignOutSection, 0});
  ASSERT_TRUE(pumpMainQueueUntil([&] { return !signedIn(second); }));
  relayout();
  // Nothing in the test pops the page; the sign-out alone brings the settings back to the front,
  // now laid out for the one account that is left.
  EXPECT_EQ(front(), settings);
  EXPECT_TRUE(table()->isSingleAccountSetup());
  EXPECT_EQ(table()->accountSettingsTable()->userClient(), first);
}

}  // namespace
