// The archived and the invitations pages on a held-query user client, in a
// navigation stack in a window: the list's rows open them, their bars
// (title, back), the groups they ask for, the swipe of each page, a tapped
// row opening its conversation, the empty pictures, and an accepted
// invitation leaving the page.
#include <gtest/gtest.h>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Conversations/KRAArchivedConversationsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationsListApplicationPages.h"
#include "RellixApp/Source/Conversations/KRAConversationsTableViewController.h"
#include "RellixApp/Source/Conversations/KRAVisibleConversationsTableDataSource.h"
#include "RellixApp/Source/Conversations/KRAInvitedConversationsNavigationPageViewController.h"
#include "tests/Framework/Source/Tables/HeldConversationQueries.h"

namespace {

using rellix::test::HeldQueriesClient;
using Conversations = HeldQueriesClient::Conversations;

class GroupPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(held.startClient());
    window = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 568));
  }
  void TearDown() override {
    window->setRootViewController(nullptr);
    navigation.reset();
    plat::MainLoop::drainMainQueue();
  }
  // The page on a stack over a root page, on screen.
  void show(const std::shared_ptr<KRAConversationsGroupNavigationPageViewController>& page) {
    auto root = plat::ViewController::viewController();
    navigation = KRFNavigationController::initWithRootViewController(root);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    navigation->pushViewController_animated(page, false);
    window->layoutIfNeeded();
  }
  std::shared_ptr<KRMConversation> shownConversation() const {
    auto host = std::dynamic_pointer_cast<KRATileHostNavigationPageViewController>(navigation->topViewController());
    return host ? host->conversation() : nullptr;
  }
  std::shared_ptr<KRMConversation> invitation(int64_t sortId, int32_t group) {
    return held.conversation(sortId, KRMConversationTypeGroup, group, false, KRMConversationStateInvited);
  }
  // The invitations page on screen with the known people's page answered
  // ({a}, the group's end reached); the others' query it went on with.
  std::optional<rellix::test::HeldQueriesSyncers::Query> showInvitationsPageWithTheKnownAnswered(
      std::shared_ptr<KRAInvitedConversationsNavigationPageViewController>* page) {
    *page = KRAInvitedConversationsNavigationPageViewController::initWithUserClient(held.client);
    show(*page);
    auto known = held.nextQueryForGroup(KRFConversationsGroupHighAffinityInvitations);
    if (!known) return std::nullopt;
    held.answerPage(*known, {a}, true, true);
    return held.nextQueryForGroup(KRFConversationsGroupOtherInvitations);
  }
  static std::string leftButtonAction(const std::shared_ptr<plat::NavigationItem>& item) {
    auto button = item ? std::dynamic_pointer_cast<KRFBarButtonItem>(item->leftBarButtonItem()) : nullptr;
    return button ? button->viewControllerAction() : "";
  }

  HeldQueriesClient held;
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<KRFNavigationController> navigation;
  std::shared_ptr<KRMConversation> a = invitation(100, KRFConversationsGroupHighAffinityInvitations),
                                   c = invitation(90, KRFConversationsGroupOtherInvitations);
};

TEST_F(GroupPagesTest, TheListsRowsOpenTheRealPages) {
  auto pages = KRAConversationsListApplicationPages();
  EXPECT_TRUE(std::dynamic_pointer_cast<KRAInvitedConversationsNavigationPageViewController>(
      pages->invitedConversationsPage(held.client)));
  EXPECT_TRUE(std::dynamic_pointer_cast<KRAArchivedConversationsNavigationPageViewController>(
      pages->archivedConversationsPage(held.client)));
  EXPECT_FALSE(pages->invitedConversationsPage(nullptr)) << "no account, no page";
  EXPECT_FALSE(pages->archivedConversationsPage(nullptr));
}

TEST_F(GroupPagesTest, TheArchivedPageListsTheArchiveAndUnarchivesBySwipe) {
  auto page = KRAArchivedConversationsNavigationPageViewController::initWithUserClient(held.client);
  auto query = held.nextQueryForGroup(KRFConversationsGroupArchive);
  ASSERT_TRUE(query);
  EXPECT_EQ(query->queryType, KRFQueryTypeOlder);
  show(page);
  EXPECT_EQ(page->navigationItem()->title(), "Archived conversations");
  EXPECT_EQ(leftButtonAction(page->navigationItem()), "didSelectBack");
  auto x = held.conversation(300, KRMConversationTypeGroup, KRFConversationsGroupArchive);
  auto y = held.conversation(200, KRMConversationTypeGroup, KRFConversationsGroupArchive);
  held.answerPage(*query, {x, y}, true, true);
  auto table = page->tableView();
  table->layoutIfNeeded();
  ASSERT_EQ(table->numberOfRows(), 2);
  auto body = page->groupTableViewController();
  const auto second = plat::IndexPath::indexPathForRow_inSection(1, 0);
  EXPECT_TRUE(body->tableView_canEditRowAtIndexPath(*table, second));
  EXPECT_EQ(body->tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(*table, second), "Unarchive");
  body->tableView_didSelectRowAtIndexPath(*table, second);
  EXPECT_EQ(shownConversation(), y) << "a tap opens the conversation on the page's stack";
  navigation->popViewControllerAnimated(false);
  page->didSelectBack();
  EXPECT_NE(navigation->topViewController(), page) << "back leaves the page";
}

TEST_F(GroupPagesTest, EmptyGroupsShowTheirPictures) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<KRAConversationsGroupNavigationPageViewController>()> make;
    int32_t imageId;
  };
  const Case cases[] = {
      {"archive", [&] { return KRAArchivedConversationsNavigationPageViewController::initWithUserClient(held.client); },
       134},
      {"invitations",
       [&] { return KRAInvitedConversationsNavigationPageViewController::initWithUserClient(held.client); }, 136},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = c.make();
    show(page);
    auto picture = page->groupTableViewController()->backgroundView()->backgroundLogo()->image();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixels(), KRAImages::imageForId(c.imageId)->pixels());
    EXPECT_EQ(page->tableView()->backgroundView(), page->groupTableViewController()->backgroundView());
    held.syncers->clear();
  }
}

// Both sections, a tap opening the invitation's conversation (where its
// strip answers it), and the accepted invitation leaving the page.
TEST_F(GroupPagesTest, TheInvitationsPageOpensAnInvitationAndLosesItOnceAccepted) {
  std::shared_ptr<KRAInvitedConversationsNavigationPageViewController> page;
  auto others = showInvitationsPageWithTheKnownAnswered(&page);
  EXPECT_EQ(page->navigationItem()->title(), "Invitations");
  EXPECT_EQ(leftButtonAction(page->navigationItem()), "didSelectBack");
  ASSERT_TRUE(others);
  held.answerPage(*others, {c}, true, true);
  auto table = page->tableView();
  table->layoutIfNeeded();
  ASSERT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->numberOfRowsInSection(0), 1);
  EXPECT_EQ(table->numberOfRowsInSection(1), 1);
  EXPECT_TRUE(table->headerViewForSection(0));
  EXPECT_TRUE(table->headerViewForSection(1));
  auto body = page->groupTableViewController();
  const auto other = plat::IndexPath::indexPathForRow_inSection(0, 1);
  EXPECT_EQ(body->tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(*table, other), "Decline");
  body->tableView_didSelectRowAtIndexPath(*table, other);
  EXPECT_EQ(shownConversation(), c);
  navigation->popViewControllerAnimated(false);
  window->layoutIfNeeded();

  // Accepted: the model takes it out of its group and the page, on
  // screen, asks again.
  auto source = std::dynamic_pointer_cast<KRAInvitedConversationsTableDataSource>(body->tableDataSource());
  ASSERT_TRUE(source);
  source->conversationFetcherAtIndex(1)->dirtyData();
  auto again = held.nextQueryForGroup(KRFConversationsGroupOtherInvitations);
  ASSERT_TRUE(again);
  held.answerPage(*again, {}, true, true);
  table->layoutIfNeeded();
  EXPECT_EQ(table->numberOfRowsInSection(1), 0);
  EXPECT_EQ(table->numberOfRows(), 1);
  EXPECT_FALSE(table->headerViewForSection(1)) << "a section without rows has no header";
}

// The bottom spinner shows the others' page while the server is asked for
// it, below the known people's rows; it stops with the server's answer,
// and with a failure as well.
TEST_F(GroupPagesTest, TheInvitationsPagesSpinnerFollowsTheServersAnswerForTheOthers) {
  struct Case {
    const char* name;
    bool interim;  // the store's page first, while the server is asked
    int32_t finalCode;
    int32_t rowsAtTheEnd;
  };
  const Case cases[] = {
      {"answered", false, 0, 2},
      {"interim then final", true, 0, 2},
      {"the store's page, then a failure", true, 3, 2},
      {"never answered, then a failure", false, 3, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The previous page's last queries reach the syncer first.
    rellix::test::drainModelQueues();
    held.syncers->clear();
    std::shared_ptr<KRAInvitedConversationsNavigationPageViewController> page;
    auto others = showInvitationsPageWithTheKnownAnswered(&page);
    ASSERT_TRUE(others);
    auto table = page->tableView();
    EXPECT_EQ(table->bottomActivityIndicatorStyle(), KRFActivityIndicatorStyleNone) << "the store is read first";
    if (k.interim) {
      held.answer(*others, 1, {held.newestMarker(), c});
      table->layoutIfNeeded();
      EXPECT_EQ(table->numberOfRows(), 2) << "the store's page shows at once";
      EXPECT_EQ(table->bottomActivityIndicatorStyle(), KRFActivityIndicatorStyleSpinner)
          << "while the server is asked";
    }
    if (k.finalCode == 0)
      held.answerPage(*others, {c}, true, true);
    else
      held.answer(*others, k.finalCode, {});
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfRows(), k.rowsAtTheEnd);
    // The emptied area below may ask the store for the next page at once;
    // the server is asked no more.
    EXPECT_NE(page->groupTableViewController()->tableDataSource()->loadingState(), KRFLoadingStateLoadingFromServer);
    EXPECT_EQ(table->bottomActivityIndicatorStyle(), KRFActivityIndicatorStyleNone) << "the query is over";
    window->setRootViewController(nullptr);
    navigation.reset();
    plat::MainLoop::drainMainQueue();
  }
}

}  // namespace

namespace {

// The list's invitations row rests on the invitations' first page. Asked
// before the account was online, that page is the store's (empty) one
// first; the server's answer that follows brings the row, whatever the
// inbox already holds, with no second question.
TEST(InvitationsRowAfterTheSync, TheServersAnswerAfterAnEmptyLocalPageBringsTheRow) {
  HeldQueriesClient held;
  ASSERT_TRUE(held.startClient());
  auto window = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 568));
  auto list = KRAConversationsTableViewController::init();
  list->view()->setFrame(plat::RectMake(0, 0, 320, 568));
  window->addSubview(list->view());
  list->viewWillAppear(false);
  list->setUserClient(held.client);
  auto inbox = held.nextQueryForGroup(KRFConversationsGroupInbox);
  auto invited = held.nextQueryForGroup(KRFConversationsGroupHighAffinityInvitations);
  ASSERT_TRUE(inbox && invited);
  held.answerPage(*inbox, {held.conversation(1000)}, true, true);
  auto visible = std::dynamic_pointer_cast<KRAVisibleConversationsTableDataSource>(list->tableDataSources().at(0));
  ASSERT_TRUE(visible);
  held.answer(*invited, KRMResultCodeOfflineAnswerServerFollows, {held.newestMarker(), held.oldestMarker()});
  ASSERT_NE(visible->invitedConversationsFetchers()[0]->queryState(), KRFLoadingStateIdle) << "still waiting";
  EXPECT_FALSE(visible->isShowingInvitedConversations()) << "nothing to show yet";
  held.answerPage(*invited, {held.conversation(2000, KRMConversationTypeGroup,
                                               KRFConversationsGroupHighAffinityInvitations, false,
                                               KRMConversationStateInvited)},
                  true, true);
  EXPECT_EQ(visible->invitedConversationsFetchers()[0]->queryState(), KRFLoadingStateIdle);
  EXPECT_TRUE(visible->isShowingInvitedConversations()) << "the invitations row comes";
  EXPECT_FALSE(held.syncers->takeForGroup(KRFConversationsGroupHighAffinityInvitations).has_value()) << "asked once";
  list->setUserClient(nullptr);
  plat::MainLoop::drainMainQueue();
}

}  // namespace
