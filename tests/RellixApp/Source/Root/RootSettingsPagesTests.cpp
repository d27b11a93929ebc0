// The shell's opener for the settings rows: an account's do-not-disturb
// row gets the do-not-disturb page, and the circle notifications row waits
// for the account's access settings, a refusal answering once without a
// page.
#include <gtest/gtest.h>

#include "RellixApp/Source/Conversations/KRAArchivedConversationsNavigationPageViewController.h"
#include "RellixApp/Source/Notifications/KRADoNotDisturbNavigationPageViewController.h"
#include "RellixApp/Source/Root/KRAApplicationRootPages.h"
#include "RellixApp/Source/Root/KRASettingsPages.h"
#include "tests/RellixApp/Source/Settings/SettingsHarness.h"

namespace {

using namespace rellix::test;

class RootSettingsPagesTest : public ::testing::Test, public SettingsHarness {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }
};

TEST_F(RootSettingsPagesTest, TheNotificationRowsOpenTheNotificationPages) {
  KRAShellSettingsPageOpener pages(std::weak_ptr<KRARootPages>{});
  auto client = add("demo@rellix.test", "1001", "Demo User");
  ASSERT_TRUE(client);
  EXPECT_TRUE(std::dynamic_pointer_cast<KRADoNotDisturbNavigationPageViewController>(pages.makeDoNotDisturbPage(client)));
  EXPECT_EQ(pages.makeDoNotDisturbPage(nullptr), nullptr);

  int answers = 0;
  int32_t code = KRMResultCodeSuccess;
  std::shared_ptr<plat::ViewController> page;
  pages.makeCircleNotificationsPage_completionHandler(nullptr, [&](int32_t c, std::shared_ptr<plat::ViewController> p) {
    ++answers;
    code = c;
    page = std::move(p);
  });
  pumpMainQueue();
  EXPECT_EQ(answers, 1);
  EXPECT_NE(code, KRMResultCodeSuccess);
  EXPECT_FALSE(page);
}

// The archived conversations the settings open can show a call joined
// there, as the list's own archived page can: they get the pages a call
// page comes from.
TEST_F(RootSettingsPagesTest, TheArchivedConversationsOpenedFromTheSettingsCanShowACallJoinedThere) {
  auto client = add("demo@rellix.test", "1001", "Demo User");
  ASSERT_TRUE(client);
  auto rootPages = KRAApplicationRootPages();
  auto settings = std::dynamic_pointer_cast<KRAApplicationSettingsNavigationPageViewController>(rootPages->settingsPage(root));
  ASSERT_TRUE(settings);
  auto archived = std::dynamic_pointer_cast<KRAArchivedConversationsNavigationPageViewController>(
      settings->pageOpener()->makeArchivedConversationsPage(client));
  ASSERT_TRUE(archived);
  EXPECT_TRUE(archived->pages()) << "a call joined from the archive would open no page";
}

}  // namespace
