/*
 * Checks how stored defaults switch bits in the process-wide logging mask, and that the timebase
 * can be read after its initialization. Changing a default does nothing by itself: the mask
 * follows only when an update function is called for that category.
 */
#include "Common/Source/KRCLoggingCategories.h"

#include <gtest/gtest.h>

#include "Platform/Foundation/UserDefaults.h"
#include "tests/Support/TemporaryHome.h"

namespace {

TEST(KRCLoggingCategoriesTest, KeysAreNumberedAsStored) {
  EXPECT_EQ(KRCLoggingCategoryDefaultsKey(0), "LoggingCategory(0)");
  // The largest 32-bit value must print as unsigned; treated as signed it would read -1.
  EXPECT_EQ(KRCLoggingCategoryDefaultsKey(4294967295u), "LoggingCategory(4294967295)");
}

TEST(KRCLoggingCategoriesTest, CategoriesSetAndClearTheirBits) {
  rellix::test::TemporaryHome home;
  auto defaults = plat::UserDefaults::standardUserDefaults();
  defaults->setBool_forKey(true, "LoggingCategory(0)");
  defaults->setBool_forKey(true, "LoggingCategory(31)");
  defaults->setBool_forKey(true, "LoggingCategory(32)");
  // A stored string "YES" counts as true, just like a stored boolean.
  defaults->setString_forKey("YES", "LoggingCategory(20)");
  // The general update alone accounts for bit 0 here, since the calls after it name categories 31
  // and 20.
  KRCUpdateGeneralLoggingFromDefaults(defaults);
  KRCUpdateLoggingCategoryFromDefaults(31, defaults);
  KRCUpdateLoggingCategoryFromDefaults(20, defaults);
  const uint32_t before = KRCLoggingCategoryMask();
  KRCUpdateLoggingCategoryFromDefaults(32, defaults);  // no bit: nothing changes
  EXPECT_EQ(KRCLoggingCategoryMask(), before);
  EXPECT_EQ(before, (1u << 0) | (1u << 20) | (1u << 31));
  EXPECT_TRUE(KRCIsLoggingCategoryOn(31));
  EXPECT_FALSE(KRCIsLoggingCategoryOn(32));

  // A key that is absent (or false) clears the bit.
  defaults->removeObjectForKey("LoggingCategory(31)");
  defaults->setBool_forKey(false, "LoggingCategory(20)");
  KRCUpdateLoggingCategoryFromDefaults(31, defaults);
  KRCUpdateLoggingCategoryFromDefaults(20, defaults);
  // Null defaults count as nothing being set, so bit 0 is cleared although its key is still stored
  // as true. With 31 and 20 cleared above, the shared mask is back at 0.
  KRCUpdateGeneralLoggingFromDefaults(nullptr);
  EXPECT_EQ(KRCLoggingCategoryMask(), 0u);
}

TEST(KRCLoggingCategoriesTest, TimebaseIsReadAtLaunch) {
  KRCInitializeTimebase();
  // A ratio of 1/1 means that ticks are already nanoseconds and need no scaling.
  EXPECT_EQ(KRCTimebase().numer, 1u);
  EXPECT_EQ(KRCTimebase().denom, 1u);
  EXPECT_FALSE(KRCIsDebuggerAttached());
}

}  // namespace
