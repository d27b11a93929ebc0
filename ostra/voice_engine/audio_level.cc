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
  if (absValue > _absMax) _absMax = absValue;
  if (_count++ == 10) {
    _currentLevelFullRange = _absMax;
    _count = 0;
    int16_t position = static_cast<int16_t>(_absMax / 1000);
    if (position == 0 && _absMax > 250) position = 1;
    _currentLevel = kPermutation[position];
    // Decays to a quarter so that a silent stretch lowers the level.
    _absMax >>= 2;
  }
}

}  // namespace ostra
