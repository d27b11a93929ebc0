/*
 * Reads RFC 3339 text or an instant into calendar fields, milliseconds and zone information, and
 * turns them back into text or an instant. The zone is held in three members: the caller's zone,
 * an offset in seconds, and a flag for universal time. An offset of kNoOffset means the offset is
 * unknown, in which case date() works in the device's zone unless a zone or the flag says
 * otherwise. A value without hour and minute is a whole day.
 */
#include "ApiClient/KTLDateTime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace {

constexpr int32_t kUndef = KTLDateComponents::kUndefinedDateComponent;

// A scanner that skips nothing, as the reading of RFC 3339 text wants.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  // On failure the output and the position stay untouched, so a caller's default survives. A
  // leading sign is part of the number, so separators such as "-" must be consumed first;
  // otherwise "-05" would read as -5.
  bool scanInteger(int32_t& out) {
    size_t i = pos_;
    if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) ++i;
    size_t digits = i;
    while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9') ++i;
    if (i == digits) return false;
    long long v = std::strtoll(std::string(s_.substr(pos_, i - pos_)).c_str(), nullptr, 10);
    // Values beyond 32 bits are clamped rather than wrapped.
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    out = static_cast<int32_t>(v);
    pos_ = i;
    return true;
  }
  bool scanDouble(double& out) {
    size_t i = pos_;
    if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) ++i;
    size_t start = i;
    while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9') ++i;
    if (i < s_.size() && s_[i] == '.') {
      ++i;
      while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9') ++i;
    }
    // Digits may be missing on one side of the point, so "5." and ".5" are accepted but "." alone
    // is not.
    if (i == start || (i == start + 1 && s_[start] == '.')) return false;
    out = std::strtod(std::string(s_.substr(pos_, i - pos_)).c_str(), nullptr);
    pos_ = i;
    return true;
  }
  bool scanRun(std::string_view set, std::string* run = nullptr) {
    size_t i = pos_;
    while (i < s_.size() && set.find(s_[i]) != std::string_view::npos) ++i;
    if (i == pos_) return false;
    if (run) *run = std::string(s_.substr(pos_, i - pos_));
    pos_ = i;
    return true;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

std::mutex& calendarLock() {
  // The mutex is never destroyed, so it stays usable while other statics are torn down at exit.
  static std::mutex* m = new std::mutex;
  return *m;
}

}  // namespace

std::shared_ptr<KTLDateTime> KTLDateTime::dateTimeWithRFC3339String(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  auto dt = std::make_shared<KTLDateTime>();
  // Text that cannot be read still gives an object, with its fields undefined; null comes back
  // just for absent text.
  dt->setFromRFC3339String(*text);
  return dt;
}

std::shared_ptr<KTLDateTime> KTLDateTime::dateTimeWithDate_timeZone(const std::optional<plat::Date>& date,
                                                                    std::optional<KTLTimeZone> zone) {
  if (!date) return nullptr;
  auto dt = std::make_shared<KTLDateTime>();
  dt->setFromDate_timeZone(*date, zone);
  return dt;
}

std::shared_ptr<KTLDateTime> KTLDateTime::dateTimeForAllDayWithDate(const std::optional<plat::Date>& date) {
  if (!date) return nullptr;
  auto dt = dateTimeWithDate_timeZone(date, std::nullopt);
  // The day has already been taken in the device's zone, so clearing the time leaves that day in
  // place.
  dt->setHasTime(false);
  return dt;
}

std::shared_ptr<KTLDateTime> KTLDateTime::dateTimeWithDateComponents(
    const std::optional<KTLDateComponents>& components) {
  if (!components) return nullptr;
  // Going through an instant normalizes the fields and fills in absent ones: hour 25 becomes 01:00
  // on the next day, and a bare date comes back with the time 00:00:00.
  plat::Date date = calendarForTimeZone(components->timeZone).dateFromComponents(*components);
  return dateTimeWithDate_timeZone(date, components->timeZone);
}

void KTLDateTime::setFromRFC3339String(const std::string& text) {
  int32_t year = kUndef, month = kUndef, day = kUndef, hour = kUndef, minute = kUndef, second = kUndef;
  int32_t ms = 0;
  std::string designator;
  int32_t offsetHour = 0, offsetMinute = 0;

  if (!text.empty()) {
    Scanner sc(text);
    double seconds = 0;
    // The chain stops at the first part that does not match. "2024-05-01" fails at the "T" run,
    // which leaves the date set and the time undefined, hence a whole day.
    bool timeRead = sc.scanInteger(year) && sc.scanRun("-") && sc.scanInteger(month) && sc.scanRun("-") &&
                    sc.scanInteger(day) && sc.scanRun("Tt ") && sc.scanInteger(hour) && sc.scanRun(":") &&
                    sc.scanInteger(minute) && sc.scanRun(":") && sc.scanDouble(seconds);
    if (timeRead) {
      double whole = std::floor(seconds);
      second = static_cast<int32_t>(whole);
      ms = static_cast<int32_t>(std::lround((seconds - whole) * 1000.0));
      // A fraction such as .9996 rounds to 1000, which would need a carry into the seconds; it is
      // held at 999 instead.
      if (ms > 999) ms = 999;
      // The sign is consumed here and kept apart from the hours, so that it can later apply to
      // hours and minutes together.
      if (sc.scanRun("+-zZ", &designator)) {
        if (sc.scanInteger(offsetHour) && sc.scanRun(":")) sc.scanInteger(offsetMinute);
      }
    }
  }

  KTLDateComponents c;
  c.year = year;
  c.month = month;
  c.day = day;
  c.hour = hour;
  c.minute = minute;
  c.second = second;
  dateComponents_ = c;
  milliseconds_ = ms;
  // Any zone set earlier must go, because timeZone() prefers it to the offset just read.
  timeZone_.reset();
  isUniversalTime_ = false;

  if (designator.size() == 1 && (designator[0] == 'Z' || designator[0] == 'z')) {
    isUniversalTime_ = true;
    offsetSeconds_ = 0;
  } else if (designator.empty()) {
    offsetSeconds_ = kNoOffset;
  } else if (designator == "-" && offsetHour == 0 && offsetMinute == 0) {
    // "-00:00" says the offset is unknown.
    offsetSeconds_ = kNoOffset;
  } else {
    int32_t offset = offsetHour * 3600 + offsetMinute * 60;
    // For "-05:30" the sum is 5 * 3600 + 30 * 60 = 19800, and the sign makes it -19800.
    offsetSeconds_ = designator == "-" ? -offset : offset;
  }
}

void KTLDateTime::setFromDate_timeZone(const plat::Date& date, std::optional<KTLTimeZone> zone) {
  KTLDateComponents c = calendarForTimeZone(zone).componentsFromDate(date);
  dateComponents_ = KTLDateComponents();
  dateComponents_.year = c.year;
  dateComponents_.month = c.month;
  dateComponents_.day = c.day;
  dateComponents_.hour = c.hour;
  dateComponents_.minute = c.minute;
  dateComponents_.second = c.second;
  double t = date.timeIntervalSince1970();
  // Subtracting the floor keeps the fraction positive before 1970 and in step with the calendar
  // fields: t = -0.25 gives second 59 and 750 milliseconds.
  int32_t ms = static_cast<int32_t>(std::lround((t - std::floor(t)) * 1000.0));
  milliseconds_ = ms > 999 ? 999 : ms;
  isUniversalTime_ = false;
  if (zone) {
    offsetSeconds_ = zone->secondsFromGMTForDate(date);
    // A fixed zone with offset 0 does not set the flag, so it prints "+00:00" where the universal
    // zone prints "Z".
    if (offsetSeconds_ == 0 && zone->isUniversal()) isUniversalTime_ = true;
  } else {
    offsetSeconds_ = kNoOffset;
  }
  timeZone_ = zone;
}

std::string KTLDateTime::RFC3339String() const {
  const KTLDateComponents& c = dateComponents_;
  char buf[128];
  std::string out;
  std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld", long{c.year}, long{c.month}, long{c.day});
  out = buf;
  if (hasTime()) {
    std::snprintf(buf, sizeof buf, "T%02ld:%02ld:%02ld", long{c.hour}, long{c.minute}, long{c.second});
    out += buf;
    // A fraction prints with three digits or not at all: ".5" comes back as ".500", and ".000" is
    // dropped.
    if (milliseconds_ > 0) {
      std::snprintf(buf, sizeof buf, ".%03ld", long{milliseconds_});
      out += buf;
    }
    if (isUniversalTime_) {
      out += "Z";
    } else if (offsetSeconds_ != kNoOffset) {
      long a = offsetSeconds_ < 0 ? -long{offsetSeconds_} : long{offsetSeconds_};
      std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offsetSeconds_ < 0 ? '-' : '+', (a / 3600) % 24,
                    (a / 60) % 60);
      out += buf;
    } else {
      // This is the form the parser reads as an unknown offset, so that state survives printing
      // and reading.
      out += "-00:00";
    }
  }
  return out;
}

plat::Date KTLDateTime::date() const {
  if (hasTime()) {
    plat::Date d = calendar().dateFromComponents(dateComponents_);
    if (milliseconds_ > 0) d = d.dateByAddingTimeInterval(milliseconds_ / 1000.0);
    return d;
  }
  // A day without a time is taken at noon universal time, so that it falls
  // on the same day in every zone near it.
  KTLDateComponents noon = dateComponents_;
  noon.hour = 12;
  noon.minute = 0;
  noon.second = 0;
  return KTLGregorianCalendar(KTLTimeZone::universal()).dateFromComponents(noon);
}

std::optional<KTLTimeZone> KTLDateTime::timeZone() const {
  // The caller's zone goes first because an offset alone cannot express daylight-saving rules.
  if (timeZone_) return timeZone_;
  if (isUniversalTime_) return KTLTimeZone::universal();
  if (offsetSeconds_ != kNoOffset) return KTLTimeZone::timeZoneForSecondsFromGMT(offsetSeconds_);
  return std::nullopt;
}

void KTLDateTime::setTimeZone(std::optional<KTLTimeZone> zone) {
  // The instant is taken before the zone changes, since date() depends on the current zone. The
  // calendar fields are kept as they are, not shifted to the new zone.
  plat::Date at = date();
  timeZone_ = zone;
  offsetSeconds_ = zone ? zone->secondsFromGMTForDate(at) : kNoOffset;
}

KTLGregorianCalendar KTLDateTime::calendarForTimeZone(const std::optional<KTLTimeZone>& zone) {
  // Calendars here are small values; the lock keeps the shared reading of
  // the C library's zone data in one place.
  std::lock_guard<std::mutex> lock(calendarLock());
  return KTLGregorianCalendar(zone);
}

bool KTLDateTime::hasTime() const {
  return dateComponents_.hour != kUndef && dateComponents_.minute != kUndef;
}

void KTLDateTime::setHasTime(bool shouldHaveTime) {
  // When nothing changes, the milliseconds and zone information are kept; past this point the
  // milliseconds, offset and universal flag are reset.
  if (shouldHaveTime == hasTime()) return;
  if (shouldHaveTime) {
    dateComponents_.hour = 0;
    dateComponents_.minute = 0;
    dateComponents_.second = 0;
  } else {
    dateComponents_.hour = kUndef;
    dateComponents_.minute = kUndef;
    dateComponents_.second = kUndef;
    timeZone_.reset();
  }
  milliseconds_ = 0;
  offsetSeconds_ = kNoOffset;
  isUniversalTime_ = false;
}

bool KTLDateTime::doesDateComponents_equalDateComponents(const KTLDateComponents& a, const KTLDateComponents& b) {
  return a.era == b.era && a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.week == b.week && a.weekday == b.weekday &&
         a.weekdayOrdinal == b.weekdayOrdinal;
}

bool KTLDateTime::isEqual(const std::shared_ptr<const KTLDateTime>& other) const {
  // Equality is about the stored form, not the instant: 12:00+02:00 and 10:00Z on one day are the
  // same moment but not equal.
  if (other.get() == this) return true;
  if (!other) return false;
  return doesDateComponents_equalDateComponents(dateComponents_, other->dateComponents_) &&
         timeZone_ == other->timeZone_ && offsetSeconds_ == other->offsetSeconds_ &&
         isUniversalTime_ == other->isUniversalTime_ && milliseconds_ == other->milliseconds_;
}

std::string KTLDateTime::description() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "KTLDateTime %p: {", static_cast<const void*>(this));
  return buf + RFC3339String() + "}";
}
