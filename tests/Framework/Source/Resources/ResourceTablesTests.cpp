// The generated tables checked by count and by every reference between them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Resources/KRFProductLook.h"

namespace {

// Compares the resource tables with fixed numbers and with one another: strings, images, icons,
// colour and font roles, and the rows of the product look. An id is an index into its table, so
// most tests walk a table from 0 to its count and follow each entry to what it refers to. The
// image tests also load the files and look at their pixels. Adding or moving an entry shifts the
// ids after it, so the numbers written here have to change together with the tables.
TEST(ResourceTablesTest, CountsAndIdsHold) {
  EXPECT_EQ(kKRAStringCount, 375);
  EXPECT_EQ(kKRAImageCount, 137);
  EXPECT_EQ(kKRAIconCount, 74);
  EXPECT_EQ(kKRAColorRoleCount, 101);
  EXPECT_EQ(kKRAFontRoleCount, 72);
  // Ids the alerts and the list utilities name keep their numbers.
  EXPECT_EQ(static_cast<int>(KRAStringId::common_cancel), 13);
  EXPECT_EQ(static_cast<int>(KRAStringId::common_decline), 18);
  EXPECT_EQ(static_cast<int>(KRAStringId::app_upgrade_title), 365);
  EXPECT_EQ(static_cast<int>(KRAStringId::crash_recovery_message_reinstall), 372);
  EXPECT_STREQ(KRAStrings::keyForId(KRAStringId::crash_recovery_title), "crash_recovery_title");
  // A set keeps one copy of equal keys, so its size reaches 375 only when all of them differ.
  std::set<std::string> keys(kKRAStringKeys, kKRAStringKeys + kKRAStringCount);
  EXPECT_EQ(keys.size(), 375u) << "a key stands twice";
}

TEST(ResourceTablesTest, CheckedIdLookupRefusesNumbersOutsideTheTable) {
  // -1 and 375 lie just outside the valid range of 0 to 374, whose two ends are looked up next.
  for (int32_t v : {-1, 375, 1000}) EXPECT_FALSE(KRAStrings::stringIdWithValue(v)) << v;
  ASSERT_TRUE(KRAStrings::stringIdWithValue(374));
  EXPECT_EQ(*KRAStrings::stringIdWithValue(0), KRAStringId::C);
}

TEST(ResourceTablesTest, EveryKeyHasItsEnglishTextAndQuantityKeysTheirOtherForm) {
  auto english = KRALocalizedStrings::englishStrings();
  // The ids of keys with plural forms. The comparison below works both ways: it catches a flag
  // missing from one of these and a flag set on any other key.
  const std::set<int> quantity{52, 58, 82, 87, 94, 129, 137, 139, 151, 231, 239};
  for (int i = 0; i < kKRAStringCount; ++i) {
    SCOPED_TRACE(kKRAStringKeys[i]);
    EXPECT_EQ(kKRAStringHasQuantity[i], quantity.count(i) == 1);
    const std::string key = kKRAStringKeys[i];
    // A quantity key is looked up by its ".other" form, the one the lookup falls back to when a
    // more exact form is missing.
    const std::string probe = kKRAStringHasQuantity[i] ? key + ".other" : key;
    // The second argument comes back when the key has no text, so any other result means that the
    // text exists.
    EXPECT_NE(english->localizedStringForKey_value(probe, KRALocalizedStrings::kDummyValue),
              KRALocalizedStrings::kDummyValue);
  }
}

// A key named as a format is filled with arguments: its text needs the
// slots, or what is passed in never shows.
TEST(ResourceTablesTest, FormatKeysHaveTheirSlots) {
  auto english = KRALocalizedStrings::englishStrings();
  for (int i = 0; i < kKRAStringCount; ++i) {
    const std::string key = kKRAStringKeys[i];
    // The length test has to come first: size() is unsigned, and size() - 7 would wrap round for a
    // shorter key.
    if (key.size() < 7 || key.compare(key.size() - 7, 7, "_format") != 0) continue;
    const std::string probe = kKRAStringHasQuantity[i] ? key + ".other" : key;
    const std::string text = english->localizedStringForKey_value(probe, "");
    EXPECT_TRUE(text.find("%@") != std::string::npos || text.find("%d") != std::string::npos ||
                text.find("%u") != std::string::npos)
        << key << ": " << text;
  }
}

TEST(ResourceTablesTest, StretchableImagesCarryTheCapsTheirNamesSay) {
  int stretchable = 0;
  for (int i = 0; i < kKRAImageCount; ++i) {
    const std::string name = kKRAImageTable[i].name;
    const auto caps = KRAImages::capInsetsForId(i);
    // A trailing comma marks a stretchable image. Caps of 8 and 16, for example, need a name that
    // ends in ",8,16,".
    if (name.back() == ',') {
      ++stretchable;
      const std::string suffix = "," + std::to_string(caps.leftCapWidth) + "," + std::to_string(caps.topCapHeight) + ",";
      // The strict size test keeps the offset from wrapping and also requires something in front
      // of the suffix.
      EXPECT_TRUE(name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
          << name;
    } else {
      EXPECT_FALSE(caps.isStretchable()) << name;
    }
  }
  // Makes sure the branch for stretchable names really ran, and for the expected number of images.
  EXPECT_EQ(stretchable, 23);
  EXPECT_EQ(KRAImages::capInsetsForId(20).leftCapWidth, 8);
  EXPECT_EQ(KRAImages::capInsetsForId(20).topCapHeight, 16);
  EXPECT_FALSE(KRAImages::capInsetsForId(3).isStretchable());
}

TEST(ResourceTablesTest, IconsPointAtImagesAndComeInTheirPairs) {
  for (int i = 0; i < kKRAIconCount; ++i) {
    // The image id is used as an index into the image table, so it has to lie between 0 and
    // kKRAImageCount - 1.
    EXPECT_GE(kKRAIconTable[i].imageId, 0) << i;
    EXPECT_LT(kKRAIconTable[i].imageId, kKRAImageCount) << i;
  }
  EXPECT_EQ(kKRAIconTable[2].imageId, 95);
  EXPECT_EQ(kKRAIconTable[2].rgb, 0x262626u);
  EXPECT_FLOAT_EQ(kKRAIconTable[2].alpha, 0.7f);
  const auto c = KRAImages::colorForIconId(38);
  EXPECT_NEAR(c.red, 0xdd / 255.0, 1e-9);
  EXPECT_NEAR(c.green, 0x4b / 255.0, 1e-9);
  EXPECT_NEAR(c.blue, 0x39 / 255.0, 1e-9);
}

// The generator's files: every id finds its image, drawn at @2 (whole
// points), a stretchable one with room for both caps and a middle; every
// icon draws, in its colour where its image is opaque.
TEST(ResourceTablesTest, EveryImageAndIconIsThere) {
  for (int32_t id = 0; id < kKRAImageCount; ++id) {
    SCOPED_TRACE(KRAImages::fileNameForId(id));
    auto image = KRAImages::imageForId(id);
    ASSERT_TRUE(image) << "missing from " << KRAImages::resourceFolder();
    // At two pixels to the point, an odd width or height would end on half a point.
    EXPECT_EQ(image->pixelWidth() % 2, 0);
    EXPECT_EQ(image->pixelHeight() % 2, 0);
    const KRACapInsets caps = KRAImages::capInsetsForId(id);
    if (caps.isStretchable()) {
      // Half the pixels is the width in points, the unit of the caps. A left cap of 8 needs more
      // than 16 points, so at least 17, or 34 pixels; the extra point is the middle that
      // stretches.
      EXPECT_GT(image->pixelWidth() / 2, 2 * caps.leftCapWidth);
      EXPECT_GT(image->pixelHeight() / 2, 2 * caps.topCapHeight);
    }
  }
  // The first id past the table gives a null image.
  EXPECT_FALSE(KRAImages::imageForId(kKRAImageCount));
  for (int32_t icon = 0; icon < kKRAIconCount; ++icon) {
    SCOPED_TRACE(icon);
    auto image = KRAImages::imageForIconId(icon);
    ASSERT_TRUE(image);
    // Comparing shared pointers compares identity, so the second call must return the very same
    // object and not an equal drawing.
    EXPECT_EQ(image, KRAImages::imageForIconId(icon)) << "drawn once and kept";
    // The most opaque pixel carries the icon's colour at its alpha.
    uint32_t best = 0;
    // Only the top byte, the opacity, is compared; among equally opaque pixels the first one
    // stays.
    for (uint32_t p : image->pixels())
      if ((p >> 24) > (best >> 24)) best = p;
    const plat::Color c = KRAImages::colorForIconId(icon);
    ASSERT_NEAR((best >> 24) / 255.0, c.alpha, 0.01);
    // Colours are stored multiplied by their opacity, so red is compared with red times alpha.
    // Icon 2, 0x26 at 0.7, should give about 0.104. Near zero opacity the product is too small to
    // tell colours apart, so those icons are skipped.
    if (c.alpha > 0.1) {
      EXPECT_NEAR(((best >> 16) & 0xff) / 255.0, c.red * c.alpha, 0.02);
    }
  }
}

TEST(ResourceTablesTest, ColourAndFontRolesPickByTheirArgument) {
  EXPECT_EQ(KRAColors::kraNavigationBar(), plat::Color::rgba(0xe5 / 255.0, 0xe5 / 255.0, 0xe5 / 255.0, 1));
  // The argument says whether the conversation has been read, so true picks the read variant.
  EXPECT_EQ(KRAColors::kraConversationNameForReadState(true), KRAColors::kraConversationNameForRead());
  EXPECT_EQ(KRAColors::kraConversationNameForReadState(false), KRAColors::kraConversationNameForUnread());
  EXPECT_DOUBLE_EQ(KRAColors::kraConversationPreviewMessageForReadState(true).alpha, 0.7);
  EXPECT_DOUBLE_EQ(KRAColors::kraConversationPreviewMessageForReadState(false).alpha, 1.0);
  EXPECT_DOUBLE_EQ(KRAColors::kraTavloOverlayBackground().alpha, 0.7);
  EXPECT_DOUBLE_EQ(KRAColors::kraConversationBackground().red, 0.9);
  // Without the application typeface every role is the system font of its
  // size, bold where the table says so, light as regular.
  auto bold = KRAFonts::fontForRole(KRAFontRole::kraNavigationBarTitle);
  EXPECT_FLOAT_EQ(bold->pointSize(), 20);
  EXPECT_TRUE(bold->isBold());
  auto light = KRAFonts::fontForRole(KRAFontRole::kraNoResultsPlaceholder);
  EXPECT_FLOAT_EQ(light->pointSize(), 18);
  EXPECT_FALSE(light->isBold());
  // Here the argument changes the weight: an unread conversation's time is bold, a read one's is
  // not.
  EXPECT_TRUE(KRAFonts::fontForRole(KRAFontRole::kraConversationTimeForReadState, false)->isBold());
  EXPECT_FALSE(KRAFonts::fontForRole(KRAFontRole::kraConversationTimeForReadState, true)->isBold());
}

TEST(ResourceTablesTest, EveryLookRowResolvesToWhatItNames) {
  auto& look = KRFProductLook::shared();
  // Has to come before the row count and the lookups, which read what it sets up.
  look.setupProductSettings();
  EXPECT_EQ(look.rowCount(), static_cast<size_t>(kKRALookRowCount));
  auto names = look.valuesFor("KRMModel", "setUnknownPersonFirstName:unknownPersonDisplayName:");
  // The outer list has one entry per matching row, the inner one a value per argument in the
  // selector's order. The sizes are asserted before anything is indexed.
  ASSERT_EQ(names.size(), 1u);
  ASSERT_EQ(names[0].size(), 2u);
  EXPECT_EQ(names[0][0].text, KRAStrings::stringForId(KRAStringId::person_unknown_first_name));
  EXPECT_EQ(names[0][1].text, KRAStrings::stringForId(KRAStringId::person_unknown_display_name));
  // One setting may stand in several rows, and the lookup returns all of them.
  EXPECT_EQ(look.valuesFor("KRFAvatarView", "setDefaultImage:forAvatarType:").size(), 3u);
  auto offset = look.valuesFor("KRFNavigationPageViewController", "setNavigationBarTitleVerticalOffset:");
  ASSERT_EQ(offset.size(), 1u);
  EXPECT_DOUBLE_EQ(offset[0][0].number, -3.0);
  auto colour = look.valuesFor("KRFNavigationPageViewController", "setNavigationBarColor:");
  ASSERT_EQ(colour.size(), 1u);
  EXPECT_EQ(colour[0][0].color, KRAColors::kraNavigationBar());
  auto font = look.valuesFor("KRFTextField", "setPlaceholderFont:");
  ASSERT_EQ(font.size(), 1u);
  ASSERT_TRUE(font[0][0].font);
  EXPECT_FLOAT_EQ(font[0][0].font->pointSize(), 14);
  for (int i = 0; i < kKRALookRowCount; ++i)
    for (const auto& v : kKRALookTable[i].values) {
      // The kind decides which table an id belongs to, so the same number may be valid as an image
      // and out of range as an icon.
      if (v.kind == KRALookValueKind::Image) {
        EXPECT_LT(v.id, kKRAImageCount) << kKRALookTable[i].setting;
      } else if (v.kind == KRALookValueKind::Icon) {
        EXPECT_LT(v.id, kKRAIconCount) << kKRALookTable[i].setting;
      } else if (v.kind == KRALookValueKind::String) {
        EXPECT_TRUE(KRAStrings::stringIdWithValue(v.id));
      }
    }
}

TEST(ResourceTablesTest, TintMultipliesInsideTheShapeAndScalesTheOpacity) {
  // One opaque white pixel and one clear one.
  auto image = plat::Image::imageWithPixels(2, 1, {0xffffffffu, 0x00000000u});
  auto tinted = KRAImages::imageWithMultiplyColor(*image, plat::Color::rgba(0x26 / 255.0, 0x26 / 255.0, 0x26 / 255.0, 0.7));
  ASSERT_TRUE(tinted);
  // The opacity is in the top byte and red in the next. 255 × 0.7 is 178.5 and rounds to 179; 0x26
  // is 38, and 38 × 0.7 is 26.6, which rounds to 27.
  const uint32_t p = tinted->pixels()[0];
  EXPECT_EQ(p >> 24, 179u);  // 255 × 0.7
  EXPECT_EQ((p >> 16) & 0xff, 27u);  // 0x26 premultiplied by 0.7
  // The clear pixel stays zero, so the tint does not spill outside the shape.
  EXPECT_EQ(tinted->pixels()[1], 0u);
}

}  // namespace
