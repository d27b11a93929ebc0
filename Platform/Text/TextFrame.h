// Framesetting: styled text laid out in a rectangle into lines with their
// metrics, measured, drawn into a GraphicsContext, and asked for the x of a
// character or the character at a point. Built on Pango with HarfBuzz
// shaping over the pinned fonts of Font.h.
//
// Lines wrap at words (at characters for CharWrap). When the text does not
// fit the line limit or the rectangle's height, the last shown line is
// ended by the break mode: tail truncation drops the line's trailing blanks
// and ends it with "…" cut to the width; head and middle truncation put the
// "…" there; clipping just stops.
//
// Immutable once made, apart from the full line count, found on first
// request; one thread at a time for drawing and asking (the main queue).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/GraphicsContext.h"
#include "Platform/Text/AttributedString.h"

namespace plat {

inline constexpr const char* kEllipsis = "\xE2\x80\xA6";  // "…"

struct TextLine {
  TextRange range;   // UTF-16 range of the source text on this line
  Point origin;      // baseline start, in the frame's coordinates
  float ascent = 0;  // above the baseline
  float descent = 0; // below the baseline (positive)
  float leading = 0;
  float width = 0;   // typographic width of what is drawn
  bool truncated = false;
  // The line's box: from the top of its ascent to the bottom of its descent.
  Rect typographicBounds() const {
    return Rect::make(origin.x, origin.y - ascent, width, ascent + descent + leading);
  }
};

struct TextDefaults {
  std::shared_ptr<Font> font;  // null: the system font at 17
  Color color{0, 0, 0, 1};
};

class TextFrame {
 public:
  // Lays `text` out in `rect` (a width of 0 or less: no wrapping; a height of
  // 0 or less: no height limit), showing at most `maxLines` lines when
  // positive. Null for empty text.
  static std::shared_ptr<TextFrame> frameWithString(const AttributedString& text, Rect rect,
                                                    const ParagraphStyle& style, const TextDefaults& defaults,
                                                    int maxLines = 0);
  ~TextFrame();
  TextFrame(const TextFrame&) = delete;
  TextFrame& operator=(const TextFrame&) = delete;

  const std::vector<TextLine>& lines() const { return lines_; }
  // All the lines the text would take in the width, before any limit.
  size_t unlimitedLineCount() const;
  bool isTruncated() const;
  // The size the shown lines take, each side rounded up to a whole point.
  Size suggestedSize() const;
  Rect rect() const { return rect_; }

  // The x (in the frame) at which the character at UTF-16 `index` starts on
  // its line; the end of the last line for an index past the text.
  float offsetForStringIndex(size_t index) const;
  // The UTF-16 index of the character nearest to `point`, or nullopt-like
  // npos when the point is above, below or beside every line.
  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t stringIndexForPoint(Point point) const;
  // The line holding UTF-16 `index`, or npos.
  size_t lineIndexForStringIndex(size_t index) const;

  // Draws the shown lines with the frame's rectangle origin at the current
  // origin plus rect().origin.
  void drawInContext(GraphicsContext& context) const;

  struct Impl;

 private:
  TextFrame();
  bool layOutTruncatedLine(const AttributedString& text, const ParagraphStyle& style, const TextDefaults& defaults,
                           int maxLines);
  void drawKeptRun(void* cairoContext) const;
  std::unique_ptr<Impl> impl_;
  std::vector<TextLine> lines_;
  mutable size_t unlimitedLineCount_ = 0;  // found on first request when only a prefix was broken
  Rect rect_;
};

// Convenience: the rounded-up size `text` takes within `width` (0 or less:
// unlimited) and at most `maxLines` lines.
Size measureText(const AttributedString& text, float width, const ParagraphStyle& style, const TextDefaults& defaults,
                 int maxLines = 0);

}  // namespace plat
