// Bit rate and packet rate of one packet stream over a ring of ten samples.
// No lock of its own: its owner locks.
#pragma once

#include <cstdint>

namespace ostra {

class Clock;

class Bitrate {
 public:
  explicit Bitrate(Clock* clock) : clock_(clock) {}
  void Update(int32_t bytes);
  void Process();
  uint32_t PacketRate() const { return packetRate_; }
  uint32_t BitrateLast() const { return bitrate_; }
  uint32_t BitrateNow() const;

 private:
  Clock* clock_;
  uint32_t packetRate_ = 0;
  uint32_t bitrate_ = 0;
  uint8_t bitrateNextIdx_ = 0;
  int64_t packetRateArray_[10] = {0};
  int64_t bitrateArray_[10] = {0};
  int64_t bitrateDiffMS_[10] = {0};
  int64_t timeLastRateUpdate_ = 0;
  uint32_t bytesCount_ = 0;
  uint32_t packetCount_ = 0;
};

}  // namespace ostra
