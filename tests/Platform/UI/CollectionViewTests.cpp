/*
 * Checks where a flow layout puts its items, how a snapping strip comes to rest, how cells are
 * reused and selected, and how a batch update takes effect. The fixture's make builds a collection
 * view in a window, with one Items object serving as data source, delegate and counter of cells
 * created. Tests then scroll and tap through an InputScript on a virtual clock and compare cell
 * frames and offsets with values worked out from the layout's sizes.
 */
#include "Platform/UI/CollectionView.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"

namespace plat {
namespace {

struct Items : CollectionViewDataSource, CollectionViewDelegate {
  int count = 20;
  int made = 0;
  std::vector<IndexPath> selected;
  int collectionView_numberOfItemsInSection(CollectionView&, int) override { return count; }
  std::shared_ptr<CollectionViewCell> collectionView_cellForItemAtIndexPath(CollectionView& v, IndexPath p) override {
    // Hands back a used cell when there is one and otherwise goes through the registered factory,
    // which is where made is counted.
    auto cell = v.dequeueReusableCellWithReuseIdentifier_forIndexPath("item", p);
    // Keeps the row on the cell, so a test can go from a visible cell back to its index path. It
    // must be set on every call, as a reused cell still has its old row.
    cell->setTag(p.row);
    return cell;
  }
  void collectionView_didSelectItemAtIndexPath(CollectionView&, IndexPath p) override { selected.push_back(p); }
};

class CollectionFixture : public testing::Test {
 protected:
  void SetUp() override { window_ = Window::windowWithFrame(RectMake(0, 0, 320, 480)); }
  void TearDown() override { pumpMainQueueUntilIdle(); }
  std::shared_ptr<CollectionView> make(CollectionViewFlowLayout layout, Rect frame) {
    auto v = CollectionView::collectionViewWithFrame_layout(frame, layout);
    items_ = std::make_shared<Items>();
    // The factory keeps a plain pointer to the items, which the fixture owns through items_. A
    // second call to make in one test would replace them.
    v->registerClass_forCellWithReuseIdentifier(
        [m = items_.get()](const std::string& id) {
          ++m->made;
          return CollectionViewCell::cellWithReuseIdentifier(id);
        },
        "item");
    v->setDataSource(items_);
    v->setDelegate(items_);
    window_->addSubview(v);
    v->reloadData();
    return v;
  }
  ScopedVirtualClock clock_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<Items> items_;
};

// A strip of 60-point items 10 apart: whatever the drag, it comes to rest
// with an item's left edge at the inset.
TEST_F(CollectionFixture, HorizontalStripSnapsToItems) {
  CollectionViewFlowLayout layout;
  layout.itemSize = Size{60, 60};
  layout.scrollDirection = CollectionViewScrollDirection::Horizontal;
  layout.sectionInset = EdgeInsets{10, 10, 10, 10};
  auto strip = make(layout, RectMake(0, 0, 320, 80));
  strip->setSnapsToItems(true);
  // Twenty steps of 70 less the gap after the last item, plus an inset at each end, make 1410.
  EXPECT_FLOAT_EQ(strip->contentSize().width, 10 + 20 * 70 - 10 + 10);
  // Item 3 starts at 10 + 3 * 70 = 220.
  EXPECT_EQ(strip->frameForItemAtIndexPath(IndexPath{0, 3}), RectMake(220, 10, 60, 60));
  EXPECT_EQ(strip->indexPathsForVisibleItems().size(), 5u);  // 10..310 shows items 0 to 4
  InputScript script(window_);
  // Slow drags and short quick ones, in both directions, so that both a gentle release and a flick
  // have to end on an item.
  struct Drag {
    float from, to;
    int steps;
    double seconds;
  } drags[] = {{300, 200, 20, 2.0}, {300, 250, 4, 0.06}, {200, 60, 20, 1.0}, {50, 250, 5, 0.1}};
  for (const auto& d : drags) {
    SCOPED_TRACE(d.to);
    script.drag(Point{d.from, 40}, Point{d.to, 40}, d.steps, d.seconds);
    script.advance(2);
    const float x = strip->contentOffset().x;
    // The furthest offset is 1410 - 320 = 1090, which isn't a multiple of 70, so resting there is
    // accepted as well. Elsewhere an offset of 70k puts item k at the inset.
    const bool atEnd = x == strip->maximumContentOffset().x;
    EXPECT_TRUE(std::fmod(x, 70.0f) == 0 || atEnd) << x;
    for (const auto& cell : strip->visibleCells())
      EXPECT_EQ(cell->frame(), strip->frameForItemAtIndexPath(IndexPath{0, cell->tag()}));
  }
  EXPECT_LE(items_->made, 7);  // cells are reused along the way
  // A tap selects the item under it.
  strip->setContentOffset(Point{0, 0});
  strip->layoutIfNeeded();
  // Item 1 spans 80 to 140, so x = 105 hits it with the strip back at offset 0.
  script.tap(Point{105, 40});
  EXPECT_EQ(items_->selected, (std::vector<IndexPath>{{0, 1}}));
  EXPECT_TRUE(strip->cellForItemAtIndexPath(IndexPath{0, 1})->isSelected());
}

TEST_F(CollectionFixture, VerticalGridWrapsItsLines) {
  CollectionViewFlowLayout layout;
  layout.itemSize = Size{90, 90};
  layout.minimumInteritemSpacing = 10;
  layout.minimumLineSpacing = 5;
  layout.sectionInset = EdgeInsets{0, 10, 0, 10};
  auto grid = make(layout, RectMake(0, 0, 320, 300));
  // Three fit across 300 points: 90 + 10 + 90 + 10 + 90.
  EXPECT_EQ(grid->frameForItemAtIndexPath(IndexPath{0, 2}), RectMake(210, 0, 90, 90));
  // The fourth item opens the second line, at 90 + 5 = 95.
  EXPECT_EQ(grid->frameForItemAtIndexPath(IndexPath{0, 3}), RectMake(10, 95, 90, 90));
  // Twenty items, three to a line, need 7 lines. The last has no spacing below it, which gives
  // 660.
  EXPECT_FLOAT_EQ(grid->contentSize().height, 7 * 95 - 5);
  bool done = false;
  // The count changes inside the update block, and the view shows the new number as soon as the
  // call returns. The completion's flag is read only after the main queue has been pumped.
  grid->performBatchUpdates_completion([&] { items_->count = 4; }, [&](bool f) { done = f; });
  EXPECT_EQ(grid->numberOfItemsInSection(0), 4);
  EXPECT_EQ(grid->visibleCells().size(), 4u);
  pumpMainQueueUntilIdle();
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace plat
