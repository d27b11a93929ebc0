#include "Common/Source/KRCDateUtilities.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// The Julian day number of 1970-01-01.
constexpr int64_t kJulianDayOf1970 = 2440588;
}  // namespace

plat::Date KRCDateUtilities::dateWithServerTimestampInt64(int64_t serverTimestamp) {
  return plat::Date(static_cast<double>(serverTimestamp) / 1000000.0);
}

int64_t KRCDateUtilities::serverTimestampInt64(const plat::Date& date) {
  const double micros = date.timeIntervalSince1970() * 1000000.0;
  if (std::isnan(micros)) return 0;
  if (micros >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (micros <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(micros);
}

uint32_t KRCDateUtilities::julianDay(const plat::Date& date) {
  // A date from outside (a server's time stamp, a stored value) can be any
  // double: held between the first Julian day and some 3 million years on,
  // which the day numbers still tell apart, and NaN taken as 1970.
  constexpr double kFirstDaySeconds = -static_cast<double>(kJulianDayOf1970) * 86400;
  constexpr double kLastSeconds = 1e14;
  double seconds = std::floor(date.timeIntervalSince1970());
  if (std::isnan(seconds)) seconds = 0;
  seconds = std::clamp(seconds, kFirstDaySeconds, kLastSeconds);
  const time_t whole = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&whole, &local);
  const int64_t localSeconds = static_cast<int64_t>(whole) + local.tm_gmtoff;
  const int64_t days = localSeconds >= 0 ? localSeconds / 86400 : -((-localSeconds + 86399) / 86400);
  return static_cast<uint32_t>(days + kJulianDayOf1970);
}
