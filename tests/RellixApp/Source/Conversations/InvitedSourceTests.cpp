// The invitations source on a user client whose syncer holds every query:
// the two groups as two titled sections of one run, the newest page going
// on into the second group only when the first one is complete, the
// headers of sections without rows, the flat row numbers, the loading
// direction as the table sees it, failures, and sections cleared when they
// no longer touch the run.
#include <gtest/gtest.h>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Tables/KRFTableView.h"
#include "RellixApp/Source/Conversations/KRAInvitedConversationsTableDataSource.h"
#include "RellixApp/Source/Conversations/KRASectionTitleHeaderView.h"
#include "tests/Framework/Source/Tables/HeldConversationQueries.h"

namespace {

using rellix::test::HeldQueriesClient;
using rellix::test::HeldQueriesSyncers;
using Conversations = HeldQueriesClient::Conversations;

class Updates : public KRFTableDataSourceDelegate {
 public:
  struct Update {
    int32_t code;
    float dy;
    bool hadPairs;
  };
  void tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(
      const std::shared_ptr<KRFTableDataSource>&, int32_t code, plat::Point change, const KRFRowPair* pairs) override {
    updates.push_back({code, change.y, pairs != nullptr});
  }
  std::vector<Update> updates;
};

class InvitedSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(held.startClient());
    source = KRAInvitedConversationsTableDataSource::initWithUserClient_delegate_maximumResults_rowSelectionHandler(
        held.client, updates, 16, [this](const std::shared_ptr<void>& entry) {
          selected.push_back(std::static_pointer_cast<KRMConversation>(entry));
        });
    source->setTableView(table);
  }
  void TearDown() override {
    source.reset();
    plat::MainLoop::drainMainQueue();
  }
  std::shared_ptr<KRMConversation> invitation(int64_t sortId, int32_t group) {
    return held.conversation(sortId, KRMConversationTypeGroup, group, false, KRMConversationStateInvited);
  }
  HeldQueriesSyncers::Query queryOf(int32_t group) {
    auto q = held.nextQueryForGroup(group);
    return q ? std::move(*q) : HeldQueriesSyncers::Query{};
  }
  // Whether a query of the group was asked (the queries reach the syncer
  // through the sync queue).
  bool hasQueryOf(int32_t group) {
    rellix::test::drainModelQueues();
    return held.syncers->takeForGroup(group).has_value();
  }
  // Known people's a (100) and b (90), then the others' c (95).
  void loadBoth() {
    source->queryNewestDataWithForceRefresh(false);
    auto known = queryOf(KRFConversationsGroupHighAffinityInvitations);
    held.answerPage(known, {a, b}, true, true);
    auto others = queryOf(KRFConversationsGroupOtherInvitations);
    held.answerPage(others, {c}, true, true);
    ASSERT_EQ(source->conversations(), (Conversations{a, b, c}));
  }
  static std::string headerTitle(const std::shared_ptr<plat::View>& view) {
    auto header = std::dynamic_pointer_cast<KRASectionTitleHeaderView>(view);
    return header ? header->label()->text() : "(no header)";
  }

  HeldQueriesClient held;
  std::shared_ptr<KRFTableView> table =
      KRFTableView::tableViewWithFrame_style(plat::RectMake(0, 0, 320, 568), plat::TableViewStyle::Plain);
  std::shared_ptr<Updates> updates = std::make_shared<Updates>();
  std::shared_ptr<KRAInvitedConversationsTableDataSource> source;
  std::vector<std::shared_ptr<KRMConversation>> selected;
  std::shared_ptr<KRMConversation> a = invitation(100, KRFConversationsGroupHighAffinityInvitations),
                                   b = invitation(90, KRFConversationsGroupHighAffinityInvitations),
                                   c = invitation(95, KRFConversationsGroupOtherInvitations);
};

TEST_F(InvitedSourceTest, TheTwoGroupsAreTwoTitledSectionsOfOneRun) {
  source->queryNewestDataWithForceRefresh(false);
  auto known = queryOf(KRFConversationsGroupHighAffinityInvitations);
  EXPECT_EQ(known.queryType, KRFQueryTypeOlder);
  EXPECT_EQ(known.maxResults, 16u);
  EXPECT_FALSE(hasQueryOf(KRFConversationsGroupOtherInvitations)) << "one section at a time";
  held.answerPage(known, {a, b}, true, true);
  auto others = queryOf(KRFConversationsGroupOtherInvitations);
  EXPECT_EQ(others.queryType, KRFQueryTypeOlder) << "the page goes on with the others' newest";
  held.answerPage(others, {c}, true, true);

  EXPECT_EQ(source->conversations(), (Conversations{a, b, c}));
  EXPECT_EQ(source->numberOfSections(), 2);
  EXPECT_EQ(source->numberOfLoadedDataEntriesInSection(0), 2);
  EXPECT_EQ(source->numberOfLoadedDataEntriesInSection(1), 1);
  EXPECT_TRUE(source->hasLoadedNewestData());
  EXPECT_TRUE(source->hasLoadedOldestData());
  EXPECT_EQ(source->loadingState(), KRFLoadingStateIdle);
  EXPECT_EQ(source->currentConversationFetcher(), nullptr) << "the chain ended with the last section";

  // Flat rows and index paths, both ways.
  struct Case {
    int32_t row, section, sectionRow;
  };
  for (const Case& k : {Case{0, 0, 0}, Case{1, 0, 1}, Case{2, 1, 0}, Case{3, -1, -1}}) {
    SCOPED_TRACE(k.row);
    const plat::IndexPath path = source->indexPathForRow(k.row);
    EXPECT_EQ(path.section, k.section);
    EXPECT_EQ(path.row, k.sectionRow);
    if (k.section >= 0) {
      EXPECT_EQ(source->rowForIndexPath(path), k.row);
    }
  }
  EXPECT_GE(source->heightForHeaderInSection(0), 20);
  EXPECT_EQ(headerTitle(source->viewForHeaderInSection(0)), "From people in your circles");
  EXPECT_EQ(headerTitle(source->viewForHeaderInSection(1)), "From other people");
  EXPECT_EQ(source->heightForRow(2), 76);

  // Any row offers the decline swipe; a tap hands over its conversation.
  for (int32_t row = 0; row < 3; ++row) {
    EXPECT_TRUE(source->canDeleteRow(row));
    EXPECT_EQ(source->deletionTitleForRow(row), "Decline");
  }
  source->didSelectRow(2);
  EXPECT_EQ(selected, (Conversations{c}));
}

// Only a first section that reached its oldest invitation goes on.
TEST_F(InvitedSourceTest, TheNewestPageGoesOnIntoTheOthersOnlyWhenTheFirstGroupEnded) {
  struct Case {
    const char* name;
    bool knownEnded;
    bool othersAsked;
  };
  for (const Case& k : {Case{"fewer rows than the page", true, true}, Case{"the page filled", false, false}}) {
    SCOPED_TRACE(k.name);
    source->clearData();
    source->queryNewestDataWithForceRefresh(false);
    auto known = queryOf(KRFConversationsGroupHighAffinityInvitations);
    held.answerPage(known, {a, b}, true, k.knownEnded);
    EXPECT_EQ(hasQueryOf(KRFConversationsGroupOtherInvitations), k.othersAsked);
    EXPECT_EQ(source->hasLoadedOldestData(), false);
    source->cancelQuery();
  }
}

TEST_F(InvitedSourceTest, OnlyInvitationsFromOthersShowOnlyTheSecondHeader) {
  source->queryNewestDataWithForceRefresh(false);
  auto known = queryOf(KRFConversationsGroupHighAffinityInvitations);
  held.answerPage(known, {}, true, true);
  auto others = queryOf(KRFConversationsGroupOtherInvitations);
  held.answerPage(others, {c}, true, true);
  EXPECT_EQ(source->heightForHeaderInSection(0), 0);
  EXPECT_EQ(source->viewForHeaderInSection(0), nullptr);
  EXPECT_GE(source->heightForHeaderInSection(1), 20);
  EXPECT_EQ(headerTitle(source->viewForHeaderInSection(1)), "From other people");
  EXPECT_EQ(source->indexPathForRow(0).section, 1);
}

TEST_F(InvitedSourceTest, AFailedPageChangesNoRowAndGoesNoFurther) {
  loadBoth();
  updates->updates.clear();
  source->queryNewestDataWithForceRefresh(true);
  auto known = queryOf(KRFConversationsGroupHighAffinityInvitations);
  EXPECT_EQ(known.queryType, KRFQueryTypeOlderRefresh);
  held.answer(known, 3, {});
  // The source shows what it had and stops loading, the table hears the
  // failure with no row changed, and the chain goes no further.
  ASSERT_EQ(updates->updates.size(), 1u);
  EXPECT_FALSE(KRMIsSuccessResultCode(updates->updates[0].code));
  EXPECT_FALSE(updates->updates[0].hadPairs);
  EXPECT_EQ(updates->updates[0].dy, 0);
  EXPECT_EQ(source->conversations(), (Conversations{a, b, c}));
  EXPECT_EQ(source->loadingState(), KRFLoadingStateIdle);
  EXPECT_FALSE(hasQueryOf(KRFConversationsGroupOtherInvitations));
}

// Which way the table sees a page load: the second section's newer rows
// come in below the first section, the first section's older rows above
// the second.
TEST_F(InvitedSourceTest, TheLoadingDirectionIsTheTablesView) {
  loadBoth();
  struct Case {
    const char* name;
    int32_t row, type, group;
    uint32_t direction;
  };
  const Case cases[] = {
      {"newer in the first section", 0, KRFQueryTypeNewerLocal, KRFConversationsGroupHighAffinityInvitations,
       KRFLoadingDirectionNewer},
      {"older in the first section, the second loaded", 1, KRFQueryTypeOlder,
       KRFConversationsGroupHighAffinityInvitations, KRFLoadingDirectionNewer},
      {"newer in the second section, the first loaded", 2, KRFQueryTypeNewerLocal,
       KRFConversationsGroupOtherInvitations, KRFLoadingDirectionOlder},
      {"older in the second section", 2, KRFQueryTypeOlder, KRFConversationsGroupOtherInvitations,
       KRFLoadingDirectionOlder},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    source->queryDataFromRow_queryType(k.row, k.type);
    auto asked = queryOf(k.group);
    EXPECT_EQ(asked.queryType, k.type);
    EXPECT_NE(source->loadingState(), KRFLoadingStateIdle);
    EXPECT_EQ(source->loadingDirection(), k.direction);
    source->cancelQuery();
    EXPECT_EQ(source->loadingState(), KRFLoadingStateIdle);
  }
}

// A page of the second section that no longer reaches its newest
// invitation leaves a gap before it: the first section is cleared and the
// offset loses its rows.
TEST_F(InvitedSourceTest, ASectionNoLongerTouchingTheRunIsCleared) {
  loadBoth();
  updates->updates.clear();
  source->queryDataFromRow_queryType(2, KRFQueryTypeOlder);
  auto older = queryOf(KRFConversationsGroupOtherInvitations);
  auto d = invitation(80, KRFConversationsGroupOtherInvitations);
  held.answerPage(older, {c, d}, false, true);
  EXPECT_EQ(source->conversations(), (Conversations{c, d}));
  EXPECT_EQ(source->numberOfLoadedDataEntriesInSection(0), 0);
  EXPECT_EQ(source->conversationRange(1).location, 0u);
  ASSERT_FALSE(updates->updates.empty());
  EXPECT_EQ(updates->updates.back().dy, -2 * 76) << "the two rows cleared above";
  EXPECT_FALSE(source->hasLoadedNewestData());
}

// An answered invitation leaves its group: its row goes.
TEST_F(InvitedSourceTest, AnAnsweredInvitationLeavesItsSection) {
  loadBoth();
  // The model moved it to the inbox: the group changed, and the page on
  // screen asks again.
  source->setShouldAutoRequeryOnDataChanges(true);
  source->conversationFetcherAtIndex(0)->dirtyData();
  auto again = queryOf(KRFConversationsGroupHighAffinityInvitations);
  held.answerPage(again, {b}, true, true);
  EXPECT_EQ(source->conversations(), (Conversations{b, c}));
  EXPECT_EQ(source->numberOfLoadedDataEntriesInSection(0), 1);
  EXPECT_EQ(source->conversationRange(1).location, 1u);
}

}  // namespace
