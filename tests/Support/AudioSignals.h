// Test signals of the audio tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rellix::test {

// Pseudo-random samples: no two periods alike, so a shift or a dropped or
// repeated block cannot pass for the original the way it would in a tone.
inline std::vector<int16_t> countingSignal(size_t samples, uint32_t seed = 7) {
  std::vector<int16_t> out(samples);
  uint32_t x = seed;
  for (auto& s : out) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<int16_t>(x >> 16);
  }
  return out;
}

}  // namespace rellix::test
