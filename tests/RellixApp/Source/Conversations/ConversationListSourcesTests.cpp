// The conversation list's sources on a real user client whose syncer holds
// every query: the invitations row (alone, merged at its place in time,
// removed, gathered from both invitation groups, a failure of one), the
// swipe titles, the queries a refresh and a page from the
// invitations row make, the collapsed archived row, and the page size.
#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/UI/Screen.h"
#include "RellixApp/Source/Conversations/KRAConversationsGroupCollapsedTableDataSource.h"
#include "RellixApp/Source/Conversations/KRAConversationsTableViewController.h"
#include "RellixApp/Source/Conversations/KRAInvitedConversationsTableCellView.h"
#include "RellixApp/Source/Conversations/KRAVisibleConversationsTableDataSource.h"
#include "tests/Framework/Source/Tables/HeldConversationQueries.h"

namespace {

using rellix::test::HeldQueriesClient;
using rellix::test::HeldQueriesSyncers;
using Conversations = HeldQueriesClient::Conversations;

// Drives the conversation list's row sources against queries that stay open until a test answers
// them, so each test decides the order in which inbox, invitation and archive pages arrive. A test
// opens a source, takes a group's waiting query, answers it with made-up conversations, then
// checks the source's rows and the last change recorded by the delegate here. The fixture keeps
// one client, table and delegate for a whole test, so queries and updates left by one step are
// still there in the next. Loops over cases therefore clear what they must not inherit.
class Updates : public KRAConversationsTableDataSourceDelegate {
 public:
  struct Update {
    int32_t code;
    float dy;
    std::vector<KRFRowPair> pairs;  // without the end mark
    // Tells a null pair list from an empty one, since both leave `pairs` empty. Null means that no
    // row came, went or moved, as after a failed query.
    bool hadPairs;
  };
  void tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(
      const std::shared_ptr<KRFTableDataSource>&, int32_t code, plat::Point change, const KRFRowPair* pairs) override {
    Update u{code, change.y, {}, pairs != nullptr};
    // The end mark has -1 on both sides. A single -1 is a real change, {-1, 0} for an insertion
    // and {2, -1} for a deletion, so both halves must be tested. A null list skips the loop.
    for (const KRFRowPair* p = pairs; p && (p->oldRow != -1 || p->newRow != -1); ++p) u.pairs.push_back(*p);
    updates.push_back(u);
  }
  void conversationsTableDataSource_didSelectJoinTavloForConversation(const std::shared_ptr<KRFTableDataSource>&,
                                                                      const std::shared_ptr<KRMConversation>&) override {}
  std::vector<Update> updates;
};

class ListSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(held.startClient()); }
  // The source is let go first, then pending main queue work runs while the client, table and
  // delegate still exist, because the fixture's members are destroyed only after this method.
  void TearDown() override {
    visible.reset();
    plat::MainLoop::drainMainQueue();
  }
  // A visible source of a 16-row page with a table, its invitations
  // fetcher switched on (the page on screen).
  void makeVisible() {
    // Assigning here lets go of the source from an earlier call, so each pass of a loop over cases
    // works on a new one. Of the 16 rows, 15 are asked from the inbox and one is kept for
    // invitations.
    visible = KRAVisibleConversationsTableDataSource::initWithUserClient_delegate_maximumResults_rowSelectionHandler(
        held.client, updates, 16, [this](const std::shared_ptr<void>& entry) {
          selected.push_back(std::static_pointer_cast<KRMConversation>(entry));
        });
    visible->setTableView(table);
    visible->setShouldAutoRequeryOnDataChanges(true);
    visible->queryNewestDataWithForceRefresh(false);
  }
  // A missing query comes back as a default one, so the test goes on to a failed check on its
  // fields instead of reading through an empty result.
  HeldQueriesSyncers::Query queryOf(int32_t group) {
    auto q = held.nextQueryForGroup(group);
    return q ? std::move(*q) : HeldQueriesSyncers::Query{};
  }
  std::shared_ptr<KRMConversation> invitation(int64_t sortId,
                                              int32_t group = KRFConversationsGroupHighAffinityInvitations) {
    return held.conversation(sortId, KRMConversationTypeGroup, group, false, 201);
  }

  // Declared first and so destroyed last, after the table, delegate and source that work with its
  // client.
  HeldQueriesClient held;
  std::shared_ptr<KRFTableView> table =
      KRFTableView::tableViewWithFrame_style(plat::RectMake(0, 0, 320, 568), plat::TableViewStyle::Plain);
  std::shared_ptr<Updates> updates = std::make_shared<Updates>();
  std::shared_ptr<KRAVisibleConversationsTableDataSource> visible;
  std::vector<std::shared_ptr<KRMConversation>> selected;
};

// Invitations and no inbox: one row; the inbox arriving moves the offset by
// all rows but the invitations row; the last invitation going takes -75.
TEST_F(ListSourcesTest, TheInvitationsRowAloneThenAmongTheInboxThenGone) {
  makeVisible();
  auto inbox = queryOf(KRFConversationsGroupInbox);
  auto invited = queryOf(KRFConversationsGroupHighAffinityInvitations);
  EXPECT_EQ(invited.maxResults, KRAVisibleConversationsTableDataSource::kMaximumInvitedConversations);
  EXPECT_EQ(inbox.maxResults, 15u) << "one row of the page is the invitations row's";
  // The two flags say whether the page reaches the newest and the oldest conversation of the
  // group. With both true, nothing is left to load at either end.
  held.answerPage(inbox, {}, true, true);
  auto inv = invitation(50);
  held.answerPage(invited, {inv}, true, true);
  ASSERT_FALSE(updates->updates.empty());
  EXPECT_EQ(visible->numberOfLoadedDataEntries(), 1);
  EXPECT_TRUE(visible->isInvitedConversationsRow(0));
  EXPECT_EQ(updates->updates.back().dy, 75);
  // A pair maps an old row to a new one, with -1 for a row that does not exist on that side. Here
  // row 0 is new, and its height of 75 is the whole offset change.
  EXPECT_EQ(updates->updates.back().pairs, (std::vector<KRFRowPair>{{-1, 0}}));
  EXPECT_EQ(visible->heightForRow(0), 75);
  EXPECT_FALSE(visible->canDeleteRow(0)) << "the invitations row cannot be swiped";
  visible->didSelectRow(0);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0], inv) << "the latest invitation stands for the row";

  // A refresh asks both groups again, from the server.
  visible->queryNewestDataWithForceRefresh(true);
  auto inboxAgain = queryOf(KRFConversationsGroupInbox);
  auto invitedAgain = queryOf(KRFConversationsGroupHighAffinityInvitations);
  EXPECT_EQ(inboxAgain.queryType, KRFQueryTypeOlderRefresh);
  EXPECT_EQ(invitedAgain.queryType, KRFQueryTypeOlderRefresh);
  auto a = held.conversation(90), b = held.conversation(70);
  held.answerPage(inboxAgain, {a, b}, true, true);
  // A reference into the recorded vector, good only until the next update is pushed, so it is read
  // before anything else is answered.
  const auto& merged = updates->updates.back();
  EXPECT_EQ(merged.code, 1) << "the invitations are still loading";
  // Conversations 90 and 70 come in above invitation 50 at 76 points each, giving 152. The
  // invitations row was already there, so its 75 is not counted.
  EXPECT_EQ(merged.dy, 76 + 76) << "every row but the invitations row";
  EXPECT_EQ(visible->conversations(), (Conversations{a, b, inv}));
  EXPECT_EQ(visible->invitedConversationsRow(), 2);

  // From the invitations row (the last), pages start at its neighbour.
  visible->queryDataFromRow_queryType(2, KRFQueryTypeNewerLocal);
  auto newer = queryOf(KRFConversationsGroupInbox);
  // The page starts from 70, the sort id of row 1, and not from 50, which belongs to an invitation
  // and not to an inbox row.
  EXPECT_EQ(newer.sortId, std::optional<int64_t>(70));
  EXPECT_EQ(newer.queryType, KRFQueryTypeNewerLocal);

  held.answerPage(invitedAgain, {}, true, true);
  EXPECT_EQ(updates->updates.back().dy, -75);
  EXPECT_EQ(updates->updates.back().pairs, (std::vector<KRFRowPair>{{2, -1}}));
  EXPECT_EQ(visible->conversations(), (Conversations{a, b}));
  EXPECT_FALSE(visible->isShowingInvitedConversations());
}

// The row stands for the invitations of people the user knows and of
// others alike: the newest 13 of both groups, newest first, the newest of
// all placing the row.
TEST_F(ListSourcesTest, TheInvitationsRowGathersBothGroupsNewestFirstAtMost13) {
  struct Case {
    const char* name;
    std::vector<int64_t> known, others;
    std::vector<int64_t> gathered;  // sort ids, newest first
    int32_t row;                    // among the inbox rows 90 and 70
  };
  // The newest invitation places the row: 85 falls between 90 and 70 and gives row 1, while 95 and
  // 98 go above 90 and give row 0. The fourth case offers 16 invitations, 79 down to 64, and keeps
  // 79 to 67, so 66, 65 and 64 drop out.
  const Case cases[] = {
      {"others' only", {}, {85}, {85}, 1},
      {"both, interleaved", {95, 60}, {80, 75}, {95, 80, 75, 60}, 0},
      {"the others' newest", {60}, {98, 50}, {98, 60, 50}, 0},
      {"more than 13", {79, 77, 75, 73, 71, 69, 67, 65}, {78, 76, 74, 72, 70, 68, 66, 64},
       {79, 78, 77, 76, 75, 74, 73, 72, 71, 70, 69, 68, 67}, 1},
      {"none", {}, {}, {}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, back() could read an update from the case before.
    updates->updates.clear();
    makeVisible();
    auto inbox = queryOf(KRFConversationsGroupInbox);
    auto known = queryOf(KRFConversationsGroupHighAffinityInvitations);
    auto others = queryOf(KRFConversationsGroupOtherInvitations);
    EXPECT_EQ(others.maxResults, KRAVisibleConversationsTableDataSource::kMaximumInvitedConversations);
    EXPECT_EQ(others.queryType, KRFQueryTypeOlder);
    held.answerPage(inbox, {held.conversation(90), held.conversation(70)}, true, true);
    Conversations knownPage, otherPage;
    for (int64_t id : c.known) knownPage.push_back(invitation(id));
    for (int64_t id : c.others) otherPage.push_back(invitation(id, KRFConversationsGroupOtherInvitations));
    held.answerPage(known, knownPage, true, true);
    EXPECT_EQ(updates->updates.back().code, 1) << "the others' page is still to come";
    held.answerPage(others, otherPage, true, true);
    // The code stays 1 while one of the three pages is outstanding and turns 0 with the last
    // answer, even when both invitation pages are empty.
    EXPECT_EQ(updates->updates.back().code, 0);
    EXPECT_EQ(visible->invitedConversationSortIds(), c.gathered);
    EXPECT_EQ(visible->invitedConversations().size(), c.gathered.size());
    EXPECT_EQ(visible->invitedConversationsRow(), c.row);
    // However many invitations are gathered, they add one row to the two inbox rows.
    EXPECT_EQ(visible->numberOfLoadedDataEntries(), c.row < 0 ? 2 : 3);
    if (c.row >= 0) {
      ASSERT_TRUE(visible->latestInvitedConversation());
      EXPECT_EQ(visible->latestInvitedConversation()->sortId(), c.gathered.front());
      auto cell = std::dynamic_pointer_cast<KRAInvitedConversationsTableCellView>(visible->cellForRow(c.row));
      ASSERT_TRUE(cell);
      EXPECT_EQ(cell->invitationCount(), c.gathered.size()) << "the row counts what it gathered";
    }
    visible->clearData();
    EXPECT_TRUE(visible->invitedConversations().empty());
  }
}

// Either group's query failing leaves the other's invitations in the row;
// the refresh asks both groups.
TEST_F(ListSourcesTest, TheOthersFailingLeavesTheKnownInvitationsRow) {
  makeVisible();
  auto inbox = queryOf(KRFConversationsGroupInbox);
  auto known = queryOf(KRFConversationsGroupHighAffinityInvitations);
  auto others = queryOf(KRFConversationsGroupOtherInvitations);
  held.answerPage(inbox, {}, true, true);
  auto inv = invitation(50);
  held.answerPage(known, {inv}, true, true);
  EXPECT_NE(visible->loadingState(), KRFLoadingStateIdle) << "the others' page is still asked";
  // An answer with code 1 leaves the query open, so the source goes on loading from the server.
  // The later answer with code 3 ends the same query as a failure.
  held.answer(others, 1, {held.newestMarker()});
  EXPECT_EQ(visible->loadingState(), KRFLoadingStateLoadingFromServer);
  EXPECT_EQ(visible->loadingDirection(), KRFLoadingDirectionOlder) << "below the invitations row";
  // Cleared so that the count below covers the failure alone.
  updates->updates.clear();
  held.answer(others, 3, {});
  ASSERT_EQ(updates->updates.size(), 1u) << "the table hears the failure";
  EXPECT_FALSE(updates->updates[0].hadPairs);
  EXPECT_EQ(visible->loadingState(), KRFLoadingStateIdle);
  EXPECT_EQ(visible->conversations(), (Conversations{inv}));

  visible->queryNewestDataWithForceRefresh(true);
  EXPECT_EQ(queryOf(KRFConversationsGroupHighAffinityInvitations).queryType, KRFQueryTypeOlderRefresh);
  EXPECT_EQ(queryOf(KRFConversationsGroupOtherInvitations).queryType, KRFQueryTypeOlderRefresh);
}

// Where the latest invitation goes among loaded inbox rows 90 and 70.
TEST_F(ListSourcesTest, TheInvitationsRowShowsOnlyWhereTheLoadedRowsReach) {
  struct Case {
    const char* name;
    int64_t invitation;
    bool newestLoaded, oldestLoaded;
    int32_t row;  // -1: not shown
  };
  // Inbox rows not yet loaded could belong between the loaded ones and an invitation beyond them,
  // so 95 needs the newest end loaded and 60 the oldest. 80 lies between two loaded rows and needs
  // neither. On an equal sort id, 90, the invitations row goes first.
  const Case cases[] = {
      {"newer than all, the newest page loaded", 95, true, false, 0},
      {"newer than all, newer rows still to load", 95, false, false, -1},
      {"between two rows", 80, false, false, 1},
      {"the same sort id as the newest", 90, false, false, 0},
      {"older than all, older rows still to load", 60, true, false, -1},
      {"older than all, the oldest loaded", 60, true, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    updates->updates.clear();
    makeVisible();
    auto inbox = queryOf(KRFConversationsGroupInbox);
    auto invited = queryOf(KRFConversationsGroupHighAffinityInvitations);
    auto inv = invitation(c.invitation);
    // The invitation arrives before any inbox row, so the inbox answer that follows settles its
    // place.
    held.answerPage(invited, {inv}, true, true);
    held.answerPage(inbox, {held.conversation(90), held.conversation(70)}, c.newestLoaded, c.oldestLoaded);
    EXPECT_EQ(visible->invitedConversationsRow(), c.row);
    EXPECT_EQ(visible->numberOfLoadedDataEntries(), c.row < 0 ? 2 : 3);
    if (c.row >= 0) {
      EXPECT_EQ(visible->conversations()[static_cast<size_t>(c.row)], inv);
    }
    // The other invitations' group is never answered here, so the source still has a query open
    // when the case ends.
    visible->cancelQuery();
  }
}

// Swipe rights and titles are read before anything is queried, so they depend on the kind of
// source and not on loaded rows.
TEST_F(ListSourcesTest, SwipesArchiveFromTheInboxAndUnarchiveFromTheArchive) {
  auto inbox = KRAInboxConversationsTableDataSource::initWithUserClient_delegate_maximumResults_rowSelectionHandler(
      held.client, updates, 5, nullptr);
  auto archived = KRAArchivedConversationsTableDataSource::initWithUserClient_delegate_maximumResults_rowSelectionHandler(
      held.client, updates, 5, nullptr);
  auto collapsed = KRAArchivedConversationCollapsedTableDataSource::initWithUserClient_delegate_rowSelectionHandler(
      held.client, updates, nullptr);
  EXPECT_TRUE(inbox->canDeleteRow(0));
  EXPECT_EQ(inbox->deletionTitleForRow(0), "Archive");
  EXPECT_TRUE(archived->canDeleteRow(0));
  EXPECT_EQ(archived->deletionTitleForRow(0), "Unarchive");
  EXPECT_FALSE(collapsed->canDeleteRow(0)) << "the archived row cannot be swiped";
  inbox->queryNewestDataWithForceRefresh(false);
  archived->queryNewestDataWithForceRefresh(false);
  EXPECT_EQ(queryOf(KRFConversationsGroupInbox).group, KRFConversationsGroupInbox);
  EXPECT_EQ(queryOf(KRFConversationsGroupArchive).group, KRFConversationsGroupArchive);
}

// The archived row comes and goes with the group; a change in its size
// moves nothing.
TEST_F(ListSourcesTest, TheCollapsedRowAppearsAndGoesWithTheGroup) {
  // Declared before the source because the handler holds it by reference, and locals are destroyed
  // in reverse order.
  std::vector<std::shared_ptr<KRMUserClient>> opened;
  auto collapsed = KRAArchivedConversationCollapsedTableDataSource::initWithUserClient_delegate_rowSelectionHandler(
      held.client, updates, [&](const std::shared_ptr<KRMUserClient>& c) { opened.push_back(c); });
  collapsed->setTableView(table);
  struct Case {
    const char* name;
    int archived;
    std::vector<KRFRowPair> pairs;
    float dy;
  };
  // The cases share one source and must run in this order, as each starts from the group size the
  // one before it left: 0, 2, 3, then 0 again.
  const Case cases[] = {
      {"empty to two", 2, {{-1, 0}}, 76},
      {"two to three", 3, {}, 0},
      {"three to none", 0, {{0, -1}}, -76},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    collapsed->queryNewestDataWithForceRefresh(true);
    auto query = queryOf(KRFConversationsGroupArchive);
    EXPECT_EQ(query.maxResults, 3u);
    Conversations page;
    for (int i = 0; i < c.archived; ++i)
      page.push_back(held.conversation(100 - i, KRMConversationTypeGroup, KRFConversationsGroupArchive));
    held.answerPage(query, page, true, true);
    ASSERT_FALSE(updates->updates.empty());
    EXPECT_EQ(updates->updates.back().pairs, c.pairs);
    // From two to three the single row neither comes nor goes, so the delegate gets a null list
    // and not an empty one.
    EXPECT_EQ(updates->updates.back().hadPairs, !c.pairs.empty());
    EXPECT_EQ(updates->updates.back().dy, c.dy);
    EXPECT_EQ(collapsed->numberOfLoadedDataEntries(), c.archived ? 1 : 0);
  }
  // The handler receives the user client and not a conversation, since the row stands for the
  // whole group. The last case left no row loaded, and the selection still reaches the handler.
  collapsed->didSelectRow(0);
  EXPECT_EQ(opened, (std::vector<std::shared_ptr<KRMUserClient>>{held.client}));
}

// A page holds 2 x ceil(screen height / 75) rows, one of them kept for the
// invitations row.
TEST_F(ListSourcesTest, APageIsTwoScreensOfTheSmallestRow) {
  // The main screen is shared by the whole process, so its size is put back at the end for later
  // tests. The loop uses only EXPECT checks, which carry on after a failure, so the restore is
  // still reached.
  const plat::Size saved = plat::Screen::mainScreen()->bounds().size;
  struct Case {
    plat::Size screen;
    uint32_t inboxResults;
  };
  // For a height of 568, 568 / 75 rounds up to 8, doubled is 16, less one is 15. For 480, 6.4
  // rounds up to 7, doubled is 14, less one is 13.
  for (const Case& c : {Case{plat::kScreenSize568, 15}, Case{plat::kScreenSize480, 13}}) {
    SCOPED_TRACE(c.screen.height);
    // Set before the controller is made and given its client, so the page size is worked out from
    // this height.
    plat::Screen::mainScreen()->setSize(c.screen);
    auto list = KRAConversationsTableViewController::init();
    list->setUserClient(held.client);
    EXPECT_EQ(queryOf(KRFConversationsGroupInbox).maxResults, c.inboxResults);
    list->setUserClient(nullptr);
    // Drops whatever queries the closed list left waiting, so the next case finds only those of
    // its own list.
    held.syncers->queries.clear();
  }
  plat::Screen::mainScreen()->setSize(saved);
}

// Two full pages with nothing in common: every row of both in one list, and
// the list's own buffer holds them.
TEST_F(ListSourcesTest, AWhollyNewPageDiffsWithinTheSourcesBuffer) {
  makeVisible();
  auto invited = queryOf(KRFConversationsGroupHighAffinityInvitations);
  held.answerPage(invited, {}, true, true);
  auto inbox = queryOf(KRFConversationsGroupInbox);
  Conversations first, second;
  // Sort ids run from 1000 to 986 here and from 500 to 486 in the second page, so no conversation
  // is in both.
  for (int i = 0; i < 15; ++i) first.push_back(held.conversation(1000 - i));
  for (int i = 0; i < 15; ++i) second.push_back(held.conversation(500 - i));
  held.answerPage(inbox, first, true, false);
  visible->queryNewestDataWithForceRefresh(true);
  auto refresh = queryOf(KRFConversationsGroupInbox);
  // The refresh's invitations query is taken and left unanswered, so the last recorded update is
  // the one from the inbox answer.
  held.syncers->takeForGroup(KRFConversationsGroupHighAffinityInvitations);
  held.answerPage(refresh, second, true, false);
  ASSERT_FALSE(updates->updates.empty());
  const auto& last = updates->updates.back();
  // With no row in common nothing can be paired up: each old row gives a pair ending in -1 and
  // each new row a pair starting with -1, the longest list two 15-row pages can make.
  EXPECT_EQ(last.pairs.size(), 30u) << "15 deletions and 15 insertions";
  EXPECT_EQ(visible->conversations(), second);
}

}  // namespace
