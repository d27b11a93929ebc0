/*
 * Lays the text out with Pango on a throwaway layout over the registry's font map and reads back
 * its unknown-glyph count, drawing nothing.
 */
#include "Platform/Text/GlyphCoverage.h"

#include <pango/pangocairo.h>

namespace plat {

int missingGlyphCountForText_font(const std::string& text, const std::shared_ptr<Font>& font) {
  PangoContext* context = pango_font_map_create_context(static_cast<PangoFontMap*>(FontRegistry::fontMap()));
  PangoLayout* layout = pango_layout_new(context);
  // A null font counts as the 17-point system font.
  const auto shown = font ? font : Font::systemFontOfSize(17);
  PangoFontDescription* description = pango_font_description_from_string(shown->pangoDescription().c_str());
  pango_layout_set_font_description(layout, description);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  // Pango shapes the text only on this call, so font and text must be set before it.
  const int missing = pango_layout_get_unknown_glyphs_count(layout);
  pango_font_description_free(description);
  g_object_unref(layout);
  g_object_unref(context);
  return missing;
}

}  // namespace plat
