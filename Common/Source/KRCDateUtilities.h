// Dates and server timestamps: signed 64-bit microseconds since 1970 in the
// server's clock (the model applies the learned skew before or after).
// Any thread.
#pragma once

#include <cstdint>

#include "Platform/Foundation/Date.h"

class KRCDateUtilities {
 public:
  // The date (microseconds / 1,000,000 seconds after 1970).
  static plat::Date dateWithServerTimestampInt64(int64_t serverTimestamp);
  // The date's microseconds since 1970, truncated toward zero (saturated at
  // the 64-bit limits; NaN gives 0).
  static int64_t serverTimestampInt64(const plat::Date& date);
  // A day number of the date in the current time zone, for same-day tests:
  // the Julian day number with days starting at local midnight.
  static uint32_t julianDay(const plat::Date& date);
};
