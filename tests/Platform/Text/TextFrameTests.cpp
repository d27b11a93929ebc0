#include "Platform/Text/TextFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "Platform/Foundation/UTF16.h"
#include "Platform/Graphics/GraphicsContext.h"

namespace plat {
namespace {

TextDefaults defaults(float size = 15) { return TextDefaults{Font::fontWithName_size("Corvina-Regular", size), Color{0, 0, 0, 1}}; }

struct Ink {
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  bool any() const { return minX <= maxX; }
};

// The box of every pixel with any ink, in points.
Ink inkOf(const Image& img, float scale) {
  Ink ink;
  for (int y = 0; y < img.pixelHeight(); ++y)
    for (int x = 0; x < img.pixelWidth(); ++x)
      if ((img.pixels()[static_cast<size_t>(y) * img.pixelWidth() + x] >> 24) != 0) {
        ink.minX = std::min(ink.minX, x / scale);
        ink.minY = std::min(ink.minY, y / scale);
        ink.maxX = std::max(ink.maxX, (x + 1) / scale);
        ink.maxY = std::max(ink.maxY, (y + 1) / scale);
      }
  return ink;
}

TEST(FontTest, AppFacesAndTheSystemFaceComeFromThePinnedFiles) {
  ASSERT_TRUE(FontRegistry::allFontsPresent()) << "fonts-roboto, fonts-dejavu-core and fonts-dejavu-extra must be installed";
  auto bold = Font::fontWithName_size("Corvina-Bold", 14);
  ASSERT_TRUE(bold);
  EXPECT_TRUE(bold->isBold());
  EXPECT_EQ(bold->familyName(), "Corvina");
  EXPECT_FALSE(Font::fontWithName_size("Corvina-Wide", 14));
  EXPECT_FALSE(Font::fontWithName_size("Helvetica", 14));
  EXPECT_FALSE(Font::fontWithName_size("Corvina-Regular", 0));
  // Roboto's and DejaVu's own metrics: a different face would not give these.
  EXPECT_NEAR(Font::fontWithName_size("Corvina-Regular", 100)->ascender(), 92.8, 1.0);
  EXPECT_NEAR(Font::systemFontOfSize(100)->ascender(), 92.8, 1.0);
  // The two faces differ: the same text takes another width.
  const TextDefaults system{Font::systemFontOfSize(20), Color{}};
  EXPECT_GT(std::fabs(measureText(AttributedString("Hamburgefonstiv"), 0, ParagraphStyle{}, system).width -
                      measureText(AttributedString("Hamburgefonstiv"), 0, ParagraphStyle{}, defaults(20)).width),
            3);
}

// The system faces follow the application's family once the product asks,
// each keeping its weight and slant, and go back when it stops.
TEST(FontTest, SystemFacesInTheAppFamilyKeepTheirWeightAndSlant) {
  struct Face {
    std::shared_ptr<Font> (*make)(float);
    bool bold, italic;
  } faces[] = {{&Font::systemFontOfSize, false, false},
               {&Font::boldSystemFontOfSize, true, false},
               {&Font::italicSystemFontOfSize, false, true}};
  Font::setSystemFontsInAppFamily(true);
  for (const Face& face : faces) {
    auto font = face.make(15);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->familyName(), "Corvina") << font->fontName();
    EXPECT_EQ(font->isBold(), face.bold) << font->fontName();
    EXPECT_EQ(font->isItalic(), face.italic) << font->fontName();
    EXPECT_EQ(font->pointSize(), 15);
  }
  Font::setSystemFontsInAppFamily(false);
  EXPECT_EQ(Font::systemFontOfSize(15)->familyName(), "DejaVu Sans");
}

// Measure a run, draw it, and find its ink inside the measured box; the ink
// also reaches near both ends, so the box is not simply too large.
TEST(TextFrameTest, MeasuredSizeHoldsTheDrawnInk) {
  const char* samples[] = {"Hello, world", "Typography gjpqy", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "WWW iii"};
  for (const char* text : samples) {
    for (float scale : {1.0f, 2.0f}) {
      SCOPED_TRACE(testing::Message() << text << " @" << scale);
      AttributedString s(text);
      s.setFont_range(Font::fontWithName_size("Corvina-Bold", 18), TextRange{0, 3});
      const Size measured = measureText(s, 0, ParagraphStyle{}, defaults());
      ASSERT_GT(measured.width, 0);
      auto ctx = GraphicsContext::imageContextWithSize_scale(Size{measured.width + 20, measured.height + 20}, scale);
      auto frame = TextFrame::frameWithString(s, RectMake(10, 10, measured.width, measured.height), ParagraphStyle{},
                                              defaults());
      ASSERT_TRUE(frame);
      ASSERT_EQ(frame->lines().size(), 1u);
      frame->drawInContext(*ctx);
      const Ink ink = inkOf(*ctx->makeImage(), scale);
      ASSERT_TRUE(ink.any());
      EXPECT_GE(ink.minX, 10 - 0.5f);
      EXPECT_GE(ink.minY, 10 - 0.01f);
      EXPECT_LE(ink.maxX, 10 + measured.width + 0.5f);
      EXPECT_LE(ink.maxY, 10 + measured.height + 0.01f);
      EXPECT_GT(ink.maxX - ink.minX, measured.width - 4);
    }
  }
}

TEST(TextFrameTest, WrapsAtWordsAndHonoursTheLineLimit) {
  AttributedString s("one two three four five six seven eight nine ten eleven twelve");
  auto all = TextFrame::frameWithString(s, RectMake(0, 0, 80, 0), ParagraphStyle{}, defaults());
  ASSERT_TRUE(all);
  ASSERT_GE(all->lines().size(), 4u);
  // Every line but the last ends after a blank: the breaks are at words.
  for (size_t i = 0; i + 1 < all->lines().size(); ++i) {
    const auto& r = all->lines()[i].range;
    EXPECT_EQ(utf16::substring(s.string(), r.end() - 1, 1), " ");
    EXPECT_LE(all->lines()[i].width, 80 + 0.01f);
  }
  // A two-line limit: two lines, and the height ends with the second.
  auto two = TextFrame::frameWithString(s, RectMake(0, 0, 80, 0), ParagraphStyle{}, defaults(), 2);
  ASSERT_EQ(two->lines().size(), 2u);
  EXPECT_EQ(two->unlimitedLineCount(), all->lines().size());
  EXPECT_FLOAT_EQ(two->suggestedSize().height, std::ceil(two->lines()[1].origin.y + two->lines()[1].descent - 0.001f));
  // A height for two lines and a half shows two.
  const float lineH = all->lines()[0].ascent + all->lines()[0].descent;
  auto byHeight = TextFrame::frameWithString(s, RectMake(0, 0, 80, lineH * 2.5f), ParagraphStyle{}, defaults());
  EXPECT_EQ(byHeight->lines().size(), 2u);
  EXPECT_FALSE(TextFrame::frameWithString(AttributedString(""), RectMake(0, 0, 80, 0), ParagraphStyle{}, defaults()));
}

// A line limit lets the frame break only a prefix of a long text; the lines
// it shows must be those of the whole text broken in full, and the full
// line count must still be right.
TEST(TextFrameTest, LimitedFramesShowTheLinesOfTheWholeText) {
  const std::string words = "The latest message of conversation 12 is long enough to be cut at the tail, ";
  AttributedString mixed(words + words + words);
  mixed.setFont_range(Font::fontWithName_size("Corvina-Bold", 19), TextRange{4, 14});
  const AttributedString texts[] = {
      AttributedString(words + words + words),
      AttributedString(words + "\nsecond paragraph\n\n" + words + words),
      AttributedString(words + "     spaced      out       blanks " + words),
      AttributedString(std::string(300, 'i') + " " + words),  // narrow letters: the guess falls short
      AttributedString(std::string(300, 'W')),                // no blank to end a prefix at
      mixed,
  };
  const LineBreakMode modes[] = {LineBreakMode::WordWrap, LineBreakMode::TruncateTail, LineBreakMode::TruncateMiddle};
  for (size_t t = 0; t < std::size(texts); ++t) {
    for (const LineBreakMode mode : modes) {
      for (const float width : {60.0f, 230.0f}) {
        ParagraphStyle style;
        style.lineBreakMode = mode;
        auto all = TextFrame::frameWithString(texts[t], RectMake(0, 0, width, 0), style, defaults(13));
        ASSERT_TRUE(all);
        for (int limit = 1; limit <= 3; ++limit) {
          SCOPED_TRACE("text " + std::to_string(t) + " width " + std::to_string(width) + " limit " + std::to_string(limit));
          auto some = TextFrame::frameWithString(texts[t], RectMake(0, 0, width, 0), style, defaults(13), limit);
          ASSERT_TRUE(some);
          ASSERT_EQ(some->lines().size(), std::min<size_t>(limit, all->lines().size()));
          EXPECT_EQ(some->unlimitedLineCount(), all->lines().size());
          EXPECT_EQ(some->isTruncated(), mode != LineBreakMode::WordWrap && all->lines().size() > size_t(limit));
          for (size_t i = 0; i < some->lines().size(); ++i) {
            const TextLine& a = all->lines()[i];
            const TextLine& b = some->lines()[i];
            EXPECT_EQ(b.range.location, a.range.location);
            EXPECT_FLOAT_EQ(b.origin.y, a.origin.y);
            if (b.truncated) continue;
            EXPECT_EQ(b.range.length, a.range.length);
            EXPECT_FLOAT_EQ(b.width, a.width);
            for (size_t k = a.range.location; k < a.range.end(); k += 7)
              EXPECT_FLOAT_EQ(some->offsetForStringIndex(k), all->offsetForStringIndex(k));
          }
        }
      }
    }
  }
}

TEST(TextFrameTest, TailTruncationDropsTrailingBlanksBeforeTheEllipsis) {
  // The break falls after "alpha beta   ", whose blanks must not stay
  // before the "…".
  AttributedString s("alpha beta     gamma delta epsilon zeta eta theta");
  ParagraphStyle style;
  style.lineBreakMode = LineBreakMode::TruncateTail;
  const float w = measureText(AttributedString("alpha beta     "), 0, style, defaults()).width;
  auto frame = TextFrame::frameWithString(s, RectMake(0, 0, w + 2, 0), style, defaults(), 1);
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->lines().size(), 1u);
  EXPECT_TRUE(frame->isTruncated());
  const float expected = measureText(AttributedString(std::string("alpha beta") + kEllipsis), 0, style, defaults()).width;
  EXPECT_NEAR(frame->lines()[0].width, expected, 0.6f);
  // A line too narrow for its word and the "…" is cut to the width.
  auto narrow = TextFrame::frameWithString(AttributedString("Supercalifragilistic expialidocious"), RectMake(0, 0, 40, 0),
                                           style, defaults(), 1);
  EXPECT_TRUE(narrow->isTruncated());
  EXPECT_LE(narrow->lines()[0].width, 40.5f);
  // Text that fits is not truncated.
  auto fits = TextFrame::frameWithString(AttributedString("short"), RectMake(0, 0, 200, 0), style, defaults(), 1);
  EXPECT_FALSE(fits->isTruncated());
  // Word wrap and clip never add the ellipsis.
  style.lineBreakMode = LineBreakMode::Clip;
  EXPECT_FALSE(TextFrame::frameWithString(s, RectMake(0, 0, w + 2, 0), style, defaults(), 1)->isTruncated());
}

// A tail-truncated line must look exactly like its kept words with "…"
// shaped and drawn on their own, whatever way the frame gets there: cases
// end in letters that kern, change font or colour at the end, are centred,
// or truncate the second of two lines.
TEST(TextFrameTest, TailTruncatedLineDrawsLikeItsKeptTextWithTheEllipsis) {
  struct Case {
    const char* text;
    const char* font;
    float size;
    float width;
    int maxLines;
    bool boldRedTail;  // the last word before the break in another run
    TextAlignment alignment;
  };
  const Case cases[] = {
      {"The latest message of conversation 7 is long enough to be cut at the tail", "Corvina-Regular", 13, 230, 1, false,
       TextAlignment::Natural},
      {"AVAT TAVY WAVE Yoyo fly. Vary TV LTYW", "Corvina-Regular", 17, 120, 1, false, TextAlignment::Natural},
      {"Participant ff rr yy vv TT kk ww", "Corvina-Bold", 15, 118, 1, false, TextAlignment::Natural},
      {"Mixed styles end the line here and then go on", "Corvina-Regular", 15, 150, 1, true, TextAlignment::Natural},
      {"Centred text that runs on past the width", "Corvina-Regular", 14, 150, 1, false, TextAlignment::Center},
      {"Two lines of text are shown and the second one is cut short at its end", "Corvina-Regular", 13, 120, 2, false,
       TextAlignment::Natural},
      {"System face text goes on and on until it stops", nullptr, 16, 130, 1, false, TextAlignment::Natural},
  };
  int compared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TextDefaults d{c.font ? Font::fontWithName_size(c.font, c.size) : Font::systemFontOfSize(c.size),
                         Color{0.1, 0.2, 0.3, 1}};
    AttributedString s(c.text);
    ParagraphStyle style;
    style.lineBreakMode = LineBreakMode::TruncateTail;
    style.alignment = c.alignment;
    if (c.boldRedTail) {
      TextAttributes tail;
      tail.font = Font::fontWithName_size("Corvina-Bold", c.size);
      tail.foregroundColor = Color{0.8, 0, 0, 1};
      s.setAttributes_range(tail, TextRange{21, s.length() - 21});  // from "line" on
    }
    auto frame = TextFrame::frameWithString(s, RectMake(0, 0, c.width, 0), style, d, c.maxLines);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->lines().size(), static_cast<size_t>(c.maxLines));
    ASSERT_TRUE(frame->isTruncated());
    // The reference: every line but the last as it is, the last one's text
    // without its trailing blanks and with "…", nothing left to wrap.
    const TextLine& last = frame->lines().back();
    size_t keep = last.range.end();
    while (keep > last.range.location && s.string()[utf16::byteOffsetForIndex(s.string(), keep - 1)] == ' ') --keep;
    AttributedString kept = s.attributedSubstringFromRange(TextRange{0, keep});
    kept.appendString_attributes(kEllipsis, s.attributesAtIndex(keep - 1));
    ParagraphStyle wrapOnly = style;
    wrapOnly.lineBreakMode = LineBreakMode::WordWrap;
    auto reference = TextFrame::frameWithString(kept, RectMake(0, 0, c.width, 0), wrapOnly, d);
    ASSERT_TRUE(reference);
    EXPECT_LE(last.width, c.width);
    if (reference->lines().size() != frame->lines().size()) {
      // The words and the "…" do not fit together: the line is cut to the
      // width instead (the case above), which this reference does not model.
      continue;
    }
    ++compared;
    EXPECT_NEAR(last.width, reference->lines().back().width, 0.01f);
    auto drawn = GraphicsContext::imageContextWithSize_scale(Size{c.width + 10, 60}, 2);
    auto expected = GraphicsContext::imageContextWithSize_scale(Size{c.width + 10, 60}, 2);
    frame->drawInContext(*drawn);
    reference->drawInContext(*expected);
    const auto a = drawn->makeImage(), b = expected->makeImage();
    size_t differing = 0;
    for (size_t i = 0; i < a->pixels().size(); ++i) differing += a->pixels()[i] != b->pixels()[i];
    EXPECT_EQ(differing, 0u);
  }
  EXPECT_GE(compared, 6);
}

// One truncated line is broken without a wrapping layout when it can be;
// wherever it is broken, it must end where the wrapping ends the first line
// of the same text and look like its kept words with "…". Random words
// (kerning pairs, runs of blanks, digits and punctuation) at random widths.
TEST(TextFrameTest, SingleTruncatedLineBreaksWhereWrappingBreaks) {
  const char* words[] = {"The", "latest", "message", "AVAT", "Yoyo", "fly.", "Tr", "WAVE", "ff", "a", "is",
                         "conversation", "12", "long,", "enough", "r", "TV", "LTYW", "illicit", "—", "(cut)"};
  std::mt19937 random(7);
  int compared = 0;
  for (int round = 0; round < 120; ++round) {
    std::string text;
    const int count = 1 + static_cast<int>(random() % 19);
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += random() % 5 == 0 ? "   " : " ";
      text += words[random() % (sizeof words / sizeof *words)];
    }
    const float size = 11 + static_cast<float>(random() % 8);
    const float width = 40 + static_cast<float>(random() % 200);
    const TextDefaults d{Font::fontWithName_size(random() % 2 ? "Corvina-Regular" : "Corvina-Bold", size),
                         Color{0.2, 0.1, 0.4, 0.8}};
    SCOPED_TRACE(testing::Message() << text << " / " << size << " in " << width);
    ParagraphStyle style;
    style.lineBreakMode = LineBreakMode::TruncateTail;
    const AttributedString s(text);
    auto frame = TextFrame::frameWithString(s, RectMake(0, 0, width, 0), style, d, 1);
    ParagraphStyle wrapOnly;
    auto wrapped = TextFrame::frameWithString(s, RectMake(0, 0, width, 0), wrapOnly, d);
    ASSERT_TRUE(frame && wrapped);
    ASSERT_EQ(frame->lines().size(), 1u);
    ASSERT_EQ(frame->isTruncated(), wrapped->lines().size() > 1);
    EXPECT_EQ(frame->unlimitedLineCount(), wrapped->lines().size());
    auto differingPixels = [&](const TextFrame& one, const TextFrame& other) {
      auto a = GraphicsContext::imageContextWithSize_scale(Size{width + 10, 30}, 2);
      auto b = GraphicsContext::imageContextWithSize_scale(Size{width + 10, 30}, 2);
      one.drawInContext(*a);
      other.drawInContext(*b);
      const auto pa = a->makeImage(), pb = b->makeImage();
      size_t differing = 0;
      for (size_t i = 0; i < pa->pixels().size(); ++i) differing += pa->pixels()[i] != pb->pixels()[i];
      return differing;
    };
    if (!frame->isTruncated()) {
      EXPECT_EQ(differingPixels(*frame, *wrapped), 0u);
      EXPECT_EQ(frame->lines()[0].width, wrapped->lines()[0].width);
      continue;
    }
    const TextLine& line = frame->lines()[0];
    ASSERT_EQ(line.range.location, 0u);
    ASSERT_EQ(line.range.length, wrapped->lines()[0].range.length);
    EXPECT_NEAR(line.ascent, wrapped->lines()[0].ascent, 0.001f);
    EXPECT_NEAR(line.descent, wrapped->lines()[0].descent, 0.001f);
    EXPECT_LE(line.width, width);
    size_t keep = line.range.end();
    while (keep > 0 && text[keep - 1] == ' ') --keep;
    if (keep == 0 || text.find("\xE2") < keep) continue;  // the dash makes byte and unit counts differ
    AttributedString kept = s.attributedSubstringFromRange(TextRange{0, keep});
    kept.appendString_attributes(kEllipsis, TextAttributes{});
    auto reference = TextFrame::frameWithString(kept, RectMake(0, 0, 0, 0), wrapOnly, d);
    if (reference->lines()[0].width > width) continue;  // cut to the width instead
    ++compared;
    EXPECT_NEAR(line.width, reference->lines()[0].width, 0.001f);
    EXPECT_EQ(differingPixels(*frame, *reference), 0u);
  }
  EXPECT_GT(compared, 40);
}

// A single tail-truncated line comes out the same whether it is broken
// without a wrapping layout or the wrapping way: the same text given a
// second run that only names its colour again (so it cannot take the
// unwrapped way) is the reference. Random words at random widths, among
// them lines whose kept words and "…" do not fit and are cut to the width.
TEST(TextFrameTest, ASingleTruncatedLineIsTheSameWhicheverWayItIsBroken) {
  const char* words[] = {"The", "latest", "message", "AVAT", "Yoyo", "fly.", "Tr", "WAVE", "ff", "a", "is",
                         "conversation", "10", "long,", "enough", "r", "TV", "LTYW", "illicit", "cut", "tail"};
  std::mt19937 random(11);
  int truncated = 0, cut = 0;
  for (int round = 0; round < 150; ++round) {
    std::string text;
    const int count = 2 + static_cast<int>(random() % 18);
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += random() % 5 == 0 ? "   " : " ";
      text += words[random() % (sizeof words / sizeof *words)];
    }
    const float size = 11 + static_cast<float>(random() % 8);
    const float width = 40 + static_cast<float>(random() % 200);
    const Color colour{0.2, 0.1, 0.4, 1};
    const TextDefaults d{Font::fontWithName_size(random() % 2 ? "Corvina-Regular" : "Corvina-Bold", size), colour};
    SCOPED_TRACE(testing::Message() << text << " / " << size << " in " << width);
    ParagraphStyle style;
    style.lineBreakMode = LineBreakMode::TruncateTail;
    style.alignment = random() % 4 == 0 ? TextAlignment::Center : TextAlignment::Natural;
    const AttributedString plain(text);
    AttributedString twoRuns(text);
    TextAttributes sameColour;
    sameColour.foregroundColor = colour;
    // On the last character only: Pango shapes a colour's run on its own,
    // and the shown line of a truncated text never reaches it.
    twoRuns.setAttributes_range(sameColour, TextRange{twoRuns.length() - 1, 1});
    auto frame = TextFrame::frameWithString(plain, RectMake(0, 0, width, 0), style, d, 1);
    auto reference = TextFrame::frameWithString(twoRuns, RectMake(0, 0, width, 0), style, d, 1);
    ASSERT_TRUE(frame && reference);
    ASSERT_EQ(frame->lines().size(), 1u);
    ASSERT_EQ(reference->lines().size(), 1u);
    ASSERT_EQ(frame->isTruncated(), reference->isTruncated());
    if (!frame->isTruncated()) continue;
    ++truncated;
    const TextLine& line = frame->lines()[0];
    const TextLine& expected = reference->lines()[0];
    EXPECT_EQ(line.range.location, expected.range.location);
    EXPECT_EQ(line.range.length, expected.range.length);
    EXPECT_NEAR(line.width, expected.width, 0.001f);
    EXPECT_NEAR(line.origin.x, expected.origin.x, 0.001f);
    EXPECT_NEAR(line.origin.y, expected.origin.y, 0.001f);
    EXPECT_NEAR(line.descent, expected.descent, 0.001f);
    EXPECT_LE(line.width, width);
    EXPECT_EQ(frame->unlimitedLineCount(), reference->unlimitedLineCount());
    for (const size_t index : {size_t{0}, line.range.length / 2, line.range.end(), plain.length()}) {
      EXPECT_NEAR(frame->offsetForStringIndex(index), reference->offsetForStringIndex(index), 0.001f) << index;
    }
    for (const float x : {1.0f, width / 3, width - 1}) {
      const Point p{x, line.origin.y};
      EXPECT_EQ(frame->stringIndexForPoint(p), reference->stringIndexForPoint(p)) << x;
    }
    auto a = GraphicsContext::imageContextWithSize_scale(Size{width + 10, 30}, 2);
    auto b = GraphicsContext::imageContextWithSize_scale(Size{width + 10, 30}, 2);
    frame->drawInContext(*a);
    reference->drawInContext(*b);
    const auto pa = a->makeImage(), pb = b->makeImage();
    size_t differing = 0;
    for (size_t i = 0; i < pa->pixels().size(); ++i) differing += pa->pixels()[i] != pb->pixels()[i];
    EXPECT_EQ(differing, 0u);
    // Whether the kept words and the "…" were too wide together.
    size_t keep = line.range.end();
    while (keep > 0 && text[keep - 1] == ' ') --keep;
    AttributedString kept = plain.attributedSubstringFromRange(TextRange{0, keep});
    kept.appendString_attributes(kEllipsis, TextAttributes{});
    if (measureText(kept, 0, ParagraphStyle{}, d).width > width + 0.5f) ++cut;
  }
  EXPECT_GT(truncated, 60);
  EXPECT_GT(cut, 10);
}

TEST(TextFrameTest, HeadAndMiddleTruncationFitTheWidth) {
  for (LineBreakMode mode : {LineBreakMode::TruncateHead, LineBreakMode::TruncateMiddle}) {
    ParagraphStyle style;
    style.lineBreakMode = mode;
    auto f = TextFrame::frameWithString(AttributedString("a long file name that will not fit.jpg"),
                                        RectMake(0, 0, 90, 0), style, defaults(), 1);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->isTruncated());
    EXPECT_LE(f->lines()[0].width, 90.5f);
  }
}

TEST(TextFrameTest, IndexAndOffsetAgreeAcrossLinesAndSurrogatePairs) {
  // "ab😀cd": the emoji is two UTF-16 units.
  AttributedString s("ab\xF0\x9F\x98\x80" "cd efgh ijkl");
  auto f = TextFrame::frameWithString(s, RectMake(0, 0, 0, 0), ParagraphStyle{}, defaults());
  ASSERT_TRUE(f);
  float last = -1;
  for (size_t i : {0u, 1u, 2u, 4u, 5u, 6u}) {
    const float x = f->offsetForStringIndex(i);
    EXPECT_GT(x, last) << i;
    last = x;
    const float y = f->lines()[0].origin.y;
    // Just right of a character's start finds that character.
    EXPECT_EQ(f->stringIndexForPoint(Point{x + 0.5f, y}), i) << i;
  }
  EXPECT_EQ(f->offsetForStringIndex(0), 0);
  EXPECT_EQ(f->stringIndexForPoint(Point{-5, f->lines()[0].origin.y}), TextFrame::npos);
  // On a wrapped frame the second line's first index starts at its x.
  auto wrapped = TextFrame::frameWithString(AttributedString("first line second"), RectMake(0, 0, 70, 0),
                                            ParagraphStyle{}, defaults());
  ASSERT_GE(wrapped->lines().size(), 2u);
  const auto& second = wrapped->lines()[1];
  EXPECT_EQ(wrapped->lineIndexForStringIndex(second.range.location), 1u);
  EXPECT_NEAR(wrapped->offsetForStringIndex(second.range.location), second.origin.x, 0.01f);
}

TEST(TextFrameTest, ParagraphStyleSetsLineHeightSpacingAndAlignment) {
  AttributedString s("one\ntwo\nthree");
  ParagraphStyle style;
  style.lineHeight = 30;
  auto fixed = TextFrame::frameWithString(s, RectMake(0, 0, 200, 0), style, defaults());
  ASSERT_EQ(fixed->lines().size(), 3u);
  EXPECT_NEAR(fixed->lines()[1].origin.y - fixed->lines()[0].origin.y, 30, 0.01f);
  style.lineHeight = 0;
  style.paragraphSpacing = 10;
  auto spaced = TextFrame::frameWithString(s, RectMake(0, 0, 200, 0), style, defaults());
  auto plain = TextFrame::frameWithString(s, RectMake(0, 0, 200, 0), ParagraphStyle{}, defaults());
  EXPECT_NEAR(spaced->lines()[2].origin.y - plain->lines()[2].origin.y, 20, 0.01f);
  style = ParagraphStyle{};
  style.alignment = TextAlignment::Right;
  auto right = TextFrame::frameWithString(AttributedString("end"), RectMake(0, 0, 200, 0), style, defaults());
  EXPECT_NEAR(right->lines()[0].origin.x + right->lines()[0].width, 200, 0.01f);
  style.alignment = TextAlignment::Center;
  auto centre = TextFrame::frameWithString(AttributedString("mid"), RectMake(0, 0, 200, 0), style, defaults());
  EXPECT_NEAR(centre->lines()[0].origin.x * 2 + centre->lines()[0].width, 200, 0.01f);
}

TEST(AttributedStringTest, RunsSplitMergeAndCountInUtf16) {
  AttributedString s("h\xC3\xA9llo \xF0\x9F\x98\x80!");  // "héllo 😀!" = 9 units
  EXPECT_EQ(s.length(), 9u);
  s.setStrikethrough_range(true, TextRange{1, 3});
  s.setForegroundColor_range(Color{1, 0, 0, 1}, TextRange{2, 5});
  ASSERT_EQ(s.runs().size(), 5u);
  EXPECT_EQ(s.runs()[1].range, (TextRange{1, 1}));
  EXPECT_TRUE(s.attributesAtIndex(3).strikethrough);
  EXPECT_TRUE(s.attributesAtIndex(3).foregroundColor.has_value());
  EXPECT_FALSE(s.attributesAtIndex(4).strikethrough);
  s.setStrikethrough_range(false, TextRange{0, 9});
  s.setForegroundColor_range(Color{1, 0, 0, 1}, TextRange{0, 9});
  EXPECT_EQ(s.runs().size(), 1u);  // equal neighbours merge again
  auto sub = s.attributedSubstringFromRange(TextRange{6, 2});
  EXPECT_EQ(sub.string(), "\xF0\x9F\x98\x80");
  // Ranges past the end are clamped; nothing breaks.
  s.setLink_range("https://example.org", TextRange{8, 100});
  EXPECT_EQ(s.attributesAtIndex(8).link, "https://example.org");
}

}  // namespace
}  // namespace plat
