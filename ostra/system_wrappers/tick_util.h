// The monotonic clock and the clock the RTP/RTCP module reads (monotonic
// milliseconds and microseconds, wall-clock NTP). Usable from any thread.
#pragma once

#include <cstdint>

namespace ostra {

class TickTime {
 public:
  static int64_t NanosecondTimestamp();
  static int64_t MillisecondTimestamp() { return NanosecondTimestamp() / 1000000; }
  static int64_t MicrosecondTimestamp() { return NanosecondTimestamp() / 1000; }
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t TimeInMilliseconds() = 0;
  virtual int64_t TimeInMicroseconds() = 0;
  virtual void CurrentNtp(uint32_t& secs, uint32_t& frac) = 0;
  // One process-wide instance, made at the first call and never deleted.
  static Clock* GetRealTimeClock();
};

class RealTimeClock : public Clock {
 public:
  int64_t TimeInMilliseconds() override { return TickTime::MillisecondTimestamp(); }
  int64_t TimeInMicroseconds() override { return TickTime::MicrosecondTimestamp(); }
  void CurrentNtp(uint32_t& secs, uint32_t& frac) override;
};

// Seconds from 1900 (NTP's epoch) to 1970.
constexpr uint32_t kNtpJan1970 = 2208988800UL;
// 2^32 as a double, for NTP fractions.
constexpr double kMagicNtpFractionalUnit = 4.294967296E+9;

}  // namespace ostra
