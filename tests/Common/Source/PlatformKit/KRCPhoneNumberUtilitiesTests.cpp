/*
 * Typed phone numbers are formatted, graded for validity and traced to a region, with a region
 * code supplying the calling code where the number has none. Tables of cases cover each job,
 * including input that cannot be parsed. The last test checks the map from region to calling code
 * and the localized country names built over the same regions.
 */
#include "Common/Source/PlatformKit/KRCPhoneNumberUtilities.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(KRCPhoneNumberUtilitiesTest, FormatsE164AndNational) {
  struct Case {
    const char* number;
    const char* region;
    int32_t format;
    const char* expected;
  };
  // A number with "+" is formatted by its own country, so the US number keeps its national form
  // under "GB". Without "+" the region decides, and the leading 0 of "020" gives way to +44.
  // Unparsable input and the unknown format 7 return the text as typed.
  const Case cases[] = {
      {"(650) 555-1234", "US", kKRCPhoneNumberFormatE164, "+16505551234"},
      {"", "US", kKRCPhoneNumberFormatE164, ""},
      {"+44 20 7946 0000", "US", kKRCPhoneNumberFormatE164, "+442079460000"},  // keeps its own calling code
      {"020 7946 0000", "GB", kKRCPhoneNumberFormatE164, "+442079460000"},
      {"+16505551234", "GB", kKRCPhoneNumberFormatNational, "(650) 555-1234"},
      {"6505551234", "US", kKRCPhoneNumberFormatNational, "(650) 555-1234"},
      {"no digits here", "US", kKRCPhoneNumberFormatNational, "no digits here"},
      {"+999 1234", "US", kKRCPhoneNumberFormatE164, "+999 1234"},  // unknown calling code: as typed
      {"6505551234", "US", 7, "6505551234"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KRCFormatPhoneNumber(c.number, c.region, c.format), c.expected) << c.number;
  }
  EXPECT_EQ(KRCFormatPhoneNumberE164("650 555 1234", KRCDefaultPhoneRegionCode()), "+16505551234");
  EXPECT_EQ(KRCFormatPhoneNumberNational("+16505551234", "US"), "(650) 555-1234");
}

TEST(KRCPhoneNumberUtilitiesTest, ValidationGrades) {
  struct Case {
    const char* number;
    int32_t expected;
  };
  // The upper limit counts typed characters, not digits: the same number passes with 15 characters
  // and fails with 17. "hello" is long enough to be parsed, so it gets a failure grade and not
  // "too short".
  const Case cases[] = {
      {"5", kKRCPhoneNumberTooShort},
      {"", kKRCPhoneNumberTooShort},
      {"+1 (650) 253-0000", kKRCPhoneNumberTooLong},  // 17 characters, though valid
      {"+1 650 253 0000", kKRCPhoneNumberAcceptable},
      {"(650) 253-0000", kKRCPhoneNumberAcceptable},
      {"+999 123456", kKRCPhoneNumberInvalidCountryCode},
      {"+1 650", kKRCPhoneNumberTooShort},
      {"+1 650253000012345", kKRCPhoneNumberTooLong},
      {"hello", kKRCPhoneNumberJudgingFailed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KRCValidatePhoneNumber(c.number, "US"), c.expected) << c.number;
  }
}

TEST(KRCPhoneNumberUtilitiesTest, RegionOfAnInternationalNumber) {
  struct Case {
    const char* number;
    const char* region;
  };
  // An empty string stands for no region. Calling code 800 belongs to no country and gives "001",
  // while +1, which several countries share, gives "US" for this number.
  const Case cases[] = {{"+16505551234", "US"}, {"+442079460000", "GB"}, {"+33142685300", "FR"},
                        {"+80012345678", "001"}, {"+0123", ""},         {"+", ""},
                        {"", ""},                {"+9991234", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(KRCRegionCodeForPhoneNumber(c.number), c.region) << c.number;
  }
}

TEST(KRCPhoneNumberUtilitiesTest, RegionMappingAndCountryNames) {
  const auto& mapping = KRCRegionCodeToCountryCodeMapping();
  EXPECT_EQ(&mapping, &KRCRegionCodeToCountryCodeMapping());  // the one shared map
  EXPECT_EQ(mapping.at("US"), "1");
  EXPECT_EQ(mapping.at("GB"), "44");
  EXPECT_EQ(mapping.at("001"), "800");
  EXPECT_GT(mapping.size(), 200u);

  // The locale is changed between two calls in the same process, so the name must be looked up
  // anew and not kept from the first call.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(KRCLocalizedCountryNameForRegionCode("US"), "Vereinigte Staaten");
  setenv("LC_ALL", "en_US.UTF-8", 1);
  EXPECT_EQ(KRCLocalizedCountryNameForRegionCode("US"), "United States");
  const auto names = KRCLocalizedCountryNamesByRegionCode();
  // Every region in the map needs a name, including "001", which is not a country.
  EXPECT_EQ(names.size(), mapping.size());
  EXPECT_EQ(names.at("FR"), "France");
  EXPECT_FALSE(names.at("001").empty());
  // No fixture cleans up here, so the test removes the variable itself.
  unsetenv("LC_ALL");
}

}  // namespace
