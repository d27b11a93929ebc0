// Fonts by name and size, and the pinned set of typefaces behind them.
//
// The application names its own typefaces ("Corvina-Regular", "-Bold",
// "-Light", "-Italic", "-BoldItalic", "-Medium"); here they are Roboto from
// Debian's fonts-roboto, and the system font is DejaVu Sans from
// fonts-dejavu-core (its slanted faces from fonts-dejavu-extra). The layer loads exactly those files into a private
// fontconfig configuration and renders without hinting, so a layout or a
// render is the same on every machine with the set-up packages, whatever
// else is installed there.
//
// Fonts are immutable values shared between threads; the registry is
// thread-safe.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace plat {

class Font {
 public:
  // The font of that face name, or null when the name is not one of ours.
  static std::shared_ptr<Font> fontWithName_size(const std::string& name, float pointSize);
  static std::shared_ptr<Font> systemFontOfSize(float pointSize);
  static std::shared_ptr<Font> boldSystemFontOfSize(float pointSize);
  static std::shared_ptr<Font> italicSystemFontOfSize(float pointSize);
  // With `inAppFamily` the system fonts are the application's family's
  // faces, so that the platform's own controls (alerts, web pages) read like
  // the screens around them; the product look sets it at launch. Off by
  // default: the platform's own family.
  static void setSystemFontsInAppFamily(bool inAppFamily);
  static bool systemFontsInAppFamily();

  const std::string& fontName() const { return fontName_; }
  const std::string& familyName() const { return familyName_; }
  float pointSize() const { return pointSize_; }
  bool isBold() const { return weight_ >= 700; }
  bool isItalic() const { return italic_; }
  int weight() const { return weight_; }
  // The same face at another size.
  std::shared_ptr<Font> fontWithSize(float pointSize) const;

  // Metrics in points, from the face itself.
  float ascender() const;
  float descender() const;  // positive, below the baseline
  float lineHeight() const;

  // The Pango description string of this font ("Roboto Bold 12px"-like),
  // for the text layer's own use.
  std::string pangoDescription() const;
  // The family Pango looks the face up by.
  const std::string& pangoFamily() const { return pangoFamily_; }

  Font(std::string fontName, std::string familyName, std::string pangoFamily, int weight, bool italic,
       float pointSize);

 private:
  std::string fontName_;
  std::string familyName_;
  std::string pangoFamily_;
  int weight_;
  bool italic_;
  float pointSize_;
};

// The pinned typefaces.
class FontRegistry {
 public:
  // The font files the layer loads; empty when one is missing (then text
  // falls back to whatever fontconfig offers and renders may differ).
  static const std::vector<std::string>& fontFiles();
  static bool allFontsPresent();
  // The PangoFontMap* of the pinned configuration (void* to keep Pango out
  // of callers' headers); made once.
  static void* fontMap();
};

}  // namespace plat
