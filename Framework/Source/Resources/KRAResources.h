// The application's look by id: images of the image table (PNG files of
// the resource folder, stretchable ones with their caps), icons (an image
// tinted with a colour and alpha, drawn once per id and kept), colour roles
// (KRAColors in KRAResourceTables.h) and font roles with the application
// typeface, falling back to the system font when it is not installed.
//
// Main thread only: the icon cache is not locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Source/KRAResourceTables.h"
#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Text/Font.h"

struct KRACapInsets {
  int32_t leftCapWidth = -1;
  int32_t topCapHeight = -1;
  bool isStretchable() const { return leftCapWidth >= 0 && topCapHeight >= 0; }
};

class KRAImages {
 public:
  // Where the image files are: $RELLIX_RESOURCES/images when set, else the
  // folder the build put them in.
  static std::string resourceFolder();
  static void setResourceFolder(const std::string& folder);

  // The file name of an id ("common_card,8,16,@2x.png"): images are drawn
  // at twice the point size.
  static std::string fileNameForId(int32_t imageId);
  static KRACapInsets capInsetsForId(int32_t imageId);
  // The image of an id, null when the id is outside the table or the file
  // is missing or unreadable.
  static std::shared_ptr<plat::Image> imageForId(int32_t imageId);
  // The icon: its image tinted by its colour and alpha, the same object on
  // every call.
  static std::shared_ptr<plat::Image> imageForIconId(int32_t iconId);
  static std::shared_ptr<plat::Image> imageForId_color(int32_t imageId, plat::Color color);
  // Multiply with the opaque colour inside the image's own shape, then the
  // opacity scaled by the colour's alpha.
  static std::shared_ptr<plat::Image> imageWithMultiplyColor(const plat::Image& image, plat::Color color);
  static plat::Color colorForIconId(int32_t iconId);
  static void clearIconCacheForTesting();
};

class KRAFonts {
 public:
  static std::shared_ptr<plat::Font> fontOfSize(float pointSize);
  static std::shared_ptr<plat::Font> boldFontOfSize(float pointSize);
  static std::shared_ptr<plat::Font> lightFontOfSize(float pointSize);
  // The role's font; `which` picks for a role with an argument (true: the
  // first, the read state's).
  static std::shared_ptr<plat::Font> fontForRole(KRAFontRole role, bool which = true);
};

inline plat::Color KRAColorForRole(KRAColorRole role, bool which = true) {
  const auto& entry = kKRAColorTable[static_cast<int32_t>(role)];
  return entry.colors[entry.takesArgument && !which ? 1 : 0];
}
