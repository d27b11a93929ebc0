// Styled text: UTF-8 text with attribute runs over ranges counted in UTF-16
// units, and the paragraph style a frame lays it out with.
//
// Plain values: any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Graphics/Color.h"
#include "Platform/Text/Font.h"

namespace plat {

struct TextRange {
  size_t location = 0;
  size_t length = 0;
  size_t end() const { return location + length; }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

enum class UnderlineStyle { None, Single, Double, Thick };

struct TextAttributes {
  std::shared_ptr<Font> font;            // null: the frame's default font
  std::optional<Color> foregroundColor;  // none: the frame's default colour
  std::optional<Color> backgroundColor;
  UnderlineStyle underline = UnderlineStyle::None;
  bool strikethrough = false;
  std::string link;  // a URL for a link run, else empty
  friend bool operator==(const TextAttributes& a, const TextAttributes& b) {
    const bool sameFont = a.font == b.font || (a.font && b.font && a.font->fontName() == b.font->fontName() &&
                                               a.font->pointSize() == b.font->pointSize());
    return sameFont && a.foregroundColor == b.foregroundColor && a.backgroundColor == b.backgroundColor &&
           a.underline == b.underline && a.strikethrough == b.strikethrough && a.link == b.link;
  }
};

struct AttributeRun {
  TextRange range;
  TextAttributes attributes;
};

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

struct ParagraphStyle {
  TextAlignment alignment = TextAlignment::Natural;
  LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
  float lineHeight = 0;        // fixed line height in points; 0 for the font's own
  float paragraphSpacing = 0;  // added after each paragraph
  friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

class AttributedString {
 public:
  AttributedString() = default;
  explicit AttributedString(std::string text, TextAttributes attributes = {});

  const std::string& string() const { return text_; }
  size_t length() const;  // UTF-16 units
  // Runs cover the whole text, in order, adjacent equal runs merged.
  const std::vector<AttributeRun>& runs() const { return runs_; }
  // The attributes at a UTF-16 index (the last run's past the end).
  TextAttributes attributesAtIndex(size_t index) const;

  // Replaces the attributes over `range` (clamped to the text).
  void setAttributes_range(const TextAttributes& attributes, TextRange range);
  // Changes one aspect over a range, keeping the others.
  void setFont_range(std::shared_ptr<Font> font, TextRange range);
  void setForegroundColor_range(Color color, TextRange range);
  void setUnderline_range(UnderlineStyle style, TextRange range);
  void setStrikethrough_range(bool on, TextRange range);
  void setLink_range(std::string url, TextRange range);
  void appendString_attributes(const std::string& text, const TextAttributes& attributes);
  AttributedString attributedSubstringFromRange(TextRange range) const;

  friend bool operator==(const AttributedString& a, const AttributedString& b) {
    if (a.text_ != b.text_ || a.runs_.size() != b.runs_.size()) return false;
    for (size_t i = 0; i < a.runs_.size(); ++i)
      if (!(a.runs_[i].range == b.runs_[i].range) || !(a.runs_[i].attributes == b.runs_[i].attributes)) return false;
    return true;
  }

 private:
  template <class Change>
  void modify(TextRange range, Change&& change);
  void normalize();
  std::string text_;
  std::vector<AttributeRun> runs_;
};

}  // namespace plat
