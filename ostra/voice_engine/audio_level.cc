/*
 * Tracks the peak of successive audio blocks and publishes it as two levels on every eleventh
 * call. ComputeLevel keeps a running peak and a call count, then maps the peak through a table.
 * Clear zeroes this shared state.
 */
#include "ostra/voice_engine/audio_level.h"

#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace ostra {

namespace {
const int8_t kPermutation[33] = {0, 1, 2, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 7, 7,
                                 7, 7, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
}  // namespace

void AudioLevel::Clear() {
  _absMax = 0;
  _count = 0;
  _currentLevel = 0;
  _currentLevelFullRange = 0;
}

void AudioLevel::ComputeLevel(const AudioFrame& audioFrame) {
  const int16_t absValue = OstraSpl_MaxAbsValueW16C(
      audioFrame.data_, audioFrame.samples_per_channel_ * audioFrame.num_channels_);
  int16_t absMax = _absMax.load(std::memory_order_relaxed);
  if (absValue > absMax) absMax = absValue;
  const int16_t count = _count.load(std::memory_order_relaxed);
  if (count == 10) {
    _currentLevelFullRange = absMax;
    _count.store(0, std::memory_order_relaxed);
    // A peak of 12000 gives index 12 and level 6; 32767 gives 32, the last entry.
    int16_t position = static_cast<int16_t>(absMax / 1000);
    // Lifts peaks of 251 to 999 from level 0 to level 1.
    if (position == 0 && absMax > 250) position = 1;
    _currentLevel = kPermutation[position];
    // Decays to a quarter so that a silent stretch lowers the level.
    absMax = static_cast<int16_t>(absMax >> 2);
  } else {
    _count.store(static_cast<int16_t>(count + 1), std::memory_order_relaxed);
  }
  _absMax.store(absMax, std::memory_order_relaxed);
}

}  // namespace ostra
