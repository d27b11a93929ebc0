// What the text frame builds its Pango layouts from: the context, a
// layout of a styled string, and the "…" placed after a truncated line's
// kept text. Internal to the text component.
//
// Threads as TextFrame's: layouts made on the main thread share one context
// and one cache of "…" marks; made elsewhere, each has its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Platform/Text/AttributedString.h"
#include "Platform/Text/TextFrame.h"

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace plat::text_layouts {

// Pango units per point (PANGO_SCALE).
inline constexpr double kUnit = 1024;

PangoContext* newContext();
// A colour channel in Pango's 16 bits.
uint16_t channel(double c);
PangoLayout* makeLayout(PangoContext* ctx, const AttributedString& text, const TextDefaults& defaults,
                        const ParagraphStyle& style, float width, bool wrap);
bool isBlank(char c);

struct PlacedEllipsis {
  PangoLayout* layout = nullptr;  // one reference, the caller's
  int x = 0;                      // where the "…" starts on the line, Pango units
  int end = 0;                    // where it ends
};

// Places "…" after the kept text of a line (bytes [lineStart, keep) of the
// frame's text), given the x on the line of a character's start; false
// when the line must be shaped again with its "…" instead. A font may kern
// the last letter with the "…", and whether it does can hang on the letter
// before (a pair that moves its second glyph takes that glyph out of the
// next pair), so the last two characters are shaped with the "…", and the
// pair must space those two as the line does.
bool placeEllipsis(PangoContext* ctx, const AttributedString& text, const std::string& s, size_t lineStart,
                   size_t keep, const std::function<int(size_t)>& xAt, const TextDefaults& defaults,
                   const ParagraphStyle& style, PlacedEllipsis& placed);

}  // namespace plat::text_layouts
