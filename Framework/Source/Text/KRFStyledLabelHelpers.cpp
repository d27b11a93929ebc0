// The styled label's font names and cache and its dimmed colours.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "Framework/Source/Text/KRFStyledLabel.h"

std::string KRFFontNameForTraits(const plat::Font& font, uint32_t traits) {
  const bool italic = traits & KRFFontTraitItalic, bold = traits & KRFFontTraitBold;
  const char* style = bold && italic ? "BoldItalic" : bold ? "Bold" : italic ? "Italic" : "Regular";
  return font.familyName() + "-" + style;
}

std::shared_ptr<plat::Font> KRFCreateFontWithTraits(const plat::Font& font, uint32_t traits) {
  // Process-wide, keyed by name and size; any thread may measure.
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<plat::Font>> cache;
  const std::string name = KRFFontNameForTraits(font, traits);
  char size[32];
  std::snprintf(size, sizeof size, "%f", static_cast<double>(font.pointSize()));
  const std::string key = name + size;
  std::lock_guard<std::mutex> lock(mutex);
  if (auto found = cache.find(key); found != cache.end()) return found->second;
  std::shared_ptr<plat::Font> made = plat::Font::fontWithName_size(name, font.pointSize());
  if (!made) {
    // The family's own faces by their traits, when the name is not one of
    // its face names (the system family names its faces differently).
    const bool italic = traits & KRFFontTraitItalic, bold = traits & KRFFontTraitBold;
    auto system = plat::Font::systemFontOfSize(font.pointSize());
    if (font.familyName() == system->familyName()) {
      if (bold && !italic) made = plat::Font::boldSystemFontOfSize(font.pointSize());
      else if (italic && !bold) made = plat::Font::italicSystemFontOfSize(font.pointSize());
      else if (!bold && !italic) made = system;
    }
  }
  if (made) cache.emplace(key, made);
  return made;
}

plat::Color KRFDimmedColor(plat::Color c) {
  if (c.red == c.green && c.green == c.blue) {
    // A grey: lighter by 0.2.
    const double white = std::min(1.0, c.red + 0.2);
    return plat::Color::rgba(white, white, white, c.alpha);
  }
  // Hue, saturation and brightness; the saturation goes to three quarters.
  const double maxC = std::max({c.red, c.green, c.blue}), minC = std::min({c.red, c.green, c.blue});
  const double brightness = maxC, saturation = maxC > 0 ? (maxC - minC) / maxC : 0;
  const double newSaturation = saturation * 0.75;
  // Each component keeps its place between the brightness and the new floor.
  const double floor = brightness * (1 - newSaturation);
  auto scale = [&](double v) {
    if (maxC == minC) return v;
    return floor + (v - minC) / (maxC - minC) * (brightness - floor);
  };
  return plat::Color::rgba(scale(c.red), scale(c.green), scale(c.blue), c.alpha);
}
