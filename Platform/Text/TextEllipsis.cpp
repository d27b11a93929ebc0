#include <cstdio>
#include <map>

#include <pango/pangocairo.h>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/UTF16.h"
#include "Platform/Text/Font.h"
#include "Platform/Text/TextLayouts.h"

namespace plat::text_layouts {

namespace {

// The "…" of a truncated line, and where it goes after the line's last
// character (the pair may kern), for one font, colour and character. Made
// for each truncated line they cost as much as the rest of a short label,
// so frames made on the main thread share them; off it each frame makes
// its own.
struct EllipsisMark {
  PangoLayout* layout = nullptr;  // one reference owned by whoever holds the mark
  int offset = 0;                 // of the "…", from the pair's start, Pango units
  int lead = 0;                   // of the pair's last character, from its start
  int width = 0;
};

EllipsisMark makeEllipsisMark(PangoContext* ctx, const AttributedString& last, const TextAttributes& attrs,
                              const TextDefaults& defaults, const ParagraphStyle& style);
// The main thread's marks, by font, colour and characters; the returned
// mark holds a reference of its own.
EllipsisMark sharedEllipsisMark(PangoContext* ctx, const AttributedString& last, const TextAttributes& attrs,
                                const TextDefaults& defaults, const ParagraphStyle& style);

bool plainChar(char c, bool blankToo) {
  const auto u = static_cast<unsigned char>(c);
  return (blankToo ? u >= 0x20 : u > 0x20) && u < 0x7f;
}

EllipsisMark makeEllipsisMark(PangoContext* ctx, const AttributedString& last, const TextAttributes& attrs,
                              const TextDefaults& defaults, const ParagraphStyle& style) {
  AttributedString pair = last;
  pair.appendString_attributes(kEllipsis, attrs);
  PangoLayout* pairLayout = makeLayout(ctx, pair, defaults, style, 0, false);
  PangoLayoutLine* pairLine = pango_layout_get_line_readonly(pairLayout, 0);
  EllipsisMark mark;
  pango_layout_line_index_to_x(pairLine, static_cast<int>(last.string().size()), FALSE, &mark.offset);
  pango_layout_line_index_to_x(pairLine, static_cast<int>(last.string().size()) - 1, FALSE, &mark.lead);
  PangoRectangle ink, logical;
  pango_layout_line_get_extents(pairLine, &ink, &logical);
  mark.width = logical.width - mark.offset;
  g_object_unref(pairLayout);
  AttributedString alone;
  alone.appendString_attributes(kEllipsis, attrs);
  mark.layout = makeLayout(ctx, alone, defaults, style, 0, false);
  return mark;
}

EllipsisMark sharedEllipsisMark(PangoContext* ctx, const AttributedString& last, const TextAttributes& attrs,
                                const TextDefaults& defaults, const ParagraphStyle& style) {
  struct Cache {
    std::map<std::string, EllipsisMark> marks;
    ~Cache() {
      for (auto& [key, mark] : marks) g_object_unref(mark.layout);
    }
  };
  static Cache cache;
  const auto& font = attrs.font ? attrs.font : defaults.font ? defaults.font : Font::systemFontOfSize(17);
  const Color color = attrs.foregroundColor.value_or(defaults.color);
  char channels[64];
  std::snprintf(channels, sizeof channels, "|%u,%u,%u,%u|", channel(color.red), channel(color.green), channel(color.blue),
                channel(color.alpha));
  const std::string key = font->pangoDescription() + channels + last.string();
  auto it = cache.marks.find(key);
  if (it == cache.marks.end()) {
    // A screen uses a handful of fonts and colours; a runaway mix only
    // costs shaping again.
    if (cache.marks.size() >= 512) {
      for (auto& [k, mark] : cache.marks) g_object_unref(mark.layout);
      cache.marks.clear();
    }
    it = cache.marks.emplace(key, makeEllipsisMark(ctx, last, attrs, defaults, style)).first;
  }
  EllipsisMark mark = it->second;
  g_object_ref(mark.layout);
  return mark;
}

}  // namespace

// Places "…" after the kept text of a line (bytes [lineStart, keep) of the
// frame's text), given the x on the line of a character's start; false
// when the line must be shaped again with its "…" instead. A font may kern
// the last letter with the "…", and whether it does can hang on the letter
// before (a pair that moves its second glyph takes that glyph out of the
// next pair), so the last two characters are shaped with the "…", and the
// pair must space those two as the line does.
bool placeEllipsis(PangoContext* ctx, const AttributedString& text, const std::string& s, size_t lineStart,
                   size_t keep, const std::function<int(size_t)>& xAt, const TextDefaults& defaults,
                   const ParagraphStyle& style, PlacedEllipsis& placed) {
  if (keep <= lineStart || !plainChar(s[keep - 1], false)) return false;
  const size_t keepUnits = utf16::indexForByteOffset(s, keep);
  const TextAttributes lastAttrs = text.attributesAtIndex(keepUnits - 1);
  const bool pair = keep - 1 > lineStart;
  if (pair && (!plainChar(s[keep - 2], true) || !(text.attributesAtIndex(keepUnits - 2) == lastAttrs))) return false;
  const size_t from = pair ? keep - 2 : keep - 1;
  const AttributedString tail = text.attributedSubstringFromRange(TextRange{keepUnits - (pair ? 2 : 1), pair ? 2u : 1u});
  EllipsisMark mark = isMainThread() ? sharedEllipsisMark(ctx, tail, lastAttrs, defaults, style)
                                     : makeEllipsisMark(ctx, tail, lastAttrs, defaults, style);
  if (pair && xAt(keep - 1) - xAt(from) != mark.lead) {
    g_object_unref(mark.layout);
    return false;
  }
  placed.layout = mark.layout;
  placed.x = xAt(from) + mark.offset;
  placed.end = placed.x + mark.width;
  return true;
}

}  // namespace plat::text_layouts
