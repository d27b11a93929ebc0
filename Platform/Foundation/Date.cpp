#include "Platform/Foundation/Date.h"

#include <cmath>
#include <cstdio>

#include "Platform/Clock/Clock.h"

namespace plat {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant's civil calendar algorithms).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Seconds 0001-01-01 and 9999-12-31T23:59:59 relative to 1970.
constexpr double kMinSeconds = -62135596800.0;
constexpr double kMaxSeconds = 253402300799.0;

// Formats whole seconds `secs` (+ milliseconds when ms >= 0).
std::string format(int64_t secs, int ms) {
  int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  int64_t rem = secs - days * 86400;
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[80];
  if (ms >= 0) {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<long long>(y), m, d,
                  static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60), ms);
  } else {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(y), m, d,
                  static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60));
  }
  return buf;
}

bool digits(std::string_view text, size_t pos, size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

Date Date::now() { return Date(static_cast<double>(Clock::wallMicros()) / 1e6); }

Date Date::dateWithTimeIntervalSinceNow(double seconds) { return now().dateByAddingTimeInterval(seconds); }

double Date::timeIntervalSinceNow() const { return seconds_ - now().seconds_; }

std::string Date::iso8601String() const {
  if (!(seconds_ >= kMinSeconds && seconds_ < kMaxSeconds + 1)) return "";
  return format(static_cast<int64_t>(std::floor(seconds_)), -1);
}

std::string Date::rfc3339String() const {
  if (!(seconds_ >= kMinSeconds && seconds_ < kMaxSeconds + 1)) return "";
  double whole = std::floor(seconds_);
  // Nearest millisecond: a double of today's seconds carries only about
  // seven decimals, so flooring would turn .001 into .000.
  int ms = static_cast<int>(std::lround((seconds_ - whole) * 1000.0));
  if (ms >= 1000) {
    ms -= 1000;
    whole += 1;
  }
  return format(static_cast<int64_t>(whole), ms);
}

std::optional<Date> Date::dateFromISO8601(std::string_view text) {
  int year, month, day;
  if (!digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, month) ||
      text[7] != '-' || !digits(text, 8, 2, day)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, month)) return std::nullopt;
  double seconds = static_cast<double>(daysFromCivil(year, month, day)) * 86400.0;
  if (text.size() == 10) return Date(seconds);

  int hour, minute, second;
  if ((text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !digits(text, 11, 2, hour) || text.size() < 19 ||
      text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  // 60 admits a leap second, counted as the next second.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  seconds += hour * 3600.0 + minute * 60.0 + second;
  size_t pos = 19;
  if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
    ++pos;
    double scale = 0.1, fraction = 0;
    size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      fraction += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
    seconds += fraction;
  }
  if (pos >= text.size()) return std::nullopt;  // a time needs its zone
  char zone = text[pos];
  if ((zone == 'Z' || zone == 'z') && pos + 1 == text.size()) return Date(seconds);
  if (zone != '+' && zone != '-') return std::nullopt;
  int offH, offM;
  if (!digits(text, pos + 1, 2, offH)) return std::nullopt;
  size_t mpos = pos + 3;
  if (mpos < text.size() && text[mpos] == ':') ++mpos;
  if (!digits(text, mpos, 2, offM) || mpos + 2 != text.size()) return std::nullopt;
  if (offH > 23 || offM > 59) return std::nullopt;
  double offset = offH * 3600.0 + offM * 60.0;
  return Date(zone == '+' ? seconds - offset : seconds + offset);
}

}  // namespace plat
