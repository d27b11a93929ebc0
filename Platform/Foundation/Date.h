// A point in time: seconds since 1970-01-01 00:00 UTC as a double, like the
// platform's dates. "Now" reads plat::Clock::wallMicros, so it moves with a
// virtual clock in tests. Value type; thread-safe.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

class Date {
 public:
  constexpr Date() = default;  // 1970-01-01 00:00:00 UTC
  constexpr explicit Date(double secondsSince1970) : seconds_(secondsSince1970) {}

  static Date now();
  static Date dateWithTimeIntervalSince1970(double seconds) { return Date(seconds); }
  static Date dateWithTimeIntervalSinceNow(double seconds);
  // Microseconds since 1970 (the server-time unit).
  static Date dateWithMicros(int64_t micros) { return Date(static_cast<double>(micros) / 1e6); }

  double timeIntervalSince1970() const { return seconds_; }
  double timeIntervalSinceNow() const;
  double timeIntervalSinceDate(const Date& other) const { return seconds_ - other.seconds_; }
  Date dateByAddingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }

  auto operator<=>(const Date&) const = default;

  // "2026-12-21T19:53:22Z": whole seconds (rounded down), UTC; the form of
  // property-list files. Dates outside years 0001-9999 give "".
  std::string iso8601String() const;
  // RFC 3339 with milliseconds (rounded to the nearest),
  // "2026-12-21T19:53:22.125Z" (JSON, logs).
  std::string rfc3339String() const;
  // Reads "YYYY-MM-DDTHH:MM:SS" with optional fraction and a "Z" or
  // "+hh:mm"/"-hh:mm" (or "+hhmm") offset; a date alone ("YYYY-MM-DD") is
  // midnight UTC. Anything else, or an impossible field, gives nullopt.
  static std::optional<Date> dateFromISO8601(std::string_view text);

 private:
  double seconds_ = 0;
};

}  // namespace plat
