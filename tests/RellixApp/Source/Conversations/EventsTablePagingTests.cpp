// The event table's paging around an anchor event and its update pipeline,
// against a fake model: markers stripped, the row under the user's eye kept
// in place, the newest row kept at the bottom while following, interim
// answers, dropped and cancelled queries, windows held back during
// animations, and the row-height cache.
#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Conversations/KRAConversationEventChatMessageTableCellView.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsTableViewController.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"

namespace {

using convtest::World;

class EventsTablePagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table = KRAConversationEventsTableViewController::initWithModel(world.model);
    table->view();
    window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
    table->tableView()->setFrame(plat::Rect{{0, 0}, {320, 480}});
    window->addSubview(table->tableView());
    table->viewWillAppear(false);
    table->viewDidAppear(false);
  }
  void TearDown() override {
    table.reset();
    plat::MainLoop::drainMainQueue();
  }
  void layout() { table->tableView()->layoutIfNeeded(); }
  // Where the row of `event` is on screen (its top, in the table's frame).
  float screenY(const KRMEventRef& event) {
    const auto& data = table->tableDisplayedData();
    for (size_t i = 0; i < data.size(); ++i)
      if (const auto* e = std::get_if<KRMEventRef>(&data[i]); e && *e == event) {
        const plat::Rect row = table->tableView()->rectForRowAtIndexPath(plat::IndexPath{0, table->tableRowForDataIndex(i)});
        return row.origin.y - table->tableView()->contentOffset().y;
      }
    ADD_FAILURE() << "no row for the event";
    return 0;
  }
  float bottomGap() {
    auto tv = table->tableView();
    return tv->contentSize().height - (tv->contentOffset().y + tv->bounds().size.height);
  }
  World world;
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<KRAConversationEventsTableViewController> table;
};

TEST_F(EventsTablePagingTest, MarkersSetTheFoundFlagsAndShowNoRows) {
  const struct {
    const char* what;
    bool newest, oldest;
    size_t rows;
  } cases[] = {
      {"both markers around events", true, true, 3},
      {"only the newest marker", true, false, 3},
      {"only the oldest marker", false, true, 3},
      {"markers only", true, true, 0},
      {"no marker", false, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<KRMEventRef> window;
    if (c.newest) window.push_back(world.marker(KRMConversationEventTypeMarkerNewest));
    if (c.rows) {
      auto events = world.renames(1, 3);
      window.insert(window.end(), events.begin(), events.end());
    }
    if (c.oldest) window.push_back(world.marker(KRMConversationEventTypeMarkerOldest));
    table->updateTableQueriedEvents(window);
    EXPECT_EQ(table->hasQueryFoundNewestEvent(), c.newest);
    EXPECT_EQ(table->hasQueryFoundOldestEvent(), c.oldest);
    EXPECT_EQ(table->tableDisplayedData().size(), c.rows);
    EXPECT_EQ(table->tableView()->numberOfRowsInSection(0), static_cast<int>(c.rows));
  }
}

TEST_F(EventsTablePagingTest, TheAnchorPairIsTheNewestOldEventTheNewWindowShares) {
  // Old window: seconds 50, 40, 30, 20 (newest first).
  std::vector<KRMEventRef> old;
  for (int s : {50, 40, 30, 20}) old.push_back(world.event(KRMConversationEventTypeRename, world.alex, s));
  table->updateTableQueriedEvents(old);
  auto at = [&](std::initializer_list<int> seconds) {
    std::vector<KRMEventRef> events;
    for (int s : seconds) events.push_back(world.event(KRMConversationEventTypeRename, world.alex, s));
    return events;
  };
  const struct {
    const char* what;
    std::vector<KRMEventRef> window;
    std::pair<size_t, size_t> pair;
  } cases[] = {
      {"the same newest time", at({60, 50, 40}), {0, 1}},
      {"all newer", at({90, 80, 70}), {0, 2}},
      {"older only: first old not newer than it", at({35, 25}), {2, 0}},
      {"older than every old event", at({10, 5}), {3, 0}},
      {"empty", {}, {KRANotFound, KRANotFound}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(table->latestSimilarTimestampedQueriedEventIndexPairWithNewEvents(c.window), c.pair);
  }
}

TEST_F(EventsTablePagingTest, QueriedIndexesMapToDisplayedEntriesThroughRuns) {
  // Three short messages of alex in a row group into one entry.
  std::vector<KRMEventRef> window = {world.event(KRMConversationEventTypeRename, world.sam, 100),
                                     world.event(KRMConversationEventTypeChat, world.alex, 62),
                                     world.event(KRMConversationEventTypeChat, world.alex, 61),
                                     world.event(KRMConversationEventTypeChat, world.alex, 60),
                                     world.event(KRMConversationEventTypeRename, world.sam, 10)};
  table->updateTableQueriedEvents(window);
  ASSERT_EQ(table->tableDisplayedData().size(), 3u);
  const size_t expected[] = {0, 1, 1, 1, 2};
  for (size_t q = 0; q < 5; ++q) EXPECT_EQ(table->dataIndexForQueriedEventIndex(q), expected[q]) << q;
  EXPECT_EQ(table->dataIndexForQueriedEventIndex(5), KRANotFound);
  // Row 0 is the oldest entry.
  EXPECT_EQ(table->dataIndexForTableRow(0), 2u);
  EXPECT_EQ(table->tableRowForDataIndex(0), 2);
}

TEST_F(EventsTablePagingTest, OlderEventsLoadAboveWithoutMovingTheRowUnderTheEye) {
  // 40 rows of 31 points, the user has scrolled up into them.
  table->updateTableQueriedEvents(world.renames(100, 139));
  layout();
  table->scrollViewWillBeginDragging(*table->tableView());  // stops following the newest
  table->tableView()->setContentOffset(plat::Point{0, 300});
  table->scrollViewDidEndDragging_willDecelerate(*table->tableView(), false);
  ASSERT_FALSE(table->isTrackingLatestEvent());
  const KRMEventRef looked = table->tableQueriedEvents()[25];
  const float before = screenY(looked);
  // The next window reaches 20 events further back and drops the 10 newest.
  auto window = table->tableQueriedEvents();
  window.erase(window.begin(), window.begin() + 10);
  auto older = world.renames(80, 99);
  window.insert(window.end(), older.begin(), older.end());
  table->updateTableQueriedEvents(window);
  layout();
  EXPECT_EQ(table->tableDisplayedData().size(), 50u);
  EXPECT_FLOAT_EQ(screenY(looked), before);
}

TEST_F(EventsTablePagingTest, WhileFollowingTheNewestRowStaysAtTheBottom) {
  table->updateTableQueriedEvents(world.renames(100, 139));
  layout();
  table->tableView()->scrollToBottomAnimated(false);
  ASSERT_TRUE(table->isTrackingLatestEvent());
  ASSERT_NEAR(bottomGap(), 0, 0.5);
  auto window = table->tableQueriedEvents();
  window.insert(window.begin(), world.event(KRMConversationEventTypeRename, world.sam, 140));
  window.insert(window.begin(), world.event(KRMConversationEventTypeRename, world.sam, 141));
  table->updateTableQueriedEvents(window);
  layout();
  EXPECT_EQ(table->tableDisplayedData().size(), 42u);
  EXPECT_NEAR(bottomGap(), 0, 0.5);
  // Each applied window while following and shown marks the conversation read.
  EXPECT_GE(world.model->reads, 2);
}

TEST_F(EventsTablePagingTest, AnInterimAnswerKeepsTheQueryAndTheSpinner) {
  table->updateTableQueriedEvents(world.renames(100, 139));
  layout();
  world.model->queries.clear();
  const plat::Point top = table->tableView()->scrolledToTopContentOffset();
  table->tableView()->setContentOffset(plat::Point{top.x, top.y + 30});
  // The user drags up to the top: a user-driven query towards older events.
  plat::InputScript input(window);
  window->touchBegan(3, plat::Point{160, 100});
  for (float y = 110; y <= 160; y += 10) {
    input.advance(0.02);
    window->touchMoved(3, plat::Point{160, y});
  }
  ASSERT_EQ(world.model->queries.size(), 1u);
  {
    // Anchored at the row under the visible bottom edge.
    const plat::Rect b = table->tableView()->bounds();
    auto path = table->tableView()->indexPathForRowAtPoint(plat::Point{b.origin.x, b.origin.y + b.size.height});
    ASSERT_TRUE(path);
    EXPECT_EQ(world.model->queries.back().anchor, std::get<KRMEventRef>(*table->dataForTableRow(path->row)));
  }
  auto& query = world.model->queries.back();
  EXPECT_EQ(query.type, KRMEventQueryTypeOlder);
  EXPECT_EQ(query.maxResults, table->maximumRowCount() * 3 / 2);
  query.request->updateToServerRequest();
  ASSERT_TRUE(world.model->answer(1, world.renames(90, 130)));
  EXPECT_EQ(table->activeQueryRequest(), query.request);
  EXPECT_EQ(table->tableView()->topActivityIndicatorStyle(), KRFActivityIndicatorStyleSpinner);
  ASSERT_TRUE(world.model->answer(0, world.renames(80, 130)));
  EXPECT_EQ(table->activeQueryRequest(), nullptr);
  EXPECT_EQ(table->tableView()->topActivityIndicatorStyle(), KRFActivityIndicatorStyleNone);
  EXPECT_EQ(table->tableDisplayedData().size(), 51u);
  window->touchEnded(3, plat::Point{160, 160});
}

TEST_F(EventsTablePagingTest, ADuplicateQueryIsDroppedAndAnotherAnchorCancelsTheFirst) {
  world.model->queries.clear();
  const auto events = world.renames(1, 10);
  table->queryEventsFromEvent_queryType(events[3], KRMEventQueryTypeOlder);
  table->queryEventsFromEvent_queryType(events[3], KRMEventQueryTypeOlder);
  ASSERT_EQ(world.model->queries.size(), 1u);
  // Another type with the same anchor is another query.
  table->queryEventsFromEvent_queryType(events[3], KRMEventQueryTypeNewerStoreOnly);
  ASSERT_EQ(world.model->queries.size(), 2u);
  EXPECT_EQ(world.model->queries[0].request->requestState(), KRCAsyncRequest::kRequestStateCancelled);
  table->queryEventsFromEvent_queryType(events[5], KRMEventQueryTypeNewerStoreOnly);
  ASSERT_EQ(world.model->queries.size(), 3u);
  EXPECT_EQ(world.model->queries[1].request->requestState(), KRCAsyncRequest::kRequestStateCancelled);
  // A late answer of a cancelled query changes nothing.
  ASSERT_TRUE(world.model->answerQuery(1, 0, world.renames(50, 60)));
  EXPECT_TRUE(table->tableDisplayedData().empty());
  EXPECT_EQ(table->activeQueryRequest(), world.model->queries[2].request);
  ASSERT_TRUE(world.model->answerQuery(2, 0, world.renames(1, 4)));
  EXPECT_EQ(table->tableDisplayedData().size(), 4u);
}

TEST_F(EventsTablePagingTest, AFailedQueryKeepsTheWindowAndEndsTheRequest) {
  table->updateTableQueriedEvents(world.renames(1, 5));
  table->queryEventsFromEvent_queryType(nullptr, KRMEventQueryTypeOlderAlsoServer);
  ASSERT_TRUE(world.model->answer(7, {}));
  EXPECT_EQ(table->activeQueryRequest(), nullptr);
  EXPECT_FALSE(table->isTableDirty());
  EXPECT_EQ(table->tableDisplayedData().size(), 5u);
}

TEST_F(EventsTablePagingTest, WindowsDuringAnAnimationWaitAndOnlyTheLatestIsApplied) {
  table->updateTableQueriedEvents(world.renames(1, 5));
  table->setIsTableViewAnimating(true);
  table->updateTableQueriedEvents(world.renames(1, 8));
  table->updateTableQueriedEvents(world.renames(1, 12));
  EXPECT_EQ(table->tableDisplayedData().size(), 5u);
  table->setIsTableViewAnimating(false);
  EXPECT_EQ(table->tableDisplayedData().size(), 12u);
}

// The pause comes from the table's own layer: a window that arrives while
// the rows scroll by an animation waits until the scroll has ended.
TEST_F(EventsTablePagingTest, AWindowThatArrivesWhileTheTableScrollsByAnAnimationWaitsForItsEnd) {
  plat::ScopedVirtualClock clock;
  table->updateTableQueriedEvents(world.renames(1, 30));
  layout();
  auto tv = table->tableView();
  ASSERT_GT(tv->scrolledToBottomContentOffset().y, tv->scrolledToTopContentOffset().y);
  tv->scrollToTopAnimated(true);
  ASSERT_TRUE(tv->krfLayer() && tv->krfLayer()->isAnimating());
  table->updateTableQueriedEvents(world.renames(1, 34));
  EXPECT_EQ(table->tableDisplayedData().size(), 30u);
  plat::InputScript(window).advance(1);
  EXPECT_FALSE(tv->krfLayer()->isAnimating());
  EXPECT_EQ(table->tableDisplayedData().size(), 34u);
}

// A merge moves the table to the end of the merge chain: the merged
// conversation is opened and asked for its events, the local one closed.
TEST_F(EventsTablePagingTest, TheTableFollowsAMergeToTheEndOfTheChain) {
  table->updateTableQueriedEvents(world.renames(1, 5));
  KRMConversationRecord record;
  record.rowId = KRMConversationRowId(2);
  record.conversationId = KRMConversationId("c2");
  record.conversationType = KRMConversationTypeGroup;
  auto middle = KRMConversation::initWithUserClient_personsClient_vexoClient_conversationsSyncer_viewQuery(
      {}, world.persons, nullptr, nullptr, record);
  record.rowId = KRMConversationRowId(3);
  record.conversationId = KRMConversationId("c3");
  auto survivor = KRMConversation::initWithUserClient_personsClient_vexoClient_conversationsSyncer_viewQuery(
      {}, world.persons, nullptr, nullptr, record);
  middle->updateMergedConversation(survivor);
  world.conversation->updateMergedConversation(middle);
  plat::MainLoop::drainMainQueue();
  const size_t queriesBefore = world.model->queries.size();

  table->conversationMerged(middle);  // not the table's conversation: nothing moves
  EXPECT_EQ(table->model(), world.model);
  table->conversationMerged(world.conversation);
  ASSERT_EQ(world.model->successors.size(), 1u);
  const auto& next = world.model->successors.front();
  EXPECT_EQ(table->model(), next);
  EXPECT_EQ(next->conversation(), survivor);
  EXPECT_EQ(next->opens, 1);
  EXPECT_EQ(world.model->closes, 1);
  EXPECT_FALSE(next->queries.empty()) << "the merged conversation's events are asked for";
  EXPECT_EQ(world.model->queries.size(), queriesBefore) << "nothing more is asked of the local one";
}

TEST_F(EventsTablePagingTest, TheFirstAppearanceAsksForTheNewestEvents) {
  ASSERT_FALSE(world.model->queries.empty());
  EXPECT_EQ(world.model->queries.front().anchor, nullptr);
  EXPECT_EQ(world.model->queries.front().type, KRMEventQueryTypeOlder);
  EXPECT_EQ(world.model->opens, 1);
  // Each asks for a screenful and a half: one sent while the view still
  // loads must not ask for none (it would stand as the one in flight).
  ASSERT_GT(table->maximumRowCount(), 0u);
  for (const auto& query : world.model->queries) EXPECT_EQ(query.maxResults, table->maximumRowCount() * 3 / 2);
}

TEST_F(EventsTablePagingTest, RowHeightsAreCachedPerWidthAndAFailedMessageIsMeasuredAtItsLaidOutWidth) {
  // A text that wraps differently at the two widths.
  const std::string text =
      "The quick brown fox jumps over the lazy dog while the five boxing wizards jump quickly over it again";
  const auto sending = world.event(KRMConversationEventTypeChat, world.me, 10, 101, text);
  const auto failed = world.event(KRMConversationEventTypeChat, world.me, 20, 1, text);
  using Cell = KRAConversationEventChatMessageTableCellView;
  // The failed row's text gets less room: its height is measured there.
  const float width = 320;
  EXPECT_LT(Cell::measuringWidthForWidth_isFailed(width, true), Cell::measuringWidthForWidth_isFailed(width, false));
  bool foundDifference = false;
  for (float w = 200; w <= 420 && !foundDifference; w += 2) {
    const float sentHeight = Cell::heightForWidth_withData(w, KRFDisplayItem(sending));
    const float failedHeight = Cell::heightForWidth_withData(w, KRFDisplayItem(failed));
    EXPECT_GE(failedHeight, sentHeight) << w;
    foundDifference = failedHeight > sentHeight;
  }
  EXPECT_TRUE(foundDifference) << "no width where the failure icon's room adds a line";

  // The table caches by width: a rotation recomputes.
  table->updateTableQueriedEvents({failed});
  const float narrow = table->heightForRow(0);
  table->tableView()->setFrame(plat::Rect{{0, 0}, {480, 320}});
  const float wide = table->heightForRow(0);
  EXPECT_EQ(narrow, Cell::heightForWidth_withData(320, KRFDisplayItem(failed)));
  EXPECT_EQ(wide, Cell::heightForWidth_withData(480, KRFDisplayItem(failed)));
  EXPECT_LE(wide, narrow);
}

}  // namespace

namespace {

// A model that answers from its cache at once, inside the query call.
TEST(EventsTableWithAnsweringModel, AnAnswerGivenAtOnceLeavesNothingInFlight) {
  convtest::World world;
  for (int s = 50; s >= 1; --s) world.model->history.push_back(world.event(KRMConversationEventTypeRename, world.alex, s));
  world.model->newestMarker = world.marker(KRMConversationEventTypeMarkerNewest);
  world.model->answersFromHistory = true;
  auto table = KRAConversationEventsTableViewController::initWithModel(world.model);
  table->view();
  table->tableView()->setFrame(plat::Rect{{0, 0}, {320, 480}});
  table->viewWillAppear(false);
  table->viewDidAppear(false);
  EXPECT_FALSE(table->tableDisplayedData().empty());
  EXPECT_EQ(table->activeQueryRequest(), nullptr);
  // The next newest-events query is not taken for a duplicate.
  const size_t before = table->tableQueriedEvents().size();
  world.model->history.insert(world.model->history.begin(), world.event(KRMConversationEventTypeRename, world.sam, 60));
  table->conversation_receivedNewEvent(world.conversation, world.model->history.front());
  EXPECT_EQ(table->tableQueriedEvents().front(), world.model->history.front());
  EXPECT_GE(table->tableQueriedEvents().size(), before);
  table.reset();
  plat::MainLoop::drainMainQueue();
}

}  // namespace

namespace {

// Rows kept from one window to the next keep their measured heights, but a
// message whose state changed (failed, then sent on retry) is measured again.
TEST(EventsTableHeights, KeptRowsKeepTheirHeightsAndAChangedStateIsMeasuredAgain) {
  convtest::World world;
  const std::string text =
      "The quick brown fox jumps over the lazy dog while the five boxing wizards jump quickly over it again";
  using Cell = KRAConversationEventChatMessageTableCellView;
  // A width where the failure icon's room costs the text a line.
  float width = 0;
  for (float w = 200; w <= 420 && width == 0; w += 2)
    if (Cell::heightForWidth_withData(w, KRFDisplayItem(world.event(KRMConversationEventTypeChat, world.me, 1, 1, text))) >
        Cell::heightForWidth_withData(w, KRFDisplayItem(world.event(KRMConversationEventTypeChat, world.me, 1, 101, text))))
      width = w;
  ASSERT_GT(width, 0);
  auto table = KRAConversationEventsTableViewController::initWithModel(world.model);
  table->view();
  table->tableView()->setFrame(plat::Rect{{0, 0}, {width, 480}});
  const auto message = world.event(KRMConversationEventTypeChat, world.me, 20, 1, text);
  const auto other = world.event(KRMConversationEventTypeRename, world.alex, 10);
  table->updateTableQueriedEvents({message, other});
  const float failed = table->heightForRow(1);
  EXPECT_EQ(failed, Cell::heightForWidth_withData(width, KRFDisplayItem(message)));
  // Retried and sent: the next window measures the row at its new state.
  message->updateEventState_timestamp_sortId(101, World::kBase + 20 * World::kSecond, 20);
  plat::MainLoop::drainMainQueue();
  table->updateTableQueriedEvents({message, other, world.event(KRMConversationEventTypeRename, world.sam, 5)});
  const float sending = table->heightForRow(2);
  EXPECT_LT(sending, failed);
  EXPECT_EQ(sending, Cell::heightForWidth_withData(width, KRFDisplayItem(message)));
  table.reset();
  plat::MainLoop::drainMainQueue();
}

}  // namespace
