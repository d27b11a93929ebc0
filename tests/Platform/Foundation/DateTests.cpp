/*
 * Checks dates as seconds since 1970 in three ways: written as UTC text, read back from ISO 8601
 * text, and measured against the virtual clock. The text tests are tables whose rows are traced by
 * their input.
 */
#include "Platform/Foundation/Date.h"

#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"

namespace plat {
namespace {

TEST(DateTests, FormatsInUTC) {
  struct Case {
    double seconds;
    const char* iso;
    const char* rfc3339;
  };
  // The two formats treat fractions differently. The ISO form rounds down to the whole second, so
  // -0.5 gives 23:59:59 of the day before; the RFC 3339 form rounds to the nearest millisecond, so
  // 22.9996 seconds carries over into 23.000. A date too far off to write gives empty strings.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z"},
      {1.5, "1970-01-01T00:00:01Z", "1970-01-01T00:00:01.500Z"},
      {-0.5, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.500Z"},
      {951782400, "2000-02-29T00:00:00Z", "2000-02-29T00:00:00.000Z"},
      {1798140802.999, "2026-12-24T19:33:22Z", "2026-12-24T19:33:22.999Z"},
      {253402300799, "9999-12-31T23:59:59Z", "9999-12-31T23:59:59.000Z"},
      {-62135596800, "0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z"},
      {1798140802.001, "2026-12-24T19:33:22Z", "2026-12-24T19:33:22.001Z"},
      {1798140802.9996, "2026-12-24T19:33:22Z", "2026-12-24T19:33:23.000Z"},
      {1e18, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(Date(c.seconds).iso8601String(), c.iso);
    EXPECT_EQ(Date(c.seconds).rfc3339String(), c.rfc3339);
  }
}

TEST(DateTests, ParsesISO8601WithFractionsAndOffsets) {
  struct Case {
    const char* text;
    bool ok;
    double seconds;
  };
  // An offset is subtracted to reach UTC: midnight at -0130 is 01:30 UTC, or 5400 seconds. A date
  // alone means midnight UTC, but a time without a zone is refused.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", true, 0},
      {"2000-02-29T00:00:00Z", true, 951782400},
      {"1970-01-01T00:00:01.25Z", true, 1.25},
      {"1970-01-01T01:00:00+01:00", true, 0},
      {"1970-01-01T00:00:00-0130", true, 5400},
      {"1970-01-02", true, 86400},
      {"1970-01-01 00:00:10z", true, 10},
      {"2001-02-29T00:00:00Z", false, 0},  // not a leap year
      {"1970-13-01T00:00:00Z", false, 0},
      {"1970-01-01T24:00:00Z", false, 0},
      {"1970-01-01T00:00:00", false, 0},  // no zone
      {"1970-01-01T00:00:00.Z", false, 0},
      {"1970-01-01T00:00:00Zjunk", false, 0},
      {"70-01-01", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto date = Date::dateFromISO8601(c.text);
    ASSERT_EQ(date.has_value(), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), c.seconds);
    }
  }
}

TEST(DateTests, NowFollowsTheVirtualClock) {
  // The second argument is the wall clock in microseconds, hence 1600000000 seconds below.
  VirtualClock::install(1000000000LL, 1600000000000000LL);
  EXPECT_DOUBLE_EQ(Date::now().timeIntervalSince1970(), 1600000000.0);
  // A fixed moment, not a running delay: 30 seconds ahead now, 20 once the clock has moved by 10.
  Date later = Date::dateWithTimeIntervalSinceNow(30);
  VirtualClock::advanceSeconds(10);
  EXPECT_DOUBLE_EQ(later.timeIntervalSinceNow(), 20.0);
  EXPECT_DOUBLE_EQ(Date::dateWithMicros(1500000).timeIntervalSince1970(), 1.5);
  VirtualClock::uninstall();
}

}  // namespace
}  // namespace plat
