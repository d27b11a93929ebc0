/*
 * Counts bytes and packets between ticks and turns them into averages over the last ten samples.
 * Update only adds to the counters; Process closes a sample once at least 100 ms have passed and
 * refreshes the rates the plain getters return. BitrateNow blends the last average, weighted as
 * one second, with the bytes still being counted.
 */
#include "ostra/modules/rtp_rtcp/source/bitrate.h"

#include "ostra/system_wrappers/tick_util.h"

namespace ostra {

void Bitrate::Update(int32_t bytes) {
  bytesCount_ += static_cast<uint32_t>(bytes);
  ++packetCount_;
}

uint32_t Bitrate::BitrateNow() const {
  const int64_t diffMS = clock_->TimeInMilliseconds() - timeLastRateUpdate_;
  if (diffMS > 10000) return bitrate_;
  const uint64_t bitsSinceLastRateUpdate = 8ull * 1000 * bytesCount_;
  return static_cast<uint32_t>((static_cast<uint64_t>(bitrate_) * 1000 + bitsSinceLastRateUpdate) /
                               static_cast<uint64_t>(1000 + diffMS));
}

void Bitrate::Process() {
  const int64_t now = clock_->TimeInMilliseconds();
  const int64_t diffMS = now - timeLastRateUpdate_;
  if (diffMS < 100) return;
  // After more than ten seconds the counts are dropped without a sample; the ring and the last
  // rates stay.
  if (diffMS > 10000) {
    timeLastRateUpdate_ = now;
    bytesCount_ = 0;
    packetCount_ = 0;
    return;
  }
  packetRateArray_[bitrateNextIdx_] = (static_cast<int64_t>(packetCount_) * 1000) / diffMS;
  bitrateArray_[bitrateNextIdx_] = 8 * ((static_cast<int64_t>(bytesCount_) * 1000) / diffMS);
  bitrateDiffMS_[bitrateNextIdx_] = diffMS;
  if (++bitrateNextIdx_ >= 10) bitrateNextIdx_ = 0;
  int64_t sumDiffMS = 0, sumBitrateMS = 0, sumPacketrateMS = 0;
  for (int i = 0; i < 10; ++i) {
    sumDiffMS += bitrateDiffMS_[i];
    // Weighted by duration: 100 ms at 8000 and 300 ms at 16000 average 14000. Unfilled slots last
    // 0 ms and so count for nothing.
    sumBitrateMS += bitrateArray_[i] * bitrateDiffMS_[i];
    sumPacketrateMS += packetRateArray_[i] * bitrateDiffMS_[i];
  }
  timeLastRateUpdate_ = now;
  bytesCount_ = 0;
  packetCount_ = 0;
  packetRate_ = static_cast<uint32_t>(sumPacketrateMS / sumDiffMS);
  bitrate_ = static_cast<uint32_t>(sumBitrateMS / sumDiffMS);
}

}  // namespace ostra
