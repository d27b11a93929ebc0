// The speech level meter of a stream of 10 ms frames: 0..9 for level bars
// and 0..32767 full range. One audio thread feeds it; API threads read the
// two levels, which are atomics so that the read is never torn.
#pragma once

#include <atomic>
#include <cstdint>

#include "ostra/modules/audio_processing/audio_frame.h"

namespace ostra {

class AudioLevel {
 public:
  AudioLevel() = default;
  AudioLevel(const AudioLevel&) = delete;
  AudioLevel& operator=(const AudioLevel&) = delete;

  void ComputeLevel(const AudioFrame& audioFrame);
  int8_t Level() const { return _currentLevel.load(std::memory_order_relaxed); }
  int16_t LevelFullRange() const { return _currentLevelFullRange.load(std::memory_order_relaxed); }
  void Clear();

 private:
  // Atomics too: Clear comes from the API thread while the audio thread may
  // still be finishing a block.
  std::atomic<int16_t> _absMax{0};
  std::atomic<int16_t> _count{0};
  std::atomic<int8_t> _currentLevel{0};
  std::atomic<int16_t> _currentLevelFullRange{0};
};

}  // namespace ostra
