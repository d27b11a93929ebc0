#include "Platform/Text/TextFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include <pango/pangocairo.h>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/UTF16.h"
#include "Platform/Text/TextLayouts.h"

namespace plat {

using namespace text_layouts;

namespace {

// With a line limit, breaking the whole of a long text only to show its
// first lines is waste (Pango shapes every line it breaks). The lines of a
// prefix that ends just after a blank are those of the whole text as long
// as the prefix breaks into more lines than are shown: every shown line
// then ended where the whole text ends it. Returns the prefix's byte length,
// or 0 when the text is too short to be worth it. The guess takes half an
// em per character and half as many again for safety.
size_t prefixForLines(const AttributedString& text, const TextDefaults& defaults, float width, int maxLines) {
  if (maxLines <= 0 || !(width > 0)) return 0;
  float size = 0;
  for (const auto& run : text.runs()) {
    const auto& font = run.attributes.font ? run.attributes.font : defaults.font;
    size = std::max(size, font ? font->pointSize() : 17.0f);
  }
  if (!(size > 0)) return 0;
  const double units = std::ceil(1.5 * maxLines * width / (0.5 * size)) + 1;
  const std::string& s = text.string();
  if (units >= static_cast<double>(text.length())) return 0;
  size_t b = utf16::byteOffsetForIndex(s, static_cast<size_t>(units));
  while (b < s.size() && !isBlank(s[b])) ++b;
  while (b < s.size() && isBlank(s[b])) ++b;
  return b < s.size() ? b : 0;
}

// Whether any run over `range` draws something besides its glyphs (lines
// or a background), which would also cover the blanks a wrapped line keeps
// at its end.
bool decoratedWithin(const AttributedString& text, TextRange range) {
  for (const auto& run : text.runs()) {
    if (run.range.end() <= range.location || run.range.location >= range.end()) continue;
    const auto& at = run.attributes;
    if (at.backgroundColor || at.underline != UnderlineStyle::None || at.strikethrough) return true;
  }
  return false;
}

// UTF-16 indexes of byte offsets that only grow, as the lines' starts and
// ends do: each is counted on from the one before, so that the lines of a
// long text are indexed in one pass over it rather than one pass each.
class ForwardIndexer {
 public:
  explicit ForwardIndexer(const std::string& text) : text_(text) {}
  size_t indexForByteOffset(size_t byte) {
    if (byte < byte_) {
      byte_ = 0;
      units_ = 0;
    }
    units_ += utf16::indexForByteOffset(std::string_view(text_).substr(byte_, byte - byte_), byte - byte_);
    byte_ = byte;
    return units_;
  }

 private:
  const std::string& text_;
  size_t byte_ = 0;
  size_t units_ = 0;
};

}  // namespace

struct TextFrame::Impl {
  PangoContext* ctx = nullptr;
  PangoLayout* layout = nullptr;
  // The replacement of the last shown line when it was truncated.
  PangoLayout* lastLine = nullptr;
  // A single tail-truncated line broken without a wrapping layout: the
  // glyphs up to its kept end, cut from `layout`'s unwrapped line, the
  // "…" glyphs after them (x from the line's start, Pango units) and the
  // colour they are drawn in.
  PangoGlyphItem* keptRun = nullptr;
  std::vector<std::pair<PangoGlyph, int>> ellipsisGlyphs;
  Color keptColor;
  std::string text;
  std::vector<PangoLayoutLine*> shown;  // borrowed from layout / lastLine
  // Set when `layout` holds only a prefix: what the full line count needs.
  struct Whole {
    AttributedString text;
    ParagraphStyle style;
    TextDefaults defaults;
  };
  std::unique_ptr<Whole> whole;
  ~Impl() {
    if (lastLine) g_object_unref(lastLine);
    if (keptRun) pango_glyph_item_free(keptRun);
    if (layout) g_object_unref(layout);
    if (ctx) g_object_unref(ctx);
  }
};

TextFrame::TextFrame() : impl_(std::make_unique<Impl>()) {}
TextFrame::~TextFrame() = default;

std::shared_ptr<TextFrame> TextFrame::frameWithString(const AttributedString& text, Rect rect,
                                                      const ParagraphStyle& style, const TextDefaults& defaults,
                                                      int maxLines) {
  if (text.length() == 0) return nullptr;
  std::shared_ptr<TextFrame> frame(new TextFrame());
  Impl& im = *frame->impl_;
  frame->rect_ = rect;
  im.text = text.string();
  im.ctx = newContext();
  const float width = rect.size.width;
  int count = 0;
  if (frame->layOutTruncatedLine(text, style, defaults, maxLines)) return frame;
  if (const size_t prefix = prefixForLines(text, defaults, width, maxLines); prefix > 0) {
    const AttributedString head =
        text.attributedSubstringFromRange(TextRange{0, utf16::indexForByteOffset(im.text, prefix)});
    im.layout = makeLayout(im.ctx, head, defaults, style, width, true);
    count = pango_layout_get_line_count(im.layout);
    if (count > maxLines) {
      // Truncated either way; the full count is found only when asked.
      im.whole = std::make_unique<Impl::Whole>(Impl::Whole{text, style, defaults});
    } else {
      g_object_unref(im.layout);
      im.layout = nullptr;
    }
  }
  if (!im.layout) {
    im.layout = makeLayout(im.ctx, text, defaults, style, width, true);
    count = pango_layout_get_line_count(im.layout);
    frame->unlimitedLineCount_ = static_cast<size_t>(count);
  }

  // Place lines ourselves: fixed line heights, paragraph spacing and the
  // height limit are ours to decide.
  float y = 0;
  const float limitHeight = rect.size.height > 0 ? rect.size.height : INFINITY;
  size_t shownCount = 0;
  std::vector<TextLine> lines;
  ForwardIndexer indexer(im.text);
  // Walked as the list it is: asking the layout for line i walks the list
  // from its head each time.
  GSList* nextLine = pango_layout_get_lines_readonly(im.layout);
  for (int i = 0; i < count && nextLine; ++i, nextLine = nextLine->next) {
    if (maxLines > 0 && static_cast<int>(shownCount) >= maxLines) break;
    PangoLayoutLine* line = static_cast<PangoLayoutLine*>(nextLine->data);
    PangoRectangle ink, logical;
    pango_layout_line_get_extents(line, &ink, &logical);
    const float ascent = -logical.y / float(kUnit);
    const float descent = (logical.y + logical.height) / float(kUnit);
    const float natural = ascent + descent;
    const float height = style.lineHeight > 0 ? style.lineHeight : natural;
    if (y + height > limitHeight + 0.01f && shownCount > 0) break;
    if (y + height > limitHeight + 0.01f) break;
    TextLine tl;
    const size_t b = static_cast<size_t>(line->start_index);
    const size_t e = b + static_cast<size_t>(line->length);
    tl.range.location = indexer.indexForByteOffset(b);
    tl.range.length = indexer.indexForByteOffset(e) - tl.range.location;
    tl.ascent = style.lineHeight > 0 ? height - descent : ascent;
    tl.descent = descent;
    tl.width = logical.width / float(kUnit);
    tl.origin = Point{0, y + tl.ascent};
    lines.push_back(tl);
    im.shown.push_back(line);
    ++shownCount;
    y += height;
    // A line that ends its paragraph gets the paragraph spacing after it.
    const bool endsParagraph = e >= im.text.size() || im.text[e] == '\n' || (e > 0 && im.text[e - 1] == '\n');
    if (endsParagraph) y += style.paragraphSpacing;
  }

  // Truncate the last shown line when text follows it.
  if (!lines.empty() && lines.size() < static_cast<size_t>(count) && style.lineBreakMode != LineBreakMode::Clip &&
      style.lineBreakMode != LineBreakMode::WordWrap && style.lineBreakMode != LineBreakMode::CharWrap) {
    TextLine& last = lines.back();
    AttributedString rest;
    PangoEllipsizeMode mode = PANGO_ELLIPSIZE_END;
    if (style.lineBreakMode == LineBreakMode::TruncateTail) {
      // The line's own text, its trailing blanks dropped, then "…" with the
      // attributes of its last character.
      AttributedString lineText = text.attributedSubstringFromRange(last.range);
      std::string s = lineText.string();
      size_t keep = s.size();
      while (keep > 0 && isBlank(s[keep - 1])) --keep;
      const size_t keepUnits = utf16::indexForByteOffset(s, keep);
      const TextAttributes lastAttrs = keepUnits > 0 ? lineText.attributesAtIndex(keepUnits - 1) : lineText.attributesAtIndex(0);
      rest = lineText.attributedSubstringFromRange(TextRange{0, keepUnits});
      rest.appendString_attributes(kEllipsis, lastAttrs);
    } else {
      // Head and middle: everything from the line's start, on one line.
      rest = text.attributedSubstringFromRange(TextRange{last.range.location, text.length() - last.range.location});
      std::string s = rest.string();
      std::replace(s.begin(), s.end(), '\n', ' ');
      AttributedString flat(s);
      for (const auto& r : rest.runs()) flat.setAttributes_range(r.attributes, r.range);
      rest = flat;
      mode = style.lineBreakMode == LineBreakMode::TruncateHead ? PANGO_ELLIPSIZE_START : PANGO_ELLIPSIZE_MIDDLE;
    }
    im.lastLine = makeLayout(im.ctx, rest, defaults, style, 0, false);
    pango_layout_set_single_paragraph_mode(im.lastLine, TRUE);
    if (width > 0) {
      pango_layout_set_width(im.lastLine, static_cast<int>(width * kUnit));
      pango_layout_set_ellipsize(im.lastLine, mode);
    }
    PangoLayoutLine* line = pango_layout_get_line_readonly(im.lastLine, 0);
    PangoRectangle ink, logical;
    pango_layout_line_get_extents(line, &ink, &logical);
    last.width = logical.width / float(kUnit);
    last.truncated = true;
    im.shown.back() = line;
  }

  // Alignment within the width.
  for (auto& l : lines) {
    float factor = 0;
    if (style.alignment == TextAlignment::Center) factor = 0.5f;
    if (style.alignment == TextAlignment::Right) factor = 1;
    if (width > 0 && factor > 0) l.origin.x = std::max(0.0f, (width - l.width) * factor);
  }
  frame->lines_ = std::move(lines);
  return frame;
}

// A label of one line is the common case. A text that fits it is shaped
// once either way; one that is tail-truncated costs a wrapping layout three
// shapings (whole, then the line and the rest again once split) and the
// "…" line a fourth. Here the text is shaped once, on one unwrapped line,
// and broken where the wrapping would break it: after the last blank whose
// words (the blanks not counted) fit the width. Only plain lines are broken
// this way: one font and colour in one run, left to right, a break after a
// blank, not within a hair of the width; anything else goes the general
// way.
bool TextFrame::layOutTruncatedLine(const AttributedString& text, const ParagraphStyle& style,
                                    const TextDefaults& defaults, int maxLines) {
  Impl& im = *impl_;
  const float width = rect_.size.width;
  if (maxLines != 1 || !(width > 0) || style.lineHeight > 0) return false;
  const size_t prefix = prefixForLines(text, defaults, width, maxLines);
  const AttributedString head =
      prefix > 0 ? text.attributedSubstringFromRange(TextRange{0, utf16::indexForByteOffset(im.text, prefix)}) : text;
  PangoLayout* layout = makeLayout(im.ctx, head, defaults, style, 0, false);
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  auto giveUp = [&] {
    g_object_unref(layout);
    return false;
  };
  if (!line) return giveUp();
  const int limit = static_cast<int>(width * kUnit);
  // A break closer to the width than this could go either way once the
  // line is shaped on its own; leave those to the wrapping layout.
  constexpr int kMargin = PANGO_SCALE / 8;
  PangoRectangle ink, logical;
  pango_layout_line_get_extents(line, &ink, &logical);
  const float limitHeight = rect_.size.height > 0 ? rect_.size.height : INFINITY;
  const float lineAscent = -logical.y / float(kUnit), lineDescent = (logical.y + logical.height) / float(kUnit);
  if (lineAscent + lineDescent > limitHeight + 0.01f) return giveUp();
  auto place = [&](TextLine tl, PangoLayoutLine* shownLine) {
    tl.ascent = lineAscent;
    tl.descent = lineDescent;
    tl.origin = Point{0, tl.ascent};
    float factor = 0;
    if (style.alignment == TextAlignment::Center) factor = 0.5f;
    if (style.alignment == TextAlignment::Right) factor = 1;
    if (factor > 0) tl.origin.x = std::max(0.0f, (width - tl.width) * factor);
    im.layout = layout;
    im.shown.push_back(shownLine);
    lines_.push_back(tl);
  };
  // Text of one paragraph that fits well within the width: the unwrapped
  // line is the line the wrapping would make.
  if (prefix == 0 && pango_layout_get_line_count(layout) == 1 && logical.width <= limit - kMargin) {
    TextLine tl;
    tl.range = TextRange{0, text.length()};
    tl.width = logical.width / float(kUnit);
    place(tl, line);
    unlimitedLineCount_ = 1;
    return true;
  }
  if (style.lineBreakMode != LineBreakMode::TruncateTail || style.alignment == TextAlignment::Justified ||
      decoratedWithin(text, TextRange{0, text.length()}))
    return giveUp();
  for (const auto& run : text.runs()) {
    TextAttributes a = run.attributes, b = text.runs().front().attributes;
    a.link.clear();
    b.link.clear();
    if (!(a == b)) return giveUp();
  }
  if (!line || !line->runs || line->runs->next || line->resolved_dir != PANGO_DIRECTION_LTR) return giveUp();
  auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
  if (run->item->offset != 0 || run->item->analysis.level % 2 != 0) return giveUp();
  const int chars = run->item->num_chars;
  std::vector<int> widths(static_cast<size_t>(chars));
  pango_glyph_item_get_logical_widths(run, im.text.c_str(), widths.data());
  int attrCount = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &attrCount);
  if (attrCount < chars + 1) return giveUp();
  // `inked`: the width up to the end of the last non-blank character, the
  // one that must fit; blanks at a line's end may run past the width.
  int x = 0, inked = 0, best = -1, bestWidth = 0;
  bool overflows = false;
  for (int i = 0; i < chars; ++i) {
    if (i > 0 && attrs[i].is_line_break && attrs[i - 1].is_white) {
      best = i;
      bestWidth = inked;
    }
    x += widths[static_cast<size_t>(i)];
    if (!attrs[i].is_white) inked = x;
    if (inked > limit) {
      overflows = true;
      break;
    }
  }
  if (!overflows || best <= 0 || limit - bestWidth < kMargin || inked - limit < kMargin) return giveUp();
  // The first line ends at `best`; it must also end before any newline.
  const char* begin = im.text.c_str();
  const size_t breakByte = static_cast<size_t>(g_utf8_offset_to_pointer(begin, best) - begin);
  if (im.text.find_first_of("\n\r\f\v", 0) < breakByte) return giveUp();
  size_t keep = breakByte;
  while (keep > 0 && isBlank(im.text[keep - 1])) --keep;
  if (keep == 0 || keep >= static_cast<size_t>(run->item->length)) return giveUp();
  for (int i = 0; i < run->glyphs->num_glyphs; ++i)
    if (run->glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) return giveUp();  // drawn as hex boxes by Pango

  // The "…" after the kept part, placed as for any truncated line.
  const size_t keepUnits = utf16::indexForByteOffset(im.text, keep);
  const TextAttributes lastAttrs = text.attributesAtIndex(keepUnits - 1);
  std::vector<int> starts(static_cast<size_t>(chars) + 1, 0);
  for (int i = 0; i < chars; ++i) starts[static_cast<size_t>(i) + 1] = starts[static_cast<size_t>(i)] + widths[static_cast<size_t>(i)];
  auto xAt = [&](size_t byte) { return starts[static_cast<size_t>(g_utf8_pointer_to_offset(begin, begin + byte))]; };
  PlacedEllipsis placed;
  if (!placeEllipsis(im.ctx, text, im.text, 0, keep, xAt, defaults, style, placed)) return giveUp();
  const int end = placed.end;
  if (end > limit) {
    g_object_unref(placed.layout);
    // The kept words and the "…" do not fit together. Pango's wrapping may
    // then end the line a word earlier when the blanks after the kept words
    // run past the width; when they fit with room to spare, the break is
    // sure and the "…" line is cut to the width, made from the same text as
    // the wrapping way makes it, without the wrapping layout's shapings of
    // text that is not shown.
    if (starts[static_cast<size_t>(best)] > limit - kMargin) return giveUp();
    AttributedString kept = text.attributedSubstringFromRange(TextRange{0, keepUnits});
    kept.appendString_attributes(kEllipsis, lastAttrs);
    im.lastLine = makeLayout(im.ctx, kept, defaults, style, 0, false);
    pango_layout_set_single_paragraph_mode(im.lastLine, TRUE);
    pango_layout_set_width(im.lastLine, limit);
    pango_layout_set_ellipsize(im.lastLine, PANGO_ELLIPSIZE_END);
    PangoLayoutLine* cut = pango_layout_get_line_readonly(im.lastLine, 0);
    PangoRectangle cutInk, cutLogical;
    pango_layout_line_get_extents(cut, &cutInk, &cutLogical);
    TextLine tl;
    tl.range = TextRange{0, utf16::indexForByteOffset(im.text, breakByte)};
    tl.width = cutLogical.width / float(kUnit);
    tl.truncated = true;
    place(tl, cut);
    im.whole = std::make_unique<Impl::Whole>(Impl::Whole{text, style, defaults});
    return true;
  }
  // The "…" must come in the line's own font to be drawn with it.
  PangoLayoutLine* markLine = pango_layout_get_line_readonly(placed.layout, 0);
  const auto* markRun = markLine && markLine->runs && !markLine->runs->next
                            ? static_cast<const PangoGlyphItem*>(markLine->runs->data)
                            : nullptr;
  bool drawable = markRun && markRun->item->analysis.font == run->item->analysis.font;
  for (int i = 0, at = placed.x; drawable && i < markRun->glyphs->num_glyphs; ++i) {
    const PangoGlyphInfo& g = markRun->glyphs->glyphs[i];
    if (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG || g.geometry.y_offset != 0) drawable = false;
    else if (g.glyph != PANGO_GLYPH_EMPTY) im.ellipsisGlyphs.emplace_back(g.glyph, at + g.geometry.x_offset);
    at += g.geometry.width;
  }
  g_object_unref(placed.layout);
  if (!drawable) {
    im.ellipsisGlyphs.clear();
    return giveUp();
  }
  PangoGlyphItem* rest = pango_glyph_item_copy(run);
  im.keptRun = pango_glyph_item_split(rest, begin, static_cast<int>(keep));
  pango_glyph_item_free(rest);
  im.keptColor = lastAttrs.foregroundColor.value_or(defaults.color);
  TextLine tl;
  tl.range = TextRange{0, utf16::indexForByteOffset(im.text, breakByte)};
  tl.width = end / float(kUnit);
  tl.truncated = true;
  place(tl, line);
  im.whole = std::make_unique<Impl::Whole>(Impl::Whole{text, style, defaults});
  return true;
}

size_t TextFrame::unlimitedLineCount() const {
  if (impl_->whole) {
    const Impl::Whole& w = *impl_->whole;
    PangoLayout* layout = makeLayout(impl_->ctx, w.text, w.defaults, w.style, rect_.size.width, true);
    unlimitedLineCount_ = static_cast<size_t>(pango_layout_get_line_count(layout));
    g_object_unref(layout);
    impl_->whole.reset();
  }
  return unlimitedLineCount_;
}

bool TextFrame::isTruncated() const { return !lines_.empty() && lines_.back().truncated; }

Size TextFrame::suggestedSize() const {
  float w = 0, h = 0;
  for (const auto& l : lines_) {
    w = std::max(w, l.width);
    h = std::max(h, l.origin.y + l.descent);
  }
  return Size{std::ceil(w - 0.001f), std::ceil(h - 0.001f)};
}

size_t TextFrame::lineIndexForStringIndex(size_t index) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const auto& r = lines_[i].range;
    if (index >= r.location && (index < r.end() || i + 1 == lines_.size())) return i;
  }
  return npos;
}

float TextFrame::offsetForStringIndex(size_t index) const {
  if (lines_.empty()) return 0;
  size_t li = lineIndexForStringIndex(index);
  if (li == npos) li = lines_.size() - 1;
  const TextLine& l = lines_[li];
  if (l.truncated) {
    // The truncated line shows other text; positions past its start map to
    // its drawn end.
    return index <= l.range.location ? l.origin.x : l.origin.x + l.width;
  }
  const size_t clamped = std::min(index, l.range.end());
  const int byte = static_cast<int>(utf16::byteOffsetForIndex(impl_->text, clamped));
  int x = 0;
  pango_layout_line_index_to_x(impl_->shown[li], byte, FALSE, &x);
  return l.origin.x + x / float(kUnit);
}

size_t TextFrame::stringIndexForPoint(Point p) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const TextLine& l = lines_[i];
    const float top = l.origin.y - l.ascent, bottom = l.origin.y + l.descent;
    if (p.y < top || p.y >= bottom) continue;
    if (p.x < l.origin.x || p.x > l.origin.x + l.width) return npos;
    if (l.truncated) return l.range.location;
    int index = 0, trailing = 0;
    pango_layout_line_x_to_index(impl_->shown[i], static_cast<int>((p.x - l.origin.x) * kUnit), &index, &trailing);
    return utf16::indexForByteOffset(impl_->text, static_cast<size_t>(index));
  }
  return npos;
}

void TextFrame::drawInContext(GraphicsContext& context) const {
  cairo_t* cr = static_cast<cairo_t*>(context.nativeHandle());
  // The context keeps its identity matrix: with hinting off, glyph
  // positions do not depend on the scale, and cairo rasterises for the
  // current transform anyway.
  cairo_save(cr);
  for (size_t i = 0; i < lines_.size(); ++i) {
    const TextLine& l = lines_[i];
    cairo_move_to(cr, rect_.minX() + l.origin.x, rect_.minY() + l.origin.y);
    if (impl_->keptRun) {
      drawKeptRun(cr);
    } else {
      pango_cairo_show_layout_line(cr, impl_->shown[i]);
    }
  }
  cairo_restore(cr);
}

void TextFrame::drawKeptRun(void* context) const {
  // Placed and coloured as the layout renderer places and colours a run
  // (its colour in 16-bit channels), so that the pixels are the same as the
  // line with its "…" drawn by Pango; Pango's own glyph-item drawing keeps
  // whatever colour its renderer last had.
  cairo_t* cr = static_cast<cairo_t*>(context);
  const PangoGlyphItem* run = impl_->keptRun;
  const Color c = impl_->keptColor;
  double baseX = 0, baseY = 0;
  cairo_get_current_point(cr, &baseX, &baseY);
  std::vector<cairo_glyph_t> glyphs;
  glyphs.reserve(static_cast<size_t>(run->glyphs->num_glyphs));
  int x = 0;
  for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
    const PangoGlyphInfo& g = run->glyphs->glyphs[i];
    if (g.glyph != PANGO_GLYPH_EMPTY) {
      cairo_glyph_t out;
      out.index = g.glyph;
      out.x = baseX + static_cast<double>(x + g.geometry.x_offset) / PANGO_SCALE;
      out.y = g.geometry.y_offset == 0 ? baseY : baseY + static_cast<double>(g.geometry.y_offset) / PANGO_SCALE;
      glyphs.push_back(out);
    }
    x += g.geometry.width;
  }
  // The "…" in the same call: where its ink meets the last letter's, two
  // separate drawings would blend the shared edge twice.
  for (const auto& [glyph, at] : impl_->ellipsisGlyphs) {
    cairo_glyph_t out;
    out.index = glyph;
    out.x = baseX + static_cast<double>(at) / PANGO_SCALE;
    out.y = baseY;
    glyphs.push_back(out);
  }
  cairo_save(cr);
  cairo_set_scaled_font(cr, pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font)));
  cairo_set_source_rgba(cr, channel(c.red) / 65535.0, channel(c.green) / 65535.0, channel(c.blue) / 65535.0,
                        channel(c.alpha) / 65535.0);
  cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
  cairo_restore(cr);
}

Size measureText(const AttributedString& text, float width, const ParagraphStyle& style, const TextDefaults& defaults,
                 int maxLines) {
  auto frame = TextFrame::frameWithString(text, Rect::make(0, 0, width, 0), style, defaults, maxLines);
  return frame ? frame->suggestedSize() : Size{};
}

}  // namespace plat
