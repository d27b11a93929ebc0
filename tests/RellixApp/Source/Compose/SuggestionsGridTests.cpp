// The compose page's suggestions grid: how tiles fill rows and columns and
// which outer corners they round, its size rules, and what a tap and new
// persons or selections do.
#include <gtest/gtest.h>

#include "RellixApp/Source/Compose/KRAComposeSuggestionsGridView.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"

namespace {

// Ids run from p0 upwards, so people(2) has the same ids as the first two of people(3). Zero gives
// an empty list.
std::vector<std::shared_ptr<KRMPerson>> people(int n) {
  std::vector<std::shared_ptr<KRMPerson>> out;
  for (int i = 0; i < n; ++i) out.push_back(convtest::makePerson("p" + std::to_string(i)));
  return out;
}

// Keeps the tapped entities in order. The test holds its own pointer to it, to read the list after
// the grid has reported.
struct Taps : KRAComposeSuggestionsGridViewDelegate {
  void suggestionsGridView_didSelectEntity(KRAComposeSuggestionsGridView&, const KRMEntityRef& entity) override {
    tapped.push_back(entity);
  }
  std::vector<KRMEntityRef> tapped;
};

// The order counts. The row limit is set before the height is asked for, since suggestedHeight
// depends on it, and the frame is set before layout, so that the tiles' frames are final when a
// test reads them. The width stays 320, which gives three columns at most.
std::shared_ptr<KRAComposeSuggestionsGridView> gridOf(int n, uint32_t rows) {
  auto grid = KRAComposeSuggestionsGridView::initWithFrame(plat::Rect{{0, 0}, {320, 0}});
  grid->setMaxRows(rows);
  grid->updateWithPersons(people(n));
  grid->setFrame(plat::Rect{{0, 0}, {320, grid->suggestedHeight()}});
  grid->layoutIfNeeded();
  return grid;
}

TEST(SuggestionsGridTest, TilesFillRowsAndRoundOnlyTheGridsOuterCorners) {
  struct Case {
    int persons;
    uint32_t maxRows;
    // Written out by hand, not worked out from the persons. One person with two rows allowed still
    // makes one row and one column, so that tile takes the full height meant for two rows and
    // rounds all four corners.
    int rows, columns;
    std::vector<uint32_t> corners;  // per tile, in order
  } cases[] = {
      {5, 2, 2, 3,
       {KRACornerTopLeft, 0, KRACornerTopRight, KRACornerBottomLeft, 0}},  // a shorter last row: no bottom-right
      {3, 1, 1, 3,
       {KRACornerTopLeft | KRACornerBottomLeft, 0, KRACornerTopRight | KRACornerBottomRight}},
      {1, 2, 1, 1, {KRACornerTopLeft | KRACornerTopRight | KRACornerBottomLeft | KRACornerBottomRight}},
      {6, 2, 2, 3,
       {KRACornerTopLeft, 0, KRACornerTopRight, KRACornerBottomLeft, 0, KRACornerBottomRight}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.persons) + " persons, " + std::to_string(c.maxRows) + " rows");
    auto grid = gridOf(c.persons, c.maxRows);
    auto tiles = grid->tiles();
    // Stops the case here on a wrong count, because the loop below indexes tiles by person.
    ASSERT_EQ(tiles.size(), static_cast<size_t>(c.persons));
    // Takes off the same 4 points that suggestedHeight adds to the rows. Two rows leave 2 * tile +
    // 1, and half of that rounded down is a whole tile again, the odd point being the gap between
    // the rows.
    const float rowsHeight = grid->bounds().size.height - 4;
    const float h = std::floor(rowsHeight / static_cast<float>(c.rows));
    // With three columns this is floor(106.67) = 106. Tiles then start at 0, 107 and 214, and the
    // last one ends at exactly 320.
    const float w = std::floor(320.0f / static_cast<float>(c.columns));
    for (int k = 0; k < c.persons; ++k) {
      SCOPED_TRACE(k);
      // Tiles run row by row: with three columns, k = 4 is row 1, column 1, so its x is 107 and
      // its y is h + 1.
      const int r = k / c.columns, col = k % c.columns;
      EXPECT_EQ(tiles[k]->frame(), (plat::Rect{{col * (w + 1), r * (h + 1)}, {w, h}}));
      EXPECT_EQ(tiles[k]->roundedCorners(), c.corners[k]);
    }
  }
}

TEST(SuggestionsGridTest, SizesFollowTheTileAndTheRowLimit) {
  auto grid = KRAComposeSuggestionsGridView::initWithFrame(plat::Rect{{0, 0}, {320, 100}});
  // A tile is 102 wide and its gap 1, so 321 / 103 is about 3.1 and gives 3. At 480 the quotient
  // is about 4.7 and rounds up to 5, so tiles may end up narrower than their suggested width.
  EXPECT_EQ(grid->maxColumns(), 3u);
  grid->setFrame(plat::Rect{{0, 0}, {480, 100}});
  EXPECT_EQ(grid->maxColumns(), 5u);  // round(481 / 103)
  const float tile = KRAComposeSuggestionView::suggestedSize().height;
  EXPECT_FLOAT_EQ(grid->suggestedHeight(), tile + 4);
  grid->setMaxRows(2);
  // Two tiles, one gap of 1 between them, and the fixed 4. The grid has no persons yet, so the
  // height comes from the row limit and not from how many tiles there are.
  EXPECT_FLOAT_EQ(grid->suggestedHeight(), 2 * tile + 1 + 4);
  // Zero is raised to one row, so the grid keeps a usable height.
  grid->setMaxRows(0);
  EXPECT_EQ(grid->maxRows(), 1u);
  EXPECT_FLOAT_EQ(KRAComposeSuggestionView::suggestedSize().width, 102);
  auto cell = KRAComposeSuggestionsTableCellView::initWithSuggestionsGridView(grid);
  // The offered height of 10 has no say: the cell asks its grid, which is back at one row by now.
  EXPECT_FLOAT_EQ(cell->sizeThatFits(plat::Size{320, 10}).height, grid->suggestedHeight());
}

TEST(SuggestionsGridTest, ATapFlipsTheTileAndTellsTheDelegateAndSelectionsComeFromTheTable) {
  auto grid = gridOf(3, 1);
  auto taps = std::make_shared<Taps>();
  grid->setDelegate(taps);
  auto persons = grid->persons();
  grid->updateSelectedEntities({persons[1]});
  // Fetched after the selection is set, since setting it rebuilds the tiles and earlier pointers
  // would be to the old ones.
  auto tiles = grid->tiles();
  EXPECT_FALSE(tiles[0]->isSelected());
  EXPECT_TRUE(tiles[1]->isSelected());
  EXPECT_FALSE(tiles[1]->checkmarkView()->isHidden());
  EXPECT_FLOAT_EQ(tiles[1]->avatarView()->alpha(), 0.5f);
  // The tap changes the tile's look at once and reports the person, but the lasting selection
  // belongs to the table. That is why the flip is lost further down, when a selection without this
  // person arrives.
  grid->handleUserTap(tiles[0]);
  EXPECT_TRUE(tiles[0]->isSelected());
  ASSERT_EQ(taps->tapped.size(), 1u);
  EXPECT_TRUE(KRAIsSameObject(taps->tapped[0], persons[0]));
  // The same persons again: nothing is made anew, the tap's look stays.
  EXPECT_FALSE(grid->updateWithPersons(persons));
  // Compares pointers: the very same tile object must still be there, not one that merely looks
  // alike.
  EXPECT_EQ(grid->tiles()[0], tiles[0]);
  EXPECT_TRUE(grid->tiles()[0]->isSelected());
  // The table's selection rebuilds the tiles from it.
  grid->updateSelectedEntities({persons[2]});
  EXPECT_FALSE(grid->tiles()[0]->isSelected());
  EXPECT_TRUE(grid->tiles()[2]->isSelected());
  // True reports that the persons changed, against false for the unchanged list above.
  EXPECT_TRUE(grid->updateWithPersons(people(2)));
  EXPECT_EQ(grid->tiles().size(), 2u);
}

}  // namespace
