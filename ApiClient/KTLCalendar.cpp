/*
 * Converts between instants, counted in seconds since 1970, and calendar fields in a time zone.
 * Both directions go through a day number: the zone's offset shifts the instant to local seconds,
 * which split into days and seconds of the day. Going back, the offset must be found from local
 * time, which takes up to two tries.
 */
#include "ApiClient/KTLCalendar.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March, so the leap day comes last. For 1970-01-01, y becomes 1969,
  // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}

int32_t orDefault(int32_t v, int32_t fallback) {
  return v == KTLDateComponents::kUndefinedDateComponent ? fallback : v;
}

}  // namespace

KTLTimeZone KTLTimeZone::universal() { return KTLTimeZone(Kind::Universal, 0); }
KTLTimeZone KTLTimeZone::timeZoneForSecondsFromGMT(int32_t seconds) { return KTLTimeZone(Kind::Fixed, seconds); }
KTLTimeZone KTLTimeZone::localTimeZone() { return KTLTimeZone(Kind::Local, 0); }

int32_t KTLTimeZone::secondsFromGMTForDate(const plat::Date& date) const {
  if (kind_ != Kind::Local) return offset_;
  time_t t = static_cast<time_t>(std::floor(date.timeIntervalSince1970()));
  struct tm local;
  // An instant the C library cannot convert counts as offset 0.
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<int32_t>(local.tm_gmtoff);
}

std::string KTLTimeZone::name() const {
  switch (kind_) {
    case Kind::Universal: return "Universal";
    case Kind::Local: return "Local";
    case Kind::Fixed: {
      int32_t a = offset_ < 0 ? -offset_ : offset_;
      char buf[32];
      std::snprintf(buf, sizeof buf, "GMT%c%02d%02d", offset_ < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
      return buf;
    }
  }
  return "";
}

KTLDateComponents KTLGregorianCalendar::componentsFromDate(const plat::Date& date) const {
  double whole = std::floor(date.timeIntervalSince1970());
  int64_t t = static_cast<int64_t>(whole) + zone_.secondsFromGMTForDate(date);
  // Division rounds down, also before 1970: t = -1 gives day -1 and second 86399, which is
  // 23:59:59 on 1969-12-31.
  int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  int64_t secs = t - days * 86400;
  int64_t y, m, d;
  civilFromDays(days, y, m, d);
  KTLDateComponents c;
  c.year = static_cast<int32_t>(y);
  c.month = static_cast<int32_t>(m);
  c.day = static_cast<int32_t>(d);
  c.hour = static_cast<int32_t>(secs / 3600);
  c.minute = static_cast<int32_t>((secs / 60) % 60);
  c.second = static_cast<int32_t>(secs % 60);
  return c;
}

plat::Date KTLGregorianCalendar::dateFromComponents(const KTLDateComponents& c) const {
  int64_t days = daysFromCivil(orDefault(c.year, 1), orDefault(c.month, 1), orDefault(c.day, 1));
  // Widening to 64 bits before multiplying keeps large hour and minute values from overflowing.
  int64_t local = days * 86400 + int64_t{orDefault(c.hour, 0)} * 3600 + int64_t{orDefault(c.minute, 0)} * 60 +
                  orDefault(c.second, 0);
  // The offset of a zone with daylight-saving time depends on the instant;
  // take the offset at the first guess and correct once.
  int32_t offset = zone_.secondsFromGMTForDate(plat::Date(static_cast<double>(local)));
  // Say the offset goes from 3600 to 7200 at 01:00 universal time. Local 01:30 first gets 7200,
  // giving 23:30 the day before; the offset there is 3600, so the result becomes 00:30.
  int64_t utc = local - offset;
  int32_t again = zone_.secondsFromGMTForDate(plat::Date(static_cast<double>(utc)));
  if (again != offset) utc = local - again;
  return plat::Date(static_cast<double>(utc));
}
