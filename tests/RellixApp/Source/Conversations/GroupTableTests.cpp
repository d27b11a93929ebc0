// The group table controller in a window over a scripted source: the page
// size and the first query at creation, row changes applied from the pair
// lists (or a reload for a sectioned source), the offset kept while the user
// looks further down but not while the newest rows are in sight, result
// code 1 against 0, failures, the empty picture, swipes, pull to refresh and
// the paging queries at both edges.
#include <gtest/gtest.h>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Tables/KRFTableView.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Conversations/KRAConversationsGroupTableViewController.h"

namespace {

// A source whose rows and answers the test sets; it records the queries.
class ScriptedSource : public KRFTableDataSource {
 public:
  // One recorded query. The row is -1 for queries that start from no row. The type holds the force
  // flag for "newest" (0 or 1), 0 for "oldest" and the query type for "from".
  struct Ask {
    const char* what;
    int32_t row, type;
    // Compared as strings, because == on two const char* compares addresses, and equal literals
    // need not share one.
    bool operator==(const Ask& o) const {
      return std::string(what) == o.what && row == o.row && type == o.type;
    }
  };
  float heightForRow(int32_t) override { return 76; }
  std::shared_ptr<plat::TableViewCell> cellForRow(int32_t) override {
    return plat::TableViewCell::cellWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, "row");
  }
  void didSelectRow(int32_t row) override { selected.push_back(row); }
  void queryNewestDataWithForceRefresh(bool force) override { asks.push_back({"newest", -1, force ? 1 : 0}); }
  void queryOldestData() override { asks.push_back({"oldest", -1, 0}); }
  void queryDataFromRow_queryType(int32_t row, int32_t type) override { asks.push_back({"from", row, type}); }
  // Empty like clearData, so the rows and the loading state change only when a test sets them.
  void cancelQuery() override {}
  void clearData() override {}
  std::shared_ptr<KRFTableView> tableView() const override { return table.lock(); }
  void setTableView(const std::weak_ptr<KRFTableView>& t) override { table = t; }
  bool shouldAutoRequeryOnDataChanges() const override { return autoRequery; }
  void setShouldAutoRequeryOnDataChanges(bool a) override { autoRequery = a; }
  std::shared_ptr<KRFTableDataSourceDelegate> delegate() const override { return owner.lock(); }
  uint32_t maximumResults() const override { return maximum; }
  int32_t loadingState() const override { return state; }
  uint32_t loadingDirection() const override { return direction; }
  int32_t numberOfLoadedDataEntries() const override { return rows; }
  bool hasLoadedNewestData() const override { return newest; }
  bool hasLoadedOldestData() const override { return oldest; }
  const RowSelectionHandler& rowSelectionHandler() const override { return handler; }
  bool canDeleteRow(int32_t) override { return deletable; }
  std::string deletionTitleForRow(int32_t) override { return deletionTitle; }
  void deleteRow(int32_t row) override { deleted.push_back(row); }
  bool answersViewForHeaderInSection() const override { return sectioned; }

  // Sends an update as a fetcher answer would, the pairs with their end mark.
  void update(int32_t newRows, int32_t code, float dy, std::vector<KRFRowPair> pairs, bool withPairs = true) {
    // Set before the delegate is told, so that a count the controller reads back during the call
    // is the new one.
    rows = newRows;
    // The list travels as a bare pointer without a length, so the end mark tells the reader where
    // to stop. A pair is old row, new row, with -1 for none; both sides -1 can't be a change.
    pairs.push_back({-1, -1});
    auto me = owner.lock();
    ASSERT_TRUE(me);
    // The list lives only as long as this call. A null list stands for an update in which no row
    // changed.
    me->tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(
        self.lock(), code, plat::Point{0, dy}, withPairs ? pairs.data() : nullptr);
  }

  // Weak, as are the owner and the source itself: the controller holds the source strongly, and a
  // strong pointer back, or one to itself, would keep them alive for good.
  std::weak_ptr<KRFTableView> table;
  std::weak_ptr<KRFTableDataSourceDelegate> owner;
  std::weak_ptr<KRFTableDataSource> self;
  // Kept as the controller passed it in; didSelectRow records the row and doesn't call it.
  RowSelectionHandler handler;
  uint32_t maximum = 0;
  int32_t rows = 0, state = KRFLoadingStateIdle;
  uint32_t direction = KRFLoadingDirectionNone;
  bool autoRequery = false, newest = false, oldest = false, deletable = false, sectioned = false;
  std::string deletionTitle;
  std::vector<Ask> asks;
  std::vector<int32_t> selected, deleted;
};

// The real controller with only its source replaced: the override of the factory method hands out
// the script, so the tests run the controller's own handling of updates, edges and swipes.
class ScriptedTable : public KRAConversationsGroupTableViewController {
 public:
  static std::shared_ptr<ScriptedTable> make(std::shared_ptr<ScriptedSource> source) {
    // The constructor is private, which std::make_shared can't reach, hence the plain new.
    std::shared_ptr<ScriptedTable> t(new ScriptedTable());
    // Must come before the init call, which asks for the source through the override below and
    // sends the first query; with no source there the override would dereference null.
    t->source_ = std::move(source);
    t->initWithUserClient_usingBackgroundImage(nullptr, KRAImages::imageForId(134));
    return t;
  }
  std::shared_ptr<KRFTableDataSource> createTableDataSourceWithMaximumResults_rowSelectionHandler(
      uint32_t maximumResults, KRFTableDataSource::RowSelectionHandler handler) override {
    // The page size the controller worked out is recorded here, so a test can check it.
    source_->maximum = maximumResults;
    source_->handler = std::move(handler);
    // This is where the script learns whom to tell: update() fails its assertion if no owner has
    // been set.
    source_->owner = std::static_pointer_cast<KRFTableDataSourceDelegate>(
        self<KRAConversationsGroupTableViewController>());
    source_->self = source_;
    return source_;
  }

 private:
  ScriptedTable() = default;
  std::shared_ptr<ScriptedSource> source_;
};

class GroupTableTest : public ::testing::Test {
 protected:
  // Making the table already sends one "newest" query, so tests that compare the queries clear the
  // list first or use a fresh source. The two appearance calls are made by hand, as no navigation
  // stack does it here.
  void SetUp() override {
    table = ScriptedTable::make(source);
    window = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 568));
    table->view()->setFrame(plat::RectMake(0, 0, 320, 568));
    window->addSubview(table->view());
    table->viewWillAppear(false);
    table->viewDidAppear(false);
  }
  // Blocks still queued run here, while the table, the window and the source exist.
  void TearDown() override { plat::MainLoop::drainMainQueue(); }
  std::shared_ptr<KRFTableView> tableView() { return table->tableView(); }
  // A first page of `rows` rows, laid out.
  void loadRows(int32_t rows, bool newest = true, bool oldest = true) {
    // Both flags are set before the update, because the controller reads them while handling it to
    // tell whether an edge has been reached.
    source->newest = newest;
    source->oldest = oldest;
    std::vector<KRFRowPair> pairs;
    // Each pair inserts one row, so the table must be empty before this. Three rows give {-1, 0},
    // {-1, 1}, {-1, 2}.
    for (int32_t i = 0; i < rows; ++i) pairs.push_back({-1, i});
    // The offset change is the height added, at 76 a row as heightForRow answers: 228 for three
    // rows.
    source->update(rows, 0, 76.0f * static_cast<float>(rows), pairs);
    tableView()->layoutIfNeeded();
  }

  std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
  std::shared_ptr<ScriptedTable> table;
  std::shared_ptr<plat::Window> window;
};

TEST_F(GroupTableTest, TheFirstPageIsAskedAtCreationForTwoScreensOfRows) {
  // The fixture's own table has loaded its view in SetUp, so the order of query and view can only
  // be seen on a new one.
  auto fresh = std::make_shared<ScriptedSource>();
  auto made = ScriptedTable::make(fresh);
  EXPECT_FALSE(made->isViewLoaded()) << "the query comes before the view";
  EXPECT_EQ(fresh->asks, (std::vector<ScriptedSource::Ask>{{"newest", -1, 0}}));
  const plat::Size screen = plat::Screen::mainScreen()->bounds().size;
  // The longer side is used, so the page size is the same in either orientation.
  const float longest = std::max(screen.width, screen.height);
  EXPECT_EQ(made->maximumTableHeight(), longest);
  // Rows are rounded up per screen and then doubled: a longest side of 568 holds 7.47 rows, so 8,
  // and the page is 16.
  EXPECT_EQ(fresh->maximum, static_cast<uint32_t>(2 * std::ceil(longest / 76)));
  // The page appearing switches the model's re-queries on, and off again.
  EXPECT_TRUE(source->autoRequery);
  // Only the disappearance is needed to switch it off; the appearance calls in SetUp had switched
  // it on.
  table->viewDidDisappear(false);
  EXPECT_FALSE(source->autoRequery);
}

TEST_F(GroupTableTest, RowsComeAndGoFromThePairListsOverTheEmptyPicture) {
  auto t = tableView();
  EXPECT_EQ(t->separatorStyle(), plat::TableViewCellSeparatorStyle::None);
  ASSERT_TRUE(table->backgroundView());
  EXPECT_EQ(t->backgroundView(), table->backgroundView());
  auto picture = table->backgroundView()->backgroundLogo()->image();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixels(), KRAImages::imageForId(134)->pixels()) << "the empty archive's picture";
  EXPECT_FALSE(table->backgroundView()->backgroundLogo()->isHidden());
  loadRows(3);
  EXPECT_EQ(t->numberOfRows(), 3);
  EXPECT_EQ(t->separatorStyle(), plat::TableViewCellSeparatorStyle::SingleLine);
  EXPECT_TRUE(table->backgroundView()->backgroundLogo()->isHidden()) << "the picture is the empty group's";
  // A move, a deletion and an insertion in one list.
  source->update(3, 0, 0, {{0, 2}, {1, -1}, {-1, 0}, {2, 1}});
  // Old row 1 goes, old row 0 moves to 2, old row 2 moves to 1 and a new row takes 0: 3 - 1 + 1 =
  // 3.
  EXPECT_EQ(t->numberOfRows(), 3);
  // Three deletions take 3 x 76 = 228 off the height, hence the negative change.
  source->update(0, 0, -228, {{0, -1}, {1, -1}, {2, -1}});
  EXPECT_EQ(t->numberOfRows(), 0);
  EXPECT_EQ(t->separatorStyle(), plat::TableViewCellSeparatorStyle::None);
  EXPECT_FALSE(table->backgroundView()->backgroundLogo()->isHidden());
  // The picture sits in the middle of the table.
  t->layoutIfNeeded();
  table->backgroundView()->layoutIfNeeded();
  const plat::Rect logo = table->backgroundView()->backgroundLogo()->frame();
  const plat::Rect bounds = table->backgroundView()->bounds();
  // Centres are compared within one point, which leaves room for a frame rounded to whole pixels.
  EXPECT_NEAR(logo.origin.x + logo.size.width / 2, bounds.size.width / 2, 1);
  EXPECT_NEAR(logo.origin.y + logo.size.height / 2, bounds.size.height / 2, 1);
}

// What an update does by its code and pair list.
// A source that holds its rows when the view loads (answered before the
// page came, or kept from before) hides the empty group's picture at once:
// no update follows to hide it.
TEST_F(GroupTableTest, RowsHeldBeforeTheViewLoadsHideTheEmptyPicture) {
  auto held = std::make_shared<ScriptedSource>();
  // Set straight on the source, without update(), so no notification tells the controller about
  // these rows.
  held->rows = 2;
  held->newest = held->oldest = true;
  auto made = ScriptedTable::make(held);
  // The first call to view() loads the view; by then the source already has its two rows.
  made->view()->setFrame(plat::RectMake(0, 0, 320, 568));
  ASSERT_TRUE(made->backgroundView());
  EXPECT_TRUE(made->backgroundView()->backgroundLogo()->isHidden()) << "the picture shows behind the rows";
}

// Result code 0 ends the query and 1 means more is to come. Rows change with either when a list is
// sent, but the edges count as found only after the complete update.
TEST_F(GroupTableTest, TheResultCodeAndThePairListDecideWhatAnUpdateChanges) {
  struct Case {
    const char* name;
    int32_t code;
    bool withPairs;
    int32_t sourceRows;  // the source had 2 rows
    bool metricsUpdated;
  };
  // A real source sends no list when no row changed, and changes no row
  // on a failure.
  const Case cases[] = {
      {"complete", 0, true, 3, true},
      {"a first answer while the query goes on", 1, true, 3, false},
      {"no row changed", 0, false, 2, false},
      {"failed", 3, false, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings the table back to no rows. loadRows sends insertions only, and they would not add up
    // on top of the rows the previous case left.
    source->rows = 0;
    tableView()->reloadData();
    loadRows(2);
    // loadRows is itself a complete update and may set both flags; they are cleared so that the
    // checks below see only the update under test.
    table->setHasFoundTopOnScroll(false);
    table->setHasFoundBottomOnScroll(false);
    source->newest = source->oldest = true;
    // One row arrives on top, so 2 becomes 3. Without pairs the list is dropped and the count
    // stays at 2.
    source->update(c.sourceRows, c.code, 76, {{-1, 0}}, c.withPairs);
    EXPECT_EQ(tableView()->numberOfRows(), c.sourceRows);
    EXPECT_EQ(table->hasFoundTopOnScroll(), c.metricsUpdated);
    EXPECT_EQ(table->hasFoundBottomOnScroll(), c.metricsUpdated);
  }
}

// Rows arriving on top: with the newest rows in sight they push the rows
// down (the user sees them come); scrolled further, the offset grows by as
// much, so the rows on screen stay.
TEST_F(GroupTableTest, ArrivalsOnTopMoveTheOffsetOnlyWhenTheUserScrolledAway) {
  // Twelve rows are 912 points high, more than the 568 of the window, so there is room to scroll.
  loadRows(12);
  auto t = tableView();
  EXPECT_TRUE(table->isTrackingLatestConversation());
  const float top = t->contentOffset().y;
  source->update(13, 0, 76, {{-1, 0}});
  EXPECT_EQ(t->contentOffset().y, top) << "tracking the newest rows";

  t->setContentOffset(plat::Point{0, 300});
  // The drag is played by hand through the delegate calls. Its start ends the tracking, and its
  // end would decide anew by the offset, which is still away from the top.
  table->scrollViewWillBeginDragging(*t);
  EXPECT_FALSE(table->isTrackingLatestConversation());
  table->scrollViewDidEndDragging_willDecelerate(*t, false);
  EXPECT_FALSE(table->isTrackingLatestConversation()) << "not at the top";
  const float before = t->contentOffset().y;
  // One row of 76 comes in above, so an offset of 300 becomes 376 and the same rows stay on
  // screen.
  source->update(14, 0, 76, {{-1, 0}});
  EXPECT_EQ(t->contentOffset().y, before + 76);
  EXPECT_EQ(t->numberOfRows(), 14);
}

TEST_F(GroupTableTest, ASectionedSourceReloadsAndKeepsTheOffsetByTheChange) {
  // Set before the first rows come, so that both updates take the sectioned way.
  source->sectioned = true;
  loadRows(12);
  auto t = tableView();
  t->setContentOffset(plat::Point{0, 200});
  table->scrollViewWillBeginDragging(*t);
  table->scrollViewDidEndDragging_willDecelerate(*t, false);
  const float before = t->contentOffset().y;
  source->update(14, 0, 152, {{-1, 0}, {-1, 1}});
  EXPECT_EQ(t->numberOfRows(), 14);
  // Two rows of 76 make 152, so an offset of 200 becomes 352. The reload itself gives no such
  // shift; it comes from the change the source reports.
  EXPECT_EQ(t->contentOffset().y, before + 152);
}

TEST_F(GroupTableTest, SwipesFollowTheSource) {
  loadRows(2);
  auto t = tableView();
  const auto row = plat::IndexPath::indexPathForRow_inSection(1, 0);
  // The row can be edited only if the source says it can be deleted, and the editing style follows
  // the same answer.
  EXPECT_FALSE(table->tableView_canEditRowAtIndexPath(*t, row)) << "a source that deletes nothing offers no swipe";
  EXPECT_EQ(table->tableView_editingStyleForRowAtIndexPath(*t, row), plat::TableViewCellEditingStyle::None);
  source->deletable = true;
  EXPECT_TRUE(table->tableView_canEditRowAtIndexPath(*t, row));
  EXPECT_EQ(table->tableView_editingStyleForRowAtIndexPath(*t, row), plat::TableViewCellEditingStyle::Delete);
  // An empty title from the source is passed on as it is, with no default put in its place.
  EXPECT_EQ(table->tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(*t, row), "");
  source->deletionTitle = "Unarchive";
  EXPECT_EQ(table->tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(*t, row), "Unarchive");
  // The index path reaches the source as a plain row number, 1 here, and the source does the
  // deletion; the table's rows wait for an update.
  table->tableView_commitEditingStyle_forRowAtIndexPath(*t, plat::TableViewCellEditingStyle::Delete, row);
  EXPECT_EQ(source->deleted, (std::vector<int32_t>{1}));
  table->tableView_didSelectRowAtIndexPath(*t, row);
  EXPECT_EQ(source->selected, (std::vector<int32_t>{1}));
}

// The queries the edges ask, by what is loaded.
TEST_F(GroupTableTest, TheEdgesAskForTheNextPages) {
  using Ask = ScriptedSource::Ask;
  // The side being scrolled to decides. If it is loaded, the edge is marked as found and nothing
  // is asked. If not, the query starts from a row inside the loaded ones, 7 or 4 of 12, not from
  // the edge row. With no rows there is none to start from, so a whole end is asked for.
  struct Case {
    const char* name;
    int32_t rows;
    bool newest, oldest, top;
    std::vector<Ask> asks;
    bool foundEdge;
  };
  const Case cases[] = {
      {"top, newest loaded", 12, true, false, true, {}, true},
      {"top, newer to load", 12, false, false, true, {{"from", 7, KRFQueryTypeNewerLocal}}, false},
      {"top, nothing loaded", 0, false, false, true, {{"oldest", -1, 0}}, false},
      {"bottom, oldest loaded", 12, false, true, false, {}, true},
      {"bottom, older to load", 12, false, false, false, {{"from", 4, KRFQueryTypeOlder}}, false},
      {"bottom, nothing loaded", 0, false, false, false, {{"newest", -1, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the table first, as loadRows only inserts.
    source->rows = 0;
    tableView()->reloadData();
    loadRows(c.rows, c.newest, c.oldest);
    // Cleared after loading, because that update can mark edges as found and leave queries in the
    // list; only the scroll below is to be judged.
    table->setHasFoundTopOnScroll(false);
    table->setHasFoundBottomOnScroll(false);
    source->asks.clear();
    if (c.top)
      table->didScrollTableToTop();
    else
      table->didScrollTableToBottom();
    EXPECT_EQ(source->asks, c.asks);
    EXPECT_EQ(c.top ? table->hasFoundTopOnScroll() : table->hasFoundBottomOnScroll(), c.foundEdge);
  }
  // Nothing is asked while a query runs.
  source->asks.clear();
  // The last case left no rows and neither end loaded, so both edges would ask if the source were
  // idle. The loading state alone holds them back.
  source->state = KRFLoadingStateLoading;
  table->didScrollTableToTop();
  table->didScrollTableToBottom();
  table->didExposeEmptyTableArea();
  EXPECT_TRUE(source->asks.empty());
}

TEST_F(GroupTableTest, PullingToRefreshAsksTheServerAndShowsTheSpinnerWhileItLoads) {
  loadRows(3);
  auto t = tableView();
  EXPECT_EQ(t->topActivityIndicatorStyle(), KRFActivityIndicatorStylePullToRefresh);
  source->asks.clear();
  table->tableView_didRequestRefreshTop(*t, true);
  // The 1 is the force flag: a pull forces the refresh, while the query at creation carries 0.
  EXPECT_EQ(source->asks, (std::vector<ScriptedSource::Ask>{{"newest", -1, 1}}));
  source->state = KRFLoadingStateLoadingFromServer;
  source->direction = KRFLoadingDirectionNewer;
  // The script changes its state without telling anyone, so the indicators are brought up to date
  // by hand.
  table->updateActivityIndicators();
  EXPECT_EQ(t->topActivityIndicatorStyle(), KRFActivityIndicatorStylePullToRefreshRefreshing);
  EXPECT_EQ(t->bottomActivityIndicatorStyle(), KRFActivityIndicatorStyleNone);
  source->direction = KRFLoadingDirectionOlder;
  // loadRows had marked the newest rows as loaded. With that taken back and the load running
  // towards older rows, the top shows nothing and the spinner moves to the bottom.
  source->newest = false;
  table->updateActivityIndicators();
  EXPECT_EQ(t->topActivityIndicatorStyle(), KRFActivityIndicatorStyleNone);
  EXPECT_EQ(t->bottomActivityIndicatorStyle(), KRFActivityIndicatorStyleSpinner);
}

}  // namespace
