#include "Platform/UI/TableView.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"

namespace plat {
namespace {

// The rows as plain strings, the model the table is checked against.
struct Model : TableViewDataSource, TableViewDelegate {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> titles;
  int made = 0;
  std::vector<IndexPath> selectedPaths;
  std::vector<std::string> scrollEvents;
  int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(rows.size()); }
  int tableView_numberOfRowsInSection(TableView&, int s) override { return static_cast<int>(rows[s].size()); }
  std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& t, IndexPath p) override {
    auto cell = t.dequeueReusableCellWithIdentifier_forIndexPath("row", p);
    cell->textLabel()->setText(rows[p.section][p.row]);
    return cell;
  }
  std::string tableView_titleForHeaderInSection(TableView&, int s) override {
    return s < static_cast<int>(titles.size()) ? titles[s] : std::string();
  }
  void tableView_didSelectRowAtIndexPath(TableView&, IndexPath p) override { selectedPaths.push_back(p); }
  void scrollViewWillBeginDragging(ScrollView&) override { scrollEvents.push_back("begin"); }
  void scrollViewDidEndDragging_willDecelerate(ScrollView&, bool d) override {
    scrollEvents.push_back(d ? "end-decelerating" : "end");
  }
  void scrollViewDidEndDecelerating(ScrollView&) override { scrollEvents.push_back("stopped"); }
};

class TableFixture : public testing::Test {
 protected:
  void SetUp() override {
    window_ = Window::windowWithFrame(RectMake(0, 0, 320, 480));
    table_ = TableView::tableViewWithFrame_style(window_->bounds(), TableViewStyle::Plain);
    window_->addSubview(table_);
    model_ = std::make_shared<Model>();
    table_->registerClass_forCellReuseIdentifier(
        [m = model_.get()](const std::string& id) {
          ++m->made;
          return TableViewCell::cellWithStyle_reuseIdentifier(TableViewCellStyle::Default, id);
        },
        "row");
  }
  void TearDown() override {
    View::setAnimationsEnabled(true);
    pumpMainQueueUntilIdle();
  }
  void fill(std::vector<int> counts) {
    model_->rows.clear();
    for (size_t s = 0; s < counts.size(); ++s) {
      model_->rows.emplace_back();
      for (int r = 0; r < counts[s]; ++r) model_->rows[s].push_back("s" + std::to_string(s) + "r" + std::to_string(r));
    }
    table_->setDataSource(model_);
    table_->setDelegate(model_);
    table_->reloadData();
  }
  // Every cell on screen shows its row of the model, where the row is.
  void expectCellsMatchTheModel() {
    ASSERT_EQ(table_->numberOfSections(), static_cast<int>(model_->rows.size()));
    for (int s = 0; s < table_->numberOfSections(); ++s)
      ASSERT_EQ(table_->numberOfRowsInSection(s), static_cast<int>(model_->rows[s].size()));
    for (const auto& path : table_->indexPathsForVisibleRows()) {
      auto cell = table_->cellForRowAtIndexPath(path);
      ASSERT_TRUE(cell);
      EXPECT_EQ(cell->textLabel()->text(), model_->rows[path.section][path.row]);
      EXPECT_EQ(cell->frame(), table_->rectForRowAtIndexPath(path));
      EXPECT_EQ(cell->superview(), table_);
    }
    EXPECT_EQ(table_->indexPathsForVisibleRows(), table_->indexPathsForRowsInRect(table_->bounds()));
  }
  ScopedVirtualClock clock_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<TableView> table_;
  std::shared_ptr<Model> model_;
};

TEST_F(TableFixture, OnlyRowsOnScreenHaveCellsAndCellsAreReused) {
  fill({100});
  EXPECT_EQ(table_->contentSize().height, 4400);
  auto visible = table_->indexPathsForVisibleRows();
  ASSERT_EQ(visible.size(), 11u);  // 480 / 44, the last one cut
  EXPECT_EQ(visible.front(), (IndexPath{0, 0}));
  for (float y : {440.0f, 2000.0f, 3920.0f, 0.0f}) {
    SCOPED_TRACE(y);
    table_->setContentOffset(Point{0, y});
    table_->layoutIfNeeded();
    expectCellsMatchTheModel();
    EXPECT_EQ(table_->indexPathsForVisibleRows().front().row, static_cast<int>(y / 44));
  }
  EXPECT_LE(model_->made, 12);  // the screenful, plus one crossing the edge
  EXPECT_EQ(table_->indexPathForRowAtPoint(Point{10, 100}), (IndexPath{0, 2}));
  EXPECT_FALSE(table_->indexPathForRowAtPoint(Point{10, 5000}));
  table_->scrollToRowAtIndexPath_atScrollPosition_animated(IndexPath{0, 50}, TableViewScrollPosition::Middle, false);
  EXPECT_FLOAT_EQ(table_->contentOffset().y, 50 * 44 + 22 - 240);
}

// Random batches of inserts, deletes, moves and reloads, applied to the
// model and announced to the table: the cells on screen must end up
// showing the model wherever they are, animated or not.
TEST_F(TableFixture, BatchUpdatesAgainstAModelOfTheRows) {
  std::mt19937 random(11);
  int serial = 0;
  for (bool animated : {false, true}) {
    SCOPED_TRACE(animated);
    View::setAnimationsEnabled(animated);
    fill({8, 5, 12});
    table_->setContentOffset(Point{0, 200});
    table_->layoutIfNeeded();
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(round);
      auto& rows = model_->rows;
      const int s = static_cast<int>(random() % rows.size());
      table_->beginUpdates();
      switch (random() % 4) {
        case 0: {  // insert one or two rows
          const int at = static_cast<int>(random() % (rows[s].size() + 1));
          rows[s].insert(rows[s].begin() + at, "new" + std::to_string(serial++));
          table_->insertRowsAtIndexPaths_withRowAnimation({IndexPath{s, at}}, TableViewRowAnimation::Fade);
          break;
        }
        case 1: {  // delete up to two rows (old places)
          std::vector<IndexPath> gone;
          for (int k = 0; k < 2 && !rows[s].empty(); ++k) {
            const int r = static_cast<int>(random() % rows[s].size());
            IndexPath p{s, r};
            if (std::find(gone.begin(), gone.end(), p) == gone.end()) gone.push_back(p);
          }
          std::sort(gone.begin(), gone.end());
          for (auto it = gone.rbegin(); it != gone.rend(); ++it) rows[s].erase(rows[s].begin() + it->row);
          table_->deleteRowsAtIndexPaths_withRowAnimation(gone, TableViewRowAnimation::Automatic);
          break;
        }
        case 2: {  // move a row to another section
          const int t = static_cast<int>(random() % rows.size());
          if (rows[s].empty()) break;
          const int from = static_cast<int>(random() % rows[s].size());
          const std::string moved = rows[s][from];
          rows[s].erase(rows[s].begin() + from);
          const int to = static_cast<int>(random() % (rows[t].size() + 1));
          rows[t].insert(rows[t].begin() + to, moved);
          table_->moveRowAtIndexPath_toIndexPath(IndexPath{s, from}, IndexPath{t, to});
          break;
        }
        case 3: {  // a row changes its text
          if (rows[s].empty()) break;
          const int r = static_cast<int>(random() % rows[s].size());
          rows[s][r] = "changed" + std::to_string(serial++);
          table_->reloadRowsAtIndexPaths_withRowAnimation({IndexPath{s, r}}, TableViewRowAnimation::Fade);
          break;
        }
      }
      table_->endUpdates();
      InputScript(window_).advance(0.4);
      table_->layoutIfNeeded();
      expectCellsMatchTheModel();
      if (HasFatalFailure()) return;
    }
    // Sections come and go as a whole.
    model_->rows.insert(model_->rows.begin() + 1, {"a", "b"});
    table_->insertSections_withRowAnimation({1}, TableViewRowAnimation::Fade);
    InputScript(window_).advance(0.4);
    expectCellsMatchTheModel();
    model_->rows.erase(model_->rows.begin());
    table_->deleteSections_withRowAnimation({0}, TableViewRowAnimation::Fade);
    InputScript(window_).advance(0.4);
    table_->layoutIfNeeded();
    expectCellsMatchTheModel();
  }
}

// The two row animations the screens ask for: "none" puts every cell in
// its new place at once, the automatic one moves them there on the clock.
TEST_F(TableFixture, RowAnimationsNoneAndAutomatic) {
  struct Case {
    TableViewRowAnimation animation;
    bool animates;
  } cases[] = {{TableViewRowAnimation::None, false}, {TableViewRowAnimation::Automatic, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.animates);
    fill({20});
    auto animating = [&] {
      for (const auto& cell : table_->visibleCells())
        if (cell->layer()->hasAnimations()) return true;
      return false;
    };
    model_->rows[0].insert(model_->rows[0].begin(), "top");
    model_->rows[0].erase(model_->rows[0].begin() + 5);
    table_->beginUpdates();
    table_->insertRowsAtIndexPaths_withRowAnimation({IndexPath{0, 0}}, c.animation);
    table_->deleteRowsAtIndexPaths_withRowAnimation({IndexPath{0, 4}}, c.animation);
    table_->endUpdates();
    EXPECT_EQ(animating(), c.animates);
    if (!c.animates) expectCellsMatchTheModel();
    InputScript(window_).advance(0.4);
    EXPECT_FALSE(animating());
    expectCellsMatchTheModel();
  }
}

// A batch whose counts do not add up is not applied half-way: the table
// says so and reloads from the data source.
TEST_F(TableFixture, InconsistentBatchReloadsInstead) {
  fill({5});
  model_->rows[0].push_back("x");
  model_->rows[0].push_back("y");
  testing::internal::CaptureStderr();
  table_->insertRowsAtIndexPaths_withRowAnimation({IndexPath{0, 5}}, TableViewRowAnimation::Fade);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid batch update"), std::string::npos);
  expectCellsMatchTheModel();
  // Inserting past the end is refused the same way.
  testing::internal::CaptureStderr();
  model_->rows[0].push_back("z");
  table_->insertRowsAtIndexPaths_withRowAnimation({IndexPath{0, 9}}, TableViewRowAnimation::Fade);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid batch update"), std::string::npos);
  expectCellsMatchTheModel();
}

TEST_F(TableFixture, PlainHeadersStickWhileTheirSectionPasses) {
  model_->titles = {"A", "B", "C"};
  fill({10, 10, 10});
  // Section 1 starts at 22 + 440 = 462; its header is 22 high.
  struct Case {
    float offset;
    int section;
    float y;
  } cases[] = {
      {0, 0, 0},        // at rest
      {100, 0, 100},    // stuck to the top
      {600, 1, 600},    // the next section's header stuck
      {910, 1, 902},    // pushed up by section 2's header: 462 + 462 - 22
      {1000, 2, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    table_->setContentOffset(Point{0, c.offset});
    table_->layoutIfNeeded();
    auto header = table_->headerViewForSection(c.section);
    ASSERT_TRUE(header);
    EXPECT_FLOAT_EQ(header->frame().minY(), c.y);
    EXPECT_EQ(table_->subviews().back()->frame().minY() >= 0, true);
  }
  table_->setContentOffset(Point{0, 1000});
  table_->layoutIfNeeded();
  EXPECT_FALSE(table_->headerViewForSection(0));
}

TEST_F(TableFixture, TapsSelectRowsButNotThroughControls) {
  fill({20});
  InputScript script(window_);
  script.tap(Point{100, 100});
  EXPECT_EQ(model_->selectedPaths, (std::vector<IndexPath>{{0, 2}}));
  EXPECT_EQ(table_->indexPathForSelectedRow(), (IndexPath{0, 2}));
  EXPECT_TRUE(table_->cellForRowAtIndexPath(IndexPath{0, 2})->isSelected());
  script.tap(Point{100, 150});
  EXPECT_FALSE(table_->cellForRowAtIndexPath(IndexPath{0, 2})->isSelected());
  EXPECT_EQ(table_->indexPathForSelectedRow(), (IndexPath{0, 3}));
  // A button in a cell takes its own tap.
  auto cell = table_->cellForRowAtIndexPath(IndexPath{0, 5});
  auto button = Button::buttonWithFrame(RectMake(250, 5, 60, 34));
  int pressed = 0;
  window_->setActionHandler("press", [&](const std::shared_ptr<Responder>&) { ++pressed; });
  button->addTarget_action_forControlEvents(nullptr, "press", kControlEventTouchUpInside);
  cell->contentView()->addSubview(button);
  script.tap(Point{260, 5 * 44 + 20});
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(model_->selectedPaths.size(), 2u);
  // Dragging the list selects nothing.
  script.drag(Point{100, 300}, Point{100, 100});
  EXPECT_EQ(model_->selectedPaths.size(), 2u);
}

TEST_F(TableFixture, DraggingFlickingAndBouncingOnTheClock) {
  fill({100});
  InputScript script(window_);
  // A slow drag moves the content with the finger and stops with it.
  script.drag(Point{100, 300}, Point{100, 200}, 20, 2.0);
  script.advance(1);
  EXPECT_NEAR(table_->contentOffset().y, 100, 1);
  EXPECT_EQ(model_->scrollEvents, (std::vector<std::string>{"begin", "end"}));
  EXPECT_FALSE(table_->isDragging());
  // A flick goes on after the finger leaves, then stops.
  model_->scrollEvents.clear();
  const float before = table_->contentOffset().y;
  script.drag(Point{100, 400}, Point{100, 200}, 5, 0.1);
  const float atRelease = table_->contentOffset().y;
  EXPECT_TRUE(table_->isDecelerating());
  script.advance(5);
  EXPECT_FALSE(table_->isDecelerating());
  EXPECT_GT(table_->contentOffset().y, atRelease + 200);
  EXPECT_GT(atRelease, before);
  EXPECT_EQ(model_->scrollEvents, (std::vector<std::string>{"begin", "end-decelerating", "stopped"}));
  table_->layoutIfNeeded();
  expectCellsMatchTheModel();
  // Pulled past the top it follows at half speed and comes back.
  table_->setContentOffset(Point{0, 0});
  script.drag(Point{100, 100}, Point{100, 300}, 20, 2.0);
  EXPECT_LT(table_->contentOffset().y, -80);
  script.advance(1);
  EXPECT_FLOAT_EQ(table_->contentOffset().y, 0);
}

TEST_F(TableFixture, PagingSettlesOnWholePages) {
  auto pager = ScrollView::scrollViewWithFrame(RectMake(0, 0, 320, 200));
  window_->addSubview(pager);
  pager->setContentSize(Size{320 * 4, 200});
  pager->setPagingEnabled(true);
  InputScript script(window_);
  struct Case {
    float from, to;
    int steps;
    double seconds;
    float page;
  } cases[] = {
      {300, 200, 20, 2.0, 0},  // a short slow drag falls back
      {300, 100, 20, 2.0, 1},  // past the middle goes on
      {300, 250, 3, 0.05, 2},  // a short flick turns a page
  };
  for (const auto& c : cases) {
    script.drag(Point{c.from, 100}, Point{c.to, 100}, c.steps, c.seconds);
    script.advance(1);
    EXPECT_FLOAT_EQ(pager->contentOffset().x, c.page * 320);
  }
}

// Rows whose height follows the table's width, as wrapped text does: a
// row is 8000 square points, so a narrower table has taller rows.
struct WidthRows : Model {
  float tableView_heightForRowAtIndexPath(TableView& t, IndexPath) override {
    const float width = t.bounds().size.width;
    return width > 0 ? 8000 / width : 44;
  }
};

TEST_F(TableFixture, AWidthChangeLaysTheRowsOutAgainAtTheNewWidth) {
  // A table loaded before its superview gave it its width (a page laid out
  // at no size first) must not keep the heights of that width.
  struct Case {
    float loadedAt, shownAt;
  };
  for (const Case c : {Case{0, 320}, Case{160, 320}, Case{320, 160}}) {
    SCOPED_TRACE(std::to_string(c.loadedAt) + " to " + std::to_string(c.shownAt));
    auto rows = std::make_shared<WidthRows>();
    rows->rows = {{"a", "b", "c"}};
    table_->setFrame(RectMake(0, 0, c.loadedAt, 480));
    table_->setDataSource(rows);
    table_->setDelegate(rows);
    table_->reloadData();
    table_->layoutIfNeeded();
    table_->setFrame(RectMake(0, 0, c.shownAt, 480));
    table_->layoutIfNeeded();
    const float expected = 8000 / c.shownAt;
    for (int r = 0; r < 3; ++r) {
      EXPECT_FLOAT_EQ(table_->rectForRowAtIndexPath(IndexPath{0, r}).size.height, expected) << "row " << r;
      EXPECT_FLOAT_EQ(table_->rectForRowAtIndexPath(IndexPath{0, r}).size.width, c.shownAt) << "row " << r;
    }
    EXPECT_FLOAT_EQ(table_->contentSize().height, 3 * expected);
    EXPECT_FLOAT_EQ(table_->contentSize().width, c.shownAt);
    for (const auto& path : table_->indexPathsForVisibleRows())
      EXPECT_EQ(table_->cellForRowAtIndexPath(path)->frame(), table_->rectForRowAtIndexPath(path));
  }
}

TEST_F(TableFixture, CellStylesPlaceTheirLabels) {
  struct Case {
    TableViewCellStyle style;
    bool detailRight, detailBelow;
  } cases[] = {
      {TableViewCellStyle::Value1, true, false},
      {TableViewCellStyle::Subtitle, false, true},
  };
  for (const auto& c : cases) {
    auto cell = TableViewCell::cellWithStyle_reuseIdentifier(c.style, "x");
    cell->setFrame(RectMake(0, 0, 320, 44));
    cell->textLabel()->setText("Title");
    cell->detailTextLabel()->setText("Detail");
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    cell->layoutIfNeeded();
    const Rect t = cell->textLabel()->frame(), d = cell->detailTextLabel()->frame();
    EXPECT_EQ(d.minX() > 100, c.detailRight);  // right-aligned against the accessory
    EXPECT_EQ(d.minY() >= t.maxY() - 0.01f, c.detailBelow);
    EXPECT_LE(cell->contentView()->frame().maxX(), 320 - 33 + 0.01f);  // room for the chevron
  }
  EXPECT_FALSE(TableViewCell::cellWithStyle_reuseIdentifier(TableViewCellStyle::Default, "x")->detailTextLabel());
}

}  // namespace
}  // namespace plat
