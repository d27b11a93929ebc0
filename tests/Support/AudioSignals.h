// Test signals of the audio tests.
#pragma once

#include <cmath>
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

// Voiced syllables at 16 kHz (a 140 Hz pulse train through two vowel
// resonances, 200 ms on, 100 ms off) with an RMS of 1 while on: the pitch
// that the gain analysis listens for, which filtered noise lacks.
inline std::vector<double> voicedTalker(int samples) {
  std::vector<double> out(samples);
  const double period = 16000.0 / 140.0;
  double next = 0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;
  const double r = 0.95, w1 = 2 * M_PI * 700 / 16000, w2 = 2 * M_PI * 1200 / 16000;
  double power = 0;
  int on = 0;
  for (int i = 0; i < samples; ++i) {
    double x = 0;
    if (i >= next) {
      x = 1;
      next += period;
    }
    const double y = x + 2 * r * std::cos(w1) * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    const double z = y + 2 * r * std::cos(w2) * z1 - r * r * z2;
    z2 = z1;
    z1 = z;
    const double t = std::fmod(i / 16000.0, 0.3);
    const double env = t < 0.2 ? std::sin(M_PI * t / 0.2) : 0.0;
    out[i] = env * z;
    if (env > 0) {
      power += out[i] * out[i];
      ++on;
    }
  }
  const double scale = 1.0 / std::sqrt(power / on);
  for (double& v : out) v *= scale;
  return out;
}

}  // namespace rellix::test
