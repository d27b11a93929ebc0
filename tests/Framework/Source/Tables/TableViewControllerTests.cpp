// The table page base: edge hooks once per drag under a real drag, none
// while reloading or with an indicator showing; section gaps; the empty
// area below the rows; a table hosted in a cell reporting its height; and
// the cells' shared helpers.
#include <gtest/gtest.h>

#include "Framework/Source/Tables/KRFTableCellView.h"
#include "Framework/Source/Tables/KRFTableViewController.h"
#include "Framework/Source/Tables/KRFTableViewControllerTableCellView.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"

namespace {

using plat::Point;
using plat::RectMake;

// The page is its own data source here: a test sets the counts below, reloads, and reads back how
// often each hook ran. The hooks do nothing but count, so a call made twice shows as 2.
class CountingTable : public KRFTableViewController {
 public:
  static std::shared_ptr<CountingTable> make(plat::TableViewStyle style = plat::TableViewStyle::Plain) {
    // The constructor is private, which std::make_shared could not call, so the object is built
    // with new and wrapped here.
    return std::shared_ptr<CountingTable>(new CountingTable(style));
  }
  int numberOfSectionsInTableView(plat::TableView&) override { return sections; }
  int tableView_numberOfRowsInSection(plat::TableView&, int) override { return rows; }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath) override {
    return plat::TableViewCell::cellWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, "row");
  }
  // Headers take no height, so a section's position comes from its rows and footers alone. The
  // section gap test relies on that sum.
  float tableView_heightForHeaderInSection(plat::TableView&, int) override { return 0; }
  void didScrollTableToTop() override { ++tops; }
  void didScrollTableToBottom() override { ++bottoms; }
  void didExposeEmptyTableArea() override { ++exposed; }
  int sections = 1, rows = 0;
  int tops = 0, bottoms = 0, exposed = 0;

 private:
  explicit CountingTable(plat::TableViewStyle style) : KRFTableViewController(style) {}
};

// The table is 440 points tall with 44-point rows, so ten rows fill it exactly. Four rows leave
// 264 points empty; forty make 1760 points of content, 1320 more than fit.
class TableViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = plat::Window::windowWithFrame(RectMake(0, 0, 320, 480));
    page->tableView()->setRowHeight(44);
    page->tableView()->setFrame(RectMake(0, 0, 320, 440));
    window->addSubview(page->view());
  }
  // Work still queued runs now, while the page and the window exist, and does not spill into the
  // next test.
  void TearDown() override { plat::MainLoop::drainMainQueue(); }
  // The count has to be set before the reload that asks for it. The layout is forced at once so
  // that a test can look at the result without turning the main loop.
  void load(int rows) {
    page->rows = rows;
    page->tableView()->reloadData();
    page->tableView()->layoutIfNeeded();
  }
  // Three seconds of virtual time let a released scroll slow down and spring back, then queued
  // work runs. Edge counts are read after this, so late reports are counted too.
  void settle() {
    input.advance(3);
    plat::MainLoop::drainMainQueue();
  }
  // Declared first, so the virtual clock is in place before the page is built and outlives the
  // members below it.
  plat::ScopedVirtualClock clock;
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<CountingTable> page = CountingTable::make();
  // The window does not exist until SetUp, so a test that drags assigns a script for the real
  // window first.
  plat::InputScript input{nullptr};
};

TEST_F(TableViewControllerTest, EachEdgeIsReportedOncePerDragEvenWhenItBouncesThere) {
  input = plat::InputScript(window);
  load(40);
  auto table = page->tableView();
  EXPECT_EQ(page->view(), table) << "the table is the page's view";

  // One drag that pulls down past the top, lets the rows spring back a
  // little and pulls again: the top is reached twice, told once.
  window->touchBegan(3, Point{160, 100});
  float y = 100;
  // Each ten steps go 56 points down and 24 back up, so the finger turns at 156, 132, 188, 164 and
  // 220 and is let go at 196.
  for (int step = 0; step < 30; ++step) {
    input.advance(0.02);
    y += (step % 10 < 7) ? 8 : -8;
    window->touchMoved(3, Point{160, y});
  }
  input.advance(0.02);
  window->touchEnded(3, Point{160, y});
  settle();
  EXPECT_EQ(page->tops, 1);
  EXPECT_EQ(page->bottoms, 0);

  // Flicked all the way down, the bottom is told once; a new drag rearms.
  for (int drag = 0; drag < 2; ++drag) {
    // The jump to the bottom is made without a finger and must not count. With one report for each
    // of the two drags the total is exactly 2.
    table->setContentOffset(table->scrolledToBottomContentOffset());
    input.drag(Point{160, 400}, Point{160, 100}, 10, 0.3);
    settle();
  }
  EXPECT_EQ(page->bottoms, 2);
  EXPECT_EQ(page->tops, 1);
}

TEST_F(TableViewControllerTest, NoEdgeIsToldWhileFoundAnIndicatorShowsOrTheTableReloads) {
  input = plat::InputScript(window);
  load(40);
  auto table = page->tableView();

  struct Case {
    const char* name;
    bool spinner;    // a top spinner shows: the page is loading already
    bool foundTop;   // the page learnt during the drag that nothing lies above
  };
  const Case cases[] = {{"a spinner on top", true, false}, {"found the top during the drag", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page->tops = 0;
    // The style is set before the offset: adding or removing a spinner changes the content above
    // the rows and shifts the offset, so the top is looked up afterwards.
    table->setTopActivityIndicatorStyle(c.spinner ? KRFActivityIndicatorStyleSpinner : KRFActivityIndicatorStyleNone);
    table->setContentOffset(table->scrolledToTopContentOffset());
    float y = 100;
    window->touchBegan(9, Point{160, y});
    for (int step = 0; step < 10; ++step) {
      input.advance(0.02);
      y += 10;
      window->touchMoved(9, Point{160, y});
      // Set after the first ten points of a hundred, so the finger is already down and the other
      // nine moves happen with the flag on.
      if (step == 0 && c.foundTop) page->setHasFoundTopOnScroll(true);
    }
    input.advance(0.02);
    window->touchEnded(9, Point{160, y});
    settle();
    EXPECT_EQ(page->tops, 0);
  }
  table->setTopActivityIndicatorStyle(KRFActivityIndicatorStyleNone);

  // A scroll the table makes while reloading is nobody's drag.
  page->tops = 0;
  table->setContentOffset(table->scrolledToTopContentOffset());
  window->touchBegan(4, Point{160, 100});
  input.advance(0.02);
  window->touchMoved(4, Point{160, 104});
  table->reloadData();
  page->scrollViewDidScroll(*table);
  plat::MainLoop::drainMainQueue();
  window->touchEnded(4, Point{160, 104});
  EXPECT_EQ(page->tops, 0);
}

TEST_F(TableViewControllerTest, SectionGapsAreBlankFootersOfTheSeparatorHeight) {
  page->sections = 3;
  load(2);
  auto table = page->tableView();
  for (float gap : {0.0f, 8.0f}) {
    SCOPED_TRACE(gap);
    page->setSectionSeparatorHeight(gap);
    EXPECT_EQ(page->tableView_heightForFooterInSection(*table, 1), gap);
    auto footer = page->tableView_viewForFooterInSection(*table, 1);
    EXPECT_EQ(footer != nullptr, gap > 0);
    if (footer) {
      EXPECT_EQ(footer->frame().size.height, gap);
    }
    // The new gap reaches the table's layout through a reload, which makes it ask for the footer
    // heights again.
    table->reloadData();
    table->layoutIfNeeded();
    // Three sections of two 44-point rows, a gap under each.
    EXPECT_EQ(table->rectForSection(2).origin.y, 2 * (88 + gap));
  }
}

TEST_F(TableViewControllerTest, AnEmptyAreaOpeningBelowTheRowsAsksForMore) {
  load(4);
  auto table = page->tableView();
  ASSERT_TRUE(table->hasEmptyTableArea());
  struct Case {
    const char* name;
    std::function<void()> change;
    int told;
  };
  // The cases run in order and each starts from what the last one left. The empty height goes from
  // 264 to 284, 124, 212 and 168 points, and the hook is expected just where it grows.
  const Case cases[] = {
      {"the table grew", [&] { table->setFrame(RectMake(0, 0, 320, 460)); }, 1},
      {"the table shrank", [&] { table->setFrame(RectMake(0, 0, 320, 300)); }, 0},
      {"fewer rows", [&] { load(2); }, 1},
      {"more rows", [&] { load(3); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page->exposed = 0;
    c.change();
    EXPECT_EQ(page->exposed, c.told);
  }
  // A full table has no empty area to show.
  load(40);
  // Reset after the load, so that only the resize is measured. Forty rows still reach far below
  // 470 points.
  page->exposed = 0;
  table->setFrame(RectMake(0, 0, 320, 470));
  EXPECT_EQ(page->exposed, 0);
}

TEST_F(TableViewControllerTest, AMemoryWarningWhileHiddenDropsTheTable) {
  load(3);
  // This reference keeps the dropped table alive, so that it can still be resized below.
  auto first = page->tableView();
  page->didReceiveMemoryWarning();
  EXPECT_FALSE(page->isViewLoaded());
  page->exposed = 0;
  // Three rows in a growing table would open more empty area, which a table still tied to the page
  // would report.
  first->setFrame(RectMake(0, 0, 320, 470));
  EXPECT_EQ(page->exposed, 0) << "the dropped table is no longer heard";
  // Asking for the table again builds a new one, with the page as its data source once more.
  auto second = page->tableView();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->dataSource().get(), static_cast<plat::TableViewDataSource*>(page.get()));
}

// Keeps the heights in the order they were told, so a test can check both the latest one and how
// often a value came.
class HeightListener : public KRFTableViewTableCellViewDelegate {
 public:
  void tableViewTableCellView_didUpdateCellViewHeight(KRFTableViewControllerTableCellView&, float height) override {
    heights.push_back(height);
  }
  std::vector<float> heights;
};

TEST(TableViewControllerTableCellView, IsAsTallAsTheHostedTableAndTellsItsChanges) {
  plat::ScopedVirtualClock clock;
  auto hosted = CountingTable::make();
  hosted->rows = 3;
  hosted->tableView()->setRowHeight(50);
  auto cell = KRFTableViewControllerTableCellView::initWithTableViewController(hosted);
  auto listener = std::make_shared<HeightListener>();
  cell->setDelegate(listener);
  EXPECT_EQ(cell->tableViewController(), hosted);
  EXPECT_EQ(cell->selectionStyle(), plat::TableViewCellSelectionStyle::None);
  EXPECT_FALSE(hosted->tableView()->isScrollEnabled());
  EXPECT_EQ(hosted->tableView()->superview(), cell->contentView());

  // Measuring has a side effect: the hosted table takes the offered width of 300, since its rows
  // are measured at that width. Three rows of 50 give 150.
  EXPECT_EQ(cell->sizeThatFits(plat::Size{300, 0}).height, 150);
  EXPECT_EQ(hosted->tableView()->bounds().size.width, 300);
  hosted->rows = 5;
  hosted->tableView()->reloadData();
  hosted->tableView()->reloadData();  // the same height again: not told
  ASSERT_FALSE(listener->heights.empty()) << "the new height was not told";
  EXPECT_EQ(listener->heights.back(), 250);
  // Counts the 250s and not the whole list, because other heights may have been told before, such
  // as while the cell was being measured.
  EXPECT_EQ(std::count(listener->heights.begin(), listener->heights.end(), 250.0f), 1);

  cell->setFrame(RectMake(0, 0, 300, 250));
  cell->layoutIfNeeded();
  EXPECT_EQ(hosted->tableView()->frame(), cell->contentView()->bounds());

  // Two hosted controllers of one class share a reuse identifier.
  auto other = KRFTableViewControllerTableCellView::initWithTableViewController(CountingTable::make());
  EXPECT_EQ(other->reuseIdentifier(), cell->reuseIdentifier());
  // Two empty identifiers would also be equal, so the match above proves something only together
  // with this.
  EXPECT_FALSE(cell->reuseIdentifier().empty());
}

TEST(TableCellHelpers, AccessoriesAndTheDefaultHeight) {
  plat::ScopedVirtualClock clock;
  auto cell = plat::TableViewCell::cellWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, "c");
  // A setter and getter pair that share the cell's single accessory type, which is why switching
  // one off must leave None.
  struct Case {
    std::function<void(bool)> set;
    std::function<bool()> get;
    plat::TableViewCellAccessoryType type;
  };
  const Case cases[] = {
      {[&](bool on) { KRFTableCellSetIsChecked(*cell, on); }, [&] { return KRFTableCellIsChecked(*cell); },
       plat::TableViewCellAccessoryType::Checkmark},
      {[&](bool on) { KRFTableCellSetHasDisclosureIndicator(*cell, on); },
       [&] { return KRFTableCellHasDisclosureIndicator(*cell); }, plat::TableViewCellAccessoryType::DisclosureIndicator},
  };
  for (const auto& c : cases) {
    c.set(true);
    EXPECT_EQ(cell->accessoryType(), c.type);
    EXPECT_TRUE(c.get());
    c.set(false);
    EXPECT_EQ(cell->accessoryType(), plat::TableViewCellAccessoryType::None);
    EXPECT_FALSE(c.get());
  }
  // A third kind of accessory: the getters must compare with their own type, not merely find that
  // some accessory is set.
  cell->setAccessoryType(plat::TableViewCellAccessoryType::DetailButton);
  EXPECT_FALSE(KRFTableCellIsChecked(*cell));
  EXPECT_FALSE(KRFTableCellHasDisclosureIndicator(*cell));

  const float height = KRFTableCellView::defaultHeight();
  EXPECT_EQ(KRFTableCellView::defaultHeight(), height);
  EXPECT_EQ(height, 44);
  // Two calls above and still one sample: the height is measured once and then remembered.
  EXPECT_EQ(KRFTableCellView::defaultHeightSamplesForTesting(), 1);
}

}  // namespace
