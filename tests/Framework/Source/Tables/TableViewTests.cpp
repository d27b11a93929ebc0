// The framework's table: indicator views and the insets that hide them,
// the bottom-up orientation, reloads during batch updates, auto scroll on a
// frame change, and pull to refresh under a real drag.
#include <gtest/gtest.h>

#include "Framework/Source/Tables/KRFPullToRefreshTableView.h"
#include "Framework/Source/Tables/KRFTableView.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Framework/Source/Controls/KRFActivityIndicator.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/ScrollWheel.h"
#include "Platform/UI/Window.h"

namespace {

using plat::Point;
using plat::RectMake;

class Rows : public plat::TableViewDataSource {
 public:
  int tableView_numberOfRowsInSection(plat::TableView&, int) override {
    ++countQueries;
    return rows;
  }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath) override {
    return plat::TableViewCell::cellWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, "row");
  }
  int rows = 0;
  int countQueries = 0;
};

// Rows in two sections with titled headers (sticky in a plain table).
class Sections : public plat::TableViewDataSource {
 public:
  int numberOfSectionsInTableView(plat::TableView&) override { return 2; }
  int tableView_numberOfRowsInSection(plat::TableView&, int) override { return 15; }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath) override {
    return plat::TableViewCell::cellWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, "row");
  }
  std::string tableView_titleForHeaderInSection(plat::TableView&, int section) override {
    return "Section " + std::to_string(section);
  }
};

class Refreshes : public KRFTableViewDelegate {
 public:
  bool answersDidRequestRefresh() const override { return answers; }
  void tableView_didRequestRefreshTop(KRFTableView&, bool top) override { requests.push_back(top); }
  void tableView_didCancelRefreshTop(KRFTableView&, bool top) override { cancels.push_back(top); }
  bool answers = true;
  std::vector<bool> requests, cancels;
};

class TableViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = plat::Window::windowWithFrame(RectMake(0, 0, 320, 480));
    table = KRFTableView::tableViewWithFrame_style(RectMake(0, 0, 320, 400), plat::TableViewStyle::Plain);
    table->setRowHeight(44);
    table->setDataSource(rows);
    table->setDelegate(refreshes);
    window->addSubview(table);
  }
  void TearDown() override { plat::MainLoop::drainMainQueue(); }
  void load(int count) {
    rows->rows = count;
    table->reloadData();
    table->layoutIfNeeded();
  }
  plat::ScopedVirtualClock clock;
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<KRFTableView> table;
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  std::shared_ptr<Refreshes> refreshes = std::make_shared<Refreshes>();
};

TEST_F(TableViewTest, AnIdlePullHeaderHidesBehindANegativeInsetAndShowsWhileRefreshing) {
  load(20);
  table->setTopActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefresh);
  auto header = table->tableHeaderView();
  ASSERT_TRUE(std::dynamic_pointer_cast<KRFPullToRefreshTableView>(header));
  EXPECT_EQ(table->contentInset().top, -KRFPullToRefreshTableView::kSize);
  EXPECT_EQ(table->scrolledToTopContentOffset().y, KRFPullToRefreshTableView::kSize);
  EXPECT_EQ(table->topActivityIndicatorStyle(), KRFActivityIndicatorStylePullToRefresh);

  table->setTopActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefreshRefreshing);
  EXPECT_EQ(table->tableHeaderView(), header) << "the same view changes state";
  EXPECT_EQ(table->contentInset().top, 0);
  EXPECT_EQ(table->scrolledToTopContentOffset().y, 0);
  EXPECT_EQ(table->topActivityIndicatorStyle(), KRFActivityIndicatorStylePullToRefreshRefreshing);

  // The bottom one mirrors it.
  table->setBottomActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefresh);
  EXPECT_EQ(table->contentInset().bottom, -KRFPullToRefreshTableView::kSize);
  table->layoutIfNeeded();
  EXPECT_EQ(table->totalRowHeight(), 20 * 44);
}

// The spinner of a refreshing pull header stands in the header's middle,
// whether the refresh starts with the header or on an idle one, over rows
// or an empty table that is still loading (where a spinner left at the
// header's corner reads as a stray dot under the bar).
TEST_F(TableViewTest, ARefreshingPullHeadersSpinnerStandsInTheHeadersMiddle) {
  struct Case {
    const char* name;
    int rows;
    bool idleFirst;
    bool widthLater;  // the table gets its width after the header
  };
  for (const Case& c : {Case{"empty, refreshing at once", 0, false, false}, Case{"empty, idle then refreshing", 0, true, false},
                        Case{"rows, idle then refreshing", 20, true, false},
                        Case{"empty, refreshing before the table has its width", 0, false, true},
                        Case{"empty, idle before the table has its width", 0, true, true}}) {
    SCOPED_TRACE(c.name);
    table->setTopActivityIndicatorStyle(KRFActivityIndicatorStyleNone);
    if (c.widthLater) table->setFrame(RectMake(0, 0, 0, 0));
    load(c.rows);
    plat::InputScript input(window);
    if (c.idleFirst) {
      table->setTopActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefresh);
      input.advance(0.5);
    }
    table->setTopActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefreshRefreshing);
    if (c.widthLater) table->setFrame(RectMake(0, 0, 320, 400));
    auto pull = std::dynamic_pointer_cast<KRFPullToRefreshTableView>(table->tableHeaderView());
    ASSERT_TRUE(pull);
    std::shared_ptr<plat::View> spinner;
    // Seen before the table's next layout (a window can draw a loading
    // list before then), at once after it and once the state's animation
    // is over.
    for (double wait : {-1.0, 0.0, 0.5}) {
      const bool beforeLayout = wait < 0;
      if (beforeLayout && c.widthLater) continue;  // no width to be in the middle of yet
      if (!beforeLayout) {
        input.advance(wait);
        table->layoutIfNeeded();
      }
      spinner.reset();
      for (const auto& view : pull->subviews())
        if (std::dynamic_pointer_cast<KRFActivityIndicator>(view)) spinner = view;
      ASSERT_TRUE(spinner);
      const plat::Rect frame = spinner->frame();
      EXPECT_FLOAT_EQ(frame.origin.x + frame.size.width / 2, table->bounds().size.width / 2) << "after " << wait << " s";
      EXPECT_FLOAT_EQ(frame.origin.y + frame.size.height / 2, KRFPullToRefreshTableView::kSize / 2) << "after " << wait << " s";
    }
  }
}

TEST_F(TableViewTest, ASpinnerOnTopMovesTheOffsetSoTheRowsStayPut) {
  load(20);
  table->setContentOffset(Point{0, 200});
  table->setTopActivityIndicatorStyle(KRFActivityIndicatorStyleSpinner);
  auto spinner = std::dynamic_pointer_cast<KRFActivityIndicator>(table->tableHeaderView());
  ASSERT_TRUE(spinner);
  const float height = KRFTableView::kSpinnerIndicatorSize + 2 * KRFTableView::kSpinnerVerticalInset;
  EXPECT_EQ(spinner->frame().size.height, height);
  EXPECT_EQ(table->contentOffset().y, 200 + height);
  EXPECT_EQ(table->contentInset().top, 0) << "a spinner is shown";
  table->setTopActivityIndicatorStyle(KRFActivityIndicatorStyleNone);
  EXPECT_FALSE(table->tableHeaderView());
  EXPECT_EQ(table->contentOffset().y, 200);
}

TEST_F(TableViewTest, AShortChatSitsAgainstTheBottomEdge) {
  table->setIsBottomUpOrientation(true);
  load(3);
  EXPECT_EQ(table->contentInset().top, 400 - 3 * 44);
  EXPECT_EQ(table->scrolledToTopContentOffset().y, -(400 - 3 * 44));
  EXPECT_LT(table->scrolledToTopContentOffset().y, 0);
  EXPECT_TRUE(table->hasEmptyTableArea());
  // Top-down, the same rows start at the top.
  table->setIsBottomUpOrientation(false);
  EXPECT_EQ(table->contentInset().top, 0);
  EXPECT_EQ(table->scrolledToTopContentOffset().y, 0);
  EXPECT_EQ(table->scrolledToBottomContentOffset().y, 0);
}

TEST_F(TableViewTest, AReloadDuringABatchUpdateIsIgnored) {
  load(5);
  table->beginUpdates();
  EXPECT_TRUE(table->isReloadingData());
  const int queries = rows->countQueries;
  table->reloadData();
  EXPECT_EQ(rows->countQueries, queries) << "the data source is not asked again";
  table->endUpdates();
  EXPECT_FALSE(table->isReloadingData());
  rows->rows = 6;
  table->reloadData();
  EXPECT_EQ(table->numberOfRows(), 6);
}

TEST_F(TableViewTest, GrowingAKeepBottomTableKeepsTheLastVisibleRowsDistance) {
  load(30);
  table->setAutoScroll(KRFAutoScrollKeepBottom);
  table->setContentOffset(Point{0, 300});
  table->layoutIfNeeded();
  const auto path = table->bottomVisibleIndexPath();
  ASSERT_TRUE(path);
  const float before = table->bounds().maxY() - table->rectForRowAtIndexPath(*path).maxY();
  table->setFrame(RectMake(0, 0, 320, 300));
  EXPECT_NEAR(table->bounds().maxY() - table->rectForRowAtIndexPath(*path).maxY(), before, 0.01)
      << "offset " << table->contentOffset().y << " bounds " << table->bounds().maxY() << " row " << path->row;
  // Clamped to the scrollable range near the end.
  table->setContentOffset(table->scrolledToBottomContentOffset());
  table->layoutIfNeeded();
  table->setFrame(RectMake(0, 0, 320, 100));
  EXPECT_LE(table->contentOffset().y, table->scrolledToBottomContentOffset().y);
}

// Rows whose height follows the table's width, as wrapped text and fitted
// photos do: each row is 12800 square points (40 tall at 320 wide).
class WidthRows : public KRFTableViewDelegate {
 public:
  float tableView_heightForRowAtIndexPath(plat::TableView& table, plat::IndexPath) override {
    const float width = table.bounds().size.width;
    return width > 0 ? 12800 / width : 64;
  }
};

// A chat table gets its width after its rows (a page laid out at no size
// first, a rotation): the row the user looks at, measured again at the new
// width, keeps its distance to the bottom edge; at the bottom, the newest
// row stays fully in sight.
TEST_F(TableViewTest, AWidthChangeKeepsTheBottomRowInPlaceAfterTheRowsAreMeasuredAgain) {
  struct Case {
    const char* name;
    plat::Rect from, to;
    bool atBottom;
  };
  const Case cases[] = {
      {"no width to 320, at the bottom", RectMake(0, 0, 0, 400), RectMake(0, 0, 320, 400), true},
      {"160 to 320, at the bottom", RectMake(0, 0, 160, 400), RectMake(0, 0, 320, 400), true},
      {"320 to 160, at the bottom", RectMake(0, 0, 320, 400), RectMake(0, 0, 160, 400), true},
      {"320 to 160 and shorter, at the bottom", RectMake(0, 0, 320, 400), RectMake(0, 0, 160, 300), true},
      {"160 to 320, reading older rows", RectMake(0, 0, 160, 400), RectMake(0, 0, 320, 400), false},
  };
  auto widthRows = std::make_shared<WidthRows>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    table = KRFTableView::tableViewWithFrame_style(c.from, plat::TableViewStyle::Plain);
    table->setIsBottomUpOrientation(true);
    table->setAutoScroll(KRFAutoScrollKeepBottom);
    table->setDataSource(rows);
    table->setDelegate(widthRows);
    window->addSubview(table);
    load(30);
    table->setContentOffset(table->scrolledToBottomContentOffset());
    if (!c.atBottom) table->setContentOffset(Point{0, table->contentOffset().y - 250});
    table->layoutIfNeeded();
    const auto path = table->bottomVisibleIndexPath();
    ASSERT_TRUE(path);
    const float before = table->bounds().maxY() - table->rectForRowAtIndexPath(*path).maxY();
    table->setFrame(c.to);
    table->layoutIfNeeded();
    const float height = 12800 / c.to.size.width;
    EXPECT_FLOAT_EQ(table->rectForRowAtIndexPath(*path).size.height, height) << "measured at the new width";
    EXPECT_NEAR(table->bounds().maxY() - table->rectForRowAtIndexPath(*path).maxY(), before, 0.01)
        << "row " << path->row << " offset " << table->contentOffset().y;
    if (c.atBottom) {
      EXPECT_EQ(table->contentOffset().y, table->scrolledToBottomContentOffset().y);
      const plat::Rect newest = table->rectForRowAtIndexPath(plat::IndexPath{0, 29});
      EXPECT_LE(newest.maxY(), table->bounds().maxY() + 0.01f) << "the newest row ends on screen";
      EXPECT_GE(newest.minY(), table->bounds().minY()) << "the newest row starts on screen";
    }
    table->removeFromSuperview();
  }
}

// The conversation lists keep their top row instead: across a new width
// the row at the top edge, measured again, keeps its distance to that edge.
TEST_F(TableViewTest, AWidthChangeKeepsTheTopRowInPlaceAfterTheRowsAreMeasuredAgain) {
  auto widthRows = std::make_shared<WidthRows>();
  for (const auto& [from, to] : {std::pair{160.0f, 320.0f}, std::pair{320.0f, 160.0f}}) {
    SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
    table = KRFTableView::tableViewWithFrame_style(RectMake(0, 0, from, 400), plat::TableViewStyle::Plain);
    table->setAutoScroll(KRFAutoScrollKeepTop);
    table->setDataSource(rows);
    table->setDelegate(widthRows);
    window->addSubview(table);
    load(30);
    // Row 10's top 7 points below the top edge.
    table->setContentOffset(Point{0, table->rectForRowAtIndexPath(plat::IndexPath{0, 10}).minY() - 7});
    table->layoutIfNeeded();
    const auto path = table->topVisibleIndexPath();
    ASSERT_TRUE(path);
    const float before = table->rectForRowAtIndexPath(*path).minY() - table->bounds().minY();
    table->setFrame(RectMake(0, 0, to, 400));
    table->layoutIfNeeded();
    EXPECT_FLOAT_EQ(table->rectForRowAtIndexPath(*path).size.height, 12800 / to);
    EXPECT_NEAR(table->rectForRowAtIndexPath(*path).minY() - table->bounds().minY(), before, 0.01) << "row " << path->row;
    table->removeFromSuperview();
  }
}

TEST_F(TableViewTest, PullingFarEnoughRequestsARefreshAndAShortPullCancels) {
  load(20);
  table->setTopActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefresh);
  table->setContentOffset(table->scrolledToTopContentOffset());
  plat::InputScript input(window);
  // Bounced content follows half the finger: 300 points of finger pull the
  // rows 150 down, past the header's 60.
  input.drag(Point{160, 50}, Point{160, 350}, 20, 0.6);
  ASSERT_EQ(refreshes->requests, std::vector<bool>{true});
  EXPECT_EQ(table->topActivityIndicatorStyle(), KRFActivityIndicatorStylePullToRefreshRefreshing);
  EXPECT_TRUE(refreshes->cancels.empty());

  table->setTopActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefresh);
  input.advance(1);
  table->setContentOffset(table->scrolledToTopContentOffset());
  input.drag(Point{160, 50}, Point{160, 90}, 10, 0.3);
  EXPECT_EQ(refreshes->requests.size(), 1u);
  EXPECT_EQ(refreshes->cancels, std::vector<bool>{true});

  // A delegate that takes no requests gets its view back to idle at once.
  refreshes->answers = false;
  input.advance(1);
  table->setContentOffset(table->scrolledToTopContentOffset());
  input.drag(Point{160, 50}, Point{160, 350}, 20, 0.6);
  auto pull = std::dynamic_pointer_cast<KRFPullToRefreshTableView>(table->tableHeaderView());
  ASSERT_TRUE(pull);
  EXPECT_FALSE(pull->isRefreshing());
}

// Let go with speed or slowly, a pull far enough comes back to the top with
// the refreshing header in sight: the refresh that the release starts shows
// the header, which moves the edge the rows come back to.
TEST_F(TableViewTest, APullLetGoFastOrSlowComesToRestWithTheRefreshingHeaderInSight) {
  struct Case {
    const char* name;
    double seconds;  // the drag's time for 300 points: speed at the release
  };
  for (const Case c : {Case{"a flick", 0.3}, Case{"a finger's pace", 1.2}, Case{"crawling", 20}}) {
    SCOPED_TRACE(c.name);
    load(20);
    table->setTopActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefresh);
    table->setContentOffset(table->scrolledToTopContentOffset());
    refreshes->requests.clear();
    plat::InputScript input(window);
    input.drag(Point{160, 50}, Point{160, 350}, 20, c.seconds);
    input.advance(2);
    ASSERT_EQ(refreshes->requests, std::vector<bool>{true});
    ASSERT_EQ(table->topActivityIndicatorStyle(), KRFActivityIndicatorStylePullToRefreshRefreshing);
    EXPECT_FALSE(table->isDecelerating());
    EXPECT_EQ(table->scrolledToTopContentOffset().y, 0) << "the refreshing header counts as a row";
    EXPECT_EQ(table->contentOffset().y, 0) << "at rest with the header in sight";
    table->setTopActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefresh);
    input.advance(1);
  }
}

// A drag that ends while the refresh runs asks nothing new and tells the
// delegate the pull is over, so that it never waits for a drag's end.
TEST_F(TableViewTest, ADragThatEndsWhileTheTableRefreshesSendsACancel) {
  load(20);
  table->setTopActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefresh);
  table->setContentOffset(table->scrolledToTopContentOffset());
  plat::InputScript input(window);
  input.drag(Point{160, 50}, Point{160, 350}, 20, 0.6);
  ASSERT_EQ(refreshes->requests, std::vector<bool>{true});
  ASSERT_EQ(table->topActivityIndicatorStyle(), KRFActivityIndicatorStylePullToRefreshRefreshing);
  input.advance(1);
  input.drag(Point{160, 300}, Point{160, 100}, 10, 0.3);
  EXPECT_EQ(refreshes->requests, std::vector<bool>{true});
  EXPECT_EQ(refreshes->cancels, std::vector<bool>{true});
  EXPECT_EQ(table->topActivityIndicatorStyle(), KRFActivityIndicatorStylePullToRefreshRefreshing) << "still refreshing";
}

// The footer's pull works upwards from the bottom: far enough asks for the
// bottom's refresh, a short pull cancels it, each named as the bottom's.
TEST_F(TableViewTest, PullingUpPastTheFooterRequestsTheBottomsRefreshAndAShortPullCancels) {
  load(20);
  table->setBottomActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefresh);
  auto pull = std::dynamic_pointer_cast<KRFPullToRefreshTableView>(table->tableFooterView());
  ASSERT_TRUE(pull);
  EXPECT_FALSE(pull->isPullDownToRefresh());
  table->setContentOffset(table->scrolledToBottomContentOffset());
  plat::InputScript input(window);
  input.drag(Point{160, 350}, Point{160, 50}, 20, 0.6);
  ASSERT_EQ(refreshes->requests, std::vector<bool>{false});
  EXPECT_EQ(table->bottomActivityIndicatorStyle(), KRFActivityIndicatorStylePullToRefreshRefreshing);
  EXPECT_TRUE(refreshes->cancels.empty());

  table->setBottomActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefresh);
  input.advance(1);
  table->setContentOffset(table->scrolledToBottomContentOffset());
  input.drag(Point{160, 350}, Point{160, 310}, 10, 0.3);
  EXPECT_EQ(refreshes->requests, std::vector<bool>{false});
  EXPECT_EQ(refreshes->cancels, std::vector<bool>{false});
  input.advance(1);
  EXPECT_EQ(table->contentOffset().y, table->scrolledToBottomContentOffset().y) << "the rows come back";
}

// An animated offset moves over its duration and completes once at its
// end; an unanimated one and one already in place complete at once.
TEST_F(TableViewTest, AnAnimatedOffsetArrivesOverTimeAndCompletesOnceAtTheEnd) {
  load(40);
  plat::InputScript input(window);
  int completions = 0;
  const float bottom = table->scrolledToBottomContentOffset().y;
  ASSERT_GT(bottom, 0);
  table->scrollToBottomAnimated_completion(true, [&] { ++completions; });
  EXPECT_EQ(completions, 0);
  input.advance(0.15);
  EXPECT_EQ(completions, 0) << "midway";
  input.advance(0.5);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(table->contentOffset().y, bottom);
  table->scrollToBottomAnimated_completion(true, [&] { ++completions; });
  EXPECT_EQ(completions, 2) << "already there";
  table->scrollToTopAnimated_completion(false, [&] { ++completions; });
  EXPECT_EQ(completions, 3);
  EXPECT_EQ(table->contentOffset().y, table->scrolledToTopContentOffset().y);
  input.advance(1);
  EXPECT_EQ(completions, 3);
}

// The mouse wheel pulls the same way: turned towards the user at the top,
// past the header (three notches pull the rows 60 down), then left to
// rest, it asks for a refresh; a single notch falls short and cancels.
TEST_F(TableViewTest, TheWheelPullsToRefreshAtTheTop) {
  load(20);
  table->setTopActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefresh);
  table->setContentOffset(table->scrolledToTopContentOffset());
  plat::InputScript input(window);
  for (int notch = 0; notch < 3; ++notch) {
    ASSERT_TRUE(plat::scrollWheelInWindow_atLocation_delta(*window, Point{160, 200}, 0, -plat::kScrollWheelStepPoints));
    input.advance(0.05);
  }
  EXPECT_TRUE(refreshes->requests.empty()) << "not while the wheel still turns";
  input.advance(1);
  ASSERT_EQ(refreshes->requests, std::vector<bool>{true});
  EXPECT_EQ(table->topActivityIndicatorStyle(), KRFActivityIndicatorStylePullToRefreshRefreshing);

  table->setTopActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefresh);
  input.advance(1);
  table->setContentOffset(table->scrolledToTopContentOffset());
  plat::scrollWheelInWindow_atLocation_delta(*window, Point{160, 200}, 0, -plat::kScrollWheelStepPoints);
  input.advance(1);
  EXPECT_EQ(refreshes->requests.size(), 1u);
  EXPECT_EQ(refreshes->cancels, std::vector<bool>{true});
  EXPECT_EQ(table->contentOffset().y, table->scrolledToTopContentOffset().y) << "the rows come back";
}

// Mid-pull: the arrow turns once the pull is far enough, and the header
// counts as in the user's hands until the refresh starts.
TEST_F(TableViewTest, ThePullArrowTurnsWhenThePullIsFarEnough) {
  load(20);
  table->setTopActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefresh);
  table->setContentOffset(table->scrolledToTopContentOffset());
  auto pull = std::dynamic_pointer_cast<KRFPullToRefreshTableView>(table->tableHeaderView());
  ASSERT_TRUE(pull);
  EXPECT_TRUE(pull->isPullDownToRefresh());
  EXPECT_NEAR(pull->arrowRotation(), 3.14159f, 1e-4) << "pointing down while idle";
  plat::InputScript input(window);
  window->touchBegan(7, Point{160, 50});
  float y = 50;
  for (int step = 0; step < 6; ++step) {
    input.advance(0.02);
    y += 10;
    window->touchMoved(7, Point{160, y});
  }
  EXPECT_TRUE(table->isTopActivityIndicatorInUserInteraction()) << "pulled, not yet far enough";
  EXPECT_EQ(pull->status(), KRFPullStatusIdle);
  for (int step = 0; step < 20; ++step) {
    input.advance(0.02);
    y += 12;
    window->touchMoved(7, Point{160, y});
  }
  EXPECT_EQ(pull->status(), KRFPullStatusPulled);
  EXPECT_NEAR(pull->arrowRotation(), 0, 1e-6) << "upright: let go to refresh";
  // Back up: the pull is no longer far enough.
  for (int step = 0; step < 20; ++step) {
    input.advance(0.02);
    y -= 12;
    window->touchMoved(7, Point{160, y});
  }
  EXPECT_EQ(pull->status(), KRFPullStatusIdle);
  input.advance(0.02);
  window->touchEnded(7, Point{160, y});
  input.advance(0.5);
  EXPECT_TRUE(refreshes->requests.empty());
  EXPECT_EQ(refreshes->cancels, std::vector<bool>{true});
}

TEST_F(TableViewTest, TheDragDirectionFollowsTheFinger) {
  load(30);
  EXPECT_EQ(table->dragDirection(), KRFDragDirectionNone);
  plat::InputScript input(window);
  input.drag(Point{160, 300}, Point{160, 100}, 10, 0.3);
  EXPECT_EQ(table->dragDirection(), KRFDragDirectionTowardBottom) << "the finger moved up";
  input.advance(2);
  input.drag(Point{160, 100}, Point{160, 250}, 10, 0.3);
  EXPECT_EQ(table->dragDirection(), KRFDragDirectionTowardTop);
}

TEST_F(TableViewTest, AScrolledAwayHeaderCollapsesAndComesBackAtTheTop) {
  auto sections = std::make_shared<Sections>();
  table->setDataSource(sections);
  table->setTableHeaderView(plat::View::viewWithFrame(RectMake(0, 0, 320, 50)));
  table->reloadData();
  table->layoutIfNeeded();
  ASSERT_GT(table->rectForHeaderInSection(0).size.height, 0);
  // 20 points past the header: it collapses and the rows stay where they were.
  table->setContentOffset(Point{0, 70});
  EXPECT_EQ(table->tableHeaderView()->frame().size.height, 0);
  EXPECT_EQ(table->contentOffset().y, 20);
  table->layoutIfNeeded();
  // Back at the top it has its height again, with the offset moved by it.
  table->setContentOffset(Point{0, 0});
  EXPECT_EQ(table->tableHeaderView()->frame().size.height, 50);
  EXPECT_EQ(table->contentOffset().y, 50);
}

}  // namespace
