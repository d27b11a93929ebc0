/*
 * Checks small stateless helpers against fixed inputs and results: URL text, server timestamps,
 * day numbers, a digest and digit filtering. The expected values lean towards the edges, such as
 * empty text, malformed UTF-8, negative times and dates beyond the integer range. Only the day
 * number test touches shared state: it changes the time zone of the process and puts it back at
 * its end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <limits>
#include <string>

#include "Common/Source/KRCDateUtilities.h"
#include "Common/Source/KRCStringUtilities.h"
#include "Common/Source/KRCURLStrings.h"

namespace {

TEST(KRCURLStringsTest, QueryValuesAndSchemeRelativeURLs) {
  // A space turns into a plus sign, while a literal plus in the next check becomes %2B, so the two
  // stay distinct.
  EXPECT_EQ(KRCEncodeQueryParameterValue("a b&c%d"), "a+b%26c%25d");
  EXPECT_EQ(KRCEncodeQueryParameterValue("!*'();:@&=+$,/?%#[]"),
            "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
  // Text outside ASCII is escaped byte by byte in UTF-8, so one accented letter gives two escapes.
  EXPECT_EQ(KRCEncodeQueryParameterValue("\xc3\xa9-._~"), "%C3%A9-._~");
  const struct {
    const char *in, *out;
    bool schemeRelative;
  } cases[] = {{"https://host/a.png", "//host/a.png", false},
               {"http://host/a.png", "//host/a.png", false},
               {"//host/a.png", "//host/a.png", true},
               {"", "", true},
               {"ftp://host/a", "ftp://host/a", false},
               {"HTTPS://host", "HTTPS://host", false}};
  // Both functions run on each row. The scheme match is case-sensitive: https: is stripped, but
  // HTTPS: stays as it is, and so does ftp:.
  for (const auto& c : cases) {
    EXPECT_EQ(KRCSchemeRelativeURLString(c.in), c.out) << c.in;
    EXPECT_EQ(KRCIsEmptyOrSchemeRelativeURLString(c.in), c.schemeRelative) << c.in;
  }
}

TEST(KRCDateUtilitiesTest, ServerTimestampsAreMicroseconds) {
  EXPECT_DOUBLE_EQ(KRCDateUtilities::dateWithServerTimestampInt64(1500000).timeIntervalSince1970(), 1.5);
  // 1.5000009 seconds are 1500000.9 microseconds, which rounding would turn into 1500001.
  EXPECT_EQ(KRCDateUtilities::serverTimestampInt64(plat::Date(1.5000009)), 1500000) << "truncated";
  EXPECT_EQ(KRCDateUtilities::serverTimestampInt64(plat::Date(-1.5000009)), -1500000) << "toward zero";
  // Near 1.77e9 a double moves in steps of about 0.24 millionths, just fine enough for a whole
  // microsecond to survive the trip through seconds and back.
  const int64_t now = 1766347200123456;
  EXPECT_EQ(KRCDateUtilities::serverTimestampInt64(KRCDateUtilities::dateWithServerTimestampInt64(now)), now);
  // The value is far beyond 64 bits, so the result stops at the maximum and does not wrap.
  EXPECT_EQ(KRCDateUtilities::serverTimestampInt64(plat::Date(1e300)), INT64_MAX);
}

TEST(KRCDateUtilitiesTest, JulianDayChangesAtLocalMidnight) {
  const char* savedZone = getenv("TZ");
  // The text is copied because setenv may invalidate what getenv returned; from here on savedZone
  // serves only as a flag that the variable was set.
  const std::string saved = savedZone ? savedZone : "";
  setenv("TZ", "America/New_York", 1);
  tzset();
  // 2026-12-21 04:59:59 UTC is 23:59:59 the day before in New York.
  const plat::Date beforeMidnight(1797829199.0);
  // New York is five hours behind UTC in December, so 05:00 UTC is local midnight. One second
  // separates the two dates, yet the day number rises by one.
  const plat::Date afterMidnight(1797829200.0);
  EXPECT_EQ(KRCDateUtilities::julianDay(afterMidnight), KRCDateUtilities::julianDay(beforeMidnight) + 1);
  EXPECT_EQ(KRCDateUtilities::julianDay(afterMidnight), 2461396u);  // 2026-12-21
  // 86399 seconds after midnight is the last second of the same local day.
  EXPECT_EQ(KRCDateUtilities::julianDay(plat::Date(1797829200.0 + 86399)), 2461396u);
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(KRCDateUtilities::julianDay(plat::Date(0)), 2440588u);
  // One second before the epoch already belongs to the previous day, so the division must round
  // down and not toward zero.
  EXPECT_EQ(KRCDateUtilities::julianDay(plat::Date(-1)), 2440587u);
  // Dates no clock gives still order as days (the bars compare them), and
  // none is undefined arithmetic under the sanitizers.
  const double inf = std::numeric_limits<double>::infinity();
  const uint32_t today = KRCDateUtilities::julianDay(plat::Date(1797829200.0));
  EXPECT_GT(KRCDateUtilities::julianDay(plat::Date(inf)), today);
  EXPECT_GT(KRCDateUtilities::julianDay(plat::Date(9.2e18)), today);
  // Infinity and huge finite dates end at the same limit on either side, the lower one being 0.
  // NaN has no place in that order and takes the day of the epoch, 2440588.
  EXPECT_EQ(KRCDateUtilities::julianDay(plat::Date(inf)), KRCDateUtilities::julianDay(plat::Date(9.2e18)));
  EXPECT_EQ(KRCDateUtilities::julianDay(plat::Date(-9.2e18)), 0u);
  EXPECT_EQ(KRCDateUtilities::julianDay(plat::Date(-inf)), KRCDateUtilities::julianDay(plat::Date(-9.2e18)));
  EXPECT_EQ(KRCDateUtilities::julianDay(plat::Date(std::nan(""))), 2440588u);
  if (savedZone) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(KRCStringUtilitiesTest, Md5AndDigits) {
  EXPECT_EQ(KRCStringUtilities::md5Hash(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(KRCStringUtilities::md5Hash("00:1A:2B:3C:4D:5E"), "64ef59ed159b1cfd56057da3b82a7677");
  EXPECT_EQ(KRCStringUtilities::digitsOnly("+1 (650) 555-0100"), "16505550100");
  // The literals are split because a hex escape would otherwise swallow the digit that follows it.
  EXPECT_EQ(KRCStringUtilities::digitsOnly("\xd9\xa1\xd9\xa2x3"), "\xd9\xa1\xd9\xa2" "3") << "Arabic-Indic digits";
  EXPECT_EQ(KRCStringUtilities::digitsOnly("\xff" "1"), "1") << "bad UTF-8 is skipped";
}

}  // namespace
