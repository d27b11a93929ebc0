/*
 * Resolves ids of the resource tables to images, tinted icons and fonts. A plain image is read and
 * decoded from the resource folder on each request, while an icon is tinted once and then served
 * from its slot in a process-wide array. The tint is a per-pixel multiply with the colour and
 * alpha from the icon table. Fonts are asked for by name first and replaced by a system font when
 * that fails.
 */
#include "Framework/Source/Resources/KRAResources.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "Platform/Foundation/Files.h"

namespace {
// A function-local static is built on first use, so it is ready even when another file's static
// initialiser asks for a folder.
std::string& folderOverride() {
  static std::string folder;
  return folder;
}
std::array<std::shared_ptr<plat::Image>, kKRAIconCount>& iconCache() {
  static std::array<std::shared_ptr<plat::Image>, kKRAIconCount> cache;
  return cache;
}
}  // namespace

std::string KRAImages::resourceFolder() {
  // An explicit folder wins over the environment, which wins over the build's folder; setting an
  // empty one brings the other two back.
  if (!folderOverride().empty()) return folderOverride();
  // A variable that is set but empty counts as unset, otherwise the path would become "/images".
  if (const char* env = std::getenv("RELLIX_RESOURCES"); env && *env) return std::string(env) + "/images";
#ifdef RELLIX_IMAGE_FOLDER
  return RELLIX_IMAGE_FOLDER;
#else
  return "images";
#endif
}

// Affects later file reads only: icons already in the cache keep their pixels until
// clearIconCacheForTesting.
void KRAImages::setResourceFolder(const std::string& folder) { folderOverride() = folder; }

std::string KRAImages::fileNameForId(int32_t imageId) {
  if (imageId < 0 || imageId >= kKRAImageCount) return "";
  return std::string(kKRAImageTable[imageId].name) + "@2x.png";
}

KRACapInsets KRAImages::capInsetsForId(int32_t imageId) {
  // The default caps are -1, so an id outside the table reads as not stretchable.
  if (imageId < 0 || imageId >= kKRAImageCount) return {};
  return KRACapInsets{kKRAImageTable[imageId].leftCapWidth, kKRAImageTable[imageId].topCapHeight};
}

std::shared_ptr<plat::Image> KRAImages::imageForId(int32_t imageId) {
  const std::string name = fileNameForId(imageId);
  if (name.empty()) return nullptr;
  auto data = plat::files::readFile(resourceFolder() + "/" + name, 4u << 20);
  if (!data) return nullptr;
  return plat::Image::imageWithData(*data);
}

plat::Color KRAImages::colorForIconId(int32_t iconId) {
  const auto& e = kKRAIconTable[iconId];
  // The table packs red, green and blue into one number, eight bits each: 0xff8000 gives 1.0,
  // about 0.502 and 0. Alpha is stored apart as a fraction already.
  return plat::Color::rgba(((e.rgb >> 16) & 0xff) / 255.0, ((e.rgb >> 8) & 0xff) / 255.0, (e.rgb & 0xff) / 255.0,
                           e.alpha);
}

std::shared_ptr<plat::Image> KRAImages::imageForIconId(int32_t iconId) {
  if (iconId < 0 || iconId >= kKRAIconCount) return nullptr;
  auto& slot = iconCache()[static_cast<size_t>(iconId)];
  // A load that fails leaves the slot null, so a later call tries the file again.
  if (!slot) slot = imageForId_color(kKRAIconTable[iconId].imageId, colorForIconId(iconId));
  return slot;
}

std::shared_ptr<plat::Image> KRAImages::imageForId_color(int32_t imageId, plat::Color color) {
  auto image = imageForId(imageId);
  return image ? imageWithMultiplyColor(*image, color) : nullptr;
}

std::shared_ptr<plat::Image> KRAImages::imageWithMultiplyColor(const plat::Image& image, plat::Color color) {
  std::vector<uint32_t> out(image.pixels().size());
  const double cr = color.red, cg = color.green, cb = color.blue, a = color.alpha;
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t p = image.pixels()[i];
    // Premultiplied: multiplying each channel by the colour keeps it inside
    // the pixel's own alpha, which is the clip to the image's shape.
    auto ch = [](uint32_t v, double f) { return static_cast<uint32_t>(std::lround(v * f)); };
    const uint32_t pa = p >> 24, pr = (p >> 16) & 0xff, pg = (p >> 8) & 0xff, pb = p & 0xff;
    // Colour first, then alpha, rounded at each step: a red of 200 with factors 0.5 and 0.5 goes
    // to 100 and then 50. The factors must lie within 0 to 1, since a result above 255 would spill
    // into the neighbouring channel when packed.
    const uint32_t na = ch(pa, a), nr = ch(ch(pr, cr), a), ng = ch(ch(pg, cg), a), nb = ch(ch(pb, cb), a);
    out[i] = (na << 24) | (nr << 16) | (ng << 8) | nb;
  }
  return plat::Image::imageWithPixels(image.pixelWidth(), image.pixelHeight(), std::move(out));
}

void KRAImages::clearIconCacheForTesting() {
  for (auto& slot : iconCache()) slot.reset();
}

std::shared_ptr<plat::Font> KRAFonts::fontOfSize(float pointSize) {
  // Either a null font or one with an empty name counts as not installed.
  auto font = plat::Font::fontWithName_size("Corvina-Regular", pointSize);
  return font && !font->fontName().empty() ? font : plat::Font::systemFontOfSize(pointSize);
}

std::shared_ptr<plat::Font> KRAFonts::boldFontOfSize(float pointSize) {
  auto font = plat::Font::fontWithName_size("Corvina-Bold", pointSize);
  return font && !font->fontName().empty() ? font : plat::Font::boldSystemFontOfSize(pointSize);
}

std::shared_ptr<plat::Font> KRAFonts::lightFontOfSize(float pointSize) {
  auto font = plat::Font::fontWithName_size("Corvina-Light", pointSize);
  // The fallback is the normal system font, so light text loses its lighter weight there.
  return font && !font->fontName().empty() ? font : plat::Font::systemFontOfSize(pointSize);
}

std::shared_ptr<plat::Font> KRAFonts::fontForRole(KRAFontRole role, bool which) {
  const auto& e = kKRAFontTable[static_cast<int32_t>(role)];
  // Slot 1 is used only by a role that takes an argument, and only when which is false; other
  // roles ignore which.
  const int slot = e.takesArgument && !which ? 1 : 0;
  switch (e.weights[slot]) {
    case KRAFontWeight::Bold: return boldFontOfSize(e.sizes[slot]);
    case KRAFontWeight::Light: return lightFontOfSize(e.sizes[slot]);
    case KRAFontWeight::Regular: break;
  }
  return fontOfSize(e.sizes[slot]);
}
