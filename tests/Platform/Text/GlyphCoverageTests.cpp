// Every script a message may hold is drawn by one of the pinned faces, in
// the app's family and the system's, plain and bold: no missing-glyph boxes.
#include <gtest/gtest.h>

#include <string>

#include "Platform/Text/GlyphCoverage.h"
#include "Platform/Text/TextFrame.h"

namespace {

using plat::Font;

TEST(GlyphCoverageTest, MessagesInEveryScriptHaveAllTheirGlyphs) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing (tools/setup.sh)";
  const struct {
    const char* script;
    const char* text;
  } texts[] = {
      {"Latin", "Déjà vu, naïve façade"},
      {"Chinese", "你好，我们明天见面吧"},
      {"Japanese", "こんにちは、カタカナと漢字"},
      {"Korean", "안녕하세요 만나서 반갑습니다"},
      {"Devanagari", "नमस्ते, आप कैसे हैं?"},
      {"Thai", "สวัสดีครับ ยินดีที่ได้รู้จัก"},
      {"Emoji", "\xF0\x9F\x98\x80 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xE2\x9D\xA4\xEF\xB8\x8F \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"},
      {"Mixed", "Meet at 東京 ☕ at 5? नमस्ते สวัสดี \xF0\x9F\x8E\x89"},
  };
  const std::shared_ptr<Font> fonts[] = {Font::fontWithName_size("Corvina-Regular", 15),
                                         Font::fontWithName_size("Corvina-Bold", 15), Font::systemFontOfSize(13)};
  for (const auto& t : texts)
    for (const auto& font : fonts) {
      ASSERT_TRUE(font);
      EXPECT_EQ(plat::missingGlyphCountForText_font(t.text, font), 0) << t.script << " in " << font->fontName();
    }
  // A character no face has still counts, so the check can fail.
  EXPECT_GT(plat::missingGlyphCountForText_font("\xF3\xA0\x80\x80\xEE\x80\x80", fonts[0]), 0);
}

// The colour emoji come as bitmaps of one strike size: drawn at the text's
// size, not at the strike's 109 pixels.
TEST(GlyphCoverageTest, ColourEmojiAreScaledToTheTextSize) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent());
  plat::TextDefaults defaults;
  defaults.font = Font::fontWithName_size("Corvina-Regular", 15);
  const plat::Size letter = plat::measureText(plat::AttributedString("M"), 0, {}, defaults);
  const plat::Size emoji = plat::measureText(plat::AttributedString("\xF0\x9F\x98\x80"), 0, {}, defaults);
  EXPECT_GT(emoji.width, 10);
  EXPECT_LT(emoji.width, 2.5 * letter.width);
  EXPECT_LT(emoji.height, 2 * letter.height);
}

}  // namespace
