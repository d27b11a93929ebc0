// A date or date-time of an API object, parsed from and printed back to
// RFC 3339. Calendar fields stay as the server wrote them (milliseconds
// kept) so that a value survives a round trip unchanged; the zone is kept
// as given too: a fixed offset, "Z", or none at all. A value with no time
// of day means the whole day.
//
// Use a value from one thread at a time; only the shared calendar cache
// takes a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ApiClient/KTLCalendar.h"
#include "Platform/Foundation/Date.h"

class KTLDateTime : public std::enable_shared_from_this<KTLDateTime> {
 public:
  static constexpr int32_t kNoOffset = 2147483647;

  static std::shared_ptr<KTLDateTime> dateTimeWithRFC3339String(const std::optional<std::string>& text);
  // The calendar fields of the date in the zone (none: the device's zone,
  // with no known offset).
  static std::shared_ptr<KTLDateTime> dateTimeWithDate_timeZone(const std::optional<plat::Date>& date,
                                                                std::optional<KTLTimeZone> zone);
  // The date's day in the device's zone, without a time.
  static std::shared_ptr<KTLDateTime> dateTimeForAllDayWithDate(const std::optional<plat::Date>& date);
  static std::shared_ptr<KTLDateTime> dateTimeWithDateComponents(const std::optional<KTLDateComponents>& components);

  KTLDateTime() = default;

  void setFromRFC3339String(const std::string& text);
  void setFromDate_timeZone(const plat::Date& date, std::optional<KTLTimeZone> zone);

  std::string RFC3339String() const;
  std::string stringValue() const { return RFC3339String(); }
  plat::Date date() const;

  // The caller's zone; else Universal in universal time; else the zone of
  // the known offset; else none.
  std::optional<KTLTimeZone> timeZone() const;
  void setTimeZone(std::optional<KTLTimeZone> zone);
  KTLGregorianCalendar calendar() const { return calendarForTimeZone(timeZone()); }
  static KTLGregorianCalendar calendarForTimeZone(const std::optional<KTLTimeZone>& zone);

  bool hasTime() const;
  void setHasTime(bool hasTime);

  const KTLDateComponents& dateComponents() const { return dateComponents_; }
  void setDateComponents(const KTLDateComponents& components) { dateComponents_ = components; }
  int32_t milliseconds() const { return milliseconds_; }
  void setMilliseconds(int32_t ms) { milliseconds_ = ms; }
  int32_t offsetSeconds() const { return offsetSeconds_; }
  void setOffsetSeconds(int32_t s) { offsetSeconds_ = s; }
  bool universalTime() const { return isUniversalTime_; }
  void setUniversalTime(bool u) { isUniversalTime_ = u; }

  bool isEqual(const std::shared_ptr<const KTLDateTime>& other) const;
  // The value is immutable in use, so a copy is the same object.
  std::shared_ptr<KTLDateTime> copy() { return shared_from_this(); }
  // "KTLDateTime 0x...: {<RFC 3339 text>}"
  std::string description() const;

 private:
  static bool doesDateComponents_equalDateComponents(const KTLDateComponents& a, const KTLDateComponents& b);

  KTLDateComponents dateComponents_;
  int32_t milliseconds_ = 0;
  int32_t offsetSeconds_ = kNoOffset;
  bool isUniversalTime_ = false;
  std::optional<KTLTimeZone> timeZone_;
};
