#include "Platform/Text/TextLayouts.h"

#include <algorithm>
#include <cmath>

#include <pango/pangocairo.h>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/UTF16.h"
#include "Platform/Text/Font.h"

namespace plat::text_layouts {

static_assert(kUnit == PANGO_SCALE);

namespace {

// Fixed options so that glyph positions do not depend on the machine's
// font settings.
void pinFontOptions(PangoContext* ctx) {
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
  pango_cairo_context_set_font_options(ctx, o);
  cairo_font_options_destroy(o);
  pango_context_set_round_glyph_positions(ctx, FALSE);
}

void addColor(PangoAttrList* list, Color c, guint begin, guint end, bool background) {
  PangoAttribute* a = background ? pango_attr_background_new(channel(c.red), channel(c.green), channel(c.blue))
                                 : pango_attr_foreground_new(channel(c.red), channel(c.green), channel(c.blue));
  a->start_index = begin;
  a->end_index = end;
  pango_attr_list_insert(list, a);
  PangoAttribute* alpha = background ? pango_attr_background_alpha_new(channel(c.alpha))
                                     : pango_attr_foreground_alpha_new(channel(c.alpha));
  alpha->start_index = begin;
  alpha->end_index = end;
  pango_attr_list_insert(list, alpha);
}

// Byte offsets of UTF-16 indexes that mostly grow, as the runs' do: each is
// counted on from the one before, so that a text of many runs is walked
// once rather than once per run.
class ForwardByteOffsets {
 public:
  explicit ForwardByteOffsets(const std::string& text) : text_(text) {}
  size_t byteOffsetForIndex(size_t index) {
    if (index < units_) {
      byte_ = 0;
      units_ = 0;
    }
    const size_t more = utf16::byteOffsetForIndex(std::string_view(text_).substr(byte_), index - units_);
    units_ += utf16::indexForByteOffset(std::string_view(text_).substr(byte_, more), more);
    byte_ += more;
    return byte_;
  }

 private:
  const std::string& text_;
  size_t byte_ = 0;
  size_t units_ = 0;
};

// The Pango attributes of `text`, with byte offsets.
PangoAttrList* attributesFor(const AttributedString& text, const TextDefaults& defaults, const ParagraphStyle& style) {
  PangoAttrList* list = pango_attr_list_new();
  const std::string& s = text.string();
  const auto defaultFont = defaults.font ? defaults.font : Font::systemFontOfSize(17);
  ForwardByteOffsets offsets(s);
  for (const auto& run : text.runs()) {
    const guint b = static_cast<guint>(offsets.byteOffsetForIndex(run.range.location));
    const guint e = static_cast<guint>(offsets.byteOffsetForIndex(run.range.end()));
    const auto& at = run.attributes;
    const auto& font = at.font ? at.font : defaultFont;
    // Built field by field: going through the description's text form
    // costs a print and a parse per run of every layout.
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font->pangoFamily().c_str());
    pango_font_description_set_weight(d, static_cast<PangoWeight>(font->weight()));
    pango_font_description_set_style(d, font->isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(d, font->pointSize() * PANGO_SCALE);
    PangoAttribute* fa = pango_attr_font_desc_new(d);
    pango_font_description_free(d);
    fa->start_index = b;
    fa->end_index = e;
    pango_attr_list_insert(list, fa);
    addColor(list, at.foregroundColor.value_or(defaults.color), b, e, false);
    if (at.backgroundColor) addColor(list, *at.backgroundColor, b, e, true);
    if (at.underline != UnderlineStyle::None) {
      const PangoUnderline u = at.underline == UnderlineStyle::Double ? PANGO_UNDERLINE_DOUBLE : PANGO_UNDERLINE_SINGLE;
      PangoAttribute* ua = pango_attr_underline_new(u);
      ua->start_index = b;
      ua->end_index = e;
      pango_attr_list_insert(list, ua);
    }
    if (at.strikethrough) {
      PangoAttribute* sa = pango_attr_strikethrough_new(TRUE);
      sa->start_index = b;
      sa->end_index = e;
      pango_attr_list_insert(list, sa);
    }
  }
  if (style.lineHeight > 0) {
    PangoAttribute* lh = pango_attr_line_height_new_absolute(static_cast<int>(style.lineHeight * kUnit));
    pango_attr_list_insert(list, lh);
  }
  return list;
}

}  // namespace

// Layouts on the main thread share one context (made once, for the life of
// the process); a layout made elsewhere gets a context of its own, since a
// Pango context is not safe to share between threads.
PangoContext* newContext() {
  if (isMainThread()) {
    static PangoContext* shared = [] {
      PangoContext* ctx = pango_font_map_create_context(static_cast<PangoFontMap*>(FontRegistry::fontMap()));
      pinFontOptions(ctx);
      return ctx;
    }();
    return static_cast<PangoContext*>(g_object_ref(shared));
  }
  PangoContext* ctx = pango_font_map_create_context(static_cast<PangoFontMap*>(FontRegistry::fontMap()));
  pinFontOptions(ctx);
  return ctx;
}

uint16_t channel(double c) { return static_cast<uint16_t>(std::lround(std::clamp(c, 0.0, 1.0) * 65535)); }

PangoLayout* makeLayout(PangoContext* ctx, const AttributedString& text, const TextDefaults& defaults,
                        const ParagraphStyle& style, float width, bool wrap) {
  PangoLayout* layout = pango_layout_new(ctx);
  pango_layout_set_text(layout, text.string().data(), static_cast<int>(text.string().size()));
  PangoAttrList* attrs = attributesFor(text, defaults, style);
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  if (wrap && width > 0) {
    pango_layout_set_width(layout, static_cast<int>(width * kUnit));
    pango_layout_set_wrap(layout, style.lineBreakMode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    pango_layout_set_justify(layout, style.alignment == TextAlignment::Justified);
  }
  pango_layout_set_single_paragraph_mode(layout, FALSE);
  return layout;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace plat::text_layouts
