// Time zones, date components and Gregorian calendars for the JSON API
// client's date-times.
//
// A time zone is the universal zone ("Universal"), a fixed offset from it, or
// the device's zone (the process's local time zone, read through the C
// library, so TZ rules and daylight-saving time apply). Value types;
// thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Date.h"

class KTLTimeZone {
 public:
  static KTLTimeZone universal();
  static KTLTimeZone timeZoneForSecondsFromGMT(int32_t seconds);
  static KTLTimeZone localTimeZone();

  // Offset east of universal time at the date.
  int32_t secondsFromGMTForDate(const plat::Date& date) const;
  // "Universal", "GMT+0200" / "GMT-0530" for fixed offsets, "Local".
  std::string name() const;
  bool isUniversal() const { return kind_ == Kind::Universal; }

  bool operator==(const KTLTimeZone& other) const = default;

 private:
  enum class Kind { Universal, Fixed, Local };
  KTLTimeZone(Kind kind, int32_t offset) : kind_(kind), offset_(offset) {}
  Kind kind_ = Kind::Universal;
  int32_t offset_ = 0;
};

// Calendar fields; a field that is absent holds kUndefinedDateComponent.
struct KTLDateComponents {
  static constexpr int32_t kUndefinedDateComponent = 2147483647;
  int32_t era = kUndefinedDateComponent;
  int32_t year = kUndefinedDateComponent;
  int32_t month = kUndefinedDateComponent;
  int32_t day = kUndefinedDateComponent;
  int32_t hour = kUndefinedDateComponent;
  int32_t minute = kUndefinedDateComponent;
  int32_t second = kUndefinedDateComponent;
  int32_t week = kUndefinedDateComponent;
  int32_t weekday = kUndefinedDateComponent;
  int32_t weekdayOrdinal = kUndefinedDateComponent;
  std::optional<KTLTimeZone> timeZone;
};

// The Gregorian calendar in one time zone (the device's when none is given).
class KTLGregorianCalendar {
 public:
  explicit KTLGregorianCalendar(std::optional<KTLTimeZone> zone = std::nullopt)
      : zone_(zone ? *zone : KTLTimeZone::localTimeZone()) {}
  const KTLTimeZone& timeZone() const { return zone_; }

  // Year, month, day, hour, minute and second of the date (whole seconds,
  // rounded down) in the calendar's zone.
  KTLDateComponents componentsFromDate(const plat::Date& date) const;
  // The date of the fields in the calendar's zone; undefined fields count as
  // the start of their range (month and day 1, time 0, year 1).
  plat::Date dateFromComponents(const KTLDateComponents& components) const;

 private:
  KTLTimeZone zone_;
};
