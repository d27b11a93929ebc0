/*
 * Turns face names into immutable Font values and measures them through Pango. A Font holds just
 * names, weight, slant and size; the typeface is looked up when metricsOf passes its description
 * to the process-wide font map. That map is built on first use from the files FontRegistry lists.
 * One atomic switch decides which family the system fonts come from, and it affects only fonts
 * made after it is set.
 */
#include "Platform/Text/Font.h"
#include "Platform/Text/FallbackFonts.h"
#include "Platform/Text/FontConfiguration.h"
#include "Platform/Text/LinkedFaceFolder.h"

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <mutex>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

namespace plat {

namespace {

// Callers see this family in names such as "Corvina-Bold", while Pango is asked for the one below.
// A face therefore carries both, and the two must not be swapped.
constexpr const char* kAppFamily = "Corvina";
constexpr const char* kAppPangoFamily = "Roboto";
constexpr const char* kSystemFamily = "DejaVu Sans";

struct Face {
  const char* style;
  int weight;
  bool italic;
};
// The style is the part of the name after "Corvina-", matched exactly and with case:
// "Corvina-Bold" gives weight 700 upright, "Corvina-bold" gives null.
constexpr Face kFaces[] = {{"Regular", 400, false}, {"Bold", 700, false},        {"Light", 300, false},
                           {"Italic", 400, true},   {"BoldItalic", 700, true},   {"Medium", 500, false},
                           {"LightItalic", 300, true}, {"MediumItalic", 500, true}};

// A function-local static, so it is initialised on first use and can be read even while other
// files' globals are being constructed.
std::atomic<bool>& systemInAppFamily() {
  static std::atomic<bool> inApp{false};
  return inApp;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

Font::Font(std::string fontName, std::string familyName, std::string pangoFamily, int weight, bool italic,
           float pointSize)
    : fontName_(std::move(fontName)),
      familyName_(std::move(familyName)),
      pangoFamily_(std::move(pangoFamily)),
      weight_(weight),
      italic_(italic),
      pointSize_(pointSize) {}

std::shared_ptr<Font> Font::fontWithName_size(const std::string& name, float pointSize) {
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(pointSize > 0)) return nullptr;
  const std::string prefix = std::string(kAppFamily) + "-";
  if (name.rfind(prefix, 0) == 0) {
    const std::string style = name.substr(prefix.size());
    for (const Face& f : kFaces) {
      if (style == f.style) return std::make_shared<Font>(name, kAppFamily, kAppPangoFamily, f.weight, f.italic, pointSize);
    }
    // A name with the application's prefix but an unknown style ends here and does not fall
    // through to the system names.
    return nullptr;
  }
  // These names follow the switch as well: with it on, "DejaVuSans" returns the font named
  // "Corvina-Regular". The call back into this function then ends in the prefix branch above, so
  // the recursion is one level deep.
  if (name == "DejaVuSans") return systemFontOfSize(pointSize);
  if (name == "DejaVuSans-Bold") return boldSystemFontOfSize(pointSize);
  if (name == "DejaVuSans-Oblique") return italicSystemFontOfSize(pointSize);
  return nullptr;
}

void Font::setSystemFontsInAppFamily(bool inAppFamily) { systemInAppFamily().store(inAppFamily); }
bool Font::systemFontsInAppFamily() { return systemInAppFamily().load(); }

std::shared_ptr<Font> Font::systemFontOfSize(float pointSize) {
  // A size that is not positive becomes 12 before the lookup by name, which would otherwise return
  // null. The bold and italic variants do the same, and their styles must stay in kFaces.
  if (systemFontsInAppFamily()) return fontWithName_size(std::string(kAppFamily) + "-Regular", pointSize > 0 ? pointSize : 12);
  return std::make_shared<Font>("DejaVuSans", kSystemFamily, kSystemFamily, 400, false, pointSize > 0 ? pointSize : 12);
}
std::shared_ptr<Font> Font::boldSystemFontOfSize(float pointSize) {
  if (systemFontsInAppFamily()) return fontWithName_size(std::string(kAppFamily) + "-Bold", pointSize > 0 ? pointSize : 12);
  return std::make_shared<Font>("DejaVuSans-Bold", kSystemFamily, kSystemFamily, 700, false, pointSize > 0 ? pointSize : 12);
}
std::shared_ptr<Font> Font::italicSystemFontOfSize(float pointSize) {
  if (systemFontsInAppFamily()) return fontWithName_size(std::string(kAppFamily) + "-Italic", pointSize > 0 ? pointSize : 12);
  return std::make_shared<Font>("DejaVuSans-Oblique", kSystemFamily, kSystemFamily, 400, true,
                                pointSize > 0 ? pointSize : 12);
}

std::shared_ptr<Font> Font::fontWithSize(float pointSize) const {
  return std::make_shared<Font>(fontName_, familyName_, pangoFamily_, weight_, italic_, pointSize);
}

std::string Font::pangoDescription() const {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, pangoFamily_.c_str());
  // Pango's weights use the same numbers as kFaces, 400 for normal and 700 for bold, so the cast
  // needs no table.
  pango_font_description_set_weight(d, static_cast<PangoWeight>(weight_));
  pango_font_description_set_style(d, italic_ ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // An absolute size is in device units times PANGO_SCALE (1024), so 12 is stored as 12288 and
  // printed as "12px". The font map's resolution does not scale it.
  pango_font_description_set_absolute_size(d, pointSize_ * PANGO_SCALE);
  char* s = pango_font_description_to_string(d);
  std::string out(s);
  // The string belongs to GLib's allocator, so it is copied into out first and then released with
  // g_free.
  g_free(s);
  pango_font_description_free(d);
  return out;
}

namespace {
struct Metrics {
  float ascent, descent, height;
};
// Nothing is cached: ascender, descender and lineHeight each create a context and measure anew, so
// a caller needing them in a loop should keep the values.
Metrics metricsOf(const Font& font) {
  PangoFontMap* map = static_cast<PangoFontMap*>(FontRegistry::fontMap());
  PangoContext* ctx = pango_font_map_create_context(map);
  PangoFontDescription* d = pango_font_description_from_string(font.pangoDescription().c_str());
  PangoFontMetrics* m = pango_context_get_metrics(ctx, d, nullptr);
  // Pango reports metrics in units of 1/1024, so an ascent of 11264 becomes 11.
  Metrics out{pango_font_metrics_get_ascent(m) / float(PANGO_SCALE), pango_font_metrics_get_descent(m) / float(PANGO_SCALE),
              pango_font_metrics_get_height(m) / float(PANGO_SCALE)};
  // Pango gives a height of 0 when the line height is not known; ascent plus descent then stands
  // in, so that lines do not collapse onto each other.
  if (out.height <= 0) out.height = out.ascent + out.descent;
  pango_font_metrics_unref(m);
  pango_font_description_free(d);
  // Releases the context created above, but not the map, which FontRegistry owns for the life of
  // the process.
  g_object_unref(ctx);
  return out;
}
}  // namespace

float Font::ascender() const { return metricsOf(*this).ascent; }
float Font::descender() const { return metricsOf(*this).descent; }
float Font::lineHeight() const { return metricsOf(*this).height; }

// The list is built once, and the returned reference stays valid for the rest of the run. It names
// files without looking for them; allFontsPresent does that.
const std::vector<std::string>& FontRegistry::fontFiles() {
  static const std::vector<std::string> files = [] {
    const std::string roboto = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/";
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    std::vector<std::string> f;
    for (const char* n : {"Roboto-Regular", "Roboto-Bold", "Roboto-Light", "Roboto-Italic", "Roboto-BoldItalic",
                          "Roboto-Medium", "Roboto-LightItalic", "Roboto-MediumItalic"})
      f.push_back(roboto + n + ".ttf");
    for (const char* n : {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-Oblique", "DejaVuSans-BoldOblique"})
      f.push_back(dejavu + n + ".ttf");
    // Fallbacks for the scripts and symbols of messages that the two
    // families lack, so that no character shows as a missing-glyph box.
    for (const auto& extra : kFallbackFontFiles) f.push_back(extra);
    return f;
  }();
  return files;
}

// Checks that each path exists, not that the file can be read or parsed as a font.
bool FontRegistry::allFontsPresent() {
  for (const auto& f : fontFiles())
    if (!exists(f)) return false;
  return true;
}

void* FontRegistry::fontMap() {
  // The first caller builds the map while others wait, so no thread sees it before its
  // configuration and resolution are set. The pointer is borrowed: callers must not unref it.
  static std::once_flag once;
  static PangoFontMap* map = nullptr;
  std::call_once(once, [] {
    FcConfig* config = makeFontConfiguration(fontFiles(), userFontCacheFolder()).config;
    // The FreeType type is asked for explicitly because its font map is based on fontconfig, which
    // the PANGO_FC_FONT_MAP cast on the next line depends on.
    map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    FcConfigDestroy(config);  // the map holds its own reference
    // Points are the user units; the context's transform brings the scale.
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72.0);
  });
  return map;
}

}  // namespace plat

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig links a pattern to its values by offsets from the pattern, not
// by pointers, so the leak checker sees every font added to a configuration
// as lost although fontconfig still holds it. Read by LeakSanitizer at exit
// of any program that uses the text layer.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

#if defined(__SANITIZE_THREAD__)
// Pango starts fontconfig on a worker thread of GLib's and hands the result
// over through GLib's own futex locks, which ThreadSanitizer cannot see in
// the uninstrumented libraries; every access after the hand-over would be
// reported as a race.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so.1\nrace:libglib-2.0.so.0\nrace:libpango-1.0.so.0\nrace:libpangoft2-1.0.so.0\n";
}
#endif
