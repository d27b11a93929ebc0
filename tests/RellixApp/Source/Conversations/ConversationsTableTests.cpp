// The conversation list's table on a held-query user client, in a window:
// the rows the sources load, a conversation that comes in first both with
// the list scrolled to its start (it animates in, the offset stays) and
// scrolled further (the rows on screen stay put), the empty list
// report, pull to refresh, the archived row's section joining and
// leaving the range as the user drags, the inbox dropped from the range
// under a resting row, and the join-call alert's texts.
#include <gtest/gtest.h>

#include "Framework/Source/Controls/KRFAlertView.h"
#include "Platform/Clock/Clock.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Conversations/KRAConversationsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationsTableViewController.h"
#include "RellixApp/Source/Conversations/KRAVisibleConversationsTableDataSource.h"
#include "tests/Framework/Source/Tables/HeldConversationQueries.h"

namespace {

using rellix::test::HeldQueriesClient;
using rellix::test::HeldQueriesSyncers;
using Conversations = HeldQueriesClient::Conversations;

class ListDelegate : public KRAConversationsTableDelegate {
 public:
  void conversationsTableDidShowEmptyTable(KRAConversationsTableViewController&) override { ++empties; }
  void conversationsTable_didSelectConversation(KRAConversationsTableViewController&,
                                                const std::shared_ptr<KRMConversation>& c) override {
    selected.push_back(c);
  }
  void conversationsTable_didSelectCreateConversationWithInvitedEntities(
      KRAConversationsTableViewController&, const std::vector<std::shared_ptr<KRMConversationsEntity>>&) override {}
  void conversationsTable_didSelectJoinTavloForConversation(KRAConversationsTableViewController&,
                                                            const std::shared_ptr<KRMConversation>&) override {}
  void conversationsTableDidSelectShowInvitedConversations(KRAConversationsTableViewController&) override {
    ++invitations;
  }
  void conversationsTableDidSelectShowArchivedConversations(KRAConversationsTableViewController&) override {
    ++archives;
  }
  int empties = 0, invitations = 0, archives = 0;
  std::vector<std::shared_ptr<KRMConversation>> selected;
};

class ConversationsTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(held.startClient());
    window = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 568));
    list->setDelegate(delegate);
    list->view()->setFrame(plat::RectMake(0, 0, 320, 568));
    window->addSubview(list->view());
    list->viewWillAppear(false);
    list->viewDidAppear(false);
    list->setUserClient(held.client);
  }
  void TearDown() override {
    list->setUserClient(nullptr);
    plat::MainLoop::drainMainQueue();
  }
  std::shared_ptr<KRAVisibleConversationsTableDataSource> visible() const {
    return std::dynamic_pointer_cast<KRAVisibleConversationsTableDataSource>(list->tableDataSources().at(0));
  }
  // The inbox's first page (`rows` conversations, newest 1000) and no invitations.
  Conversations loadInbox(int rows, bool oldest = true) {
    auto inbox = held.nextQueryForGroup(KRFConversationsGroupInbox);
    auto invited = held.nextQueryForGroup(KRFConversationsGroupHighAffinityInvitations);
    auto others = held.nextQueryForGroup(KRFConversationsGroupOtherInvitations);
    Conversations page;
    for (int i = 0; i < rows; ++i) page.push_back(held.conversation(1000 - 10 * i));
    if (invited) held.answerPage(*invited, {}, true, true);
    if (others) held.answerPage(*others, {}, true, true);
    if (inbox) held.answerPage(*inbox, page, true, oldest);
    // The list asks again for a source still waiting when the conversation
    // sync catches up, which on a loaded machine can come before the first
    // answer: the same page answers every ask.
    plat::MainLoop::drainMainQueue();
    while (auto again = held.syncers->takeForGroup(KRFConversationsGroupInbox)) {
      held.answerPage(*again, page, true, oldest);
      plat::MainLoop::drainMainQueue();
    }
    list->tableView()->layoutIfNeeded();
    return page;
  }
  std::shared_ptr<KRMConversation> shownAt(plat::Point windowPoint) {
    auto table = list->tableView();
    table->layoutIfNeeded();
    auto path = table->indexPathForRowAtPoint(window->convertPoint_toView(windowPoint, table));
    auto cell = path ? std::dynamic_pointer_cast<KRAConversationTableCellView>(table->cellForRowAtIndexPath(*path))
                     : nullptr;
    return cell ? cell->conversation() : nullptr;
  }

  plat::ScopedVirtualClock clock;
  HeldQueriesClient held;
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<KRAConversationsTableViewController> list = KRAConversationsTableViewController::init();
  std::shared_ptr<ListDelegate> delegate = std::make_shared<ListDelegate>();
};

TEST_F(ConversationsTableTest, TheLoadedRowsShowNewestFirstAndTapsSelect) {
  auto page = loadInbox(5);
  auto table = list->tableView();
  ASSERT_EQ(table->numberOfSections(), 2) << "the inbox and the archived row";
  EXPECT_EQ(table->numberOfRowsInSection(0), 5);
  EXPECT_EQ(table->numberOfRowsInSection(1), 0) << "the archived row waits until the inbox is paged past";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(shownAt(plat::Point{160, 38.0f + 76 * i}), page[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(table->separatorStyle(), plat::TableViewCellSeparatorStyle::SingleLine);
  EXPECT_FALSE(list->backgroundView()->isOpenComposeIndicatorShown());
  EXPECT_FALSE(list->backgroundView()->isBackgroundLogoShown()) << "the empty list's picture, under the rows";
  plat::InputScript(window).tap(plat::Point{160, 38 + 76});
  EXPECT_EQ(delegate->selected, (Conversations{page[1]}));
}

// One arrival at the top: animated in at the top while the user looks at
// the top; while the user has scrolled down, inserted without animation and
// the offset grows by a row, so the rows on screen do not move.
TEST_F(ConversationsTableTest, ANewConversationOnTopKeepsWhatTheUserLooksAt) {
  struct Case {
    const char* name;
    float scrolledTo;
  };
  for (const Case& c : {Case{"at the top", 0}, Case{"scrolled down", 200}}) {
    SCOPED_TRACE(c.name);
    list->setUserClient(nullptr);
    held.syncers->clear();
    list->setUserClient(held.client);
    loadInbox(15);
    auto table = list->tableView();
    if (c.scrolledTo > 0) {
      // The user drags the list down by hand; the flag follows the drag.
      plat::InputScript input(window);
      input.drag(plat::Point{160, 500}, plat::Point{160, 500 - c.scrolledTo}, 20, 2.0);
      input.advance(3);
    }
    const float before = table->contentOffset().y;
    auto underFinger = shownAt(plat::Point{160, 300});
    ASSERT_TRUE(underFinger);
    auto arrival = held.conversation(2000);
    visible()->conversationFetcher()->userClient_receivedNewConversation(held.client, arrival);
    plat::MainLoop::drainMainQueue();
    plat::InputScript(window).advance(1);
    EXPECT_EQ(visible()->conversations().front(), arrival);
    EXPECT_EQ(table->numberOfRowsInSection(0), 16);
    if (c.scrolledTo == 0) {
      EXPECT_EQ(table->contentOffset().y, before);
      EXPECT_EQ(shownAt(plat::Point{160, 38}), arrival);
    } else {
      EXPECT_EQ(table->contentOffset().y, before + 76);
      EXPECT_EQ(shownAt(plat::Point{160, 300}), underFinger) << "the row under the finger stays";
    }
  }
}

TEST_F(ConversationsTableTest, AnEmptyListSaysSoAndPointsAtCompose) {
  loadInbox(0);
  auto archived = held.nextQueryForGroup(KRFConversationsGroupArchive);
  if (archived) held.answerPage(*archived, {}, true, true);
  plat::MainLoop::drainMainQueue();
  EXPECT_GE(delegate->empties, 1);
  EXPECT_TRUE(list->backgroundView()->isOpenComposeIndicatorShown());
  EXPECT_TRUE(list->backgroundView()->isBackgroundLogoShown());
  EXPECT_EQ(list->tableView()->separatorStyle(), plat::TableViewCellSeparatorStyle::None);
}

TEST_F(ConversationsTableTest, PullingToRefreshForcesTheTopSourceToTheServer) {
  loadInbox(15);
  auto table = list->tableView();
  table->scrollToTopAnimated(false);
  list->tableView_didRequestRefreshTop(*table, true);
  auto inbox = held.nextQueryForGroup(KRFConversationsGroupInbox);
  auto invited = held.nextQueryForGroup(KRFConversationsGroupHighAffinityInvitations);
  ASSERT_TRUE(inbox && invited);
  EXPECT_EQ(inbox->queryType, KRFQueryTypeOlderRefresh);
  EXPECT_EQ(invited->queryType, KRFQueryTypeOlderRefresh);
}

// A 15-row inbox loaded to its end, dragged to the bottom: the archived
// row's source joins the range and is asked once. Its answer shows the row
// and the list asks nothing more while the range stays; dragging back to
// the top drops the archived source from the range once scrolling stops.
TEST_F(ConversationsTableTest, DraggingPastTheInboxShowsTheArchivedRowOnceAndTheRangeShrinksAfterwards) {
  loadInbox(15);
  auto table = list->tableView();
  held.syncers->clear();
  plat::InputScript input(window);
  input.drag(plat::Point{160, 500}, plat::Point{160, 20}, 20, 2.0);
  input.advance(3);
  input.drag(plat::Point{160, 500}, plat::Point{160, 20}, 20, 2.0);
  input.advance(3);
  plat::MainLoop::drainMainQueue();
  ASSERT_TRUE(table->hasScrolledToBottom());
  EXPECT_EQ(list->bottomVisibleDataSourceIndex(), 1u) << "the archived source joined the range";
  auto archived = held.syncers->takeForGroup(KRFConversationsGroupArchive);
  ASSERT_TRUE(archived) << "the archived row's page is asked";
  const auto archivedConversation = held.conversation(500, KRMConversationTypeGroup, KRFConversationsGroupArchive);
  held.answerPage(*archived, {archivedConversation}, true, true);
  plat::MainLoop::drainMainQueue();
  input.advance(1);
  int asksAgain = 0;
  // Each further ask is answered the same way, so a loop shows as a count.
  while (auto again = held.syncers->takeForGroup(KRFConversationsGroupArchive)) {
    if (++asksAgain > 6) break;
    held.answerPage(*again, {archivedConversation}, true, true);
    plat::MainLoop::drainMainQueue();
    input.advance(1);
  }
  EXPECT_EQ(asksAgain, 0) << "a range that has not changed asks nothing again";
  EXPECT_EQ(list->bottomVisibleDataSourceIndex(), 1u);
  EXPECT_EQ(table->numberOfRowsInSection(1), 1) << "the archived row shows once its answer is in";
  EXPECT_EQ(table->numberOfRowsInSection(0), 15);

  // Back up, out of the archived row's sight: the range shrinks.
  input.drag(plat::Point{160, 20}, plat::Point{160, 560}, 20, 2.0);
  input.advance(3);
  input.drag(plat::Point{160, 20}, plat::Point{160, 560}, 20, 2.0);
  input.advance(3);
  plat::MainLoop::drainMainQueue();
  ASSERT_LT(table->contentOffset().y + 568, 15 * 76) << "the archived row is out of sight";
  EXPECT_EQ(list->bottomVisibleDataSourceIndex(), 0u) << "the range shrinks once scrolling stops";
  EXPECT_EQ(table->numberOfRowsInSection(1), 0);
  EXPECT_EQ(list->tableDataSources().at(1)->numberOfLoadedDataEntries(), 0) << "a source leaving the range is cleared";
  EXPECT_EQ(table->numberOfRowsInSection(0), 15);
}

// On a list one row high, scrolled past the inbox until only the archived
// row shows, then come to rest: the range drops the inbox above, its rows
// go and the offset shrinks by their height, so the archived row stays
// exactly where the user sees it.
TEST_F(ConversationsTableTest, DroppingTheSectionsAboveWhenScrollingStopsKeepsTheRowUnderTheEyeInPlace) {
  constexpr float kShortHeight = 60;
  list->view()->setFrame(plat::RectMake(0, 0, 320, kShortHeight));
  window->setFrame(plat::RectMake(0, 0, 320, kShortHeight));
  list->tableView()->layoutIfNeeded();
  loadInbox(15);
  auto table = list->tableView();
  held.syncers->clear();
  plat::InputScript input(window);
  decltype(held.syncers->takeForGroup(KRFConversationsGroupArchive)) archived;
  for (int i = 0; i < 40 && !archived; ++i) {
    input.drag(plat::Point{160, 55}, plat::Point{160, 5}, 5, 0.3);
    input.advance(2);
    plat::MainLoop::drainMainQueue();
    archived = held.syncers->takeForGroup(KRFConversationsGroupArchive);
  }
  ASSERT_TRUE(archived) << "the archived row's page is asked";
  held.answerPage(*archived, {held.conversation(500, KRMConversationTypeGroup, KRFConversationsGroupArchive)}, true, true);
  plat::MainLoop::drainMainQueue();
  ASSERT_EQ(table->numberOfRowsInSection(1), 1);
  ASSERT_EQ(list->topVisibleDataSourceIndex(), 0u);

  // Scrolled on until only the archived row shows, 10 points of it above
  // the top edge, and come to rest there.
  const plat::IndexPath archivedRow{1, 0};
  table->setContentOffset(plat::Point{0, table->rectForRowAtIndexPath(archivedRow).origin.y + 10});
  const float before = table->rectForRowAtIndexPath(archivedRow).origin.y - table->contentOffset().y;
  ASSERT_EQ(before, -10);
  list->scrollViewDidEndDecelerating(*table);
  plat::MainLoop::drainMainQueue();
  EXPECT_EQ(list->topVisibleDataSourceIndex(), 1u) << "the inbox left the range";
  EXPECT_EQ(table->numberOfRowsInSection(0), 0);
  const float after = table->rectForRowAtIndexPath(archivedRow).origin.y - table->contentOffset().y;
  EXPECT_NEAR(after, before, 0.5) << "the row under the eye keeps its place";
}

TEST(JoinTavloAlert, NamesItselfAndCancelsWithCancel) {
  int joined = 0;
  auto alert = KRAJoinTavloAlert("Alex Rivera", [&] { ++joined; });
  const auto& view = *alert->alertView();
  EXPECT_EQ(view.title(), "Join the video call?");
  EXPECT_EQ(view.message(), "Alex Rivera is in a video call in this conversation.");
  ASSERT_EQ(view.numberOfButtons(), 2);
  EXPECT_EQ(view.buttonTitleAtIndex(view.cancelButtonIndex()), "Cancel");
  EXPECT_EQ(view.buttonTitleAtIndex(1 - view.cancelButtonIndex()), "Join");
  alert->clickedButtonAtIndex(view.cancelButtonIndex());
  EXPECT_EQ(joined, 0);
  alert->clickedButtonAtIndex(1 - view.cancelButtonIndex());
  EXPECT_EQ(joined, 1);
}

}  // namespace
