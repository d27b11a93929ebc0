/*
 * Tracks the peak magnitude of the samples across calls and, on every 11th call, maps it through
 * kPerm to a level, then halves the peak so that it decays instead of dropping to zero.
 */
#include "ostra/modules/audio_conference_mixer/level_indicator.h"

namespace ostra {

namespace {
const int32_t kPerm[33] = {0, 1, 2, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 7, 7,
                           7, 7, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
}  // namespace

void LevelIndicator::ComputeLevel(const int16_t* speech, uint16_t nrOfSamples) {
  int32_t min = 0;
  for (uint32_t i = 0; i < nrOfSamples; ++i) {
    if (_max < static_cast<uint32_t>(speech[i] > 0 ? speech[i] : 0)) _max = static_cast<uint32_t>(speech[i]);
    if (min > speech[i]) min = speech[i];
  }
  if (static_cast<uint32_t>(-min) > _max) _max = static_cast<uint32_t>(-min);
  if (_count == 10) {
    // A peak of 5400 gives position 5 and level 4, and leaves 2700 as the next starting peak.
    // Peaks from 251 to 999 are raised to position 1, so quiet sound still shows.
    uint32_t position = _max / 1000;
    if (position == 0 && _max > 250) position = 1;
    if (position > 32) position = 32;
    _currentLevel = static_cast<uint32_t>(kPerm[position]);
    _max >>= 1;
    _count = 0;
  } else {
    _count++;
  }
}

}  // namespace ostra
