// The styled label: runs from marked-up texts, measuring that matches what
// is drawn, dimmed colours, and its links under real touches: the 22-point
// slop, dragging off and back, and the nearest line where widened lines
// overlap.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Framework/Source/Text/KRFAttributedStringHTMLParser.h"
#include "Framework/Source/Text/KRFStyledLabel.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Graphics/GraphicsContext.h"
#include "Platform/Text/Font.h"
#include "Platform/UI/Appearance.h"
#include "Platform/UI/Window.h"

namespace {

using plat::Point;
using plat::RectMake;
using plat::Color;

// Keeps the URLs in the order they were chosen. Tests that loop over cases clear the list before
// each touch, so an empty list means that this touch chose nothing.
class RecordingDelegate : public KRFStyledLabelDelegate {
 public:
  void styledLabel_didSelectLinkWithURL(const std::shared_ptr<KRFStyledLabel>&, const std::string& URL) override {
    selected.push_back(URL);
  }
  std::vector<std::string> selected;
};

// A view behind the label that counts the touches passed on to it.
class TouchCounter : public plat::View {
 public:
  // Counts calls, not the touches in the vector, and does not hand the touch on to the base class.
  void touchesBegan_withEvent(const std::vector<std::shared_ptr<plat::Touch>>&, const plat::Event&) override {
    ++began;
  }
  int began = 0;
  // The constructor is protected, so counters are made through this factory; the friend
  // declaration below gives plat::View access to that constructor.
  static std::shared_ptr<TouchCounter> counterWithFrame(plat::Rect frame) { return make<TouchCounter>(frame); }

 protected:
  friend class plat::View;
  TouchCounter() = default;
};

// Each test gets a new window holding one touch counter that fills it, and the labels are placed
// inside the counter. A touch sent to the window therefore reaches a label first, and one that the
// label does not take arrives at the counter.
class StyledLabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
    // The labels' own defaults, whatever look an earlier test of the run set.
    plat::Appearance::reset();
    window = plat::Window::windowWithFrame(RectMake(0, 0, 320, 480));
    behind = TouchCounter::counterWithFrame(window->bounds());
    window->addSubview(behind);
  }
  // Runs what a test left on the main queue now, so that it cannot run in the middle of the next
  // test.
  void TearDown() override { plat::MainLoop::drainMainQueue(); }
  // Malformed markup gives the label no string rather than failing here, so texts passed in must
  // be well-formed. A limit of 0 lines means no limit. The label goes into the counter, not
  // directly into the window, and stays there unless the test removes it.
  std::shared_ptr<KRFStyledLabel> label(const std::string& html, plat::Rect frame, int lines = 0) {
    auto l = KRFStyledLabel::labelWithFrame(frame);
    l->setFont(plat::Font::fontWithName_size("Corvina-Regular", 15));
    l->setNumberOfLines(lines);
    l->setAttributedString(attributedStringWithHTMLString(html));
    behind->addSubview(l);
    return l;
  }
  // Draws into an off-screen image that is then thrown away. What the tests need is the text frame
  // that drawing leaves behind: call this before reading cachedTextFrame or lineBoxes, and again
  // after a change to the label.
  void draw(const std::shared_ptr<KRFStyledLabel>& l) {
    l->layoutSubviews();
    auto context = plat::GraphicsContext::imageContextWithSize_scale(l->bounds().size, 2);
    l->drawRect(*context, l->bounds());
  }
  // The displayed line boxes of a drawn label, in window coordinates.
  std::vector<plat::Rect> lineBoxes(const std::shared_ptr<KRFStyledLabel>& l) {
    // Requires a drawn label, since the cached text frame is used without a check.
    std::vector<plat::Rect> boxes;
    for (const auto& line : l->cachedTextFrame()->lines()) {
      plat::Rect box = l->boundsForLine(line);
      // The line's box is relative to the label. Adding the label's origin is enough to reach
      // window coordinates because the counter itself sits at the window's origin: in a label at
      // (10, 100), a line at y 5 is reported at 105.
      box.origin.x += l->frame().origin.x;
      box.origin.y += l->frame().origin.y;
      boxes.push_back(box);
    }
    return boxes;
  }
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<TouchCounter> behind;
};

TEST_F(StyledLabelTest, MarkupBecomesFontsLinksAndStrikeThroughs) {
  auto l = label("one <b>two <i>three</i></b> <a href=\"https://example.com/x\">four</a> <a>five</a>",
                 RectMake(0, 0, 300, 40));
  ASSERT_TRUE(l->attributedString().has_value());
  const auto& runs = l->attributedString()->runs();
  // The parser keeps an anchor without target as a run of its own, with an empty URL. The label
  // gives that run no link, so " " and "five" end up with equal attributes and count as one run:
  // "one ", "two ", "three", " ", "four", " five".
  ASSERT_EQ(runs.size(), 6u);
  EXPECT_EQ(runs[0].attributes.font->fontName(), "Corvina-Regular");
  EXPECT_EQ(runs[1].attributes.font->fontName(), "Corvina-Bold");
  EXPECT_TRUE(runs[2].attributes.font->isBold());
  EXPECT_TRUE(runs[2].attributes.font->isItalic());
  EXPECT_EQ(runs[4].attributes.link, "https://example.com/x");
  EXPECT_TRUE(runs[5].attributes.link.empty()) << "an anchor without target is no link";
  // npos stands for no character, as for a point that hits no text, and has to give no link rather
  // than read past the end.
  EXPECT_EQ(l->linkAtCharacterIndex(KRFStyledLabel::npos), std::nullopt);
  // "one two three " takes indices 0 to 13, so "four" covers 14 to 17 and index 15 lies inside the
  // link.
  EXPECT_EQ(l->linkAtCharacterIndex(15)->URL, "https://example.com/x");

  // The run is made by hand here, so this checks the label's own handling of the attribute without
  // the parser.
  l->setAttributedString(std::vector<KRMAttributedRun>{{"gone", {{kKRMAttributeStrikeThrough, "1"}}}});
  EXPECT_TRUE(l->attributedString()->runs()[0].attributes.strikethrough);
  // This is also the value the parser returns for malformed text, so such a text clears what the
  // label showed before.
  l->setAttributedString(std::nullopt);
  EXPECT_FALSE(l->attributedString().has_value());
  l->setText("");
  EXPECT_FALSE(l->attributedString().has_value()) << "empty text gives no attributed string";
  EXPECT_EQ(l->sizeThatFits(plat::Size{300, 0}).height, 0);
}

// Tries each text at 3 widths, in 4 break modes and with 2 line limits, 144 combinations in all.
// Measuring and drawing have to agree on the line count and the height, or a row sized by the
// measurement would cut off its last line or leave a gap.
TEST_F(StyledLabelTest, MeasuredSizeIsTheSizeDrawn) {
  const char* texts[] = {
      "Short",
      "A message long enough to wrap over a few lines at the narrower widths of a chat bubble",
      "Blanks at the end of a line    and more text after them, so truncation has to drop them first",
      "<b>Bold words</b> and <i>italic ones</i> with a <a href=\"x:y\">link in the middle of the line</a> too",
      "Line one<br/>line two<br/><br/>line four after an empty one",
      "Averyveryverylongwordwithoutanybreakopportunityatallthatmustbecut",
  };
  const float widths[] = {60, 143, 250};
  const plat::LineBreakMode modes[] = {plat::LineBreakMode::WordWrap, plat::LineBreakMode::CharWrap,
                                       plat::LineBreakMode::TruncateTail, plat::LineBreakMode::Clip};
  const int limits[] = {0, 2};
  for (const char* text : texts)
    for (float width : widths)
      for (auto mode : modes)
        for (int limit : limits) {
          SCOPED_TRACE(std::string(text) + " at " + std::to_string(width) + ", mode " +
                       std::to_string(static_cast<int>(mode)) + ", limit " + std::to_string(limit));
          auto l = label(text, RectMake(0, 0, width, 10), limit);
          l->setLineBreakMode(mode);
          uint32_t measuredLines = 0;
          // A height of 0 leaves the height open, so only the width and the line limit bound the
          // text.
          const plat::Size size = l->sizeThatFits_numberOfDisplayedLines(plat::Size{width, 0}, &measuredLines);
          // The label gets exactly the measured height before it is drawn. If the measurement came
          // out slightly too small, the last line would no longer fit and the line counts below
          // would differ.
          l->setFrame(RectMake(0, 0, width, size.height));
          draw(l);
          ASSERT_TRUE(l->cachedTextFrame());
          EXPECT_EQ(l->numberOfDisplayedLines(), measuredLines);
          EXPECT_EQ(l->cachedTextFrame()->suggestedSize().height, size.height);
          // The drawn width may be smaller than the measured one but not larger; only the height
          // has to match exactly.
          EXPECT_LE(l->cachedTextFrame()->suggestedSize().width, size.width);
          if (limit > 0) {
            EXPECT_LE(measuredLines, static_cast<uint32_t>(limit));
          }
          // Takes the label out again, as the others would pile up in the counter for the rest of
          // the loops.
          l->removeFromSuperview();
        }
}

// A label keeps its last measurement; every change that moves the text
// measures anew, as a label made with the new settings would.
TEST_F(StyledLabelTest, AChangeAfterAMeasurementMeasuresAsAFreshLabel) {
  const char* text = "A message long enough to wrap over a few lines at the width of a bubble";
  // One change of a setting, applied both to a label that has already measured its text and to one
  // that has not. The second has no earlier result to fall back on and so gives the reference.
  struct Change {
    const char* name;
    std::function<void(KRFStyledLabel&)> apply;
  };
  // Every entry has to change the size at a width of 143 points, because the test also requires
  // the new size to differ from the old one.
  const std::vector<Change> changes = {
      {"text", [](KRFStyledLabel& l) { l.setAttributedString(attributedStringWithHTMLString("Short now")); }},
      {"font", [](KRFStyledLabel& l) { l.setFont(plat::Font::fontWithName_size("Corvina-Regular", 22)); }},
      {"lines", [](KRFStyledLabel& l) { l.setNumberOfLines(1); }},
      {"line height", [](KRFStyledLabel& l) { l.setLineHeight(30); }},
      {"break mode", [](KRFStyledLabel& l) { l.setLineBreakMode(plat::LineBreakMode::CharWrap); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    auto measured = label(text, RectMake(0, 0, 143, 10));
    auto fresh = label(text, RectMake(0, 0, 143, 10));
    uint32_t before = 0;
    const plat::Size old = measured->sizeThatFits_numberOfDisplayedLines(plat::Size{143, 0}, &before);
    // The same question again: the same answer.
    uint32_t again = 0;
    EXPECT_EQ(measured->sizeThatFits_numberOfDisplayedLines(plat::Size{143, 0}, &again), old);
    EXPECT_EQ(again, before);
    // The first label now holds a measurement made with the old settings, which it must not return
    // again; the fresh label is measured for the first time only after the change.
    change.apply(*measured);
    change.apply(*fresh);
    uint32_t lines = 0, freshLines = 0;
    const plat::Size now = measured->sizeThatFits_numberOfDisplayedLines(plat::Size{143, 0}, &lines);
    EXPECT_EQ(now, fresh->sizeThatFits_numberOfDisplayedLines(plat::Size{143, 0}, &freshLines));
    EXPECT_EQ(lines, freshLines);
    // Without this, a change with no effect on the size would pass even if the label had returned
    // its old result.
    EXPECT_NE(now, old);
    // Another width is another question.
    EXPECT_EQ(measured->sizeThatFits(plat::Size{60, 0}), fresh->sizeThatFits(plat::Size{60, 0}));
    measured->removeFromSuperview();
    fresh->removeFromSuperview();
  }
}

TEST_F(StyledLabelTest, ALineLimitEndsTheHeightWithTheLastShownLine) {
  // The markup's line breaks make four lines of equal height, whatever the width, and the label
  // itself is limited to two.
  auto l = label("one<br/>two<br/>three<br/>four", RectMake(0, 0, 200, 10), 2);
  uint32_t lines = 0;
  const plat::Size two = l->sizeThatFits_numberOfDisplayedLines(plat::Size{200, 0}, &lines);
  EXPECT_EQ(lines, 2u);
  uint32_t all = 0;
  // The limit passed in the call takes the place of the label's own: 0 lifts the limit of two, and
  // all four lines are counted.
  const plat::Size four = l->sizeThatFits_limitedToNumberOfLines_numberOfDisplayedLines(plat::Size{200, 0}, 0, &all);
  EXPECT_EQ(all, 4u);
  // The tolerance leaves room for rounding. If each height were rounded up by less than a point,
  // doubling the first would still keep the two sides less than 2 apart.
  EXPECT_NEAR(two.height * 2, four.height, 2) << "two of four equal lines";
}

TEST_F(StyledLabelTest, DisabledColoursAndFontNames) {
  // The greys expected here rise by 0.2 and stop at 1: black becomes 0.2, and 0.9 would be 1.1 and
  // becomes 1. The strong colours below move a quarter of the way towards white instead, so 0.5
  // becomes 0.5 + 0.25 * 0.5 = 0.625 and 0 becomes 0.25. The opacity is left alone.
  const plat::Color grey = KRFDimmedColor(plat::Color::rgba(0, 0, 0, 1));
  EXPECT_DOUBLE_EQ(grey.red, 0.2);
  EXPECT_DOUBLE_EQ(grey.blue, 0.2);
  EXPECT_DOUBLE_EQ(KRFDimmedColor(plat::Color::rgba(0.9, 0.9, 0.9, 0.5)).green, 1.0);
  const plat::Color blue = KRFDimmedColor(plat::Color::rgba(0, 0, 1, 0.8));
  EXPECT_DOUBLE_EQ(blue.red, 0.25);
  EXPECT_DOUBLE_EQ(blue.green, 0.25);
  EXPECT_DOUBLE_EQ(blue.blue, 1);
  EXPECT_DOUBLE_EQ(blue.alpha, 0.8);
  const plat::Color orange = KRFDimmedColor(plat::Color::rgba(1, 0.5, 0, 1));
  EXPECT_DOUBLE_EQ(orange.red, 1);
  EXPECT_DOUBLE_EQ(orange.green, 0.625) << "the hue stays";
  EXPECT_DOUBLE_EQ(orange.blue, 0.25);

  auto font = plat::Font::fontWithName_size("Corvina-Regular", 15);
  EXPECT_EQ(KRFFontNameForTraits(*font, KRFFontTraitBold | KRFFontTraitItalic), "Corvina-BoldItalic");
  EXPECT_EQ(KRFFontNameForTraits(*font, 0), "Corvina-Regular");
  auto bold = KRFCreateFontWithTraits(*font, KRFFontTraitBold);
  ASSERT_TRUE(bold);
  // Compares the returned pointers, so the second call has to hand back the same font object, not
  // just an equal one.
  EXPECT_EQ(bold, KRFCreateFontWithTraits(*font, KRFFontTraitBold)) << "cached by name and size";
  EXPECT_TRUE(KRFCreateFontWithTraits(*plat::Font::systemFontOfSize(12), KRFFontTraitItalic)->isItalic());

  auto l = label("x", RectMake(0, 0, 50, 20));
  // The label starts with a mid grey at opacity 0.5. This red has the same opacity, so the setter
  // ignores it and the red component still reads 0.5, not 1.
  l->setHighlightedLinkBackgroundColor(plat::Color::rgba(1, 0, 0, 0.5));
  EXPECT_EQ(l->highlightedLinkBackgroundColor()->red, 0.5) << "the same opacity keeps the colour";
  // An opacity of 0 differs from 0.5, so it is taken, and it removes the highlight altogether.
  l->setHighlightedLinkBackgroundColor(plat::Color::rgba(1, 0, 0, 0));
  EXPECT_FALSE(l->highlightedLinkBackgroundColor().has_value());
}

TEST_F(StyledLabelTest, ATapWithin22PointsOfALinkSelectsIt) {
  auto delegate = std::make_shared<RecordingDelegate>();
  auto l = label("see <a href=\"x:help\">the help pages</a>", RectMake(10, 100, 300, 100), 1);
  l->setDelegate(delegate);
  draw(l);
  const auto boxes = lineBoxes(l);
  ASSERT_EQ(boxes.size(), 1u);
  // The link ends the line, so a point 10 in from the right edge of the line's box lies on the
  // link's text and only the vertical distance is under test.
  const float linkX = boxes[0].minX() + boxes[0].size.width - 10;
  // The distances lie just inside and just outside the 22 points on both sides of the line: 20
  // still selects and 23 no longer does.
  const struct {
    float dy;
    bool selects;
  } cases[] = {{-20, true}, {-23, false}, {0, true}, {20, true}, {23, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dy);
    // A negative distance is measured up from the top of the line, the others down from its
    // bottom; 0 is the bottom edge itself.
    const float y = c.dy < 0 ? boxes[0].minY() + c.dy : boxes[0].maxY() + c.dy;
    delegate->selected.clear();
    // The counter is not reset between cases, so each case compares against the count before its
    // own touch.
    const int before = behind->began;
    window->touchBegan(1, Point{linkX, y});
    window->touchEnded(1, Point{linkX, y});
    EXPECT_EQ(delegate->selected, c.selects ? std::vector<std::string>{"x:help"} : std::vector<std::string>{});
    EXPECT_EQ(behind->began - before, c.selects ? 0 : 1) << "a touch on a link is the label's alone";
  }
}

TEST_F(StyledLabelTest, DraggingOffALinkDropsTheHighlightAndLiftingThereSendsNothing) {
  auto delegate = std::make_shared<RecordingDelegate>();
  auto l = label("<a href=\"x:a\">link</a> and then plain text", RectMake(0, 100, 300, 40), 1);
  l->setDelegate(delegate);
  draw(l);
  const auto box = lineBoxes(l)[0];
  // The middle of the line. 80 points further down is well beyond the 22 points around a line of
  // 15-point text, so the moves below really leave the link.
  const float y = box.minY() + box.size.height / 2;
  window->touchBegan(1, Point{box.minX() + 5, y});
  ASSERT_TRUE(l->activeLink().has_value());
  window->touchMoved(1, Point{box.minX() + 5, y + 80});
  EXPECT_FALSE(l->activeLink().has_value());
  // The touch still belongs to the label after leaving the link, so coming back highlights the
  // link again without a new touch.
  window->touchMoved(1, Point{box.minX() + 8, y});
  EXPECT_TRUE(l->activeLink().has_value());
  // Leaves the link a second time, so that the finger is lifted while nothing is highlighted.
  window->touchMoved(1, Point{box.minX() + 5, y + 80});
  window->touchEnded(1, Point{box.minX() + 5, y + 80});
  EXPECT_TRUE(delegate->selected.empty());
  EXPECT_FALSE(l->activeLink().has_value());

  // Without a delegate nothing is highlighted and touches pass through.
  l->setDelegate({});
  // The drag above was the label's from its start, so only the new touch, with its own id, may
  // raise this count.
  const int before = behind->began;
  window->touchBegan(2, Point{box.minX() + 5, y});
  EXPECT_FALSE(l->activeLink().has_value());
  window->touchEnded(2, Point{box.minX() + 5, y});
  EXPECT_EQ(behind->began, before + 1);
}

TEST_F(StyledLabelTest, WhereWidenedLinesOverlapTheNearestLineWins) {
  auto delegate = std::make_shared<RecordingDelegate>();
  auto l = label("<a href=\"x:one\">first line link</a><br/><a href=\"x:two\">second line link</a><br/>plain third",
                 RectMake(0, 100, 300, 150));
  l->setDelegate(delegate);
  // Gaps between the lines, so that a point can lie nearer to one of them.
  l->setParagraphSpacing(12);
  draw(l);
  const auto boxes = lineBoxes(l);
  ASSERT_EQ(boxes.size(), 3u);
  // With a gap of 12, a point 3 below the first line is 9 above the second, so the nearer line is
  // clear; with a narrow gap the cases below could fall on the wrong side of the middle.
  ASSERT_GT(boxes[1].minY() - boxes[0].maxY(), 10);
  ASSERT_LT(boxes[0].size.height, 2 * KRFStyledLabel::kLinkSlop) << "short lines, so the widened ones overlap";
  // Both links start at the left edge, so this one x lies on the text of either and only y
  // decides.
  const float x = boxes[0].minX() + 10;
  // Even the first case, inside line one, tests the overlap: with a gap of 12 it is 13 points
  // above line two and so within that line's 22 as well.
  const struct {
    float y;
    const char* expected;
  } cases[] = {
      {boxes[0].maxY() - 1, "x:one"},
      {boxes[0].maxY() + 3, "x:one"},  // also within the second line's slop
      {boxes[1].minY() - 3, "x:two"},
      {boxes[1].maxY() + 3, "x:two"},  // also within the third line's, which holds no link
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    delegate->selected.clear();
    window->touchBegan(1, Point{x, c.y});
    window->touchEnded(1, Point{x, c.y});
    EXPECT_EQ(delegate->selected, std::vector<std::string>{c.expected});
  }
}

TEST_F(StyledLabelTest, ALinkOverTwoLinesHasTwoRectangles) {
  auto l = label("words before <a href=\"x:long\">a link that wraps onto the next line</a>", RectMake(0, 0, 160, 80));
  draw(l);
  ASSERT_GE(l->cachedTextFrame()->lines().size(), 2u);
  // "words before " is 13 characters long, so index 20 falls inside the link.
  auto link = l->linkAtCharacterIndex(20);
  ASSERT_TRUE(link.has_value());
  const auto rects = l->rectsForLink(*link);
  // A link gets one rectangle for each line it touches, not one box around both, which would also
  // cover the plain words before it.
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_LT(rects[0].maxY(), rects[1].maxY());
  EXPECT_GT(rects[0].minX(), rects[1].minX()) << "the first part starts after the words before it";
}

// The class-wide link look reaches labels made afterwards through their own
// setters: the link colour as given, the highlight only when its opacity
// differs from the label's own (and none for a transparent one); a label
// may still set its own colour, and labels made before keep theirs.
TEST_F(StyledLabelTest, TheClassWideLinkLookReachesLabelsMadeAfterwards) {
  // The link colour a label has when no class-wide look is set; the last check compares against it
  // again after the reset.
  const Color own = Color::rgba(0, 122 / 255.0, 1);
  const Color product = Color::rgba(0x42 / 255.0, 0x7f / 255.0, 0xed / 255.0, 1);
  // Made before the loop sets any look, and checked in every round to show that later class-wide
  // settings do not reach it.
  auto before = KRFStyledLabel::labelWithFrame(RectMake(0, 0, 100, 20));
  struct Case {
    const char* name;
    Color highlight;
    std::optional<Color> expected;
  } cases[] = {
      {"another opacity", Color::rgba(1, 0, 0, 0.3), Color::rgba(1, 0, 0, 0.3)},
      {"the same opacity: the label's own stays", Color::rgba(1, 0, 0, 0.5), Color::rgba(0.5, 0.5, 0.5, 0.5)},
      {"transparent: no highlight", Color::rgba(1, 0, 0, 0), std::nullopt},
  };
  // Each round sets both class-wide values anew and then makes a new label, since a label takes
  // the look over when it is made. The middle case gives the label's own opacity of 0.5, so its
  // grey stays instead of the red.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KRFStyledLabel::setAppearanceLinkColor(product);
    KRFStyledLabel::setAppearanceHighlightedLinkBackgroundColor(c.highlight);
    auto after = KRFStyledLabel::labelWithFrame(RectMake(0, 0, 100, 20));
    EXPECT_EQ(after->linkColor(), product);
    EXPECT_EQ(after->highlightedLinkBackgroundColor(), c.expected);
    EXPECT_EQ(before->linkColor(), own) << "made before: its own colour";
    after->setLinkColor(own);
    EXPECT_EQ(after->linkColor(), own) << "the label's own setting wins";
  }
  // The look is shared by the whole process, so it is put back here. The checks above are EXPECTs,
  // which do not end the test, so this line is reached even when a case fails.
  plat::Appearance::reset();
  EXPECT_EQ(KRFStyledLabel::labelWithFrame(RectMake(0, 0, 100, 20))->linkColor(), own);
}

}  // namespace
