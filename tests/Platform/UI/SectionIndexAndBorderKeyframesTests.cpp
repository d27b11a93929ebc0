// The locale's indexed collation (titles, sections of names, collation
// order), the table's section index (shown when the data source gives
// titles, a touch shows that section) and a layer's keyframed border colour.
#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/IndexedCollation.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Window.h"

namespace {

// Checks how a locale groups and sorts names, how a table turns its source's titles into an index
// that scrolls it, and how keyframes tint a layer's border for a while. IndexedSource serves the
// table test as both data source and delegate, and its titles are read again on reload. The colour
// test runs on a virtual clock, so the shown colour moves only when the test advances the time.
// The title search gives the list's size when nothing matches, so a result needs a range check
// before it is used as an index.
int indexOf(const std::vector<std::string>& titles, const std::string& title) {
  return static_cast<int>(std::find(titles.begin(), titles.end(), title) - titles.begin());
}

TEST(IndexedCollationTest, EnglishSectionsTakeAccentedNamesUnderTheirLetter) {
  auto collation = plat::IndexedCollation::collationForLocaleIdentifier("en_US");
  const auto& titles = collation->sectionTitles();
  // 26 letters and the closing "#". The assertion also stops the test before front() and back()
  // could run on an empty list.
  ASSERT_GE(titles.size(), 27u);
  EXPECT_EQ(titles.front(), "A");
  EXPECT_EQ(titles.back(), "#");
  struct Case {
    const char* name;
    const char* section;
  };
  for (const Case c : {Case{"Åland Islands", "A"}, Case{"Zambia", "Z"}, Case{"österreich", "O"}, Case{"Ελλάδα", "#"},
                       Case{"123", "A"}}) {
    const int section = collation->sectionForString(c.name);
    ASSERT_GE(section, 0) << c.name;
    ASSERT_LT(section, static_cast<int>(titles.size())) << c.name;
    // The "A" listed beside "123" is therefore never compared; that case ends with the two range
    // checks.
    if (std::string(c.name) == "123") continue;  // before the letters: any section, never out of range
    EXPECT_EQ(titles[section], c.section) << c.name;
  }
  // Letters decide before accents and case: "aland" comes before "albania" at the third letter, a
  // before b. Plain byte order would give the reverse of this list.
  EXPECT_EQ(collation->sortedStrings({"Austria", "Åland Islands", "albania"}),
            (std::vector<std::string>{"Åland Islands", "albania", "Austria"}));
}

TEST(IndexedCollationTest, SwedishPutsÅAfterZ) {
  auto collation = plat::IndexedCollation::collationForLocaleIdentifier("sv_SE");
  const auto& titles = collation->sectionTitles();
  const int z = indexOf(titles, "Z");
  const int ring = indexOf(titles, "Å");
  ASSERT_LT(ring, static_cast<int>(titles.size()));
  // This also fails if "Z" is missing: z would then equal the size, which ring is known to be
  // below.
  EXPECT_GT(ring, z);
  EXPECT_EQ(titles[collation->sectionForString("Åland")], "Å");
}

class IndexedSource : public plat::TableViewDataSource, public plat::TableViewDelegate {
 public:
  std::vector<std::string> titles{"A", "B", "C"};
  int numberOfSectionsInTableView(plat::TableView&) override { return 3; }
  // Sections 0 and 2 hold 20 rows each around an empty one, so the content is taller than the
  // 480-point window and can scroll.
  int tableView_numberOfRowsInSection(plat::TableView&, int section) override { return section == 1 ? 0 : 20; }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath) override {
    return plat::TableViewCell::cellWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, "");
  }
  std::vector<std::string> sectionIndexTitlesForTableView(plat::TableView&) override { return titles; }
};

TEST(TableSectionIndexTest, ATouchOnATitleShowsItsSectionAndTheIndexStaysOnTheRightEdge) {
  auto window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
  auto table = plat::TableView::tableViewWithFrame_style(window->bounds(), plat::TableViewStyle::Plain);
  auto source = std::make_shared<IndexedSource>();
  table->setDataSource(source);
  table->setDelegate(source);
  window->addSubview(table);
  table->reloadData();
  auto index = table->sectionIndexView();
  ASSERT_TRUE(index);
  EXPECT_EQ(index->titles(), source->titles);
  table->layoutIfNeeded();
  EXPECT_EQ(index->frame().maxX(), 320);
  // The last title: section 2 at the top (as far as the content allows).
  index->selectIndexAtPoint(plat::Point{5, index->bounds().size.height - 5});
  table->layoutIfNeeded();
  EXPECT_GT(table->contentOffset().y, 0);
  // The index's frame is in the table's scrolling coordinates, so staying still on screen means
  // its top has to move with the content offset.
  EXPECT_FLOAT_EQ(index->frame().minY(), table->contentOffset().y) << "pinned while the rows scroll";
  // The empty section's title scrolls to where its (empty) section starts.
  table->scrollToSectionIndexTitleAtIndex(0);
  EXPECT_FLOAT_EQ(table->contentOffset().y, 0);
  source->titles.clear();
  table->reloadData();
  EXPECT_FALSE(table->sectionIndexView()) << "no titles, no index";
}

TEST(BorderKeyframesTest, StepsRunOnTheClockAndTheModelColourComesBack) {
  plat::ScopedVirtualClock clock;
  auto layer = plat::Layer::layer();
  const plat::Color grey{0.8, 0.8, 0.8, 1}, red{0.8, 0.2, 0.2, 1};
  layer->setBorderColor(grey);
  // Each step is a start, a length, a from colour and a to colour, with the times as parts of the
  // 1.0 second total. The second step thus runs from 0.4 to 1.0, not to 0.6. With no from colour,
  // the first step begins at the colour being shown.
  layer->addBorderColorKeyframes({{0.0, 0.4, std::nullopt, red}, {0.4, 0.6, red, grey}}, 1.0);
  EXPECT_TRUE(layer->hasBorderColorKeyframes());
  EXPECT_DOUBLE_EQ(layer->presentedBorderColor().green, 0.8) << "starts from the colour shown";
  plat::VirtualClock::advanceSeconds(0.2);
  EXPECT_NEAR(layer->presentedBorderColor().green, 0.5, 1e-6) << "halfway to red";
  plat::VirtualClock::advanceSeconds(0.2);
  EXPECT_NEAR(layer->presentedBorderColor().green, 0.2, 1e-6);
  plat::VirtualClock::advanceSeconds(0.3);
  // At 0.7 s the second step is (0.7 - 0.4) / 0.6 = half done, so green is 0.2 + 0.5 * 0.6 = 0.5.
  EXPECT_NEAR(layer->presentedBorderColor().green, 0.5, 1e-6) << "halfway back";
  // Brings the total to 1.01 s, just past the end, so rounding in the added times cannot leave the
  // last step running.
  plat::VirtualClock::advanceSeconds(0.31);
  EXPECT_FALSE(layer->hasBorderColorKeyframes());
  EXPECT_DOUBLE_EQ(layer->presentedBorderColor().green, 0.8);
  EXPECT_DOUBLE_EQ(layer->borderColor().green, 0.8) << "the model colour never changed";
}

}  // namespace
