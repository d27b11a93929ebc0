// A table of chat-like rows in mixed scripts (Chinese, Japanese, Korean,
// Devanagari, Thai), colour emoji and links, scrolled by three wheel notches
// and compared with its golden: every glyph drawn by a pinned face, the
// links coloured, the rows where the wheel left them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Framework/Source/Text/KRFAttributedStringHTMLParser.h"
#include "Framework/Source/Text/KRFStyledLabel.h"
#include "Platform/Text/Font.h"
#include "Platform/UI/ScrollWheel.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Window.h"
#include "tests/Support/GoldenImage.h"

namespace {

// Each row goes through the HTML parser before it reaches a label, so a new row has to be
// well-formed: a bare ampersand or an open tag gives no runs at all and would leave its row blank.
// The emoji are spelled as UTF-8 bytes.
const char* const kRows[] = {
    "Meet at <b>東京駅</b> at 5? \xE2\x98\x95",
    "こんにちは！<a href=\"https://example.com/map\">地図はこちら</a>",
    "안녕하세요 \xF0\x9F\x91\x8B 오늘 <i>저녁</i> 어때요?",
    "नमस्ते, <b>कल</b> मिलते हैं \xF0\x9F\x99\x8F",
    "สวัสดีครับ <a href=\"https://example.com/th\">ดูรายละเอียด</a>",
    "你好 \xF0\x9F\x8E\x89\xF0\x9F\x8E\x82 生日快乐！",
    "Mixed: 東京 서울 मुंबई กรุงเทพ \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xF0\x9F\x87\xB0\xF0\x9F\x87\xB7",
    "<a href=\"https://example.com/a\">A link</a> then more text in Latin, long enough to wrap onto a second line",
    "最後の行 — the last row",
};

class Rows : public plat::TableViewDataSource {
 public:
  int tableView_numberOfRowsInSection(plat::TableView&, int) override { return static_cast<int>(std::size(kRows)); }
  // Builds a new cell for each request. The label starts at 12 and is 296 wide, which leaves 12
  // points on the right of the 320-point window; 4 above and 52 of height leave 4 below in a
  // 60-point row.
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override {
    auto cell = plat::TableViewCell::cellWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, "row");
    auto label = KRFStyledLabel::labelWithFrame(plat::RectMake(12, 4, 296, 52));
    label->setFont(plat::Font::fontWithName_size("Corvina-Regular", 16));
    label->setNumberOfLines(2);
    label->setAttributedString(attributedStringWithHTMLString(kRows[path.row]));
    cell->contentView()->addSubview(label);
    labels.push_back(label);
    return cell;
  }
  std::vector<std::shared_ptr<KRFStyledLabel>> labels;
};

// Nine rows of 60 points make 540, and the window shows 400, so there are 140 points to scroll.
// The expected offset of three full wheel steps has to fit in that range.
TEST(MixedScriptGoldenTest, WheelScrolledRowsMatchTheirGolden) {
  // Stops here when a font is missing, since another face would only show up later as a puzzling
  // image difference.
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing (tools/setup.sh)";
  auto window = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 400));
  window->setBackgroundColor(plat::Color::rgba(1, 1, 1));
  auto table = plat::TableView::tableViewWithFrame_style(window->bounds(), plat::TableViewStyle::Plain);
  table->setRowHeight(60);
  auto rows = std::make_shared<Rows>();
  table->setDataSource(rows);
  window->addSubview(table);
  table->reloadData();
  window->layoutIfNeeded();
  for (int notch = 0; notch < 3; ++notch)
    ASSERT_TRUE(plat::scrollWheelInWindow_atLocation_delta(*window, plat::Point{160, 200}, 0,
                                                           plat::kScrollWheelStepPoints));
  EXPECT_EQ(table->contentOffset().y, 3 * plat::kScrollWheelStepPoints);
  // Lays out again after the scroll, so that the rows brought in by the wheel have their cells
  // before the picture is taken.
  window->layoutIfNeeded();
  rellix::test::ExpectRenderMatchesGolden([&](const std::string& path) { return window->renderToPng(path, 2); },
                                          std::filesystem::path(RELLIX_SOURCE_DIR) / "tests/Framework/Source/goldens",
                                          "mixed-scripts-wheel.png");
}

}  // namespace
