/*
 * Checks how KTLDateTime reads RFC 3339 text, writes it back and converts to and from points in
 * time. The first test runs a table of texts through parsing and writing; the others cover time
 * zones, all-day dates, equality and switching the time part off and on. One test changes the
 * process-wide TZ variable and has to unset it before it ends.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "ApiClient/KTLDateTime.h"

namespace {

// One row: the input text, the text expected back and the fields expected after parsing.
struct Vector {
  const char* text;
  // Differs from the input where writing normalizes it: a lowercase t or z and a space separator
  // become T and Z, and .5 becomes .500.
  const char* written;
  bool hasTime;
  int32_t second;
  // Digits beyond milliseconds are dropped, so .0004 gives 0 and no fraction is written.
  int32_t ms;
  // Seconds east of universal time: +02:00 is 7200 and -05:30 is -(5 * 3600 + 30 * 60) = -19800. A
  // missing offset and -00:00 both give kNoOffset, unlike Z, which gives 0.
  int32_t offset;
  bool universal;
};

TEST(KTLDateTime, RFC3339Vectors) {
  const int32_t none = KTLDateTime::kNoOffset;
  const int32_t undef = KTLDateComponents::kUndefinedDateComponent;
  const Vector vectors[] = {
      {"2013-05-01", "2013-05-01", false, undef, 0, none, false},
      {"2013-05-01T10:20:30.5+02:00", "2013-05-01T10:20:30.500+02:00", true, 30, 500, 7200, false},
      {"2013-05-01T10:20:30-00:00", "2013-05-01T10:20:30-00:00", true, 30, 0, none, false},
      {"2013-05-01t10:20:30z", "2013-05-01T10:20:30Z", true, 30, 0, 0, true},
      {"2013-05-01 10:20:30Z", "2013-05-01T10:20:30Z", true, 30, 0, 0, true},
      {"2013-05-01T10:20:30", "2013-05-01T10:20:30-00:00", true, 30, 0, none, false},
      {"2013-05-01T10:20:30.123-05:30", "2013-05-01T10:20:30.123-05:30", true, 30, 123, -19800, false},
      {"2013-05-01T10:20:30.0004Z", "2013-05-01T10:20:30Z", true, 30, 0, 0, true},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.text);
    auto dt = KTLDateTime::dateTimeWithRFC3339String(std::string(v.text));
    // Fatal on failure, because the lines below dereference dt.
    ASSERT_TRUE(dt);
    EXPECT_EQ(dt->RFC3339String(), v.written);
    EXPECT_EQ(dt->hasTime(), v.hasTime);
    EXPECT_EQ(dt->dateComponents().second, v.second);
    EXPECT_EQ(dt->milliseconds(), v.ms);
    EXPECT_EQ(dt->offsetSeconds(), v.offset);
    EXPECT_EQ(dt->universalTime(), v.universal);
  }
}

TEST(KTLDateTime, DatesAndDays) {
  // A day without time is noon universal time.
  auto day = KTLDateTime::dateTimeWithRFC3339String(std::string("2013-05-01"));
  // Midnight universal time on that day is 1367366400; adding 12 * 3600 gives this value.
  EXPECT_DOUBLE_EQ(day->date().timeIntervalSince1970(), 1367409600.0);

  auto withOffset = KTLDateTime::dateTimeWithRFC3339String(std::string("2013-05-01T10:20:30.5+02:00"));
  // 10:20:30.5 at +02:00 is 08:20:30.5 universal time, 30030.5 seconds after midnight.
  EXPECT_DOUBLE_EQ(withOffset->date().timeIntervalSince1970(), 1367396430.5);

  // Local zone fixed for the test so that the all-day value is predictable.
  setenv("TZ", "America/New_York", 1);
  // Makes the C library pick up the changed TZ.
  tzset();
  auto allDay = KTLDateTime::dateTimeForAllDayWithDate(plat::Date(1367396430.5));
  // The instant is 04:20 in New York, still May 1, so the all-day value matches the parsed day.
  EXPECT_TRUE(allDay->isEqual(day));
  EXPECT_EQ(allDay->RFC3339String(), "2013-05-01");

  auto fromDate = KTLDateTime::dateTimeWithDate_timeZone(plat::Date(1367396430.25), KTLTimeZone::universal());
  EXPECT_EQ(fromDate->RFC3339String(), "2013-05-01T08:20:30.250Z");
  EXPECT_TRUE(fromDate->universalTime());

  auto inZone = KTLDateTime::dateTimeWithDate_timeZone(plat::Date(1367396430), std::nullopt);
  EXPECT_EQ(inZone->RFC3339String(), "2013-05-01T04:20:30-00:00");  // New York, offset unknown
  // Without an offset the fields are taken as local time, so this must run while TZ is still New
  // York.
  EXPECT_DOUBLE_EQ(inZone->date().timeIntervalSince1970(), 1367396430.0);
  unsetenv("TZ");
  tzset();

  EXPECT_EQ(fromDate->copy(), fromDate);
  EXPECT_FALSE(KTLDateTime::dateTimeWithRFC3339String(std::nullopt));
}

TEST(KTLDateTime, HasTimeAndEquality) {
  auto a = KTLDateTime::dateTimeWithRFC3339String(std::string("2013-05-01T10:20:30+02:00"));
  auto b = KTLDateTime::dateTimeWithRFC3339String(std::string("2013-05-01T10:20:30+02:00"));
  EXPECT_TRUE(a->isEqual(b));
  // A single millisecond is enough to make two values unequal.
  b->setMilliseconds(1);
  EXPECT_FALSE(a->isEqual(b));

  a->setHasTime(false);
  EXPECT_EQ(a->RFC3339String(), "2013-05-01");
  EXPECT_EQ(a->offsetSeconds(), KTLDateTime::kNoOffset);
  a->setHasTime(true);
  // Turning the time back on starts from midnight with an unknown offset; the earlier
  // 10:20:30+02:00 is not restored.
  EXPECT_EQ(a->RFC3339String(), "2013-05-01T00:00:00-00:00");

  // Unreadable text leaves fields undefined instead of failing.
  auto junk = KTLDateTime::dateTimeWithRFC3339String(std::string("2013-xx"));
  // The year read before the bad part is kept.
  EXPECT_EQ(junk->dateComponents().year, 2013);
  EXPECT_EQ(junk->dateComponents().month, KTLDateComponents::kUndefinedDateComponent);
  EXPECT_FALSE(junk->hasTime());
}

}  // namespace
