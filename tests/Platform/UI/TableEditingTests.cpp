// Deleting a table row: a left swipe, a right click or the Delete key shows
// the row's delete button with the data source's title (the platform's
// "Delete" when it gives none); pressing it (or Delete again) commits; a
// tap elsewhere or a swipe back puts it away; rows the source refuses show
// nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/KeyCommands.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Window.h"

namespace plat {
namespace {

// Exercises row deletion from gesture or key to the data source's commit call. Rows supplies four
// rows, decides which may be edited and names the button, then logs each committed row; the
// fixture puts it behind a plain table in a window on a virtual clock. The tests open a row by
// input or by beginEditingRowAtIndexPath, then look for the button among the table's subviews and
// read the log. Layout has to run before the button's frame is used.
struct Rows : TableViewDataSource, TableViewDelegate {
  std::vector<std::string> rows{"a", "b", "c", "d"};
  std::string title = "Archive";
  std::vector<int> committed;
  int tableView_numberOfRowsInSection(TableView&, int) override { return static_cast<int>(rows.size()); }
  std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView&, IndexPath p) override {
    auto cell = TableViewCell::cellWithStyle_reuseIdentifier(TableViewCellStyle::Default, "row");
    cell->textLabel()->setText(rows[static_cast<size_t>(p.row)]);
    return cell;
  }
  // The last row cannot be deleted.
  bool tableView_canEditRowAtIndexPath(TableView&, IndexPath p) override {
    // With four rows, 0 to 2 pass and 3 is refused, since 3 + 1 is not below 4.
    return p.row + 1 < static_cast<int>(rows.size());
  }
  std::string tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, IndexPath) override {
    return title;
  }
  void tableView_commitEditingStyle_forRowAtIndexPath(TableView&, TableViewCellEditingStyle style, IndexPath p) override {
    // Only logs the row and leaves the list as it is, so row numbers keep their meaning after a
    // commit and one test can commit several times.
    if (style == TableViewCellEditingStyle::Delete) committed.push_back(p.row);
  }
};

class TableEditingTest : public testing::Test {
 protected:
  void SetUp() override {
    window = Window::windowWithFrame(RectMake(0, 0, 320, 480));
    table = TableView::tableViewWithFrame_style(window->bounds(), TableViewStyle::Plain);
    // At 60 points a row, a touch's row is its y divided by 60: y 90 is row 1, y 150 row 2 and y
    // 210 row 3.
    table->setRowHeight(60);
    table->setDataSource(rows);
    table->setDelegate(rows);
    window->addSubview(table);
    table->layoutIfNeeded();
  }
  void TearDown() override { pumpMainQueueUntilIdle(); }
  // Looks only at the table's direct subviews, so a button inside a cell would not be found. Null
  // means that no delete button is showing.
  std::shared_ptr<Button> deleteButton() const {
    for (const auto& v : table->subviews())
      if (auto b = std::dynamic_pointer_cast<Button>(v)) return b;
    return nullptr;
  }
  ScopedVirtualClock clock;
  std::shared_ptr<Window> window;
  std::shared_ptr<TableView> table;
  // GoogleTest builds a new fixture for each test, so the log and the title start afresh every
  // time.
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
};

TEST_F(TableEditingTest, EachWayShowsTheDeleteButtonOfItsRow) {
  struct Case {
    const char* name;
    std::function<void()> show;
    int row;
  };
  InputScript input(window);
  const Case cases[] = {
      {"a left swipe", [&] { input.drag(Point{250, 90}, Point{120, 92}, 10, 0.3); }, 1},
      {"a mouse drag to the left", [&] { input.drag(Point{200, 150}, Point{60, 150}, 20, 0.6); }, 2},
      {"a right click", [&] { KeyCommandSecondaryClick(window, Point{160, 30}); }, 0},
      {"Delete with the pointer over the row", [&] { KeyCommandDelete(window, Point{160, 100}); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Closes the row opened by the case before, so that a button left over from it cannot make
    // this case pass.
    table->endEditingRow();
    input.advance(1);
    c.show();
    table->layoutIfNeeded();
    ASSERT_EQ(table->indexPathForEditingRow(), std::optional<IndexPath>(IndexPath{0, c.row}));
    auto button = deleteButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->titleForState(kControlStateNormal), "Archive");
    const Rect row = table->rectForRowAtIndexPath(IndexPath{0, c.row});
    // The button is the table's own subview, so its frame and the row's rectangle share
    // coordinates and compare directly.
    EXPECT_EQ(button->frame().origin.y, row.origin.y);
    EXPECT_EQ(button->frame().origin.x + button->frame().size.width, row.size.width) << "at the row's right end";
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{0, c.row})->editingStyle(), TableViewCellEditingStyle::Delete);
  }
  EXPECT_TRUE(rows->committed.empty()) << "showing the button deletes nothing";
}

TEST_F(TableEditingTest, PressingCommitsAndElsewherePutsItAway) {
  InputScript input(window);
  // The button pressed.
  ASSERT_TRUE(table->beginEditingRowAtIndexPath(IndexPath{0, 2}));
  table->layoutIfNeeded();
  // Copied before the tap, because the button is gone afterwards. The table fills the window and
  // is not scrolled, so the frame's centre is also the window point to tap.
  const Rect b = deleteButton()->frame();
  input.tap(Point{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
  EXPECT_EQ(rows->committed, std::vector<int>{2});
  EXPECT_FALSE(table->indexPathForEditingRow());
  EXPECT_FALSE(deleteButton());
  EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{0, 2})->editingStyle(), TableViewCellEditingStyle::None);

  // Delete pressed twice: shown, then committed.
  input.advance(1);
  EXPECT_TRUE(KeyCommandDelete(window, Point{160, 30}));
  // The same key at the same point now commits, because row 0 is already open. The log grows from
  // {2} to {2, 0}.
  EXPECT_TRUE(KeyCommandDelete(window, Point{160, 30}));
  EXPECT_EQ(rows->committed, (std::vector<int>{2, 0}));

  // A tap on another row only puts the button away; so does a swipe back.
  input.advance(1);
  ASSERT_TRUE(table->beginEditingRowAtIndexPath(IndexPath{0, 1}));
  // y 30 lies in row 0, while row 1 is the one being edited.
  input.tap(Point{60, 30});
  EXPECT_FALSE(table->indexPathForEditingRow());
  input.advance(1);
  ASSERT_TRUE(table->beginEditingRowAtIndexPath(IndexPath{0, 1}));
  input.drag(Point{60, 90}, Point{250, 90}, 10, 0.3);
  EXPECT_FALSE(table->indexPathForEditingRow());
  // Unchanged since the key presses, so neither the tap nor the swipe back committed anything.
  EXPECT_EQ(rows->committed, (std::vector<int>{2, 0}));
}

TEST_F(TableEditingTest, RefusedRowsShowNothingAndAnEmptyTitleIsThePlatforms) {
  EXPECT_FALSE(table->beginEditingRowAtIndexPath(IndexPath{0, 3})) << "the source refuses the last row";
  // y 210 falls in row 3, so the right click meets the same refusal as the direct call.
  EXPECT_FALSE(KeyCommandSecondaryClick(window, Point{160, 210}));
  EXPECT_FALSE(table->indexPathForEditingRow());
  EXPECT_FALSE(table->beginEditingRowAtIndexPath(IndexPath{0, 9})) << "no such row";
  rows->title.clear();
  ASSERT_TRUE(table->beginEditingRowAtIndexPath(IndexPath{0, 0}));
  // The title is asked for when the row opens, so clearing it just before is enough. The button
  // can be found without a layout, which only its frame needs.
  EXPECT_EQ(deleteButton()->titleForState(kControlStateNormal), "Delete");
  // A reload forgets the button.
  table->reloadData();
  EXPECT_FALSE(table->indexPathForEditingRow());
  EXPECT_FALSE(deleteButton());
}

}  // namespace
}  // namespace plat
